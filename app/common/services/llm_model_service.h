#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace norv::llm {
class ChatModel;
}

namespace app {

class ModelDropdown;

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
    // A chat model of the name's provider holding `apiKey`, which it sends to that provider only (base
    // URLs from the environment file, else the providers' public ones). Throws LlmModelError "Unknown or
    // unsupported model: <name>".
    static std::unique_ptr<norv::llm::ChatModel> createChatModel(const QString& apiKey,
                                                                 const QString& modelName,
                                                                 double temperature = 1.0);
    // The model picker: the chat screen's look with `isCommandScreen`, else the plain one (dark with
    // `isDarkTheme`). `onChanged` gets the chosen name. The caller owns the view.
    static ModelDropdown* createModelDropdown(std::function<void(const QString&)> onChanged,
                                              const QString& selectedModel, bool isCommandScreen = false,
                                              bool isDarkTheme = false);
};

}  // namespace app
