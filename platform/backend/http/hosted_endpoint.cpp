/*
 * Builds the addresses and common headers for one hosted service and sends its requests through a
 * single HttpClient. A caller encodes its path and query with encodePath() and queryItem(), joins
 * them to the root with url(), and passes the result to send() with the list from headers(). An
 * error status comes back as an ordinary reply; only a failed exchange throws.
 */
#include "platform/backend/http/hosted_endpoint.h"

#include <QStringList>

#include "platform/net/url_join.h"
#include "platform/state/errors.h"

namespace norv::backend {

HostedEndpoint::HostedEndpoint(const QUrl& projectUrl, const QString& servicePath, QString anonKey)
    : anonKey_(std::move(anonKey)), client_(ReplyKind::Document) {
    limit(client_);
    // The query and fragment are dropped because url() appends paths as plain text, which would
    // otherwise land behind a '?' or '#'.
    root_ = joinedUrl(projectUrl.toString(QUrl::FullyEncoded | QUrl::RemoveQuery | QUrl::RemoveFragment),
                      u'/' + servicePath);
}

void HostedEndpoint::limit(HttpClient& client) {
    // Stored files of any size go both ways: a transfer takes as long as it moves, up to an hour; the idle
    // limit ends a stalled one, before the head too.
    client.setHeadTimeout(std::chrono::milliseconds(0));
    client.setIdleTimeout(kIdleTimeout);
    client.setTimeout(std::chrono::hours(1));
    client.setErrorBodyLimit(kErrorBodyLimit);
}

QUrl HostedEndpoint::url(const QString& encodedPath, const QString& encodedQuery) const {
    QString text = root_ + encodedPath;
    if (!encodedQuery.isEmpty()) text += u'?' + encodedQuery;
    // The text is percent-encoded already, so it is parsed as encoded; strict mode gives an
    // invalid QUrl for malformed text instead of repairing it.
    return QUrl::fromEncoded(text.toLatin1(), QUrl::StrictMode);
}

HostedHeaders HostedEndpoint::headers(const QString& bearer) const {
    HostedHeaders list{{QByteArrayLiteral("apikey"), anonKey_.toUtf8()},
                       {QByteArrayLiteral("X-Client-Info"), QByteArrayLiteral("norvendale-desktop/1.0")}};
    if (!bearer.isEmpty()) list.append({QByteArrayLiteral("Authorization"), "Bearer " + bearer.toUtf8()});
    return list;
}

QCoro::Task<HostedReply> HostedEndpoint::send(QByteArray method, QUrl url, HostedHeaders headers,
                                              QByteArray body) {
    HttpResponse response;
    try {
        auto sending = client_.send(std::move(method), std::move(url), std::move(body), std::move(headers));
        response = co_await sending;
    } catch (const HttpError& error) {
        // Callers catch this one type and turn it into the error of their own service.
        throw HostedUnreachable(norv::describeError(error));
    }
    co_return HostedReply{response.status, response.body, response.headers};
}

QString HostedEndpoint::queryItem(const QString& name, const QString& value) {
    return name + u'=' + QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QString HostedEndpoint::encodePath(const QString& path) {
    QStringList segments;
    // Splitting first keeps the separators: "a b/c?d" becomes "a%20b/c%3Fd". Empty segments stay,
    // so a double slash survives.
    for (const QString& segment : path.split(u'/'))
        segments.append(QString::fromLatin1(QUrl::toPercentEncoding(segment)));
    return segments.join(u'/');
}

}  // namespace norv::backend
