#pragma once

#include <QString>
#include <exception>
#include <string>

namespace norv {

// Bytes that are not a well-formed message, or a value the standard codec cannot carry.
class CodecError : public std::exception {
public:
    explicit CodecError(QString message);

    const QString& message() const { return message_; }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    QString message_;
    std::string what_;
};

}  // namespace norv
