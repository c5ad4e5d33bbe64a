#include "platform/net/http_client.h"

#include <QCoro/QCoroNetworkReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <memory>

#include "platform/async/timer.h"

namespace norv {

QJsonValue HttpResponse::json() const {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) return QJsonValue(QJsonValue::Undefined);
    if (document.isObject()) return document.object();
    if (document.isArray()) return document.array();
    return QJsonValue(QJsonValue::Undefined);
}

HttpError::HttpError(const QString& message, bool timedOut, bool cancelled)
    : std::runtime_error(message.toStdString()), timedOut(timedOut), cancelled(cancelled) {}

HttpClient::HttpClient(QNetworkAccessManager* manager)
    : manager_(manager ? manager : new QNetworkAccessManager()), ownsManager_(manager == nullptr) {}

HttpClient::~HttpClient() {
    if (ownsManager_) manager_->deleteLater();  // replies still finishing belong to it
}

void HttpClient::setDefaultHeader(const QByteArray& name, const QByteArray& value) {
    for (auto& header : defaultHeaders_) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            header.second = value;
            return;
        }
    }
    defaultHeaders_.append({name, value});
}

QCoro::Task<HttpResponse> HttpClient::send(QByteArray method, QUrl url, QByteArray body,
                                           HttpHeaders headers) {
    QNetworkRequest request(url);
    request.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute,
        followRedirects_ ? QNetworkRequest::NoLessSafeRedirectPolicy : QNetworkRequest::ManualRedirectPolicy);
    for (const auto& header : defaultHeaders_) request.setRawHeader(header.first, header.second);
    for (const auto& header : headers) request.setRawHeader(header.first, header.second);

    // A HEAD answer has no body: sent as a custom verb, the reply would wait for one.
    QPointer<QNetworkReply> reply =
        method == "HEAD" ? manager_->head(request) : manager_->sendCustomRequest(request, method, body);
    auto timedOut = std::make_shared<bool>(false);
    Timer deadline = Timer::singleShot(timeout_, [reply, timedOut] {
        if (!reply || reply->isFinished()) return;
        *timedOut = true;
        reply->abort();
    });
    if (!reply->isFinished()) {
        auto coroReply = qCoro(reply.data());
        auto finished = coroReply.waitForFinished();
        co_await finished;
    }
    deadline.cancel();
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(
        reply.data(), [](QNetworkReply* r) { r->deleteLater(); });

    if (*timedOut)
        throw HttpError(QStringLiteral("%1 %2 timed out").arg(QString::fromLatin1(method), url.toString()),
                        true);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) throw HttpError(reply->errorString(), false);

    HttpResponse response;
    response.status = status.toInt();
    response.body = reply->readAll();
    for (const auto& pair : reply->rawHeaderPairs())
        response.headers.insert(pair.first.toLower(), pair.second);
    co_return response;
}

QCoro::Task<HttpResponse> HttpClient::get(QUrl url, HttpHeaders headers) {
    return send(QByteArrayLiteral("GET"), std::move(url), {}, std::move(headers));
}

QCoro::Task<HttpResponse> HttpClient::deleteResource(QUrl url, HttpHeaders headers) {
    return send(QByteArrayLiteral("DELETE"), std::move(url), {}, std::move(headers));
}

namespace {

QByteArray compactJson(const QJsonValue& body) {
    if (body.isArray()) return QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact);
    return QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
}

}  // namespace

QCoro::Task<HttpResponse> HttpClient::postJson(QUrl url, QJsonValue body, HttpHeaders headers) {
    headers.prepend({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    return send(QByteArrayLiteral("POST"), std::move(url), compactJson(body), std::move(headers));
}

QCoro::Task<HttpResponse> HttpClient::putJson(QUrl url, QJsonValue body, HttpHeaders headers) {
    headers.prepend({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    return send(QByteArrayLiteral("PUT"), std::move(url), compactJson(body), std::move(headers));
}

QCoro::Task<HttpResponse> HttpClient::postForm(QUrl url, QList<std::pair<QString, QString>> fields,
                                               HttpHeaders headers) {
    headers.prepend(
        {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/x-www-form-urlencoded")});
    return send(QByteArrayLiteral("POST"), std::move(url), encodeForm(fields), std::move(headers));
}

QByteArray HttpClient::encodeForm(const QList<std::pair<QString, QString>>& fields) {
    QByteArray out;
    for (const auto& [name, value] : fields) {
        if (!out.isEmpty()) out += '&';
        out += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return out;
}

}  // namespace norv
