#include "app/common/services/llm_model_service.h"

#include <QList>
#include <optional>

#include "app/common/console.h"
#include "app/common/env.h"
#include "app/common/services/key_functions.h"
#include "app/common/services/model_dropdown.h"
#include "platform/llm/chat_models.h"

namespace app {

namespace {

struct ModelCatalogueEntry {
    const char* displayName;
    const char* provider;
    const char* modelId;
    // The model's own longest answer in tokens, as its maker documents it. Sent where the provider requires
    // a cap (Anthropic's max_tokens), so that the cap never cuts an answer the model would finish; 0 where
    // the provider takes none and its model's own maximum applies anyway.
    int maxOutputTokens = 0;
};

const QList<ModelCatalogueEntry>& modelCatalogue() {
    static const QList<ModelCatalogueEntry> entries = {
        {"OpenAI-4.1", "openai", "gpt-4.1"},
        {"OpenAI-4.1-mini", "openRouter", "openai/gpt-4.1-mini"},
        {"Qwen3", "openRouter", "google/gemini-2.5-flash-lite"},
        {"Claude-4-sonnet", "anthropic", "claude-sonnet-4-20250514", 64000},
        {"Claude-3.5-haiku", "anthropic", "claude-3-5-haiku-latest", 8192},
        {"Gemini-2.5-pro", "gemini", "gemini-2.5-pro"},
        {"Gemini-2.5-flash", "gemini", "gemini-2.5-flash"},
        {"Grok-4", "grok", "grok-4"},
        {"Grok-3-mini", "grok", "grok-3-mini"},
    };
    return entries;
}

const ModelCatalogueEntry* findModel(const QString& modelName) {
    for (const ModelCatalogueEntry& entry : modelCatalogue())
        if (modelName == QLatin1String(entry.displayName)) return &entry;
    return nullptr;
}

}  // namespace

QStringList LLMModelService::modelNames() {
    QStringList names;
    for (const ModelCatalogueEntry& entry : modelCatalogue())
        names.append(QString::fromLatin1(entry.displayName));
    return names;
}

QString LLMModelService::getProvider(const QString& modelName) {
    const ModelCatalogueEntry* entry = findModel(modelName);
    if (!entry)
        throw LlmModelError((QStringLiteral("Unsupported model selected: ") + modelName).toStdString());
    return QString::fromLatin1(entry->provider);
}

QString LLMModelService::getActualModelName(const QString& modelName) {
    const ModelCatalogueEntry* entry = findModel(modelName);
    if (!entry)
        throw LlmModelError((QStringLiteral("Unknown or unsupported model: ") + modelName).toStdString());
    return QString::fromLatin1(entry->modelId);
}

QCoro::Task<QString> LLMModelService::getApiKey(QString modelName) {
    struct KeyRoutine {
        const char* provider;
        QCoro::Task<std::optional<QString>> (*fetch)();
        const char* missing;
    };
    static const KeyRoutine routines[] = {
        {"openai", &LLMModelService::getDefaultOpenAIKey, "OpenAI API Key is missing"},
        {"anthropic", &LLMModelService::getDefaultAnthropicKey, "Anthropic API Key is missing"},
        {"gemini", &LLMModelService::getDefaultGeminiKey, "Gemini API Key is missing"},
        {"grok", &LLMModelService::getDefaultGrokKey, "Grok API Key is missing"},
        {"openRouter", &LLMModelService::getDefaultOpenRouterKey, "OpenRouter API Key is missing"},
    };
    const QString provider = getProvider(modelName);
    for (const KeyRoutine& routine : routines) {
        if (provider != QLatin1String(routine.provider)) continue;
        auto fetching = routine.fetch();
        const std::optional<QString> key = co_await fetching;
        if (!key || key->isEmpty()) throw LlmModelError(routine.missing);
        co_return *key;
    }
    throw LlmModelError((QStringLiteral("Unsupported model selected: ") + modelName).toStdString());
}

std::unique_ptr<norv::llm::ChatModel> LLMModelService::createChatModel(const QString& apiKey,
                                                                       const QString& modelName,
                                                                       double temperature) {
    norv::llm::ChatModelConfig config;
    config.model = getActualModelName(modelName);
    const QString provider = getProvider(modelName);
    if (const int maxOutput = findModel(modelName)->maxOutputTokens; maxOutput > 0)
        config.maxTokens = maxOutput;
    config.apiKey = apiKey;
    config.temperature = temperature;
    const norv::llm::ProviderEndpoints endpoints = norv::llm::ProviderEndpoints::fromSettings(env());
    if (provider == QLatin1String("anthropic")) {
        config.baseUrl = endpoints.anthropic;
        return std::make_unique<norv::llm::AnthropicChatModel>(config);
    }
    if (provider == QLatin1String("gemini")) {
        config.baseUrl = endpoints.gemini;
        return std::make_unique<norv::llm::GeminiChatModel>(config);
    }
    config.baseUrl = provider == QLatin1String("grok")         ? endpoints.grok
                     : provider == QLatin1String("openRouter") ? endpoints.openRouter
                                                               : endpoints.openAI;
    return std::make_unique<norv::llm::OpenAIChatModel>(config, provider);
}

ModelDropdown* LLMModelService::createModelDropdown(std::function<void(const QString&)> onChanged,
                                                    const QString& selectedModel, bool isCommandScreen,
                                                    bool isDarkTheme) {
    const ModelDropdown::Look look = isCommandScreen ? ModelDropdown::Look::CommandScreen
                                     : isDarkTheme   ? ModelDropdown::Look::Dark
                                                     : ModelDropdown::Look::Light;
    return new ModelDropdown(modelNames(), selectedModel, look, std::move(onChanged));
}

QCoro::Task<std::optional<QString>> LLMModelService::getDefaultOpenAIKey() {
    return fetchApiKey(QStringLiteral("get-openai-key"),
                       QStringLiteral("Failed to get default OpenAI key: "));
}

QCoro::Task<std::optional<QString>> LLMModelService::getDefaultAnthropicKey() {
    return fetchApiKey(QStringLiteral("get-anthropic-key"),
                       QStringLiteral("Failed to get default Anthropic key: "));
}

QCoro::Task<std::optional<QString>> LLMModelService::getDefaultGeminiKey() {
    return fetchApiKey(QStringLiteral("get-gemini-key"),
                       QStringLiteral("Failed to get default Gemini key: "));
}

QCoro::Task<std::optional<QString>> LLMModelService::getDefaultGrokKey() {
    return fetchApiKey(QStringLiteral("get-grok-key"), QStringLiteral("Failed to get default Grok key: "));
}

QCoro::Task<std::optional<QString>> LLMModelService::getDefaultOpenRouterKey() {
    printLine(QStringLiteral("🔥API가져오기"));
    return fetchApiKey(QStringLiteral("get-openrouter-key"),
                       QStringLiteral("Failed to get default OpenRouter key: "));
}

}  // namespace app
