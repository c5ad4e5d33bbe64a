/*
 * Checks and converts the text that goes to and comes from the video site and the transcript
 * service, without doing any network work itself. Replies pass through one JSON decoder, and a
 * reply that cannot be used becomes a YouTubeReplyError whose message is built from the service's
 * own text where there is some. The URL helpers are independent of each other and accept different
 * sets of URLs: the validity check is a plain prefix match, while the id parser also examines the
 * host.
 */
#include "app/features/command/services/youtube_replies.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QUrl>
#include <cmath>

namespace app::youtube {

namespace {

// Malformed JSON and valid JSON of another shape, such as an array, both end as YouTubeReplyError,
// so callers can read keys without further checks on the root.
QJsonObject decodeObject(const QByteArray& body) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        throw YouTubeReplyError(QStringLiteral("FormatException: ") + error.errorString());
    if (!document.isObject()) throw YouTubeReplyError(QStringLiteral("FormatException: not a JSON object"));
    return document.object();
}

// Null and a missing key both give an empty string, which the callers take as "no message" and
// replace with a fallback. An `error` of {"code":5} is shown as that compact JSON.
QString jsonText(const QJsonValue& value) {
    if (value.isString()) return value.toString();
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    if (value.isBool()) return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.isDouble()) return QString::number(value.toDouble());
    return {};
}

// A service's text as a message shows it: control characters (a NUL would end the message where it
// stands) dropped, white space at the ends trimmed.
QString shownText(const QString& text) {
    // The test goes by UTF-16 unit. Surrogate halves belong to another category than control
    // characters, so emoji pass through whole.
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text)
        if (c.category() != QChar::Other_Control || c == u'\n' || c == u'\t') shown += c;
    return shown.trimmed();
}

// Two is a minimum width, not a limit: 7 gives "07" and 125 gives "125".
QString twoDigits(qint64 value) {
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

}  // namespace

bool isValidYouTubeUrl(const QString& text) {
    // Anchored at the start only, and `v` must be the first parameter. A URL with
    // "watch?list=...&v=..." or the host m.youtube.com fails here although parseVideoId can find
    // its id.
    static const QRegularExpression pattern(
        QStringLiteral(
            "^(?:https?://)?(?:www\\.)?(?:youtube\\.com/watch\\?v=|youtube\\.com/embed/|youtu\\.be/)"
            "[A-Za-z0-9_-]{11}"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern.match(text).hasMatch();
}

QString formatDuration(double seconds) {
    // Beyond this many seconds the minutes no longer fit the integer; no transcript is that long.
    constexpr double kLongest = 1e15;
    // Both limits are applied before the casts, because converting a NaN or an out-of-range double
    // to an integer is undefined.
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    if (seconds > kLongest) seconds = kLongest;
    // For 3725.9 seconds the minutes are floor(62.09) = 62 and the rest floor(5.9) = 5, which
    // gives "62:05".
    const auto minutes = qint64(std::floor(seconds / 60));
    const auto rest = qint64(std::floor(std::fmod(seconds, 60)));
    return twoDigits(minutes) + u':' + twoDigits(rest);
}

QByteArray chunkedTranscriptBody(const QString& url) {
    // QJsonObject would sort the keys; the service documents them in this order.
    const QByteArray quoted = QJsonDocument(QJsonArray{url}).toJson(QJsonDocument::Compact);
    // Wrapping the URL in an array lets Qt do the quoting and escaping; cutting the first and last
    // byte removes the brackets and leaves the quoted string.
    const QByteArray urlJson = quoted.mid(1, quoted.size() - 2);
    return "{\"url\":" + urlJson +
           ",\"languages\":[\"ko\",\"en\"],\"chunk_duration\":45,\"max_chunk_chars\":1200,"
           "\"min_chunk_chars\":200}";
}

YouTubeTranscriptResponse readChunkedTranscriptReply(int status, const QByteArray& body,
                                                     const QByteArray& reasonPhrase) {
    if (status == 200) {
        const QJsonObject reply = decodeObject(body);
        // Compares with a JSON true, so a missing key, the number 1 or the string "true" counts as
        // a failure.
        if (reply.value(QStringLiteral("success")) == QJsonValue(true)) {
            try {
                return YouTubeTranscriptResponse::fromJson(reply);
            } catch (const TranscriptFormatError& error) {
                // Rethrown as the type the other failures here use, so a caller has one error to
                // handle for a bad reply.
                throw YouTubeReplyError(QString::fromUtf8(error.what()));
            }
        }
        const QString message = shownText(jsonText(reply.value(QStringLiteral("error"))));
        throw YouTubeReplyError(message.isEmpty() ? QStringLiteral("알 수 없는 오류가 발생했습니다.")
                                                  : message);
    }
    // An error body must be a JSON object too; otherwise decodeObject throws its own message and
    // the status is not part of it.
    const QJsonObject reply = decodeObject(body);
    QString detail = shownText(jsonText(reply.value(QStringLiteral("detail"))));
    if (detail.isEmpty()) detail = QString::fromUtf8(reasonPhrase);
    // `detail` is filled in last, so a "%1" inside the service's text stays as it is. A 503
    // without detail gives "서버 오류 (503): " and the reason phrase.
    throw YouTubeReplyError(QStringLiteral("서버 오류 (%1): %2").arg(status).arg(detail));
}

std::optional<QString> parseVideoId(const QString& url) {
    // The lookahead refuses a twelfth id character, so a longer token is rejected instead of being
    // cut to eleven.
    static const QRegularExpression id(QStringLiteral(
        "(?:[?&#]v=|youtu\\.be/|/(?:shorts|embed|live|v|e)/)([0-9A-Za-z_-]{11})(?![0-9A-Za-z_-])"));
    // fromUserInput supplies a missing scheme, so "youtu.be/<id>" typed by hand still has a host
    // to test.
    const QUrl parsed = QUrl::fromUserInput(url.trimmed());
    const QString host = parsed.host().toLower();
    // The suffixes begin with a dot, so m.youtube.com is accepted and notyoutube.com is not.
    const bool known = host == QLatin1String("youtu.be") || host == QLatin1String("youtube.com") ||
                       host.endsWith(QLatin1String(".youtube.com")) ||
                       host == QLatin1String("youtube-nocookie.com") ||
                       host.endsWith(QLatin1String(".youtube-nocookie.com"));
    if (!parsed.isValid() || !known) return std::nullopt;
    const QRegularExpressionMatch match = id.match(url);
    if (!match.hasMatch()) return std::nullopt;
    return match.captured(1);
}

YouTubeVideoInfo readOEmbedReply(int status, const QByteArray& body) {
    // The text is cut to 200 bytes and its line breaks are folded into spaces, so a long error
    // page still makes a one-line message such as "oEmbed 오류 (404): Not Found".
    if (status != 200) {
        // Failures come as plain text ("Not Found", "Unauthorized"), never as JSON.
        const QString text = QString::fromUtf8(body.left(200)).simplified();
        throw YouTubeReplyError(QStringLiteral("oEmbed 오류 (%1)%2")
                                    .arg(status)
                                    .arg(text.isEmpty() ? QString() : QStringLiteral(": ") + text));
    }
    const QJsonObject reply = decodeObject(body);
    const QJsonValue title = reply.value(QStringLiteral("title"));
    const QJsonValue author = reply.value(QStringLiteral("author_name"));
    // A missing key reads as undefined, which is not a string, so absent and wrongly typed fields
    // are refused alike.
    if (!title.isString() || !author.isString())
        throw YouTubeReplyError(QStringLiteral("oEmbed 응답에 제목이나 작성자가 없습니다"));
    return {title.toString(), author.toString()};
}

}  // namespace app::youtube
