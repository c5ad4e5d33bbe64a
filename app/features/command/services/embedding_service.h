#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>
#include <memory>
#include <stdexcept>

#include "platform/state/provider.h"

namespace norv {
class HttpClient;
}

namespace app {

// One text's vector, as the provider answers it.
using Embedding = QList<double>;

// Which provider and model embed the texts for a model display name.
struct EmbeddingSettings {
    QString provider;
    QString model;

    bool operator==(const EmbeddingSettings&) const = default;
};

// An embedding that could not be had. what() never holds the API key.
class EmbeddingError : public std::runtime_error {
public:
    explicit EmbeddingError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// Asks OpenAI for the embedding of one text, at the base URL of the environment file's OPENAI_BASE_URL
// (else the public one). One request per text, no time-out, no retry.
class EmbeddingService {
public:
    // The display name whose settings are always used.
    static constexpr char kModelName[] = "OpenAI-4o-mini";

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

    // The vector of the first element of "data" in a 200 answer's body. Throws EmbeddingError for a body
    // that is no JSON object, has no such element, or holds an empty list or a value that is no number.
    static Embedding parseEmbeddingAnswer(const QByteArray& body);

private:
    QCoro::Task<Embedding> generateOpenAIEmbedding(QString apiKey, QString text, EmbeddingSettings settings);
    QUrl endpoint() const;

    QUrl baseUrl_;
    std::shared_ptr<norv::HttpClient> http_;
};

// One service for the whole program.
extern const norv::Provider<std::shared_ptr<EmbeddingService>> embeddingServiceProvider;

}  // namespace app
