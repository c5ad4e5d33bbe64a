#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <stdexcept>

#include "app/features/command/models/youtube_transcript_response.h"

namespace app {

// A transcript or video-information request gave no usable answer; the message is the one printed.
class YouTubeReplyError : public std::runtime_error {
public:
    explicit YouTubeReplyError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// Title and author of a video, as the oEmbed endpoint names them.
struct YouTubeVideoInfo {
    QString title;
    QString author;
};

// Reading what the video site and the transcript service answer, and the URL forms the space dialogs take.
namespace youtube {

// Whether `text` starts with a watch, embed or short-link URL of the video site followed by 11 id
// characters (any letter case; anything may follow).
bool isValidYouTubeUrl(const QString& text);
// "mm:ss": whole minutes (not capped at 59) and whole seconds, each at least two digits. Times that are
// negative or not finite read as 0.
QString formatDuration(double seconds);
// The chunked-transcript request's body, its keys in the service's documented order.
QByteArray chunkedTranscriptBody(const QString& url);

// The transcript of a reply to the chunked request. A status-200 reply must be a JSON object with
// `success` true; anything else throws YouTubeReplyError: the reply's `error` ("알 수 없는 오류가
// 발생했습니다." without one), "서버 오류 (<status>): " with its `detail` (else `reasonPhrase`), or the
// reading failure.
YouTubeTranscriptResponse readChunkedTranscriptReply(int status, const QByteArray& body,
                                                     const QByteArray& reasonPhrase);

// The 11-character id in a watch, short-link, shorts, embed, live or legacy URL of the video site, or none.
std::optional<QString> parseVideoId(const QString& url);
// The title and author of an oEmbed reply. Any status but 200, or a body that is no JSON object with text
// `title` and `author_name`, throws YouTubeReplyError.
YouTubeVideoInfo readOEmbedReply(int status, const QByteArray& body);

}  // namespace youtube

}  // namespace app
