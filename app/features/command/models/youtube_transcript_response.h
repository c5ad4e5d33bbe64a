#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <stdexcept>

namespace app {

// A transcript reply held a value of the wrong kind; the whole reply counts as failed.
class TranscriptFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One timed piece of a video's transcript.
class YouTubeTranscriptChunk {
public:
    QString text;
    double startTime = 0.0;
    double endTime = 0.0;

    // Missing or null keys take their defaults; `duration`, `youtube_url`, `word_count` and `char_count`
    // are only kind-tested. A value of the wrong kind throws TranscriptFormatError.
    static YouTubeTranscriptChunk fromJson(const QJsonObject& json);
};

// The transcript service's answer for one video, cut into chunks in reply order.
class YouTubeTranscriptResponse {
public:
    QString videoId;
    QString originalUrl;
    QString language;
    double totalDuration = 0.0;
    QList<YouTubeTranscriptChunk> chunks;

    // As YouTubeTranscriptChunk::fromJson; `success`, `chunk_count` and `chunking_strategy` are only
    // kind-tested.
    static YouTubeTranscriptResponse fromJson(const QJsonObject& json);
};

}  // namespace app
