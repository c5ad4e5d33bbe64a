#pragma once

#include <QMap>
#include <QString>
#include <QUrl>
#include <chrono>
#include <memory>

#include "platform/llm/chat_model.h"
#include "platform/net/http_limits.h"

namespace norv {
class HttpClient;
}

namespace norv::llm {

// What every provider's chat model is built with. Only the key and the model id have no default.
struct ChatModelConfig {
    QString apiKey;  // sent to this model's base URL only, never printed
    QString model;
    double temperature = 1.0;
    // Empty: the provider's public address (ProviderEndpoints).
    QUrl baseUrl;
    // Longest wait for a one-shot answer, sending included. Its first byte comes only once the whole answer
    // is written, which for a long one takes minutes; cancelling the call ends the wait at once.
    std::chrono::milliseconds answerTimeout{std::chrono::minutes(15)};
    // Longest silence of a streamed answer: before its head, and between two pieces of data (keep-alive
    // comments do not count), as long as the chat backend's client lets keep-alive alone go on.
    std::chrono::milliseconds streamIdleTimeout{kKeepAliveOnlyLimit};
    // Anthropic requires a cap on the answer's length: give the model's own maximum output, so that the cap
    // never cuts an answer the model would have finished. The default is the smallest maximum of the
    // provider's models, which any of them takes. The other providers are sent none.
    int maxTokens = 4096;
};

// The providers' base URLs: the public addresses unless the configuration names others (the keys below,
// as in the application's environment file), so that tests and deployments can point them elsewhere.
struct ProviderEndpoints {
    QUrl openAI{QStringLiteral("https://api.openai.com/v1")};
    QUrl openRouter{QStringLiteral("https://openrouter.ai/api/v1")};
    QUrl grok{QStringLiteral("https://api.x.ai/v1")};
    QUrl anthropic{QStringLiteral("https://api.anthropic.com/v1")};
    QUrl gemini{QStringLiteral("https://generativelanguage.googleapis.com/v1beta")};

    static constexpr char kOpenAIKey[] = "OPENAI_BASE_URL";
    static constexpr char kOpenRouterKey[] = "OPENROUTER_BASE_URL";
    static constexpr char kGrokKey[] = "GROK_BASE_URL";
    static constexpr char kAnthropicKey[] = "ANTHROPIC_BASE_URL";
    static constexpr char kGeminiKey[] = "GEMINI_BASE_URL";

    // The defaults, each replaced by a non-empty value of its key in `settings`.
    static ProviderEndpoints fromSettings(const QMap<QString, QString>& settings);
};

struct ProviderWire;

// A chat model that talks to its provider over HTTP in the provider's wire format.
class HttpChatModel : public ChatModel {
public:
    ~HttpChatModel() override;

    QString providerName() const override { return providerName_; }
    QString model() const override { return config_.model; }
    double temperature() const override { return config_.temperature; }

protected:
    HttpChatModel(ChatModelConfig config, QString providerName, const ProviderWire& wire);

    QCoro::Task<ChatResult> doInvoke(ChatMessages messages, Cancellation cancellation) override;
    QCoro::AsyncGenerator<ChatChunk> doStream(ChatMessages messages, Cancellation cancellation) override;

private:
    ChatModelConfig config_;
    QString providerName_;
    const ProviderWire& wire_;
    std::shared_ptr<HttpClient> http_;
};

// The OpenAI chat-completions interface, also spoken by OpenRouter and xAI (pass their base URL and a
// provider name of your own). Reasoning text comes from "reasoning_content" or "reasoning", where the
// provider sends it.
class OpenAIChatModel final : public HttpChatModel {
public:
    explicit OpenAIChatModel(ChatModelConfig config, QString providerName = QStringLiteral("openai"));
};

// The Anthropic messages interface. System messages go to the request's top-level system prompt; reasoning
// comes from thinking blocks.
class AnthropicChatModel final : public HttpChatModel {
public:
    explicit AnthropicChatModel(ChatModelConfig config);
};

// The Google Gemini native interface (generateContent, and streamGenerateContent with server-sent events).
// System messages become the system instruction; parts marked as thoughts are reasoning text.
class GeminiChatModel final : public HttpChatModel {
public:
    explicit GeminiChatModel(ChatModelConfig config);
};

}  // namespace norv::llm
