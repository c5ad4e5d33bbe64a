#include "platform/backend/http/hosted_endpoint.h"

#include <QCoro/QCoroSignal>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringList>
#include <memory>

#include "platform/async/timer.h"

namespace norv::backend {

HostedEndpoint::HostedEndpoint(const QUrl& projectUrl, const QString& servicePath, QString anonKey)
    : anonKey_(std::move(anonKey)), manager_(new QNetworkAccessManager()) {
    QString text = projectUrl.toString(QUrl::FullyEncoded | QUrl::RemoveQuery | QUrl::RemoveFragment);
    while (text.endsWith(u'/')) text.chop(1);
    root_ = text + u'/' + servicePath;
}

HostedEndpoint::~HostedEndpoint() {
    manager_->deleteLater();  // replies still finishing belong to it
}

QUrl HostedEndpoint::url(const QString& encodedPath, const QString& encodedQuery) const {
    QString text = root_ + encodedPath;
    if (!encodedQuery.isEmpty()) text += u'?' + encodedQuery;
    return QUrl::fromEncoded(text.toLatin1(), QUrl::StrictMode);
}

HostedHeaders HostedEndpoint::headers(const QString& bearer) const {
    HostedHeaders list{{QByteArrayLiteral("apikey"), anonKey_.toUtf8()},
                       {QByteArrayLiteral("X-Client-Info"), QByteArrayLiteral("norvendale-desktop/1.0")}};
    if (!bearer.isEmpty()) list.append({QByteArrayLiteral("Authorization"), "Bearer " + bearer.toUtf8()});
    return list;
}

QCoro::Task<HostedReply> HostedEndpoint::send(QByteArray method, QUrl url, HostedHeaders headers, QByteArray body) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (const auto& header : headers) request.setRawHeader(header.first, header.second);

    QPointer<QNetworkReply> reply = manager_->sendCustomRequest(request, method, body);
    auto timedOut = std::make_shared<bool>(false);
    Timer deadline = Timer::singleShot(kTimeout, [reply, timedOut] {
        if (!reply || reply->isFinished()) return;
        *timedOut = true;
        reply->abort();
    });
    if (!reply->isFinished()) {
        auto finished = qCoro(reply.data(), &QNetworkReply::finished);
        co_await finished;
    }
    deadline.cancel();
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(reply.data(),
                                                                   [](QNetworkReply* r) { r->deleteLater(); });
    if (*timedOut)
        throw HostedUnreachable(QStringLiteral("%1 %2 timed out").arg(QString::fromLatin1(method), url.toString()));
    const QVariant status = owned->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) throw HostedUnreachable(owned->errorString());

    HostedReply answer;
    answer.status = status.toInt();
    answer.body = owned->readAll();
    for (const auto& pair : owned->rawHeaderPairs()) answer.headers.insert(pair.first.toLower(), pair.second);
    co_return answer;
}

QString HostedEndpoint::queryItem(const QString& name, const QString& value) {
    return name + u'=' + QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QString HostedEndpoint::encodePath(const QString& path) {
    QStringList segments;
    for (const QString& segment : path.split(u'/')) segments.append(QString::fromLatin1(QUrl::toPercentEncoding(segment)));
    return segments.join(u'/');
}

}  // namespace norv::backend
