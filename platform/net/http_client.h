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
#include <stdexcept>
#include <utility>

class QNetworkAccessManager;

namespace norv {

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

// An answer of any status.
struct HttpResponse {
    int status = 0;
    QByteArray body;
    QHash<QByteArray, QByteArray> headers;  // names lower-cased

    bool ok() const { return status >= 200 && status < 300; }
    // The body as JSON; Undefined when it is not JSON.
    QJsonValue json() const;
};

// No answer came: the connection failed, or the time-out passed first.
class HttpError : public std::runtime_error {
public:
    HttpError(const QString& message, bool timedOut);
    const bool timedOut;
};

// Asynchronous HTTP over QNetworkAccessManager with a time-out on the process clock (norv::clock()), so
// that tests can pass it without waiting. Every answer with a status is returned, whatever the status;
// only a missing answer throws HttpError. Runs on the thread that created it.
class HttpClient {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{30000};

    // Uses `manager` when given (not owned), else one of its own.
    explicit HttpClient(QNetworkAccessManager* manager = nullptr);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    void setTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }
    std::chrono::milliseconds timeout() const { return timeout_; }
    // Off by default: a redirect comes back as the answer. When on, safe redirects are followed (not from
    // https to http) within the same time-out, as a browser fetching a picture would.
    void setFollowRedirects(bool follow) { followRedirects_ = follow; }
    // Sent with every request (before the request's own headers), e.g. an authorisation header.
    void setDefaultHeader(const QByteArray& name, const QByteArray& value);

    QCoro::Task<HttpResponse> send(QByteArray method, QUrl url, QByteArray body = {},
                                   HttpHeaders headers = {});

    QCoro::Task<HttpResponse> get(QUrl url, HttpHeaders headers = {});
    QCoro::Task<HttpResponse> deleteResource(QUrl url, HttpHeaders headers = {});
    // The body as compact JSON with Content-Type application/json.
    QCoro::Task<HttpResponse> postJson(QUrl url, QJsonValue body, HttpHeaders headers = {});
    QCoro::Task<HttpResponse> putJson(QUrl url, QJsonValue body, HttpHeaders headers = {});
    // The fields form-urlencoded (in their order) with Content-Type application/x-www-form-urlencoded.
    QCoro::Task<HttpResponse> postForm(QUrl url, QList<std::pair<QString, QString>> fields,
                                       HttpHeaders headers = {});

    // application/x-www-form-urlencoded text of `fields`, every reserved character percent-encoded.
    static QByteArray encodeForm(const QList<std::pair<QString, QString>>& fields);

private:
    QNetworkAccessManager* manager_;
    bool ownsManager_;
    std::chrono::milliseconds timeout_ = kDefaultTimeout;
    bool followRedirects_ = false;
    HttpHeaders defaultHeaders_;
};

}  // namespace norv
