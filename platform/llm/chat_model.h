#pragma once

#include <QCoro/QCoroAsyncGenerator>
#include <QCoro/QCoroTask>
#include <QString>
#include <stdexcept>

#include "platform/llm/chat_message.h"
#include "platform/net/cancellation.h"

namespace norv::llm {

// One piece of a streamed answer. A piece carries answer text, reasoning text, or both; either may be
// empty (providers send pieces that only open or close the answer).
struct ChatChunk {
    QString text;
    QString reasoning;
};

// A whole answer of a one-shot call.
struct ChatResult {
    QString text;
    // The model's reasoning, where the provider sends it; empty otherwise.
    QString reasoning;
    // The provider's own word for why the answer ended ("stop", "end_turn", "STOP", ...).
    QString finishReason;
};

// A call that did not give an answer. what() is a readable text that names the provider and carries the
// provider's own message; it never contains the API key.
class ChatModelError : public std::runtime_error {
public:
    enum class Kind {
        Provider,   // the provider answered with an error (status(), providerMessage())
        Network,    // no answer: connection refused, reset, DNS ...
        Timeout,    // a one-shot answer did not come in time, or a stream fell silent too long
        Cancelled,  // the caller cancelled the call
        Protocol,   // the answer could not be read
        Cut,        // the answer reached the length limit and stops there: what came is not all of it
    };

    ChatModelError(Kind kind, const QString& message, int status = 0, QString providerMessage = {});

    Kind kind() const { return kind_; }
    // The HTTP status of a Provider error; 0 when the error came inside a stream or is of another kind.
    int status() const { return status_; }
    // The provider's own message text (the "message" of its error object), empty when there is none.
    const QString& providerMessage() const { return providerMessage_; }
    QString message() const { return QString::fromStdString(what()); }

private:
    Kind kind_;
    int status_;
    QString providerMessage_;
};

// A chat model of one provider: answers a list of messages, at once or as a stream of pieces.
// Build one with the provider's class (OpenAIChatModel, AnthropicChatModel, GeminiChatModel). A call runs on
// the event loop of the calling thread and never blocks it. A call keeps what it needs of the model, so the
// model may be destroyed while calls are still running.
class ChatModel {
public:
    virtual ~ChatModel() = default;

    // "openai", "anthropic", "gemini", or the name given to an OpenAI-compatible model.
    virtual QString providerName() const = 0;
    // The provider's model id, e.g. "gpt-4.1".
    virtual QString model() const = 0;
    virtual double temperature() const = 0;

    // The whole answer. Throws ChatModelError, Cut when the answer stopped at its length limit.
    QCoro::Task<ChatResult> invoke(ChatMessages messages, Cancellation cancellation = {}) {
        return doInvoke(std::move(messages), std::move(cancellation));
    }

    // The answer piece by piece as the provider sends it; the stream ends when the answer is complete.
    // A failure (before or during the answer) is thrown from the iteration as ChatModelError; an answer
    // that stopped at its length limit ends with Cut after its pieces. Leaving the
    // loop early, destroying the generator or cancelling closes the connection.
    QCoro::AsyncGenerator<ChatChunk> stream(ChatMessages messages, Cancellation cancellation = {}) {
        return doStream(std::move(messages), std::move(cancellation));
    }

protected:
    virtual QCoro::Task<ChatResult> doInvoke(ChatMessages messages, Cancellation cancellation) = 0;
    virtual QCoro::AsyncGenerator<ChatChunk> doStream(ChatMessages messages, Cancellation cancellation) = 0;
};

}  // namespace norv::llm
