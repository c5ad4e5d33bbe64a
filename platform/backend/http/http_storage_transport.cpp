/*
 * Stores, reads, lists and removes files through the hosted storage service. Each operation that
 * needs the server builds a path and perhaps a JSON body and goes through call(), which adds the
 * bearer, sends, and throws a StorageError for anything but a 2xx status. The operations therefore
 * see successful replies only and just have to read the body, as JSON or as raw bytes. publicUrl()
 * merely joins text.
 */
#include "platform/backend/http/http_storage_transport.h"

#include <QJsonDocument>

#include "platform/backend/storage_error.h"
#include "platform/state/errors.h"

namespace norv::backend {

namespace {

// Guards successful replies, where a body that is not JSON, an empty one included, is an error.
// Valid JSON of the other kind passes: an object where list() wants an array gives an empty array.
QJsonDocument parsed(const QByteArray& body) {
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        throw StorageError(QStringLiteral("The storage service answered something that is not JSON"),
                           QStringLiteral("500"), QStringLiteral("InternalError"),
                           QStringLiteral("internal"));
    return document;
}

// Bucket "docs" and path "a b/c.pdf" give "docs/a%20b/c.pdf"; the slashes inside the path keep
// separating folders.
QString objectPath(const QString& bucket, const QString& path) {
    return HostedEndpoint::encodePath(bucket) + u'/' + HostedEndpoint::encodePath(path);
}

}  // namespace

HttpStorageTransport::HttpStorageTransport(QUrl base, QString anonKey, std::function<QString()> accessToken)
    : endpoint_(base, QStringLiteral("storage/v1"), std::move(anonKey)),
      accessToken_(std::move(accessToken)) {}

// Must cope with bodies that are not JSON, so it parses without parsed(), which would throw an
// error of its own and hide the real status.
StorageError HttpStorageTransport::errorOf(const HostedReply& reply) {
    const QJsonObject body = QJsonDocument::fromJson(reply.body).object();
    // The client errors all come as HTTP 400: the body's statusCode is the status that means something.
    // Older servers leave out `code`; some give statusCode as a number.
    QString statusCode = body.value(QStringLiteral("statusCode")).toVariant().toString();
    // An HTTP 400 whose body says "statusCode":"404" is reported as "404", and the number 404
    // gives the same text; without the field it is "400".
    if (statusCode.isEmpty()) statusCode = QString::number(reply.status);
    QString message = body.value(QStringLiteral("message")).toString();
    if (message.isEmpty()) message = body.value(QStringLiteral("error")).toString();
    // With neither message nor error in the body, its raw text is shown, or "HTTP 503" for an
    // empty body with that status.
    if (message.isEmpty())
        message = reply.body.isEmpty() ? QStringLiteral("HTTP %1").arg(reply.status)
                                       : QString::fromUtf8(reply.body).trimmed();
    return StorageError(message, statusCode, body.value(QStringLiteral("code")).toString(),
                        body.value(QStringLiteral("error")).toString());
}

QCoro::Task<HostedReply> HttpStorageTransport::call(QByteArray method, QString path, HostedHeaders extra,
                                                    QByteArray body) {
    // The token is asked for at each call, so a renewed one is used from the next request on. An
    // empty token, or no token function at all, falls back to the project key.
    HostedHeaders headers = endpoint_.headers(endpoint_.bearerFor(accessToken_ ? accessToken_() : QString()));
    // The extra headers are appended without replacing anything, so callers must not pass a name
    // that headers() already sets.
    headers.append(extra);
    HostedReply reply;
    try {
        auto sending = endpoint_.send(method, endpoint_.url(path), headers, body);
        reply = co_await sending;
    } catch (const HostedUnreachable& error) {
        throw StorageError(norv::describeError(error), QStringLiteral("0"), QStringLiteral("NetworkError"),
                           QStringLiteral("network_error"));
    }
    // Stands outside the try block, as a reply with an error status is an answer and not a
    // connection failure.
    if (reply.status < 200 || reply.status >= 300) throw errorOf(reply);
    co_return reply;
}

QCoro::Task<QJsonObject> HttpStorageTransport::upload(QString bucket, QString path, QByteArray bytes,
                                                      UploadHeaders headers) {
    HostedHeaders extra{{QByteArrayLiteral("Content-Type"),
                         headers.contentType.isEmpty() ? QByteArrayLiteral("application/octet-stream")
                                                       : headers.contentType.toUtf8()},
                        {QByteArrayLiteral("x-upsert"),
                         headers.upsert ? QByteArrayLiteral("true") : QByteArrayLiteral("false")}};
    // Left out when empty, so the service applies its own default.
    if (!headers.cacheControl.isEmpty())
        extra.append({QByteArrayLiteral("cache-control"), headers.cacheControl.toUtf8()});
    auto sending = call("POST", QStringLiteral("/object/") + objectPath(bucket, path), extra, bytes);
    const HostedReply reply = co_await sending;
    co_return parsed(reply.body).object();
}

QCoro::Task<QByteArray> HttpStorageTransport::download(QString bucket, QString path) {
    auto sending = call("GET", QStringLiteral("/object/authenticated/") + objectPath(bucket, path), {}, {});
    const HostedReply reply = co_await sending;
    // The bytes are returned without parsing, so an empty file is a valid result and not an error.
    co_return reply.body;
}

QCoro::Task<QJsonArray> HttpStorageTransport::list(QString bucket, QString prefix, SearchOptions options) {
    QJsonObject sortBy;
    sortBy.insert(QStringLiteral("column"), options.sortBy.column);
    sortBy.insert(QStringLiteral("order"), options.sortBy.order);
    QJsonObject body;
    body.insert(QStringLiteral("prefix"), prefix);
    body.insert(QStringLiteral("limit"), options.limit);
    body.insert(QStringLiteral("offset"), options.offset);
    body.insert(QStringLiteral("sortBy"), sortBy);
    // An empty search is omitted from the body, while limit, offset and sort order are sent every
    // time.
    if (!options.search.isEmpty()) body.insert(QStringLiteral("search"), options.search);
    auto sending = call("POST", QStringLiteral("/object/list/") + HostedEndpoint::encodePath(bucket),
                        {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}},
                        QJsonDocument(body).toJson(QJsonDocument::Compact));
    const HostedReply reply = co_await sending;
    co_return parsed(reply.body).array();
}

QCoro::Task<QJsonArray> HttpStorageTransport::remove(QString bucket, QStringList paths) {
    QJsonObject body;
    // All paths go in one request. They are JSON strings here, so they stay unencoded, unlike
    // paths placed in a URL.
    body.insert(QStringLiteral("prefixes"), QJsonArray::fromStringList(paths));
    auto sending = call("DELETE", QStringLiteral("/object/") + HostedEndpoint::encodePath(bucket),
                        {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}},
                        QJsonDocument(body).toJson(QJsonDocument::Compact));
    const HostedReply reply = co_await sending;
    co_return parsed(reply.body).array();
}

QString HttpStorageTransport::publicUrl(const QString& bucket, const QString& path) {
    // The root has no trailing slash, so the pieces join with single ones. The result is
    // percent-encoded text, and nothing checks that the object exists.
    return endpoint_.root() + QStringLiteral("/object/public/") + objectPath(bucket, path);
}

}  // namespace norv::backend
