/*
 * Turns the bytes received so far into a bucket and key to look up, a refusal with its HTTP
 * status, or a wait for more bytes. The checks run from the outside in: head size, request line,
 * method, route, bucket, key. The first one that fails decides the status.
 */
#include "platform/backend/embedded/storage_request.h"

#include <QList>

#include "platform/backend/embedded/storage_buckets.h"
#include "platform/backend/embedded/storage_key.h"

namespace norv::backend::embedded {

namespace {

StorageRequest refusal(int status, std::optional<StorageError> error = std::nullopt, bool headOnly = false) {
    StorageRequest request;
    request.state = StorageRequest::State::Refused;
    request.status = status;
    request.error = std::move(error);
    request.headOnly = headOnly;
    return request;
}

}  // namespace

StorageRequest StorageRequest::parse(const QByteArray& received) {
    const qsizetype end = received.indexOf("\r\n\r\n");
    // A head of exactly 16384 bytes, blank line included, passes. Without a blank line that many
    // bytes are already too many, since the end could only come later.
    if (end < 0 ? received.size() >= kMaxHeadSize : end + 4 > kMaxHeadSize) return refusal(431);
    if (end < 0) return {};

    // request-line = method SP request-target SP HTTP-version, single spaces only.
    const QList<QByteArray> parts = received.left(received.indexOf("\r\n")).split(' ');
    if (parts.size() != 3 || parts[0].isEmpty() || parts[1].isEmpty() ||
        (parts[2] != "HTTP/1.1" && parts[2] != "HTTP/1.0"))
        return refusal(400);
    const QByteArray& method = parts[0];
    if (method != "GET" && method != "HEAD") return refusal(405);
    const bool headOnly = method == "HEAD";

    QByteArray target = parts[1];
    // The query is cut before decoding, so an encoded "%3F" stays part of the key.
    target.truncate(target.indexOf('?') < 0 ? target.size() : target.indexOf('?'));
    if (!target.startsWith(kRoute)) return refusal(404, StorageError::objectNotFound(), headOnly);
    const QByteArray rest = target.mid(kRoute.size());
    const qsizetype slash = rest.indexOf('/');
    if (slash < 0) return refusal(400, StorageError::invalidKey(QString()), headOnly);
    const QString bucket = QString::fromUtf8(QByteArray::fromPercentEncoding(rest.left(slash)));
    // Bucket names are plain, so an odd one names no bucket, whatever it decodes to.
    if (!StorageBuckets::isPlainName(bucket)) return refusal(404, StorageError::objectNotFound(), headOnly);
    // A segment that hides a separator makes the key empty, and isValid() then turns it into a
    // 400.
    const QString key = StorageKey::decodePath(rest.mid(slash + 1));
    if (!StorageKey::isValid(key)) return refusal(400, StorageError::invalidKey(key), headOnly);

    StorageRequest request;
    request.state = State::Ready;
    request.headOnly = headOnly;
    request.bucket = bucket;
    request.key = key;
    return request;
}

}  // namespace norv::backend::embedded
