#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>
#include <chrono>
#include <memory>

#include "app/features/command/services/embedding_answer.h"
#include "platform/state/provider.h"

namespace norv {
class HttpClient;
}

namespace app {

// Which provider and model embed the texts for a model display name.
struct EmbeddingSettings {
    QString provider;
    QString model;

    bool operator==(const EmbeddingSettings&) const = default;
};

// Asks OpenAI for the embedding of one text, at the base URL of the environment file's OPENAI_BASE_URL
// (else the public one). One request per text, no time-out, no retry.
class EmbeddingService {
public:
    // The display name whose settings are always used.
    static constexpr char kModelName[] = "OpenAI-4o-mini";
    // Longest wait for an embedding's answer, its start included.
    static constexpr std::chrono::seconds kAnswerTimeout{60};

    EmbeddingService();
    // Sends to `baseUrl` (".../v1") instead of the configured address.
    explicit EmbeddingService(QUrl baseUrl);
    ~EmbeddingService();
    EmbeddingService(const EmbeddingService&) = delete;
    EmbeddingService& operator=(const EmbeddingService&) = delete;

    // Display name -> settings; every entry is openai / text-embedding-3-small.
    static const QMap<QString, EmbeddingSettings>& modelConfigs();

    // Throws EmbeddingError "Embedding generation failed: <why>" (and prints why); `apiKey` goes to the
    // provider only.
    QCoro::Task<Embedding> generateEmbedding(QString apiKey, QString text);

private:
    QCoro::Task<Embedding> generateOpenAIEmbedding(QString apiKey, QString text, EmbeddingSettings settings);
    QUrl endpoint() const;

    QUrl baseUrl_;
    std::shared_ptr<norv::HttpClient> http_;
};

// One service for the whole program.
extern const norv::Provider<std::shared_ptr<EmbeddingService>> embeddingServiceProvider;

}  // namespace app
