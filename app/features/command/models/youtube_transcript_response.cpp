/*
 * Parses a transcript reply strictly by kind but leniently by presence: a key may be missing or
 * null, yet a value of the wrong kind rejects the whole reply. Both fromJson methods read through
 * a ReplyReader, and the response calls the chunk's fromJson for each list item, so one bad chunk
 * fails the response too.
 */
#include "app/features/command/models/youtube_transcript_response.h"

#include <QJsonArray>
#include <QJsonValue>
#include <cmath>

namespace app {

namespace {

// The value of `key` when present and not null, after checking its kind.
class ReplyReader {
public:
    ReplyReader(const QJsonObject& json, const char* what) : json_(json), what_(what) {}

    QString text(const char* key) const {
        const QJsonValue value = json_.value(QLatin1String(key));
        if (absent(value)) return {};
        if (!value.isString()) malformed(key, "text");
        return value.toString();
    }
    double number(const char* key) const {
        const QJsonValue value = json_.value(QLatin1String(key));
        if (absent(value)) return 0.0;
        if (!value.isDouble()) malformed(key, "a number");
        return value.toDouble();
    }
    void integer(const char* key) const {
        const QJsonValue value = json_.value(QLatin1String(key));
        if (absent(value)) return;
        const double number = value.toDouble();
        if (!value.isDouble() || !std::isfinite(number) || std::trunc(number) != number)
            malformed(key, "an integer");
    }
    void flag(const char* key) const {
        const QJsonValue value = json_.value(QLatin1String(key));
        if (!absent(value) && !value.isBool()) malformed(key, "a boolean");
    }
    QJsonArray list(const char* key) const {
        const QJsonValue value = json_.value(QLatin1String(key));
        if (absent(value)) return {};
        if (!value.isArray()) malformed(key, "a list");
        return value.toArray();
    }

private:
    static bool absent(const QJsonValue& value) { return value.isUndefined() || value.isNull(); }
    // A text under `start_time` of a chunk gives "chunk.start_time: expected a number".
    [[noreturn]] void malformed(const char* key, const char* expected) const {
        throw TranscriptFormatError(
            QStringLiteral("%1.%2: expected %3")
                .arg(QLatin1String(what_), QLatin1String(key), QLatin1String(expected))
                .toStdString());
    }

    // Held by reference: the object must outlive the reader.
    const QJsonObject& json_;
    const char* what_;
};

}  // namespace

YouTubeTranscriptChunk YouTubeTranscriptChunk::fromJson(const QJsonObject& json) {
    const ReplyReader reader(json, "chunk");
    YouTubeTranscriptChunk chunk;
    chunk.text = reader.text("text");
    chunk.startTime = reader.number("start_time");
    chunk.endTime = reader.number("end_time");
    // From here on the results are dropped; the calls are made for the exception they throw on a
    // wrong kind.
    reader.number("duration");
    reader.text("youtube_url");
    reader.integer("word_count");
    reader.integer("char_count");
    return chunk;
}

YouTubeTranscriptResponse YouTubeTranscriptResponse::fromJson(const QJsonObject& json) {
    const ReplyReader reader(json, "transcript");
    YouTubeTranscriptResponse response;
    reader.flag("success");
    response.videoId = reader.text("video_id");
    response.originalUrl = reader.text("original_url");
    response.language = reader.text("language");
    response.totalDuration = reader.number("total_duration");
    for (const QJsonValue& item : reader.list("chunks")) {
        // toObject would turn a text or number into an empty object, and that would pass as a
        // chunk of defaults.
        if (!item.isObject()) throw TranscriptFormatError("transcript.chunks: expected a list of objects");
        response.chunks.append(YouTubeTranscriptChunk::fromJson(item.toObject()));
    }
    reader.integer("chunk_count");
    reader.text("chunking_strategy");
    return response;
}

}  // namespace app
