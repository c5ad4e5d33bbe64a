/*
 * Calls edge functions over HTTP and gives their answers back as FunctionResponse. invoke() picks
 * the bearer, encodes the body by its JSON kind, lets the caller's headers replace the defaults,
 * sends, and leaves the decoding to fromBody(). An error status is returned like any other answer;
 * only a missing answer is thrown.
 */
#include "platform/backend/http/http_functions_transport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "platform/backend/functions_error.h"
#include "platform/state/errors.h"

namespace norv::backend {

HttpFunctionsTransport::HttpFunctionsTransport(QUrl base, QString anonKey,
                                               std::function<QString()> accessToken)
    : endpoint_(base, QStringLiteral("functions/v1"), std::move(anonKey)),
      accessToken_(std::move(accessToken)) {}

QCoro::Task<FunctionResponse> HttpFunctionsTransport::invoke(QString name, FunctionInvokeOptions options) {
    QString bearer = accessToken_ ? accessToken_() : QString();
    const QString key = endpoint_.anonKey();
    // For a new-format key the bearer stays empty and headers() leaves out Authorization; the key
    // still travels as apikey.
    if (bearer.isEmpty() && !key.startsWith(QLatin1String("sb_publishable_")) &&
        !key.startsWith(QLatin1String("sb_secret_")))
        bearer = key;
    HostedHeaders headers = endpoint_.headers(bearer);

    QByteArray body;
    const QJsonValue& value = options.body;
    if (value.isObject() || value.isArray()) {
        headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
        body = value.isObject() ? QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact)
                                : QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    } else if (value.isString()) {
        headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("text/plain;charset=UTF-8")});
        body = value.toString().toUtf8();
    } else if (!value.isUndefined()) {
        // Numbers, booleans and null are JSON too.
        headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
        // The value is wrapped in an array and the brackets cut off, since a JSON document cannot
        // hold a bare value: true becomes [true], then true.
        const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        body = wrapped.mid(1, wrapped.size() - 2);
    }
    for (auto it = options.headers.cbegin(); it != options.headers.cend(); ++it) {
        const QByteArray headerName = it.key().toUtf8();
        // Header names ignore case, so a caller's "content-type" has to remove the "Content-Type"
        // set above, or both would be sent.
        headers.removeIf(
            [&](const auto& header) { return header.first.compare(headerName, Qt::CaseInsensitive) == 0; });
        headers.append({headerName, it.value().toUtf8()});
    }

    HostedReply reply;
    try {
        // The name is appended without encoding, which lets a sub-path and query through; the
        // caller must therefore percent-encode any special characters in it.
        auto sending = endpoint_.send(options.method.toUtf8(), endpoint_.url(u'/' + name), headers, body);
        reply = co_await sending;
    } catch (const HostedUnreachable& error) {
        throw FunctionsFetchError(norv::describeError(error));
    }
    QHash<QString, QString> answered;
    for (auto it = reply.headers.cbegin(); it != reply.headers.cend(); ++it)
        answered.insert(QString::fromLatin1(it.key()), QString::fromUtf8(it.value()));
    // The names are lower-case already, so this lookup finds the header however the server wrote
    // it. If it is missing, the type is empty and fromBody() decodes the body as text.
    const QString contentType = answered.value(QStringLiteral("content-type"));
    co_return FunctionResponse::fromBody(reply.status, reply.body, contentType, answered);
}

}  // namespace norv::backend
