#include "platform/net/http_client.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <algorithm>
#include <coroutine>
#include <memory>

#include "platform/async/clock.h"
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

QString HttpResponse::quoted() const {
    if (!cut) return quotedBody(body, body.size());
    return quotedBody(body, body.size()) + QChar(0x2026);
}

HttpError::HttpError(const QString& message, bool timedOut, bool cancelled, bool tooLarge)
    : std::runtime_error(message.toStdString()),
      timedOut(timedOut),
      cancelled(cancelled),
      tooLarge(tooLarge) {}

// One request in flight: its reply and why it may have been stopped. Signals of the reply wake the
// coroutine that waits on it, always from the event loop (never inside abort() or cancel()), so that a
// timer or a cancel never runs the waiting code inside its own call.
struct HttpStream::State {
    QPointer<QNetworkReply> reply;
    std::unique_ptr<QObject> anchor = std::make_unique<QObject>();  // drops wake-ups queued for a dead state
    std::coroutine_handle<> waiter;
    bool timedOut = false;
    bool cancelled = false;
    bool closed = false;
    bool quiet = false;    // stopped by the quiet limit
    bool overdue = false;  // stopped by the whole answer's time-out
    bool slow = false;     // stopped by the floor rate
    std::chrono::milliseconds timeout{0};
    std::chrono::milliseconds idleTimeout{0};
    std::chrono::milliseconds quietTimeout{0};
    QDateTime lastData;  // when the reader last found data (or the head came)
    qsizetype bodyLimit = 0;
    qsizetype received = 0;
    qint64 taken = 0;  // body bytes the reader took so far
    qsizetype floorRate = 0;
    Timer idle;        // runs while a wait with an idle limit is on
    Timer deadline;    // the whole answer's
    Timer floorCheck;  // the floor rate's, once the head is in
    std::shared_ptr<void> cancelSubscription;
    QString what;  // "METHOD url" for messages

    State(QNetworkReply* r, QString what) : reply(r), what(std::move(what)) {}

    ~State() {
        cancelSubscription.reset();
        if (!reply) return;
        QObject::disconnect(reply, nullptr, anchor.get(), nullptr);
        if (!reply->isFinished()) reply->abort();
        reply->deleteLater();
    }

    void watch(const std::shared_ptr<State>& self) {
        std::weak_ptr<State> weak = self;
        auto wake = [weak] {
            auto state = weak.lock();
            if (!state) return;
            QMetaObject::invokeMethod(
                state->anchor.get(),
                [weak] {
                    auto state = weak.lock();
                    if (!state || !state->waiter) return;
                    std::exchange(state->waiter, {}).resume();
                },
                Qt::QueuedConnection);
        };
        QObject::connect(reply, &QNetworkReply::readyRead, anchor.get(), wake);
        QObject::connect(reply, &QNetworkReply::uploadProgress, anchor.get(), wake);
        QObject::connect(reply, &QNetworkReply::metaDataChanged, anchor.get(), wake);
        QObject::connect(reply, &QNetworkReply::finished, anchor.get(), wake);
    }

    // From now on (the head is in), each stretch of `window` must bring at least `rate` bytes a second, or
    // the request stops as timed out. A reader that has not taken what came is not kept waiting by the
    // sender: such a stretch counts as moving.
    void watchFloor(const std::shared_ptr<State>& self, qsizetype rate, std::chrono::milliseconds window) {
        if (rate <= 0 || window.count() <= 0 || floorCheck.isActive()) return;
        floorRate = rate;
        const qint64 least = std::max<qint64>(1, rate * window.count() / 1000);
        floorCheck = Timer::periodic(window, [weak = std::weak_ptr<State>(self), least,
                                              from = taken + reply->bytesAvailable()]() mutable {
            auto state = weak.lock();
            if (!state || !state->reply || state->reply->isFinished()) return;
            const qint64 arrived = state->taken + state->reply->bytesAvailable();
            if (arrived - from < least && state->reply->bytesAvailable() == 0) {
                state->slow = true;
                state->floorCheck.cancel();
                state->stop(true);
                return;
            }
            from = arrived;
        });
    }

    void stop(bool byTimeout) {
        idle.cancel();  // a stopped request waits for nothing more
        if (!reply || reply->isFinished()) return;
        (byTimeout ? timedOut : cancelled) = true;
        reply->abort();
    }

    bool hasHead() const {
        return reply && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    }

    // Suspends until the reply signals anything: bytes sent or received, the head, the end. With an idle
    // limit, a wait that long without any stops the request as timed out; each wait starts the count anew,
    // so the limit is on silence, however long the whole transfer takes.
    static auto next(const std::shared_ptr<State>& self, std::chrono::milliseconds idleLimit = {}) {
        struct Awaiter {
            std::shared_ptr<State> state;
            std::chrono::milliseconds idleLimit;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> handle) {
                state->waiter = handle;
                if (idleLimit.count() <= 0) return;
                state->idle = Timer::singleShot(idleLimit, [weak = std::weak_ptr<State>(state)] {
                    if (auto state = weak.lock()) state->stop(true);
                });
            }
            void await_resume() const noexcept { state->idle.cancel(); }
        };
        return Awaiter{self, idleLimit};
    }

    // What is left of the quiet limit (none set: nothing to wait for).
    std::optional<std::chrono::milliseconds> quietLeft() const {
        if (quietTimeout.count() <= 0) return std::nullopt;
        return quietTimeout - std::chrono::milliseconds(lastData.msecsTo(clock().now()));
    }

    HttpError failure() const {
        if (cancelled) return HttpError(QStringLiteral("%1 cancelled").arg(what), false, true);
        if (timedOut && slow)
            return HttpError(QStringLiteral("%1 timed out: the answer came slower than %2 bytes a second")
                                 .arg(what)
                                 .arg(floorRate),
                             true);
        if (quiet)
            return HttpError(QStringLiteral("%1 sent only keep-alive for %2 s")
                                 .arg(what)
                                 .arg(std::chrono::duration_cast<std::chrono::seconds>(quietTimeout).count()),
                             true);
        if (timedOut && overdue)
            return HttpError(QStringLiteral("%1 timed out: the answer took longer than %2 s")
                                 .arg(what)
                                 .arg(std::chrono::duration_cast<std::chrono::seconds>(timeout).count()),
                             true);
        if (timedOut) return HttpError(QStringLiteral("%1 timed out").arg(what), true);
        return HttpError(reply ? reply->errorString() : QStringLiteral("%1 failed").arg(what), false);
    }
};

namespace {

// What a stream reads at most in one go, and what the network layer holds ahead of the reader before it
// stops reading the socket (so that a fast sender is slowed down instead of filling memory).
constexpr qint64 kStreamReadSize = 64 * 1024;
constexpr qint64 kStreamBufferSize = 512 * 1024;
// What the event reader is fed at a time.
constexpr qsizetype kEventSliceSize = 8 * 1024;

// Qt's network thread takes the read buffer's size only once it has taken up the request; a size set
// before that is lost, and the thread then reads the whole answer ahead of the reader. So it is set again
// as soon as the reply says the thread has it: when the connection is being made or the request is out,
// both before the answer's first byte can come.
void limitReadAhead(QNetworkReply* reply) {
    const auto limit = [reply] { reply->setReadBufferSize(kStreamBufferSize); };
    limit();
    QObject::connect(reply, &QNetworkReply::socketStartedConnecting, reply, limit);
    QObject::connect(reply, &QNetworkReply::requestSent, reply, limit);
}

// Errors of the connection itself, as opposed to an HTTP status outside 2xx (whose body is still read).
bool brokeOff(QNetworkReply::NetworkError error) {
    return (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied) ||
           error == QNetworkReply::ProtocolUnknownError || error == QNetworkReply::ProtocolFailure;
}

QNetworkRequest makeRequest(const QUrl& url, bool followRedirects, const HttpHeaders& defaults,
                            const HttpHeaders& headers) {
    QNetworkRequest request(url);
    request.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute,
        followRedirects ? QNetworkRequest::NoLessSafeRedirectPolicy : QNetworkRequest::ManualRedirectPolicy);
    for (const auto& header : defaults) request.setRawHeader(header.first, header.second);
    for (const auto& header : headers) request.setRawHeader(header.first, header.second);
    return request;
}

QString describe(const QByteArray& method, const QUrl& url) {
    // The query may carry credentials of the service: never part of a message.
    return QStringLiteral("%1 %2").arg(QString::fromLatin1(method),
                                       url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo));
}

}  // namespace

HttpStream::HttpStream(std::shared_ptr<State> state) : state_(std::move(state)) {}

HttpStream::~HttpStream() = default;

QCoro::Task<QByteArray> HttpStream::read() {
    const std::shared_ptr<State> state = state_;  // close() from elsewhere must not free it under us
    while (true) {
        QNetworkReply* reply = state->reply;
        if (!reply || state->closed) co_return QByteArray();
        const std::optional<std::chrono::milliseconds> quietLeft = state->quietLeft();
        // Keep-alive that never stops moves bytes all the time: the quiet limit is checked before any read.
        if (quietLeft && quietLeft->count() <= 0 && !state->cancelled) {
            state->quiet = true;
            state->stop(true);
            state->timedOut = true;
        }
        if (state->cancelled || state->timedOut) throw state->failure();
        // A bounded piece at a time: the caller's memory stays flat however long the body is.
        if (reply->bytesAvailable() > 0) {
            QByteArray bytes = reply->read(kStreamReadSize);
            state->received += bytes.size();
            state->taken += bytes.size();
            if (state->bodyLimit > 0 && state->received > state->bodyLimit) {
                close();
                throw HttpError(
                    QStringLiteral("%1: the answer is over %2 bytes").arg(state->what).arg(state->bodyLimit),
                    false, false, true);
            }
            co_return bytes;
        }
        if (reply->isFinished()) {
            if (brokeOff(reply->error())) throw state->failure();
            co_return QByteArray();
        }
        std::chrono::milliseconds idle = state->idleTimeout;
        if (quietLeft) idle = idle.count() > 0 ? std::min(idle, *quietLeft) : *quietLeft;
        auto next = State::next(state, idle);
        co_await next;
    }
}

QCoro::Task<QByteArray> HttpStream::readAll() {
    QByteArray all;
    while (true) {
        auto reading = read();
        const QByteArray bytes = co_await reading;
        if (bytes.isEmpty()) co_return all;
        all += bytes;
    }
}

QCoro::AsyncGenerator<SseEvent> HttpStream::events() {
    // Keep-alive comments move bytes but carry nothing: without a quiet limit of its own, the idle one
    // counts only data.
    if (state_->quietTimeout.count() <= 0) state_->quietTimeout = state_->idleTimeout;
    SseReader reader;
    // A line or an event over the reader's limit ends the stream as a body too large.
    const auto feed = [&](QByteArrayView bytes) {
        try {
            return reader.feed(bytes);
        } catch (const SseLimitError& error) {
            close();
            throw HttpError(QStringLiteral("%1: %2").arg(state_->what, QString::fromUtf8(error.what())),
                            false, false, true);
        }
    };
    while (true) {
        auto reading = read();
        const QByteArray bytes = co_await reading;
        if (bytes.isEmpty()) break;
        // A slice at a time: the events of a whole read, held at once, take twice its size, and memory that
        // comes and goes in such amounts is handed back to the system and faulted in again on every read.
        for (qsizetype at = 0; at < bytes.size(); at += kEventSliceSize) {
            const qint64 fields = reader.fieldLines();
            QList<SseEvent> events =
                feed(QByteArrayView(bytes).sliced(at, std::min(kEventSliceSize, bytes.size() - at)));
            if (reader.fieldLines() != fields) noteData();
            for (SseEvent& event : events) co_yield std::move(event);
        }
    }
    for (SseEvent& event : reader.finish()) co_yield std::move(event);
}

QCoro::Task<HttpStream::Head> HttpStream::readHead(qsizetype limit) {
    Head head;
    while (true) {
        auto reading = read();
        const QByteArray bytes = co_await reading;
        if (bytes.isEmpty()) co_return head;
        head.bytes += bytes;
        if (head.bytes.size() > limit) {
            head.bytes.truncate(limit);
            head.cut = true;
            close();
            co_return head;
        }
    }
}

void HttpStream::noteData() {
    state_->lastData = clock().now();
}

bool HttpStream::keptAliveOnly() const {
    return state_->quiet;
}

bool HttpStream::overdue() const {
    return state_->overdue;
}

bool HttpStream::atEnd() const {
    const QNetworkReply* reply = state_->reply;
    return state_->closed || !reply || (reply->isFinished() && reply->bytesAvailable() == 0);
}

void HttpStream::close() {
    state_->closed = true;
    if (state_->reply && !state_->reply->isFinished()) state_->reply->abort();
}

HttpClient::HttpClient(QNetworkAccessManager* manager) : HttpClient(ReplyKind::Json, manager) {}

HttpClient::HttpClient(ReplyKind kind, QNetworkAccessManager* manager)
    : manager_(manager ? manager : new QNetworkAccessManager()),
      ownsManager_(manager == nullptr),
      limits_(HttpLimits::of(kind)) {}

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

void HttpClient::setProxy(const std::optional<HttpProxy>& proxy) {
    if (!proxy) {
        manager_->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        return;
    }
    manager_->setProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, proxy->host, proxy->port, proxy->user, proxy->password));
}

QCoro::Task<HttpResponse> HttpClient::send(QByteArray method, QUrl url, QByteArray body, HttpHeaders headers,
                                           Cancellation cancellation) {
    const QNetworkRequest request = makeRequest(url, followRedirects_, defaultHeaders_, headers);
    // A HEAD answer has no body: sent as a custom verb, the reply would wait for one.
    const HttpLimits limits = limits_.capped();
    QNetworkReply* reply =
        method == "HEAD" ? manager_->head(request) : manager_->sendCustomRequest(request, method, body);
    limitReadAhead(reply);
    auto state = std::make_shared<HttpStream::State>(reply, describe(method, url));
    state->watch(state);
    std::weak_ptr<HttpStream::State> weak = state;
    state->cancelSubscription = cancellation.subscribe([weak] {
        if (auto state = weak.lock()) state->stop(false);
    });
    Timer deadline, headDeadline;
    if (limits.timeout.count() > 0)
        deadline = Timer::singleShot(limits.timeout, [weak] {
            if (auto state = weak.lock()) state->stop(true);
        });
    if (limits.headTimeout.count() > 0)
        headDeadline = Timer::singleShot(limits.headTimeout, [weak] {
            if (auto state = weak.lock(); state && !state->hasHead()) state->stop(true);
        });
    // The body is taken as it comes, so that what passes the limit is never held; an error answer's only
    // up to the error body limit, as it is only ever quoted.
    QByteArray taken;
    bool cut = false;
    const auto takeBody = [&] {
        if (!state->hasHead() || reply->bytesAvailable() <= 0) return;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const bool success = status >= 200 && status < 300;
        const qsizetype limit = success ? limits.bodyLimit
                                        : (limits.bodyLimit > 0 && limits.errorBodyLimit > 0
                                               ? std::min(limits.bodyLimit, limits.errorBodyLimit)
                                               : std::max(limits.bodyLimit, limits.errorBodyLimit));
        const qsizetype before = taken.size();
        if (limit <= 0) {
            taken += reply->readAll();
            state->taken += taken.size() - before;
            return;
        }
        taken += reply->read(limit + 1 - taken.size());
        state->taken += taken.size() - before;
        if (taken.size() <= limit) return;
        if (success)
            throw HttpError(QStringLiteral("%1: the answer is over %2 bytes").arg(state->what).arg(limit),
                            false, false, true);
        taken.truncate(limit);
        cut = true;
    };
    while (!reply->isFinished() && !cut) {
        // Before the head, a head time-out is the one limit on silence: a service may think long before it
        // answers (and a stalled upload counts toward it too).
        const bool headWait = limits.headTimeout.count() > 0 && !state->hasHead();
        if (state->hasHead()) state->watchFloor(state, limits.floorRate, limits.idleTimeout);
        auto next =
            HttpStream::State::next(state, headWait ? std::chrono::milliseconds(0) : limits.idleTimeout);
        co_await next;
        takeBody();
    }
    deadline.cancel();
    headDeadline.cancel();
    if (!state->timedOut && !state->cancelled) takeBody();

    if (state->timedOut || state->cancelled) throw state->failure();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) throw state->failure();

    HttpResponse response;
    response.status = status.toInt();
    response.body = std::move(taken);
    response.cut = cut;
    response.url = reply->url();
    for (const auto& pair : reply->rawHeaderPairs())
        response.headers.insert(pair.first.toLower(), pair.second);
    co_return response;
}

QCoro::Task<std::unique_ptr<HttpStream>> HttpClient::openStream(QByteArray method, QUrl url, QByteArray body,
                                                                HttpHeaders headers,
                                                                HttpStreamOptions options) {
    const QNetworkRequest request = makeRequest(url, followRedirects_, defaultHeaders_, headers);
    const HttpLimits limits =
        HttpLimits{options.bodyLimit, 0, options.headTimeout, options.idleTimeout, options.timeout,
                   options.floorRate}
            .capped();
    QNetworkReply* reply = manager_->sendCustomRequest(request, method, body);
    limitReadAhead(reply);
    auto state = std::make_shared<HttpStream::State>(reply, describe(method, url));
    state->idleTimeout = limits.idleTimeout;
    // The quiet limit is one of silence too: the ceiling's idle limit bounds it.
    HttpLimits quiet;
    quiet.idleTimeout = options.quietTimeout;
    if (options.quietTimeout.count() > 0) state->quietTimeout = quiet.capped().idleTimeout;
    state->bodyLimit = limits.bodyLimit;
    state->watch(state);
    std::weak_ptr<HttpStream::State> weak = state;
    state->cancelSubscription = options.cancellation.subscribe([weak] {
        if (auto state = weak.lock()) state->stop(false);
    });
    state->timeout = limits.timeout;
    if (limits.timeout.count() > 0)
        state->deadline = Timer::singleShot(limits.timeout, [weak] {
            if (auto state = weak.lock(); state && state->reply && !state->reply->isFinished()) {
                state->overdue = true;
                state->stop(true);
            }
        });
    Timer headDeadline;
    if (limits.headTimeout.count() > 0)
        headDeadline = Timer::singleShot(limits.headTimeout, [weak] {
            if (auto state = weak.lock(); state && !state->hasHead()) state->stop(true);
        });
    while (!reply->isFinished() && !state->hasHead()) {
        auto next = HttpStream::State::next(state);
        co_await next;
    }
    headDeadline.cancel();
    if (state->timedOut || state->cancelled || !state->hasHead()) throw state->failure();
    state->lastData = clock().now();
    state->watchFloor(state, limits.floorRate, limits.idleTimeout);

    std::unique_ptr<HttpStream> stream(new HttpStream(state));
    stream->status_ = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    for (const auto& pair : reply->rawHeaderPairs())
        stream->headers_.insert(pair.first.toLower(), pair.second);
    stream->url_ = url;
    co_return stream;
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

QCoro::Task<HttpResponse> HttpClient::postMultipart(QUrl url, MultipartBody body, HttpHeaders headers) {
    headers.prepend({QByteArrayLiteral("Content-Type"), body.contentType()});
    return send(QByteArrayLiteral("POST"), std::move(url), body.toByteArray(), std::move(headers));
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
