/*
 * Turns the bytes of an edge function's answer into a FunctionResponse that holds both the raw
 * body and its decoded value. json() encodes its value and hands the bytes to fromBody(), so a
 * locally built answer goes through the same decoding as one received over HTTP. A body that
 * cannot be decoded gives null data rather than an exception.
 */
#include "platform/backend/functions_transport.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace norv::backend {

namespace {

QJsonValue decode(const QByteArray& body, const QString& contentType) {
    const QString type = contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    if (type == QLatin1String("application/json")) {
        // Wrapped so that a bare string or number parses too.
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson("[" + body + "]", &error);
        // The size check catches what the added brackets let through: an empty body becomes []
        // with no element, and 1,2 becomes an array of two.
        if (error.error != QJsonParseError::NoError || document.array().size() != 1) return QJsonValue::Null;
        return document.array().first();
    }
    static const QStringList binary = {QStringLiteral("application/octet-stream"),
                                       QStringLiteral("application/pdf"), QStringLiteral("text/event-stream"),
                                       QStringLiteral("multipart/form-data")};
    if (binary.contains(type)) return QJsonValue::Null;
    return QString::fromUtf8(body);
}

QByteArray encode(const QJsonValue& value) {
    // QJsonDocument takes only an object or array at its top level, so 5 is written as [5] and the
    // brackets are cut off again.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

}  // namespace

FunctionResponse FunctionResponse::fromBody(int status, QByteArray body, QString contentType,
                                            QHash<QString, QString> headers) {
    FunctionResponse response;
    response.status = status;
    // Decoding reads body and contentType, so it must come before both are moved away.
    response.data = decode(body, contentType);
    response.body = std::move(body);
    response.contentType = std::move(contentType);
    response.headers = std::move(headers);
    return response;
}

FunctionResponse FunctionResponse::json(int status, const QJsonValue& data) {
    const QString type = QStringLiteral("application/json");
    return fromBody(status, encode(data), type, {{QStringLiteral("content-type"), type}});
}

}  // namespace norv::backend
