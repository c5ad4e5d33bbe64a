/*
 * Fetches the vector of a text over HTTP and reports failure as EmbeddingError. generateEmbedding
 * picks the settings for a fixed display name; generateOpenAIEmbedding posts the request, lets
 * parseEmbeddingAnswer read the body and takes the key out of error texts. The request code uses
 * the service itself only up to the await and relies afterwards on what its own coroutine frame
 * holds.
 */
#include "app/features/command/services/embedding_service.h"

#include <QJsonObject>
#include <chrono>
#include <exception>

#include "app/common/console.h"
#include "app/common/env.h"
#include "platform/llm/chat_models.h"
#include "platform/net/http_client.h"
#include "platform/net/url_join.h"
#include "platform/state/errors.h"

namespace app {

namespace {

// Keeps a key out of a text that will be printed or thrown, should a server echo it back.
QString withoutKey(QString text, const QString& apiKey) {
    // Qt's replace with an empty search text would insert the stars around every character, so an
    // empty key skips it.
    if (!apiKey.isEmpty()) text.replace(apiKey, QStringLiteral("***"));
    return text;
}

}  // namespace

// An empty URL is the mark for taking the address from the environment settings, see endpoint().
EmbeddingService::EmbeddingService() : EmbeddingService(QUrl()) {}

EmbeddingService::EmbeddingService(QUrl baseUrl)
    : baseUrl_(std::move(baseUrl)), http_(std::make_shared<norv::HttpClient>(norv::ReplyKind::Json)) {
    // A long chunk takes the service a while to embed before it answers.
    http_->setHeadTimeout(kAnswerTimeout);
    http_->setTimeout(kAnswerTimeout);
}

EmbeddingService::~EmbeddingService() = default;

// Built on first use and then shared. kModelName has to be one of these keys, or each
// generateEmbedding call throws.
const QMap<QString, EmbeddingSettings>& EmbeddingService::modelConfigs() {
    static const QMap<QString, EmbeddingSettings> configs = [] {
        const EmbeddingSettings openAI{QStringLiteral("openai"), QStringLiteral("text-embedding-3-small")};
        QMap<QString, EmbeddingSettings> out;
        for (const char* name : {"OpenAI-4o", "OpenAI-4o-mini", "Claude-3.5-sonnet", "Claude-3.5-haiku",
                                 "Gemini-2.0-pro", "Gemini-2.0-flash-lite", "Gemini-2.0-flash"})
            out.insert(QString::fromLatin1(name), openAI);
        return out;
    }();
    return configs;
}

// Worked out anew for each request; a base URL given to the constructor wins over the settings.
QUrl EmbeddingService::endpoint() const {
    const QUrl base =
        baseUrl_.isEmpty() ? norv::llm::ProviderEndpoints::fromSettings(env()).openAI : baseUrl_;
    return norv::joinedUrl(base, QStringLiteral("/embeddings"));
}

QCoro::Task<Embedding> EmbeddingService::generateEmbedding(QString apiKey, QString text) {
    const QString modelName = QString::fromLatin1(kModelName);
    const auto found = modelConfigs().constFind(modelName);
    // Exceptions thrown in this coroutine reach the caller when it awaits the task, not at the
    // call.
    if (found == modelConfigs().cend())
        throw EmbeddingError(QStringLiteral("Unknown or unsupported model: ") + modelName);
    const EmbeddingSettings settings = *found;
    if (settings.provider != QLatin1String("openai"))
        throw EmbeddingError(QStringLiteral("Unsupported embedding provider: ") + settings.provider);
    auto generating = generateOpenAIEmbedding(std::move(apiKey), std::move(text), settings);
    co_return co_await generating;
}

// The parameters are taken by value because references could dangle while the coroutine is
// suspended.
QCoro::Task<Embedding> EmbeddingService::generateOpenAIEmbedding(QString apiKey, QString text,
                                                                 EmbeddingSettings settings) {
    // The client outlives this service should the service go while a request is out.
    const std::shared_ptr<norv::HttpClient> http = http_;
    QString failure;
    try {
        const QJsonObject body{{QStringLiteral("model"), settings.model}, {QStringLiteral("input"), text}};
        const norv::HttpHeaders headers{{"Authorization", "Bearer " + apiKey.toUtf8()}};
        // endpoint() reads a member, so it has to run before the await; nothing after the await
        // touches the service, which may be gone by then.
        auto posting = http->postJson(endpoint(), body, headers);
        const norv::HttpResponse response = co_await posting;
        // Other 2xx codes count as failures too. The throw lands in the catch below, so a refused
        // request is redacted, printed and rethrown just like a transport or parse error.
        if (response.status != 200)
            throw EmbeddingError(QStringLiteral("Failed to generate embedding: %1 %2")
                                     .arg(response.status)
                                     .arg(response.quoted()));
        co_return parseEmbeddingAnswer(response.body);
    } catch (const std::exception& error) {
        failure = withoutKey(norv::describeError(error), apiKey);
    }
    printLine(QStringLiteral("Error in _generateOpenAIEmbedding: ") + failure);
    throw EmbeddingError(QStringLiteral("Embedding generation failed: ") + failure);
}

// Uses the default constructor, so the provided service takes its address from the environment
// settings.
const norv::Provider<std::shared_ptr<EmbeddingService>> embeddingServiceProvider{
    [](norv::Ref&) { return std::make_shared<EmbeddingService>(); }, {.name = "embeddingServiceProvider"}};

}  // namespace app
