/*
 * Two HTTP fakes for video data. The transcript server takes a posted JSON body with a url, picks
 * the reply set for that url or else the general one, and turns it into a transcript or one of
 * several failures. The oEmbed server takes the video id out of the url in its query and looks it
 * up in the sets the test fills. Both read these settings when a request comes in, so changes
 * apply from the next request on.
 */
#include "tests/support/fake_transcript_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrlQuery>

namespace norv::test {

FakeTranscriptServer::FakeTranscriptServer() {
    http.route("POST", kPath, [this](const FakeHttpServer::Request& request) { return answer(request); });
}

QUrl FakeTranscriptServer::baseUrl() const {
    return http.url(QString());
}

QList<QByteArray> FakeTranscriptServer::bodies() const {
    QList<QByteArray> out;
    for (const FakeHttpServer::Request& request : http.requests()) out.append(request.body);
    return out;
}

// Builds the success body. Counts and durations are computed from the chunks, while total_duration
// is taken from the reply as given and need not agree with them.
QJsonObject FakeTranscriptServer::transcriptJson(const Reply& reply, const QString& originalUrl) {
    QJsonArray chunks;
    for (const Chunk& chunk : reply.chunks)
        chunks.append(
            QJsonObject{{"text", chunk.text},
                        {"start_time", chunk.start},
                        {"end_time", chunk.end},
                        {"duration", chunk.end - chunk.start},
                        {"youtube_url", originalUrl + QStringLiteral("&t=%1s").arg(int(chunk.start))},
                        {"word_count", int(chunk.text.split(u' ').size())},
                        {"char_count", int(chunk.text.size())}});
    return {{"success", true},
            {"video_id", reply.videoId},
            {"original_url", originalUrl},
            {"language", reply.language},
            {"total_duration", reply.totalDuration},
            {"chunks", chunks},
            {"chunk_count", int(reply.chunks.size())},
            {"chunking_strategy", "time_based"}};
}

FakeHttpServer::Response FakeTranscriptServer::answer(const FakeHttpServer::Request& request) const {
    // A body that is not a JSON object yields an empty object here, so it ends in the same 422 as
    // a missing url.
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    const QString url = body.value("url").toString();
    if (url.isEmpty()) return FakeHttpServer::Response::json(422, R"({"detail":"url is required"})");
    // The url must equal the key exactly; the same video under another spelling of its URL gets
    // the general reply.
    const Reply& chosen = replies.contains(url) ? replies[url] : reply;
    FakeHttpServer::Response response;
    // The first case that applies wins: a raw body, then a status other than 200, then a failure
    // reported with status 200, then the transcript. So success is ignored when the status is,
    // say, 500.
    if (!chosen.rawBody.isNull()) {
        response = FakeHttpServer::Response::text(chosen.status, chosen.rawBody, "text/html");
    } else if (chosen.status != 200) {
        QJsonObject error;
        if (chosen.detail) error.insert("detail", *chosen.detail);
        response = FakeHttpServer::Response::json(chosen.status, QJsonDocument(error).toJson());
    } else if (!chosen.success) {
        QJsonObject failed{{"success", false}};
        if (chosen.error) failed.insert("error", *chosen.error);
        response = FakeHttpServer::Response::json(200, QJsonDocument(failed).toJson());
    } else {
        response = FakeHttpServer::Response::json(200, QJsonDocument(transcriptJson(chosen, url)).toJson());
    }
    // Applies to each of the four cases, but not to the 422 above, which has already returned.
    response.hold = chosen.hold;
    return response;
}

FakeOEmbedServer::FakeOEmbedServer() {
    http.route("GET", QStringLiteral("/oembed"), [this](const FakeHttpServer::Request& request) {
        // Takes 11 id characters after "?v=" or "&v=", so a URL with the id in its path gets 400.
        // Nothing anchors the end: of a longer run the first 11 are used.
        static const QRegularExpression id(QStringLiteral("[?&]v=([0-9A-Za-z_-]{11})"));
        // The url is itself percent-encoded inside the query; full decoding turns "%3Fv%3D" into
        // "?v=" so that the pattern can match.
        const QString url = request.query.queryItemValue(QStringLiteral("url"), QUrl::FullyDecoded);
        const QRegularExpressionMatch match = id.match(url);
        if (request.query.queryItemValue(QStringLiteral("format")) != QLatin1String("json") ||
            !match.hasMatch())
            return FakeHttpServer::Response::text(400, "Bad Request");
        const QString videoId = match.captured(1);
        // Checked before videos, so an id in both gets 401.
        if (unauthorized.contains(videoId)) return FakeHttpServer::Response::text(401, "Unauthorized");
        if (!videos.contains(videoId)) return FakeHttpServer::Response::text(404, "Not Found");
        const Video video = videos.value(videoId);
        const QJsonObject body{
            {"title", video.title},
            {"author_name", video.author},
            {"author_url", "https://www.youtube.com/@example"},
            {"type", "video"},
            {"height", 113},
            {"width", 200},
            {"version", "1.0"},
            {"provider_name", "YouTube"},
            {"provider_url", "https://www.youtube.com/"},
            {"thumbnail_url", QStringLiteral("https://i.ytimg.com/vi/%1/hqdefault.jpg").arg(videoId)},
            {"html", "<iframe></iframe>"}};
        return FakeHttpServer::Response::json(200, QJsonDocument(body).toJson(QJsonDocument::Compact));
    });
}

QString FakeOEmbedServer::endpoint() const {
    return http.url(QStringLiteral("/oembed")).toString();
}

}  // namespace norv::test
