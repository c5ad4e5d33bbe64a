#include "platform/backend/http/http_transport.h"

#include <QCoro/QCoroSignal>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include "platform/async/timer.h"

#include "platform/backend/backend_error.h"
#include "platform/backend/http/rest_reply.h"

namespace norv::backend {

namespace {

const QByteArray kClientInfo = QByteArrayLiteral("norvendale-desktop/1.0");

QCoro::Task<RestReply> transfer(std::shared_ptr<QNetworkAccessManager> network, QNetworkRequest request,
                                QByteArray method, QByteArray body) {
    QNetworkReply* reply = nullptr;
    if (method == "GET")
        reply = network->get(request);
    else if (method == "HEAD")
        reply = network->head(request);
    else if (method == "POST")
        reply = network->post(request, body);
    else
        reply = network->sendCustomRequest(request, method, body);
    // A server that never answers must not hold the caller forever.
    QPointer<QNetworkReply> guarded = reply;
    auto timedOut = std::make_shared<bool>(false);
    Timer deadline = Timer::singleShot(HttpTransport::kTimeout, [guarded, timedOut] {
        if (!guarded || guarded->isFinished()) return;
        *timedOut = true;
        guarded->abort();
    });
    if (!reply->isFinished()) {
        auto finished = qCoro(reply, &QNetworkReply::finished);
        co_await finished;
    }
    deadline.cancel();
    RestReply result;
    result.status = *timedOut ? 0 : reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (result.status == 0)
        result.networkError = *timedOut ? QStringLiteral("%1 %2 timed out").arg(QString::fromLatin1(method), request.url().toString())
                                        : reply->errorString();
    if (!*timedOut) {
        result.contentRange = reply->rawHeader("Content-Range");
        result.body = reply->readAll();
    }
    reply->deleteLater();
    co_return result;
}

}  // namespace

HttpTransport::HttpTransport(QUrl base, QString anonKey, AccessToken accessToken, Subscriber subscriber)
    : base_(std::move(base)),
      anonKey_(std::move(anonKey)),
      accessToken_(std::move(accessToken)),
      subscriber_(std::move(subscriber)),
      network_(std::make_shared<QNetworkAccessManager>()) {}

HttpTransport::~HttpTransport() = default;

QUrl HttpTransport::restUrl() const {
    QUrl url = base_;
    QString path = url.path();
    while (path.endsWith(u'/')) path.chop(1);
    url.setPath(path + QStringLiteral("/rest/v1"));
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

QCoro::Task<RestReply> HttpTransport::send(RestRequest rest) {
    // The target is encoded already; appended as it is, so that no character is decoded again.
    const QByteArray address = restUrl().toEncoded() + rest.target.toLatin1();
    QNetworkRequest request(QUrl::fromEncoded(address, QUrl::StrictMode));
    const QString token = accessToken_ ? accessToken_() : QString();
    request.setRawHeader("apikey", anonKey_.toUtf8());
    request.setRawHeader("Authorization", "Bearer " + (token.isEmpty() ? anonKey_ : token).toUtf8());
    request.setRawHeader("X-Client-Info", kClientInfo);
    for (const auto& [name, value] : rest.headers) request.setRawHeader(name, value);
    auto reply = transfer(network_, request, rest.method, rest.body);
    co_return co_await reply;
}

QCoro::Task<Response> HttpTransport::execute(Query query) {
    auto reply = send(restRequest(query));
    const RestReply answer = co_await reply;
    co_return answer.decode(query);
}

QCoro::Task<Response> HttpTransport::rpc(RpcCall call) {
    auto reply = send(restRpcRequest(call));
    const RestReply answer = co_await reply;
    co_return answer.decode(call.shape);
}

std::unique_ptr<ChangeSubscription> HttpTransport::subscribe(const QString& table, std::function<void()> onChange) {
    if (!subscriber_) throw BackendError(QStringLiteral("No realtime connection to the hosted backend"), {}, {}, {}, 500);
    return subscriber_(table, std::move(onChange));
}

void HttpTransport::setUserId(const QString& userId) { userId_ = userId; }

QString HttpTransport::userId() const { return userId_; }

void HttpTransport::setAccessToken(AccessToken accessToken) { accessToken_ = std::move(accessToken); }

void HttpTransport::setSubscriber(Subscriber subscriber) { subscriber_ = std::move(subscriber); }

}  // namespace norv::backend
