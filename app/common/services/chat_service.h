#pragma once

#include <QCoro/QCoroAsyncGenerator>
#include <QString>
#include <QStringView>
#include <chrono>
#include <stdexcept>

#include "app/common/services/chat_stream_types.h"
#include "platform/net/http_limits.h"

namespace app {

// sendMessageStream was called without an API key.
class ChatServiceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The client of the system's own chat backend: one chat turn as a stream of answer pieces, sources,
// progress and errors, read from the backend's event stream. The answer text is paced so that it shows at
// an even speed, kPacingClusters user-perceived characters every kPacingInterval.
class ChatService {
public:
    static constexpr std::chrono::milliseconds kPacingInterval{120};
    static constexpr int kPacingClusters = 12;
    // Text waiting to be shown, in UTF-16 units: while more waits, the body is not read (the network layer
    // then stops reading the socket), so the pacing never falls behind by more than this and one event.
    static constexpr qsizetype kPacingBacklog = 64 * 1024;
    // Longest wait for the answer's head and longest pause with no byte of the body: the stream then ends
    // with an error item.
    static constexpr std::chrono::milliseconds kIdleLimit{std::chrono::minutes(2)};
    // Longest time the body may go on with no event (keep-alive comments only) before it ends the same way.
    static constexpr std::chrono::milliseconds kQuietLimit = norv::kKeepAliveOnlyLimit;
    // What of an error answer's body is read and shown.
    static constexpr qsizetype kErrorBodyShown = 4 * 1024;

    explicit ChatService(QString baseUrl);

    // The configured chat backend (CHAT_BACKEND_URL of the environment file).
    static QString defaultBaseUrl();

    const QString& baseUrl() const { return baseUrl_; }

    // Checks the model name (LlmModelError) and the key (ChatServiceError "No API key provided for
    // <provider> / <model id>") before anything is sent, then sends the request at once; the items wait
    // until they are read. Destroying the generator stops the request and the pacing. The key goes only
    // to the chat backend, inside the request body.
    QCoro::AsyncGenerator<StreamedResponseData> sendMessageStream(QString apiKey, QString chatId,
                                                                  QString message, QString modelName,
                                                                  QString userId) const;

    // The first `clusters` grapheme clusters of `text` (an emoji or a composed Hangul syllable is one). Costs
    // what it returns, not the length of `text`.
    static QString leadingClusters(QStringView text, int clusters);

private:
    QString baseUrl_;
};

}  // namespace app
