#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUrlQuery>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include "platform/net/cancellation.h"
#include "platform/net/http_limits.h"
#include "platform/net/http_proxy.h"
#include "platform/net/http_stream.h"
#include "platform/net/multipart_body.h"

class QNetworkAccessManager;

namespace norv {

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

// An answer of any status.
struct HttpResponse {
    int status = 0;
    QByteArray body;
    QHash<QByteArray, QByteArray> headers;  // names lower-cased
    QUrl url;                               // where the answer came from, after any redirect followed
    // The body of a status outside 2xx was longer than the client's error body limit and is cut there.
    bool cut = false;

    bool ok() const { return status >= 200 && status < 300; }
    // The body as an error message quotes it: the limit's worth at most, "…" when cut.
    QString quoted() const;
    // The body as JSON; Undefined when it is not JSON.
    QJsonValue json() const;
};

// No answer came (or its body broke off): the connection failed, a time-out passed first, or the caller
// cancelled.
class HttpError : public std::runtime_error {
public:
    HttpError(const QString& message, bool timedOut, bool cancelled = false, bool tooLarge = false);
    const bool timedOut;
    const bool cancelled;
    // The answer's body passed the client's body limit (or a reader's own).
    const bool tooLarge;
};

// Asynchronous HTTP over QNetworkAccessManager with time-outs on the process clock (norv::clock()), so
// that tests can pass them without waiting. Every request is bounded by the limits of the kind of answer the
// client is made for (HttpLimits::of); a client that needs more sets the figure where it is made. Every
// answer with a status is returned, whatever the status (the body of one outside 2xx read only up to the
// error body limit); only a missing answer throws HttpError. Runs on the thread that created it.
class HttpClient {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout = HttpLimits::of(ReplyKind::Json).timeout;

    // Uses `manager` when given (not owned), else one of its own; with the limits of `kind`.
    explicit HttpClient(QNetworkAccessManager* manager = nullptr);
    explicit HttpClient(ReplyKind kind, QNetworkAccessManager* manager = nullptr);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    const HttpLimits& limits() const { return limits_; }
    // Longest wait for the whole answer; 0: none.
    void setTimeout(std::chrono::milliseconds timeout) { limits_.timeout = timeout; }
    std::chrono::milliseconds timeout() const { return limits_.timeout; }
    // Longest time with no byte moving either way (sending the body included): a transfer that keeps
    // moving may take as long as the overall time-out allows. With a head time-out, only once the head is in.
    void setIdleTimeout(std::chrono::milliseconds timeout) { limits_.idleTimeout = timeout; }
    std::chrono::milliseconds idleTimeout() const { return limits_.idleTimeout; }
    // Slowest a body may come once the head is in, in bytes a second over each stretch of the idle time-out;
    // slower, the request fails as timed out. 0: none.
    void setFloorRate(qsizetype bytesPerSecond) { limits_.floorRate = bytesPerSecond; }
    // Longest wait for the answer's head (sending the request included).
    void setHeadTimeout(std::chrono::milliseconds timeout) { limits_.headTimeout = timeout; }
    std::chrono::milliseconds headTimeout() const { return limits_.headTimeout; }
    // Longest body send() holds, in bytes. A body of status 2xx that passes it fails with HttpError
    // (tooLarge); the body of any other status is read only up to the error body limit (at most this one)
    // and kept cut there.
    void setBodyLimit(qsizetype limit) { limits_.bodyLimit = limit; }
    qsizetype bodyLimit() const { return limits_.bodyLimit; }
    // What of the body of a status outside 2xx is read.
    void setErrorBodyLimit(qsizetype limit) { limits_.errorBodyLimit = limit; }
    // Requests go through `proxy` (nothing: directly). Applies to the client's manager, so to every client
    // sharing it.
    void setProxy(const std::optional<HttpProxy>& proxy);
    // Off by default: a redirect comes back as the answer. When on, safe redirects are followed (not from
    // https to http) within the same time-out, as a browser fetching a picture would.
    void setFollowRedirects(bool follow) { followRedirects_ = follow; }
    // Sent with every request (before the request's own headers), e.g. an authorisation header.
    void setDefaultHeader(const QByteArray& name, const QByteArray& value);

    QCoro::Task<HttpResponse> send(QByteArray method, QUrl url, QByteArray body = {},
                                   HttpHeaders headers = {}, Cancellation cancellation = {});

    // Sends the request and comes back as soon as the answer's head is in, whatever its status; the body is
    // then read from the stream as it arrives. The client's own limits do not apply, `options` do.
    // Throws HttpError when no head comes.
    QCoro::Task<std::unique_ptr<HttpStream>> openStream(QByteArray method, QUrl url, QByteArray body = {},
                                                        HttpHeaders headers = {},
                                                        HttpStreamOptions options = {});

    QCoro::Task<HttpResponse> get(QUrl url, HttpHeaders headers = {});
    QCoro::Task<HttpResponse> deleteResource(QUrl url, HttpHeaders headers = {});
    // The body as compact JSON with Content-Type application/json.
    QCoro::Task<HttpResponse> postJson(QUrl url, QJsonValue body, HttpHeaders headers = {});
    QCoro::Task<HttpResponse> putJson(QUrl url, QJsonValue body, HttpHeaders headers = {});
    // The parts as multipart/form-data.
    QCoro::Task<HttpResponse> postMultipart(QUrl url, MultipartBody body, HttpHeaders headers = {});
    // The fields form-urlencoded (in their order) with Content-Type application/x-www-form-urlencoded.
    QCoro::Task<HttpResponse> postForm(QUrl url, QList<std::pair<QString, QString>> fields,
                                       HttpHeaders headers = {});

    // application/x-www-form-urlencoded text of `fields`, every reserved character percent-encoded.
    static QByteArray encodeForm(const QList<std::pair<QString, QString>>& fields);

private:
    QNetworkAccessManager* manager_;
    bool ownsManager_;
    HttpLimits limits_;
    bool followRedirects_ = false;
    HttpHeaders defaultHeaders_;
};

}  // namespace norv
