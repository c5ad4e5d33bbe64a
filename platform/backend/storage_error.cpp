/*
 * Carries a storage failure as four texts and turns it into the service's JSON body and HTTP
 * status. The factories give common failures their fixed wording and go through the one
 * constructor, which also prepares the text for what(). The status in the body and the HTTP status
 * can differ.
 */
#include "platform/backend/storage_error.h"

namespace norv::backend {

StorageError::StorageError(QString message, QString statusCode, QString code, QString error)
    : message(std::move(message)),
      statusCode(std::move(statusCode)),
      code(std::move(code)),
      error(std::move(error)) {
    // The parameter hides the member and has been moved from, hence this->. The bytes are kept
    // because what() returns a pointer into them; changing message later does not change them.
    what_ = this->message.toStdString();
}

QJsonObject StorageError::toJson() const {
    QJsonObject body;
    body.insert(QStringLiteral("statusCode"), statusCode);
    // An empty code is left out, while an empty error is still written.
    if (!code.isEmpty()) body.insert(QStringLiteral("code"), code);
    body.insert(QStringLiteral("error"), error);
    body.insert(QStringLiteral("message"), message);
    return body;
}

int StorageError::httpStatus() const {
    // "409" gives 400 and "503" stays 503. Text that is not a number converts to 0 and so gives
    // 400 as well.
    const int status = statusCode.toInt();
    return status >= 500 ? status : 400;
}

StorageError StorageError::alreadyExists() {
    return {QStringLiteral("The resource already exists"), QStringLiteral("409"),
            QStringLiteral("ResourceAlreadyExists"), QStringLiteral("Duplicate")};
}

StorageError StorageError::objectNotFound() {
    return {QStringLiteral("Object not found"), QStringLiteral("404"), QStringLiteral("NoSuchKey"),
            QStringLiteral("not_found")};
}

StorageError StorageError::bucketNotFound() {
    return {QStringLiteral("Bucket not found"), QStringLiteral("404"), QStringLiteral("NoSuchBucket"),
            QStringLiteral("Bucket not found")};
}

StorageError StorageError::accessDenied() {
    return {QStringLiteral("new row violates row-level security policy"), QStringLiteral("403"),
            QStringLiteral("AccessDenied"), QStringLiteral("Unauthorized")};
}

StorageError StorageError::invalidKey(const QString& key) {
    return {QStringLiteral("Invalid key: ") + key, QStringLiteral("400"), QStringLiteral("InvalidKey"),
            QStringLiteral("InvalidKey")};
}

StorageError StorageError::entityTooLarge() {
    return {QStringLiteral("The object exceeded the maximum allowed size"), QStringLiteral("413"),
            QStringLiteral("EntityTooLarge"), QStringLiteral("Payload too large")};
}

StorageError StorageError::invalidMimeType(const QString& type) {
    return {QStringLiteral("mime type %1 is not supported").arg(type), QStringLiteral("415"),
            QStringLiteral("InvalidMimeType"), QStringLiteral("invalid_mime_type")};
}

StorageError StorageError::internal(const QString& message) {
    return {message, QStringLiteral("500"), QStringLiteral("InternalError"), QStringLiteral("internal")};
}

}  // namespace norv::backend
