#pragma once

#include <QString>
#include <exception>
#include <string>

namespace norv::backend {

// An error answered by the backend, with the message, code, details and hint the hosted service gives
// for the same case (for example code "PGRST116" when single() finds no row or several).
class BackendError : public std::exception {
public:
    BackendError(QString message, QString code = {}, QString details = {}, QString hint = {},
                 int status = 400);

    const char* what() const noexcept override { return what_.c_str(); }

    QString message;
    QString code;
    QString details;
    QString hint;
    int status;

private:
    std::string what_;
};

}  // namespace norv::backend
