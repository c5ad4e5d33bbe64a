#pragma once

#include <QString>
#include <QStringList>
#include <exception>
#include <string>

namespace norv::backend {

// A failure answered by the authentication service, with the message, HTTP status and error code the
// hosted service gives for the same case (e.g. 400 "invalid_credentials", "Invalid login credentials").
class AuthError : public std::exception {
public:
    AuthError(QString message, int status = 400, QString code = {}, QStringList reasons = {})
        : message(std::move(message)),
          status(status),
          code(std::move(code)),
          reasons(std::move(reasons)),
          what_(this->message.toStdString()) {}

    const char* what() const noexcept override { return what_.c_str(); }

    QString message;
    int status;
    QString code;
    // weak_password only: why the password was refused ("length", "characters", "pwned").
    QStringList reasons;

private:
    std::string what_;
};

}  // namespace norv::backend
