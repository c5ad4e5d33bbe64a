/*
 * Runs table queries and remote procedure calls against the hosted REST interface and passes
 * change subscriptions on to a function supplied from outside. execute() and rpc() turn their
 * argument into a RestRequest, send() adds the address and credentials, and transfer() does the
 * exchange. The reply is then decoded with the shape of the query, on the caller's thread or on
 * the pool depending on its size. The access token and the subscriber can be replaced at any time,
 * and later calls use the new ones.
 */
#include "platform/backend/http/http_transport.h"

#include "platform/async/background.h"
#include "platform/backend/backend_error.h"
#include "platform/backend/http/hosted_endpoint.h"
#include "platform/backend/http/rest_reply.h"
#include "platform/net/http_client.h"
#include "platform/net/url_join.h"
#include "platform/state/errors.h"

namespace norv::backend {

namespace {

const QByteArray kClientInfo = QByteArrayLiteral("norvendale-desktop/1.0");

// Keeps the client alive until its answer came, whatever happens to the transport meanwhile.
QCoro::Task<RestReply> transfer(std::shared_ptr<HttpClient> client, QByteArray method, QUrl url,
                                QByteArray body, HttpHeaders headers) {
    RestReply result;
    try {
        auto sending = client->send(std::move(method), std::move(url), std::move(body), std::move(headers));
        const HttpResponse response = co_await sending;
        result.status = response.status;
        result.contentRange = response.headers.value(QByteArrayLiteral("content-range"));
        result.body = response.body;
    } catch (const HttpError& error) {
        // A failed connection is recorded in the result and not thrown, so execute() and rpc()
        // hand it to decode() like any other reply.
        result.networkError = norv::describeError(error);
    }
    co_return result;
}

// Answers longer than this are decoded on the pool: parsing a long list would hold the caller's thread (the
// window's) for milliseconds; a short one costs less than the hand-over.
constexpr qsizetype kDecodedInBackground = 64 * 1024;

// Not a coroutine itself: the answer and the shape are moved straight into the work.
QCoro::Task<Response> decodedInBackground(RestReply answer, Query shape) {
    // The closure owns both the answer and the shape, so the work on the pool refers to nothing
    // that belongs to the waiting caller.
    return runInBackground(
        [answer = std::move(answer), shape = std::move(shape)] { return answer.decode(shape); });
}

}  // namespace

HttpTransport::HttpTransport(QUrl base, QString anonKey, AccessToken accessToken, Subscriber subscriber)
    : base_(std::move(base)),
      anonKey_(std::move(anonKey)),
      accessToken_(std::move(accessToken)),
      subscriber_(std::move(subscriber)),
      client_(std::make_shared<HttpClient>(ReplyKind::Document)) {
    // This class has its own client and does not go through HostedEndpoint::send(), so the shared
    // limits have to be set here.
    HostedEndpoint::limit(*client_);
}

HttpTransport::~HttpTransport() = default;

// send() appends the request target as text. A query or fragment left over from the base would
// swallow that target, so both are removed; the null strings take the '?' and '#' away too.
QUrl HttpTransport::restUrl() const {
    QUrl url = joinedUrl(base_, QStringLiteral("/rest/v1"));
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

QCoro::Task<RestReply> HttpTransport::send(RestRequest rest) {
    // The target is encoded already; appended as it is, so that no character is decoded again.
    const QByteArray address = restUrl().toEncoded() + rest.target.toLatin1();
    // Asked for with each request, so a renewed token counts from the next one; without a token
    // the project key serves as bearer.
    const QString token = accessToken_ ? accessToken_() : QString();
    HttpHeaders headers{
        {QByteArrayLiteral("apikey"), anonKey_.toUtf8()},
        {QByteArrayLiteral("Authorization"), "Bearer " + (token.isEmpty() ? anonKey_ : token).toUtf8()},
        {QByteArrayLiteral("X-Client-Info"), kClientInfo}};
    for (const auto& [name, value] : rest.headers) headers.append({name, value});
    // The last use of members for this request: transfer() holds its own reference to the client,
    // and the steps after the reply work on local values, so the transport may be destroyed while
    // the answer is pending.
    auto reply =
        transfer(client_, rest.method, QUrl::fromEncoded(address, QUrl::StrictMode), rest.body, headers);
    co_return co_await reply;
}

QCoro::Task<Response> HttpTransport::execute(Query query) {
    auto reply = send(restRequest(query));
    RestReply answer = co_await reply;
    // A body of 65535 bytes is decoded right here, one of 65536 goes to the pool. A network
    // failure has an empty body and so takes the short way.
    if (answer.body.size() < kDecodedInBackground) co_return answer.decode(query);
    co_return co_await decodedInBackground(std::move(answer), std::move(query));
}

QCoro::Task<Response> HttpTransport::rpc(RpcCall call) {
    auto reply = send(restRpcRequest(call));
    RestReply answer = co_await reply;
    if (answer.body.size() < kDecodedInBackground) co_return answer.decode(call.shape);
    // Only the shape is needed to decode the answer, so it is moved out of the call and the rest
    // is left behind.
    co_return co_await decodedInBackground(std::move(answer), std::move(call.shape));
}

std::unique_ptr<ChangeSubscription> HttpTransport::subscribe(const QString& table,
                                                             std::function<void()> onChange) {
    // Throws instead of returning null, so a caller never holds an empty subscription that would
    // silently report no changes.
    if (!subscriber_)
        throw BackendError(QStringLiteral("No realtime connection to the hosted backend"), {}, {}, {}, 500);
    // No filter is passed, which asks for changes to the whole table; subscribeWhere() differs
    // only in passing its filter here.
    return subscriber_(table, std::nullopt, std::move(onChange));
}

std::unique_ptr<ChangeSubscription> HttpTransport::subscribeWhere(const QString& table,
                                                                  const RowFilter& filter,
                                                                  std::function<void()> onChange) {
    if (!subscriber_)
        throw BackendError(QStringLiteral("No realtime connection to the hosted backend"), {}, {}, {}, 500);
    return subscriber_(table, filter, std::move(onChange));
}

// Only stored for userId() to give back; send() identifies the user to the server by the access
// token, so setting this does not change what a request may see.
void HttpTransport::setUserId(const QString& userId) {
    userId_ = userId;
}

QString HttpTransport::userId() const {
    return userId_;
}

void HttpTransport::setAccessToken(AccessToken accessToken) {
    accessToken_ = std::move(accessToken);
}

// Must be set before the first subscribe() or subscribeWhere() unless the constructor was given
// one. Subscriptions already handed out are not touched.
void HttpTransport::setSubscriber(Subscriber subscriber) {
    subscriber_ = std::move(subscriber);
}

}  // namespace norv::backend
