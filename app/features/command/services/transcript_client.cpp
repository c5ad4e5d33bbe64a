/*
 * Sends a video URL to the transcript service as a JSON POST and turns the reply into a
 * transcript. Both requests use the same client set-up, base address and path; they differ in
 * body, headers and in how strictly they read the reply. Errors thrown while sending or reading
 * are kept in an exception_ptr and printed after the handler, so the caller sees an empty optional
 * instead of an exception.
 */
#include "app/features/command/services/transcript_client.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <exception>
#include <memory>
#include <utility>

#include "app/common/console.h"
#include "app/common/env.h"
#include "app/features/command/services/youtube_replies.h"
#include "platform/net/http_client.h"
#include "platform/net/http_status.h"
#include "platform/net/url_join.h"

namespace app {

namespace {

// A JSON answer that the service starts only once it has fetched and cut the subtitles.
std::unique_ptr<norv::HttpClient> transcriptHttp() {
    // A new client per request, owned by the calling coroutine's frame, so it stays alive across
    // the await and is destroyed when the call ends.
    auto http = std::make_unique<norv::HttpClient>(norv::ReplyKind::Json);
    http->setHeadTimeout(TranscriptClient::kHeadTimeout);
    http->setTimeout(TranscriptClient::kTimeout);
    return http;
}

}  // namespace

// The emptiness test runs before either branch, so `baseUrl` is moved from only when it is the
// value to keep.
TranscriptClient::TranscriptClient(QString baseUrl)
    : baseUrl_(baseUrl.isEmpty() ? configuredBaseUrl() : std::move(baseUrl)) {}

QString TranscriptClient::configuredBaseUrl() {
    return configuredValue(env_keys::kTranscriptServiceUrl);
}

QCoro::Task<std::optional<YouTubeTranscriptResponse>> TranscriptClient::extractYouTubeTranscript(
    QString url, norv::Cancellation cancellation) {
    // The check looks at the start of the text only, so a URL with more parameters after the id
    // passes and is sent whole.
    if (url.isEmpty() || !youtube::isValidYouTubeUrl(url)) co_return std::nullopt;
    std::exception_ptr failure;
    try {
        const std::unique_ptr<norv::HttpClient> http = transcriptHttp();
        const norv::HttpHeaders headers{{"Content-Type", "application/json"}, {"Accept", "application/json"}};
        auto sending = http->send("POST", QUrl(norv::joinedUrl(baseUrl_, kPath)),
                                  youtube::chunkedTranscriptBody(url), headers, cancellation);
        const norv::HttpResponse reply = co_await sending;
        // Throws for a status other than 200 and for a reply without a true `success`, so the
        // success line below is printed only when there is a transcript.
        YouTubeTranscriptResponse transcript = youtube::readChunkedTranscriptReply(
            reply.status, reply.body, norv::httpReasonPhrase(reply.status));
        printLine(QStringLiteral("✅ YouTube 자막 추출 성공: ") + transcript.videoId);
        co_return transcript;
    } catch (...) {
        failure = std::current_exception();
    }
    // Cancelling can make the await throw like a failed request; asking the token here keeps a
    // request the user stopped from being printed as an error.
    if (!cancellation.isCancelled()) printFailure(QStringLiteral("❌ YouTube 자막 추출 오류: "), failure);
    co_return std::nullopt;
}

QCoro::Task<std::optional<YouTubeTranscriptResponse>> TranscriptClient::fetchTranscript(QString url) {
    std::exception_ptr failure;
    try {
        const std::unique_ptr<norv::HttpClient> http = transcriptHttp();
        const norv::HttpHeaders headers{{"Content-Type", "application/json"}};
        const QByteArray body =
            QJsonDocument(QJsonObject{{QStringLiteral("url"), url}}).toJson(QJsonDocument::Compact);
        auto sending = http->send("POST", QUrl(norv::joinedUrl(baseUrl_, kPath)), body, headers);
        const norv::HttpResponse reply = co_await sending;
        // Tested before the body is parsed, so an error page that is not JSON still gives a line
        // with its status. The URL is appended after arg() has run, so percent sequences in it are
        // not taken for placeholders.
        if (reply.status != 200) {
            printLine(QStringLiteral("YouTube 자막 추출 실패 (HTTP %1): ").arg(reply.status) + url);
            co_return std::nullopt;
        }
        // A body that does not parse gives a null document, which the object test below rejects
        // together with arrays. The exception thrown there ends in this function's own handler.
        const QJsonDocument document = QJsonDocument::fromJson(reply.body);
        if (!document.isObject())
            throw YouTubeReplyError(QStringLiteral("FormatException: not a JSON object"));
        co_return YouTubeTranscriptResponse::fromJson(document.object());
    } catch (...) {
        failure = std::current_exception();
    }
    printFailure(QStringLiteral("YouTube 자막 추출 오류: "), failure);
    co_return std::nullopt;
}

}  // namespace app
