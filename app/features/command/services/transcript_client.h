#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <chrono>
#include <optional>

#include "app/features/command/models/youtube_transcript_response.h"
#include "platform/net/cancellation.h"

namespace app {

// The system's transcript service (TRANSCRIPT_SERVICE_URL): a video URL in, its transcript cut into timed
// chunks out, at <base>/transcript/chunked. Both space dialogs use this one client. Neither call throws:
// a failure prints one line and gives nothing.
class TranscriptClient {
public:
    static inline const QString kPath = QStringLiteral("/transcript/chunked");
    // How long the service may take to start its answer (it fetches and cuts the subtitles first), and to
    // give all of it; the body is a JSON answer's.
    static constexpr std::chrono::seconds kHeadTimeout{120};
    static constexpr std::chrono::seconds kTimeout{180};

    // `baseUrl` empty: the configured service.
    explicit TranscriptClient(QString baseUrl = {});

    static QString configuredBaseUrl();

    // The full request of the sources dialog (languages and chunk sizes, JSON accepted), for a URL that
    // passes youtube::isValidYouTubeUrl; nothing without a request for any other. `cancellation` stops the
    // request in flight (nothing is then printed or given).
    QCoro::Task<std::optional<YouTubeTranscriptResponse>> extractYouTubeTranscript(
        QString url, norv::Cancellation cancellation = {});
    // The reduced request of the edit dialog: a body of only `url`, only the content type sent; a status-200
    // reply is read without testing `success`, any other status gives nothing and prints its status.
    QCoro::Task<std::optional<YouTubeTranscriptResponse>> fetchTranscript(QString url);

private:
    QString baseUrl_;
};

}  // namespace app
