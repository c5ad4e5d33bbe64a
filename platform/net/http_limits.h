#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <chrono>
#include <optional>

namespace norv {

// What a request waits for. Each kind has its limits (HttpLimits::of); a request that needs more sets the
// figure where its client is made.
enum class ReplyKind {
    // A short answer of a service: JSON, a form, a feed, a page of results, a picture.
    Json,
    // A file, or a document and what a service read from it.
    Document,
    // An answer read as it arrives whose sender paces it (server-sent events).
    Stream,
    // A plain body read as it arrives, for its progress or to stop at a cap of its own: a picture, a page.
    Download,
};

// What a reply may take. Every request has all of these; 0 in a time means none and is set only by a
// client that says why.
struct HttpLimits {
    // Longest body of a 2xx answer held; a longer one fails with HttpError (tooLarge).
    qsizetype bodyLimit = 0;
    // What of any other answer's body is read: it is only ever shown, cut, as the error's text.
    qsizetype errorBodyLimit = 0;
    // Longest wait for the answer's head, sending the request included.
    std::chrono::milliseconds headTimeout{0};
    // Longest time with no byte moving either way.
    std::chrono::milliseconds idleTimeout{0};
    // Longest wait for the whole answer.
    std::chrono::milliseconds timeout{0};
    // Slowest a body may come once the head is in, in bytes a second, over each stretch of the idle limit:
    // a sender that keeps the connection alive a byte at a time is as silent as one that sends nothing.
    // 0: none.
    qsizetype floorRate = 0;

    static constexpr qsizetype kErrorBodyLimit = 4 * 1024;

    static constexpr HttpLimits of(ReplyKind kind) {
        using namespace std::chrono_literals;
        switch (kind) {
            case ReplyKind::Document:
                // A service sends its answer once it is ready, so its body comes at the line's pace: a
                // real one meets kilobytes a second many times over.
                return {256 * 1024 * 1024, kErrorBodyLimit, 120s, 60s, 30min, 4 * 1024};
            case ReplyKind::Stream:
                // An answer read as it arrives comes at its sender's pace (a model writes as fast as it
                // thinks, and may keep the line alive while it does): no floor, its quiet limit ends one
                // that only keeps alive.
                return {64 * 1024 * 1024, kErrorBodyLimit, 120s, 120s, 60min, 0};
            case ReplyKind::Download:
                // The bytes are there to be sent: a host that drips them holds a spinner, not a transfer.
                return {64 * 1024 * 1024, kErrorBodyLimit, 30s, 30s, 10min, 1024};
            case ReplyKind::Json:
                break;
        }
        return {16 * 1024 * 1024, kErrorBodyLimit, 30s, 15s, 30s, 256};
    }

    // These limits, none over the process's ceiling (HttpLimitsCeiling) when one is set (a floor rate none
    // under the ceiling's).
    HttpLimits capped() const;
};

// While it lives, no request of the process waits or holds more than `ceiling` allows, whatever its client
// asked: a hostile server's worst is then met in seconds and kilobytes. One at a time, on the thread of the
// clients.
class HttpLimitsCeiling {
public:
    explicit HttpLimitsCeiling(const HttpLimits& ceiling);
    ~HttpLimitsCeiling();
    HttpLimitsCeiling(const HttpLimitsCeiling&) = delete;
    HttpLimitsCeiling& operator=(const HttpLimitsCeiling&) = delete;

private:
    std::optional<HttpLimits> previous_;
};

// A body as a message quotes it: at most `limit` bytes, cut at a character, "…" when cut; never the whole
// of a long answer.
QString quotedBody(const QByteArray& body, qsizetype limit = HttpLimits::kErrorBodyLimit);

// How long a stream may go on with keep-alive traffic only (comments, blank lines) before it is taken
// for silent: keep-alive proves the connection, not that an answer is coming.
inline constexpr std::chrono::milliseconds kKeepAliveOnlyLimit{std::chrono::minutes(5)};

}  // namespace norv
