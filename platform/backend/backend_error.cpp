/*
 * Joins code and message once, at construction, so that what() can return a stored string:
 * "PGRST116: no rows", or just "no rows" without a code.
 */
#include "platform/backend/backend_error.h"

namespace norv::backend {

BackendError::BackendError(QString message, QString code, QString details, QString hint, int status)
    : message(std::move(message)),
      code(std::move(code)),
      details(std::move(details)),
      hint(std::move(hint)),
      status(status) {
    // this-> is needed here, because the parameters of the same names were moved from above.
    what_ = (this->code.isEmpty() ? this->message : this->code + QStringLiteral(": ") + this->message)
                .toStdString();
}

}  // namespace norv::backend
