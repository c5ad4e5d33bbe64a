#pragma once

#include <QString>
#include <QVariant>
#include <exception>
#include <string>

namespace norv {

// An error answered by the other side of a channel: a machine-readable code, a human-readable message
// (may be empty) and any details the plug-in chose to attach.
class PlatformException : public std::exception {
public:
    explicit PlatformException(QString code, QString message = {}, QVariant details = {},
                               QString stacktrace = {});

    // "PlatformException(code, message, details)".
    const char* what() const noexcept override { return what_.c_str(); }

    const QString code;
    const QString message;
    const QVariant details;
    // Where the other side failed, when it sent that along; usually empty.
    const QString stacktrace;

private:
    std::string what_;
};

}  // namespace norv
