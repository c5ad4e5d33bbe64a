#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

namespace app {

// A model name that is not offered, or a provider key that could not be had.
class LlmModelError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The language models the user can pick, by display name: which provider and model id answer for each,
// where the provider's key comes from, and how a chat model is built. No state.
class LLMModelService {
public:
    LLMModelService() = delete;

    // The nine display names in the order the dropdowns list them.
    static QStringList modelNames();

    // "openai", "openRouter", "anthropic", "gemini" or "grok". Throws LlmModelError
    // "Unsupported model selected: <name>".
    static QString getProvider(const QString& modelName);
    // The provider's model id. Throws LlmModelError "Unknown or unsupported model: <name>".
    static QString getActualModelName(const QString& modelName);
    // The provider's key, fetched anew from its edge function. Throws LlmModelError "<Provider> API Key is
    // missing" when none or an empty one comes, "Unsupported model selected: <name>" for another name.
    static QCoro::Task<QString> getApiKey(QString modelName);

private:
    static QCoro::Task<std::optional<QString>> getDefaultOpenAIKey();
    static QCoro::Task<std::optional<QString>> getDefaultAnthropicKey();
    static QCoro::Task<std::optional<QString>> getDefaultGeminiKey();
    static QCoro::Task<std::optional<QString>> getDefaultGrokKey();
    static QCoro::Task<std::optional<QString>> getDefaultOpenRouterKey();
};

}  // namespace app
