#pragma once

#include <QByteArray>
#include <QCoro/QCoroAsyncGenerator>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QUrl>
#include <chrono>
#include <memory>

#include "platform/net/cancellation.h"
#include "platform/net/http_limits.h"
#include "platform/net/sse_reader.h"

class QNetworkReply;

namespace norv {

// How a streamed request waits and what it holds; the stream limits of HttpLimits by default.
struct HttpStreamOptions {
    // Longest wait for the answer's head (status line and headers); 0: none.
    std::chrono::milliseconds headTimeout = HttpLimits::of(ReplyKind::Stream).headTimeout;
    // Longest pause between two reads of the body; any byte resets it (events() counts only data); 0: none.
    std::chrono::milliseconds idleTimeout = HttpLimits::of(ReplyKind::Stream).idleTimeout;
    // Longest time the body may go on with no data, keep-alive traffic only: the reader tells what is data
    // (HttpStream::noteData; events() does so itself). 0: none (events() then takes the idle time-out).
    std::chrono::milliseconds quietTimeout{0};
    // Longest wait for the whole answer, from the request on; 0: none.
    std::chrono::milliseconds timeout = HttpLimits::of(ReplyKind::Stream).timeout;
    // Most bytes of the body read; a read past them fails with HttpError (tooLarge). 0: none.
    qsizetype bodyLimit = HttpLimits::of(ReplyKind::Stream).bodyLimit;
    // Slowest the body may come, in bytes a second over each stretch of the idle time-out; slower, a read
    // fails as timed out. 0: none.
    qsizetype floorRate = HttpLimits::of(ReplyKind::Stream).floorRate;
    // Cancelling closes the connection; the waiting read throws HttpError with cancelled set.
    Cancellation cancellation;

    // The limits of `kind` (a paced stream's, or a plain download's with its floor rate).
    static HttpStreamOptions of(ReplyKind kind) {
        const HttpLimits limits = HttpLimits::of(kind);
        HttpStreamOptions options;
        options.headTimeout = limits.headTimeout;
        options.idleTimeout = limits.idleTimeout;
        options.timeout = limits.timeout;
        options.bodyLimit = limits.bodyLimit;
        options.floorRate = limits.floorRate;
        return options;
    }
};

// An answer whose body is read as it arrives (made by HttpClient::openStream once the head is in).
// Destroying it closes the connection when the body has not ended.
class HttpStream {
public:
    ~HttpStream();
    HttpStream(const HttpStream&) = delete;
    HttpStream& operator=(const HttpStream&) = delete;

    int status() const { return status_; }
    bool ok() const { return status_ >= 200 && status_ < 300; }
    // Names lower-cased.
    const QHash<QByteArray, QByteArray>& headers() const { return headers_; }
    const QUrl& url() const { return url_; }

    // The next bytes of the body as soon as any arrive; an empty array once the body has ended. Throws
    // HttpError when the connection fails, a time-out passes (timedOut), the body passes its limit
    // (tooLarge) or the call is cancelled.
    QCoro::Task<QByteArray> read();
    // The rest of the body.
    QCoro::Task<QByteArray> readAll();
    // At most the first `limit` bytes of the rest of the body, e.g. of an error answer that is shown; a
    // longer body is closed once they are in, and `cut` tells so.
    struct Head {
        QByteArray bytes;
        bool cut = false;
    };
    QCoro::Task<Head> readHead(qsizetype limit);
    // The body read as server-sent events, each delivered as soon as its blank line arrives. Only field lines
    // count as data: comments and blank lines (keep-alive) end the stream once the quiet time-out (or, with
    // none, the idle time-out) passes without data.
    QCoro::AsyncGenerator<SseEvent> events();

    // The reader found data in what it read, not only keep-alive traffic: the quiet time-out starts anew.
    void noteData();
    // The last read failed because the quiet time-out passed: bytes came, but only keep-alive.
    bool keptAliveOnly() const;
    // The last read failed because the whole answer's time-out passed.
    bool overdue() const;

    bool atEnd() const;
    // Closes the connection now; a later read() gives the end of the body.
    void close();

private:
    friend class HttpClient;
    struct State;
    explicit HttpStream(std::shared_ptr<State> state);

    std::shared_ptr<State> state_;
    int status_ = 0;
    QHash<QByteArray, QByteArray> headers_;
    QUrl url_;
};

}  // namespace norv
