#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "app/common/services/chat_initialization_service.h"
#include "app/features/command/services/embedding_service.h"
#include "platform/backend/backend_client.h"
#include "platform/state/provider.h"

namespace app {

// One step of processSpaceDocument, for a progress line.
struct VectorProcessingProgress {
    QString message;
};

// What one search query found: the rows of match_space_documents and their mean similarity.
struct QuerySearchResult {
    QString query;
    QList<QJsonObject> results;
    double averageSimilarity = 0;
};

// A failure of processSpaceDocument or searchWithMultipleQueries, with the text the caller shows.
class SpaceVectorError : public std::runtime_error {
public:
    explicit SpaceVectorError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// The time range that begins a transcript chunk: "[m:ss - m:ss]".
struct TranscriptTimeRange {
    QString startTime;
    QString endTime;
    int startSeconds = 0;
    int endSeconds = 0;

    bool operator==(const TranscriptTimeRange&) const = default;
};

// Stores a space source's text as embedded chunks in space_documents, and answers questions against chosen
// spaces by meaning. The OpenAI key comes from the backend's key function anew for every document and every
// search query. All work runs one request at a time on the caller's event loop.
class SpaceVectorStoreService {
public:
    using ProgressCallback = std::function<void(const VectorProcessingProgress&)>;

    static constexpr int kChunkSize = 1000;
    static constexpr int kChunkOverlap = 200;
    static constexpr double kMatchThreshold = 0.05;
    static constexpr int kMatchCount = 6;

    SpaceVectorStoreService(norv::backend::BackendClient client,
                            std::shared_ptr<EmbeddingService> embeddings);

    // Cuts `text` into overlapping chunks, embeds each, stores them all with one insert and sets the
    // source's chunks_count. Nothing is stored when any step fails; the failure is printed and rethrown.
    QCoro::Task<void> processSpaceDocument(QString text, QString fileId, QString fileName, QString spaceId,
                                           QJsonObject fileMetadata = {}, ProgressCallback onProgress = {});

    // The chunks of `spaceIds` that answer `question`: one search per query of the model's decomposition,
    // merged by chunk and ranked (see combineAndDeduplicateResults). A query whose search fails is left out.
    QCoro::Task<QList<QJsonObject>> searchWithMultipleQueries(QString question, QStringList spaceIds,
                                                              QString apiKey, QString modelName);

    // The search queries the chosen model makes of `question`; the question alone when that fails.
    QCoro::Task<MultiQueryResult> decomposeComplexQuery(QString question, QString modelName, QString apiKey);

    // Merges the rows of every query by chunk (first sighting kept, later ones counted) and sorts the hits
    // by query_count, then max_similarity, then avg_similarity, all descending, ties in first-sighting order.
    static QList<QJsonObject> combineAndDeduplicateResults(const QList<QuerySearchResult>& results,
                                                           const MultiQueryResult& decomposition);

    // The metadata of chunk `index` of `total`; `createdAt` is written as given.
    static QJsonObject chunkMetadata(const QString& chunk, const QString& fileName, int index, int total,
                                     const QJsonObject& fileMetadata, const QString& createdAt);
    static std::optional<TranscriptTimeRange> extractTimeInfoFromChunk(const QString& chunk);
    static bool isYouTubeTranscript(const QString& chunk);
    // `address` with its query parameter "t" set to "<seconds>s"; unchanged when it is no valid address.
    static QString generateTimestampUrl(const QString& address, int seconds);

private:
    QCoro::Task<QuerySearchResult> performSingleSearch(QString query, QStringList spaceIds);
    static QCoro::Task<std::optional<QString>> getOpenAiApiKey();

    norv::backend::BackendClient client_;
    std::shared_ptr<EmbeddingService> embeddings_;
};

// One service over the process-wide backend client and embeddingServiceProvider's service.
extern const norv::Provider<std::shared_ptr<SpaceVectorStoreService>> spaceVectorStoreServiceProvider;

}  // namespace app
