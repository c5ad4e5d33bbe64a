#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>
#include <chrono>
#include <stdexcept>
#include <utility>

#include "platform/net/http_client.h"

namespace norv::backend {

using HostedHeaders = QList<std::pair<QByteArray, QByteArray>>;

// An answer of the hosted service, whatever its status.
struct HostedReply {
    int status = 0;
    QByteArray body;
    QHash<QByteArray, QByteArray> headers;  // names lower-cased
};

// No answer came: the connection failed, or the time-out passed first.
class HostedUnreachable : public std::runtime_error {
public:
    explicit HostedUnreachable(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// One service of a hosted project (e.g. "auth/v1" under the project URL): its addresses, the headers every
// call carries, and asynchronous sending with an idle time-out on norv::clock(). Use on the thread that made
// it.
class HostedEndpoint {
public:
    // A call with no byte moving either way for this long fails; one that keeps moving (a large upload on a
    // slow uplink) takes as long as it needs.
    static constexpr std::chrono::milliseconds kIdleTimeout{30000};
    // What of an error answer is read: the backend's errors are JSON read into fields, a long "details"
    // text included.
    static constexpr qsizetype kErrorBodyLimit = 1024 * 1024;

    // The limits of every request to the hosted backend, on `client`.
    static void limit(HttpClient& client);

    HostedEndpoint(const QUrl& projectUrl, const QString& servicePath, QString anonKey);
    HostedEndpoint(const HostedEndpoint&) = delete;
    HostedEndpoint& operator=(const HostedEndpoint&) = delete;

    // The service root, then `encodedPath` (percent-encoded, starting with '/') and, when not empty, '?' and
    // `encodedQuery`.
    QUrl url(const QString& encodedPath, const QString& encodedQuery = {}) const;
    // The service root as text, without a trailing slash.
    const QString& root() const { return root_; }
    const QString& anonKey() const { return anonKey_; }

    // apikey and X-Client-Info, and "Authorization: Bearer <bearer>" unless `bearer` is empty.
    HostedHeaders headers(const QString& bearer) const;
    // The user's token when there is one, else the project key.
    QString bearerFor(const QString& accessToken) const {
        return accessToken.isEmpty() ? anonKey_ : accessToken;
    }

    // Gives every answer that has a status; throws HostedUnreachable when none came.
    QCoro::Task<HostedReply> send(QByteArray method, QUrl url, HostedHeaders headers, QByteArray body = {});

    // "name=<value percent-encoded>": no character of the value can end or extend the query.
    static QString queryItem(const QString& name, const QString& value);
    // Each '/'-separated segment percent-encoded, the slashes kept.
    static QString encodePath(const QString& path);

private:
    QString root_;
    QString anonKey_;
    HttpClient client_;
};

}  // namespace norv::backend
