/*
 * Converts between QString messages and the UTF-8 text behind what(), and reduces an exception
 * pointer to text.
 */
#include "platform/state/errors.h"

namespace norv {

MessageError::MessageError(const QString& message) : std::runtime_error(message.toStdString()) {}

QString MessageError::message() const {
    return QString::fromUtf8(what());
}

QString describeError(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

QString describeError(const std::exception_ptr& error) {
    if (!error) return {};
    try {
        // Rethrowing gives access to the exception that the pointer holds.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return describeError(e);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

}  // namespace norv
