#pragma once

#include <QString>
#include <exception>
#include <string>

namespace norv {

// Nothing on the other side answered a method call: no handler on the channel, or a handler that does
// not implement the method.
class MissingPluginException : public std::exception {
public:
    MissingPluginException(QString method, QString channel);

    // "No implementation found for method <method> on channel <channel>".
    QString message() const { return QString::fromStdString(what_); }
    const char* what() const noexcept override { return what_.c_str(); }

    const QString method;
    const QString channel;

private:
    std::string what_;
};

}  // namespace norv
