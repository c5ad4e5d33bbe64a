#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include "platform/llm/chat_model.h"
#include "platform/net/http_client.h"
#include "platform/net/sse_reader.h"

namespace norv::llm {

struct ChatModelConfig;

// What one event of a streamed answer adds.
struct StreamStep {
    ChatChunk chunk;
    QString finishReason;  // set by the event that says why the answer ended
    bool done = false;     // the provider's end-of-stream marker
};

// The wire format of one provider interface, apart from the connection: where a call goes, its headers and
// body, and the readers of answers and stream events. The readers throw ChatModelError (Provider for an
// error the provider reports, Protocol for what cannot be read); `provider` names the provider in messages.
struct ProviderWire {
    QUrl (*endpoint)(const ChatModelConfig& config, bool stream);
    HttpHeaders (*headers)(const ChatModelConfig& config);
    QByteArray (*requestBody)(const ChatModelConfig& config, const ChatMessages& messages, bool stream);
    ChatResult (*readAnswer)(const QByteArray& body, const QString& provider);
    StreamStep (*readEvent)(const SseEvent& event, const QString& provider);
    // Whether an answer that ended for `finishReason` stopped at a length limit, unfinished.
    bool (*cutByLength)(const QString& finishReason);
};

// OpenAI chat completions, also spoken by OpenRouter and xAI.
const ProviderWire& openAIWire();
// Anthropic messages.
const ProviderWire& anthropicWire();
// Gemini generateContent / streamGenerateContent with server-sent events.
const ProviderWire& geminiWire();

// The provider's own message in an error body ({"error": {"message": ...}} in all three formats, or the
// body's text when it is no such object), at most a few hundred characters.
QString providerErrorMessage(const QByteArray& body);

// `text` with the key, and any masked form of it that a provider echoes ("sk-abc***"), replaced by "***".
QString redactKey(QString text, const QString& key);

}  // namespace norv::llm
