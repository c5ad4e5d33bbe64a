/*
 * Resolves the model names shown to the user through two constant tables. A display name leads to
 * a catalogue row, whose provider string leads to a provider row with the key function, the
 * endpoint and the factory for the chat model. Getting a key and building a model are separate
 * steps: getApiKey asks the backend, and its result is handed to createChatModel by the caller.
 * Both lookups are linear and case-sensitive.
 */
#include "app/common/services/llm_model_service.h"

#include <QList>
#include <QUrl>
#include <optional>
#include <utility>

#include "app/common/console.h"
#include "app/common/env.h"
#include "app/common/services/key_functions.h"
#include "app/common/services/model_dropdown.h"
#include "platform/llm/chat_models.h"

namespace app {

namespace {

// The provider string has to equal the name of a row in kProviders, because createChatModel
// dereferences that lookup without a check.
struct ModelCatalogueEntry {
    const char* displayName;
    const char* provider;
    const char* modelId;
    // The model's own longest answer in tokens, as its maker documents it. Sent where the provider requires
    // a cap (Anthropic's max_tokens), so that the cap never cuts an answer the model would finish; 0 where
    // the provider takes none and its model's own maximum applies anyway.
    int maxOutputTokens = 0;
};

// One row per provider: the name the catalogue gives it, the backend function its key comes from, the
// name failures give it, its base URL among the configured endpoints, and how its chat model is built.
struct ProviderRow {
    const char* name;
    const char* keyFunction;
    const char* displayName;
    // The name the backend keeps the key under, which its key function hands out.
    const char* keyName;
    // A pointer to a member, not a URL: it says which field to read from a ProviderEndpoints
    // object that is built only when a chat model is made.
    QUrl norv::llm::ProviderEndpoints::*endpoint;
    // All factories share this signature so that they fit in one table; only makeOpenAICompatible
    // uses the name.
    std::unique_ptr<norv::llm::ChatModel> (*makeModel)(norv::llm::ChatModelConfig config,
                                                       const QString& name);
    // Printed before the key is fetched, where the provider has such a line.
    const char* fetchNotice = nullptr;
};

// One class serves openai, grok and openRouter, so the provider's name is passed along to tell its
// instances apart.
std::unique_ptr<norv::llm::ChatModel> makeOpenAICompatible(norv::llm::ChatModelConfig config,
                                                           const QString& name) {
    return std::make_unique<norv::llm::OpenAIChatModel>(std::move(config), name);
}

std::unique_ptr<norv::llm::ChatModel> makeAnthropic(norv::llm::ChatModelConfig config, const QString&) {
    return std::make_unique<norv::llm::AnthropicChatModel>(std::move(config));
}

std::unique_ptr<norv::llm::ChatModel> makeGemini(norv::llm::ChatModelConfig config, const QString&) {
    return std::make_unique<norv::llm::GeminiChatModel>(std::move(config));
}

using Endpoints = norv::llm::ProviderEndpoints;

// The notice is read as UTF-8, but the other texts are read as Latin-1, so those have to stay
// plain ASCII. A row without a notice keeps the null default and prints nothing.
const ProviderRow kProviders[] = {
    {"openai", "get-openai-key", "OpenAI", "OPENAI_API_KEY", &Endpoints::openAI, makeOpenAICompatible},
    {"anthropic", "get-anthropic-key", "Anthropic", "ANTHROPIC_API_KEY", &Endpoints::anthropic,
     makeAnthropic},
    {"gemini", "get-gemini-key", "Gemini", "GEMINI_API_KEY", &Endpoints::gemini, makeGemini},
    {"grok", "get-grok-key", "Grok", "GROK_API_KEY", &Endpoints::grok, makeOpenAICompatible},
    {"openRouter", "get-openrouter-key", "OpenRouter", "OPENROUTER_API_KEY", &Endpoints::openRouter,
     makeOpenAICompatible, "🔥API가져오기"},
};

// The pointer leads into the static table and stays valid for the whole run; null means no row has
// that name.
const ProviderRow* findProvider(const QString& name) {
    for (const ProviderRow& row : kProviders)
        if (name == QLatin1String(row.name)) return &row;
    return nullptr;
}

// The row order is the order of modelNames, and so of the dropdown. The provider decides which key
// is needed: "OpenAI-4.1-mini" goes through openRouter and therefore uses the OpenRouter key,
// while "OpenAI-4.1" uses the OpenAI one.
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

// Matches the display name, not the model id: "Grok-4" is found and "grok-4" is not. The list is
// static and constant, so the returned pointer stays valid.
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

// The name is taken by value because the coroutine can outlive the caller's argument. An unknown
// name throws inside the coroutine, so the error reaches the caller when the task is awaited.
QCoro::Task<QString> LLMModelService::getApiKey(QString modelName) {
    const ProviderRow* provider = findProvider(getProvider(modelName));
    if (!provider)
        throw LlmModelError((QStringLiteral("Unsupported model selected: ") + modelName).toStdString());
    if (provider->fetchNotice) printLine(QString::fromUtf8(provider->fetchNotice));
    auto fetching = fetchApiKey(
        QString::fromLatin1(provider->keyFunction),
        QStringLiteral("Failed to get default %1 key: ").arg(QLatin1String(provider->displayName)));
    const std::optional<QString> key = co_await fetching;
    // With no value, fetchApiKey has already printed the cause. An empty string counts as success
    // there, so it has to be caught here.
    if (!key || key->isEmpty())
        throw LlmModelError(
            QStringLiteral("%1 API Key is missing: the backend hands out none (%2 in its keys: "
                           "keys.json of the embedded backend's folder or the environment, a "
                           "hosted project's function secrets)")
                .arg(QLatin1String(provider->displayName), QLatin1String(provider->keyName))
                .toStdString());
    co_return *key;
}

std::unique_ptr<norv::llm::ChatModel> LLMModelService::createChatModel(const QString& apiKey,
                                                                       const QString& modelName,
                                                                       double temperature) {
    norv::llm::ChatModelConfig config;
    // This lookup comes first so that an unknown name fails with its message. Once it has passed,
    // getProvider and findModel find the same row, which is why the result of findModel is
    // dereferenced directly below.
    config.model = getActualModelName(modelName);
    const QString name = getProvider(modelName);
    // "Claude-3.5-haiku" sets a cap of 8192; "Grok-4" has 0 and leaves the config's own default in
    // place.
    if (const int maxOutput = findModel(modelName)->maxOutputTokens; maxOutput > 0)
        config.maxTokens = maxOutput;
    config.apiKey = apiKey;
    config.temperature = temperature;
    // Every catalogue entry names a provider of the table.
    const ProviderRow& provider = *findProvider(name);
    // Builds the endpoints from the settings and lets the row's member pointer pick one: for
    // "Gemini-2.5-pro" that is the gemini field.
    config.baseUrl = norv::llm::ProviderEndpoints::fromSettings(env()).*provider.endpoint;
    return provider.makeModel(std::move(config), name);
}

ModelDropdown* LLMModelService::createModelDropdown(std::function<void(const QString&)> onChanged,
                                                    const QString& selectedModel, bool isCommandScreen,
                                                    bool isDarkTheme) {
    // The command screen wins over the theme: with both flags set, the look is CommandScreen.
    const ModelDropdown::Look look = isCommandScreen ? ModelDropdown::Look::CommandScreen
                                     : isDarkTheme   ? ModelDropdown::Look::Dark
                                                     : ModelDropdown::Look::Light;
    return new ModelDropdown(modelNames(), selectedModel, look, std::move(onChanged));
}

}  // namespace app
