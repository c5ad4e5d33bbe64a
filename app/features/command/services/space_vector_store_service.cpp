/*
 * Stores the text of a source as embedded chunks and finds chunks again by the meaning of a
 * question. When storing, the text is split, each chunk is embedded, the rows are inserted
 * together and the chunk count goes to the file's row, which the caller must have written before.
 * When searching, a chat model splits the question into queries, each query is embedded and
 * matched by a database function, and the replies are merged into one ranked list. The coroutines
 * copy the client and the shared embedding service into their frames where they need them after a
 * wait. Storing and the multi-query search report a std::exception as a SpaceVectorError.
 */
#include "app/features/command/services/space_vector_store_service.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QRegularExpression>
#include <QUrlQuery>
#include <algorithm>
#include <exception>
#include <limits>
#include <optional>
#include <utility>

#include "app/common/backend_time.h"
#include "app/common/console.h"
#include "app/common/services/key_functions.h"
#include "app/common/services/llm_model_service.h"
#include "platform/async/background.h"
#include "platform/llm/chat_model.h"
#include "platform/llm/recursive_character_text_splitter.h"
#include "platform/state/errors.h"

namespace app {

namespace {

const QString kSpaceDocuments = QStringLiteral("space_documents");

// Progress is optional: an empty callback is skipped, so the steps can report without checking it
// themselves.
void report(const SpaceVectorStoreService::ProgressCallback& onProgress, const QString& message) {
    if (onProgress) onProgress(VectorProcessingProgress{message});
}

// A row without a numeric similarity counts as 0, which puts it behind rows of the same query
// count that have a positive one.
double similarityOf(const QJsonObject& row) {
    return row.value(QStringLiteral("similarity")).toDouble(0);
}

// An empty list gives 0, where the division would give no usable number. A query without hits
// therefore has an average of 0.
double mean(const QList<double>& values) {
    if (values.isEmpty()) return 0;
    double sum = 0;
    for (double value : values) sum += value;
    return sum / double(values.size());
}

// The id as text; a row without one is known by its content.
QString chunkKey(const QJsonObject& row) {
    // An id may arrive as text or as a number, and both become a string key for
    // combineAndDeduplicateResults().
    const QJsonValue id = row.value(QStringLiteral("id"));
    if (id.isString()) return id.toString();
    // Seventeen significant digits keep large ids apart. With the default of six, 1234567 and
    // 1234568 would both become "1.23457e+06" and be merged into one hit.
    if (id.isDouble()) return QString::number(id.toDouble(), 'g', 17);
    // Rows without an id and with the same content get the same key, so they count as one chunk.
    return QString::number(qHash(row.value(QStringLiteral("content")).toString()));
}

// m:ss -> seconds; none when the minutes are too many for an int of seconds.
std::optional<int> secondsOf(const QString& minutes, const QString& seconds) {
    bool ok = false;
    // The pattern accepts any number of minute digits, so they are read as 64 bits first; digits
    // that do not fit even there give none. "12:34" gives 12 * 60 + 34 = 754.
    const qulonglong wholeMinutes = minutes.toULongLong(&ok);
    if (!ok || wholeMinutes > qulonglong(std::numeric_limits<int>::max() / 60 - 1)) return std::nullopt;
    return int(wholeMinutes) * 60 + seconds.toInt();
}

}  // namespace

SpaceVectorStoreService::SpaceVectorStoreService(norv::backend::BackendClient client,
                                                 std::shared_ptr<EmbeddingService> embeddings)
    : client_(std::move(client)), embeddings_(std::move(embeddings)) {}

// Gives an optional, and both callers treat none and an empty key alike, as a SpaceVectorError.
QCoro::Task<std::optional<QString>> SpaceVectorStoreService::getOpenAiApiKey() {
    return fetchApiKey(QStringLiteral("get-openai-key"), QStringLiteral("Failed to get OpenAI API key: "));
}

// --- Storing a source ---

QCoro::Task<void> SpaceVectorStoreService::processSpaceDocument(QString text, QString fileId,
                                                                QString fileName, QString spaceId,
                                                                QJsonObject fileMetadata,
                                                                ProgressCallback onProgress) {
    // Everything the call needs stays alive while it runs, should the service go meanwhile.
    const norv::backend::BackendClient client = client_;
    const std::shared_ptr<EmbeddingService> embeddings = embeddings_;
    // The handler only keeps the text; the log line and the new exception follow after the try
    // block.
    QString failure;
    try {
        report(onProgress, QStringLiteral("텍스트 청크 분할 중..."));
        auto fetchingKey = getOpenAiApiKey();
        const std::optional<QString> apiKey = co_await fetchingKey;
        // The key is checked before the text is split, so a missing key ends the call before the
        // costly work.
        if (!apiKey || apiKey->isEmpty()) throw SpaceVectorError(QStringLiteral("OpenAI API key not found"));

        // A long document takes the splitter long enough to stall the window: it runs on the pool.
        auto splitting = norv::runInBackground([text] {
            return norv::llm::RecursiveCharacterTextSplitter(kChunkSize, kChunkOverlap).splitText(text);
        });
        const QStringList chunks = co_await splitting;
        const int total = int(chunks.size());
        report(onProgress, QString::number(total) + QStringLiteral("개 청크로 분할 완료"));

        QJsonArray rows;
        // Chunks are embedded one after another and nothing is inserted until the last one is
        // ready. A failure at chunk 7 of 10 therefore leaves no chunks of this call in the table.
        for (int i = 0; i < total; ++i) {
            report(onProgress, QStringLiteral("임베딩 생성 중... (%1/%2)").arg(i + 1).arg(total));
            Embedding embedding;
            try {
                auto embedding_ = embeddings->generateEmbedding(*apiKey, chunks[i]);
                embedding = co_await embedding_;
            } catch (const std::exception& error) {
                printFailure(QStringLiteral("❌ 청크 %1 임베딩 실패: ").arg(i + 1), std::current_exception());
                // Messages count chunks from one, as the progress text does, while chunk_index in
                // the metadata counts from zero.
                throw SpaceVectorError(QStringLiteral("청크 %1 임베딩 생성 실패: ").arg(i + 1) +
                                       norv::describeError(error));
            }
            QJsonArray vector;
            for (double value : std::as_const(embedding)) vector.append(value);
            rows.append(QJsonObject{
                {QStringLiteral("space_id"), spaceId},
                {QStringLiteral("file_id"), fileId},
                {QStringLiteral("content"), chunks[i]},
                {QStringLiteral("embedding"), vector},
                {QStringLiteral("metadata"), chunkMetadata(chunks[i], fileName, i, total, fileMetadata,
                                                           localNow().toString(Qt::ISODateWithMs))},
                {QStringLiteral("created_at"), formatBackendTime(localNow())}});
        }

        report(onProgress, QStringLiteral("벡터 데이터 저장 중..."));
        // An empty text has nothing to store; an insert of no rows is not sent.
        QStringList storedIds;
        if (!rows.isEmpty()) {
            // The rows go out in one insert, and their ids are asked back so that they can be
            // removed should the update below fail.
            auto inserting = client.from(kSpaceDocuments).insert(rows).select(QStringLiteral("id")).execute();
            const QJsonValue inserted = co_await inserting;
            // Hundreds of vectors take a while to free: not on the window's thread.
            norv::releaseInBackground(std::exchange(rows, QJsonArray()));
            for (const QJsonValue& row : inserted.toArray())
                storedIds.append(row.toObject().value(QStringLiteral("id")).toString());
        }

        report(onProgress, QStringLiteral("파일 정보 업데이트 중..."));
        std::exception_ptr updateFailure;
        try {
            // An empty text reaches this point too and records a count of 0. created_at of the
            // file's row is set to the time of storing.
            const QJsonObject values{{QStringLiteral("chunks_count"), total},
                                     {QStringLiteral("created_at"), formatBackendTime(localNow())}};
            auto updating = client.from(QStringLiteral("space_files"))
                                .update(values)
                                .eq(QStringLiteral("file_id"), fileId)
                                .execute();
            co_await updating;
        } catch (const std::exception&) {
            // Kept for after the handler, because removing the chunks needs an await, which a
            // handler does not allow.
            updateFailure = std::current_exception();
        }
        if (updateFailure) {
            // The call fails as a whole: the chunks just stored must not stay behind without their count.
            if (!storedIds.isEmpty()) {
                // A failed removal is only logged, so that the caller hears of the update failure
                // that led to it.
                try {
                    auto removing = client.from(kSpaceDocuments)
                                        .remove()
                                        .inFilter(QStringLiteral("id"), storedIds)
                                        .execute();
                    co_await removing;
                } catch (...) {
                    printFailure(QStringLiteral("Failed to remove the stored chunks: "),
                                 std::current_exception());
                }
            }
            // Lands in the outer handler below, which logs it and passes it on as a
            // SpaceVectorError with the same description.
            std::rethrow_exception(updateFailure);
        }
        report(onProgress, QStringLiteral("처리 완료!"));
        co_return;
    } catch (const std::exception& error) {
        failure = norv::describeError(error);
    }
    printLine(QStringLiteral("❌ Space 문서 벡터 처리 실패: ") + failure);
    // Callers see one exception type for a failed key, chunk, insert or update. The callback has
    // not reported completion in that case.
    throw SpaceVectorError(failure);
}

// Builds the metadata in layers, and a later layer replaces equal keys of an earlier one: first
// the chunk's place in the file, then the caller's entries, then what the chunk's own text says
// about its time.
QJsonObject SpaceVectorStoreService::chunkMetadata(const QString& chunk, const QString& fileName, int index,
                                                   int total, const QJsonObject& fileMetadata,
                                                   const QString& createdAt) {
    QJsonObject metadata{{QStringLiteral("file_name"), fileName},
                         {QStringLiteral("chunk_index"), index},
                         {QStringLiteral("total_chunks"), total},
                         {QStringLiteral("created_at"), createdAt}};
    // The caller's entries win over the four above. A note's created_at, for example, replaces the
    // time of storing.
    for (auto it = fileMetadata.constBegin(); it != fileMetadata.constEnd(); ++it)
        metadata.insert(it.key(), it.value());
    const std::optional<TranscriptTimeRange> range = extractTimeInfoFromChunk(chunk);
    // A chunk that starts with "[1:05 - 1:20]" gets start_seconds 65, end_seconds 80 and
    // duration_seconds 15. Without such a start none of the time keys are added here.
    if (range) {
        metadata.insert(QStringLiteral("start_time"), range->startTime);
        metadata.insert(QStringLiteral("end_time"), range->endTime);
        metadata.insert(QStringLiteral("start_seconds"), range->startSeconds);
        metadata.insert(QStringLiteral("end_seconds"), range->endSeconds);
        metadata.insert(QStringLiteral("duration_seconds"), range->endSeconds - range->startSeconds);
        const QJsonValue originalUrl = fileMetadata.value(QStringLiteral("original_url"));
        // A link needs the address of the video, which the caller passes as original_url. Without
        // it the times are still kept.
        if (originalUrl.isString())
            metadata.insert(QStringLiteral("timestamp_url"),
                            generateTimestampUrl(originalUrl.toString(), range->startSeconds));
    }
    // Written last, so it replaces a content_type from the caller: chunks of a note passed as
    // "note" become "document" unless they start with a time range. source_type still tells where
    // they came from.
    metadata.insert(QStringLiteral("content_type"),
                    range ? QStringLiteral("youtube_transcript") : QStringLiteral("document"));
    return metadata;
}

// Reads the range at the very start of the trimmed chunk and no other. A chunk with several
// transcript lines gets the times of its first line, and one cut in the middle of a line gets
// none.
std::optional<TranscriptTimeRange> SpaceVectorStoreService::extractTimeInfoFromChunk(const QString& chunk) {
    // Minutes may have any number of digits and seconds exactly two, with optional spaces around
    // the dash. "[75:00 - 76:10]" matches; a time with an hours part, such as "1:02:03", does not.
    static const QRegularExpression pattern(QStringLiteral(R"(^\[(\d+):(\d{2})\s*-\s*(\d+):(\d{2})\])"));
    const QRegularExpressionMatch match = pattern.match(chunk.trimmed());
    if (!match.hasMatch()) return std::nullopt;
    const std::optional<int> start = secondsOf(match.captured(1), match.captured(2));
    const std::optional<int> end = secondsOf(match.captured(3), match.captured(4));
    // Both ends must be usable, so the caller does not get half a range.
    if (!start || !end) return std::nullopt;
    TranscriptTimeRange range;
    // The texts are kept as written, next to the seconds worked out from them.
    range.startTime = match.captured(1) + QLatin1Char(':') + match.captured(2);
    range.endTime = match.captured(3) + QLatin1Char(':') + match.captured(4);
    range.startSeconds = *start;
    range.endSeconds = *end;
    return range;
}

// Judges by the text alone. A chunk from any source that begins with a time range counts as a
// transcript.
bool SpaceVectorStoreService::isYouTubeTranscript(const QString& chunk) {
    return extractTimeInfoFromChunk(chunk).has_value();
}

// Sets the start time in an address and leaves the other query items in their order. With 65
// seconds, the query "v=a&t=5&t=9" becomes "v=a&t=65s", and "v=a" becomes "v=a&t=65s".
QString SpaceVectorStoreService::generateTimestampUrl(const QString& address, int seconds) {
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || address.trimmed().isEmpty()) {
        printLine(QStringLiteral("URL 생성 오류: ") +
                  (url.errorString().isEmpty() ? QStringLiteral("empty address") : url.errorString()));
        // An address that cannot be parsed is handed back unchanged, so the chunk keeps a link
        // without a time.
        return address;
    }
    const QString value = QString::number(seconds) + QLatin1Char('s');
    QList<std::pair<QString, QString>> items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    bool replaced = false;
    // The first "t" takes the new value in place and later ones are erased. The iterator moves on
    // by itself only where nothing was erased, since erase() already returns the next item.
    for (auto it = items.begin(); it != items.end();) {
        if (it->first != QLatin1String("t")) {
            ++it;
        } else if (!replaced) {
            it->second = value;
            replaced = true;
            ++it;
        } else {
            it = items.erase(it);
        }
    }
    if (!replaced) items.append({QStringLiteral("t"), value});
    QUrlQuery query;
    query.setQueryItems(items);
    QUrl out = url;
    out.setQuery(query);
    return out.toString(QUrl::FullyEncoded);
}

// --- Searching ---

QCoro::Task<QList<QJsonObject>> SpaceVectorStoreService::searchWithMultipleQueries(QString question,
                                                                                   QStringList spaceIds,
                                                                                   QString apiKey,
                                                                                   QString modelName) {
    QString failure;
    try {
        // A failed split of the question does not end the search: decomposeComplexQuery() then
        // returns the question as the single query.
        auto decomposing = decomposeComplexQuery(question, modelName, apiKey);
        const MultiQueryResult decomposition = co_await decomposing;
        QList<QuerySearchResult> results;
        for (const QString& query : decomposition.queries) {
            // Each query has its own handler, so one that fails is logged and the others still
            // count. If every query fails, the merged list is empty and no exception is thrown.
            try {
                auto searching = performSingleSearch(query, spaceIds);
                QuerySearchResult result = co_await searching;
                printLine(QStringLiteral("Query \"%1\": %2 results, average similarity %3")
                              .arg(query)
                              .arg(result.results.size())
                              .arg(result.averageSimilarity, 0, 'f', 3));
                results.append(std::move(result));
            } catch (const std::exception& error) {
                printLine(QStringLiteral("Search failed for query \"%1\": %2")
                              .arg(query, norv::describeError(error)));
            }
        }
        // The queries are merged in the order of the decomposition, which decides the order of
        // hits that rank the same.
        co_return combineAndDeduplicateResults(results, decomposition);
    } catch (const std::exception& error) {
        failure = norv::describeError(error);
    }
    printLine(QStringLiteral("Multi-query search failed: ") + failure);
    throw SpaceVectorError(QStringLiteral("Multi-query search failed: ") + failure);
}

// Asks the chat model for the queries and does not pass a failure on: a model that cannot be made,
// a failed call or an unreadable answer each lead to the fallback at the end.
QCoro::Task<MultiQueryResult> SpaceVectorStoreService::decomposeComplexQuery(QString question,
                                                                             QString modelName,
                                                                             QString apiKey) {
    try {
        // The model is held in this frame until its answer has arrived, as the call below runs on
        // it.
        const std::unique_ptr<norv::llm::ChatModel> model =
            LLMModelService::createChatModel(apiKey, modelName);
        auto invoking =
            model->invoke(ChatInitializationService::getMultiQueryDecompositionMessages(question, modelName));
        const norv::llm::ChatResult answer = co_await invoking;
        MultiQueryResult result = ChatInitializationService::parseMultiQueryResult(answer.text);
        // Searching nothing would answer nothing: an empty list of queries stands for the question itself.
        if (result.queries.isEmpty()) result.queries = QStringList{question};
        printLine(QStringLiteral("Decomposed queries: ") + result.queries.join(QStringLiteral(" | ")));
        printLine(QStringLiteral("Search strategy: ") + result.strategy);
        printLine(QStringLiteral("Reasoning: ") + result.reasoning);
        co_return result;
    } catch (...) {
        printFailure(QStringLiteral("Query decomposition failed: "), std::current_exception());
    }
    // The fallback has the shape of a parsed answer, so the search and the merge need no special
    // case for it.
    MultiQueryResult fallback;
    fallback.queries = QStringList{question};
    fallback.strategy = QStringLiteral("single");
    fallback.reasoning = QStringLiteral("Fallback due to decomposition error");
    co_return fallback;
}

// Embeds the query, lets the database function compare it with the chunks of the given spaces, and
// collects the rows. It throws on a missing key or a reported error; the caller decides what that
// means for the whole search.
QCoro::Task<QuerySearchResult> SpaceVectorStoreService::performSingleSearch(QString query,
                                                                            QStringList spaceIds) {
    const norv::backend::BackendClient client = client_;
    const std::shared_ptr<EmbeddingService> embeddings = embeddings_;
    auto fetchingKey = getOpenAiApiKey();
    const std::optional<QString> apiKey = co_await fetchingKey;
    if (!apiKey || apiKey->isEmpty()) throw SpaceVectorError(QStringLiteral("OpenAI API key not found"));
    // The query goes through the same embedding service as the stored chunks, since vectors can be
    // compared only when they come from the same kind of embedding.
    auto embedding_ = embeddings->generateEmbedding(*apiKey, query);
    const Embedding embedding = co_await embedding_;

    QJsonArray vector;
    for (double value : embedding) vector.append(value);
    // The threshold, the limit and the space ids go to the database with the vector, and no
    // further filter is applied to the rows here.
    const QJsonObject params{{QStringLiteral("query_embedding"), vector},
                             {QStringLiteral("match_threshold"), kMatchThreshold},
                             {QStringLiteral("match_count"), kMatchCount},
                             {QStringLiteral("space_ids"), QJsonArray::fromStringList(spaceIds)}};
    auto matching = client.rpc(QStringLiteral("match_space_documents"), params).execute();
    const QJsonValue reply = co_await matching;

    QJsonArray rows;
    // Two shapes are accepted: a plain array of rows, or an object with "error" and "data". Any
    // other reply, such as null, counts as no hits.
    if (reply.isArray()) {
        rows = reply.toArray();
    } else if (reply.isObject()) {
        const QJsonObject object = reply.toObject();
        const QJsonValue error = object.value(QStringLiteral("error"));
        // A null error means success. Otherwise the text comes from the "message" of an error
        // object, or from the plain value itself.
        if (!error.isUndefined() && !error.isNull()) {
            const QString message = error.isObject()
                                        ? error.toObject().value(QStringLiteral("message")).toString()
                                        : error.toVariant().toString();
            throw SpaceVectorError(QStringLiteral("Search error: ") + message);
        }
        rows = object.value(QStringLiteral("data")).toArray();
    }
    QuerySearchResult result;
    result.query = query;
    QList<double> similarities;
    for (const QJsonValue& row : std::as_const(rows)) {
        // Entries that are not objects are left out of both lists, so the average covers exactly
        // the rows that are returned.
        if (!row.isObject()) continue;
        result.results.append(row.toObject());
        similarities.append(similarityOf(row.toObject()));
    }
    result.averageSimilarity = mean(similarities);
    co_return result;
}

// Merges the hits of several queries into one entry per chunk and ranks them. The work has three
// passes: group by chunkKey(), write the figures into each hit, then sort.
QList<QJsonObject> SpaceVectorStoreService::combineAndDeduplicateResults(
    const QList<QuerySearchResult>& results, const MultiQueryResult& decomposition) {
    // What is known of one chunk: the row as first seen, then one query and one similarity for
    // each sighting, in step with each other.
    struct Sightings {
        QJsonObject row;
        QJsonArray queries;
        QList<double> similarities;
    };
    // A QHash has no order of its own, so the keys are also listed as they first appear.
    QStringList order;
    QHash<QString, Sightings> byKey;
    for (const QuerySearchResult& result : results) {
        for (const QJsonObject& row : result.results) {
            const QString key = chunkKey(row);
            auto found = byKey.find(key);
            if (found == byKey.end()) {
                // The first row seen is the one kept. Its own "similarity" therefore belongs to
                // the first query that found it; max_similarity and avg_similarity cover the rest.
                found = byKey.insert(key, Sightings{row, {}, {}});
                order.append(key);
            }
            found->queries.append(result.query);
            found->similarities.append(similarityOf(row));
        }
    }

    QList<QJsonObject> hits;
    hits.reserve(order.size());
    for (const QString& key : std::as_const(order)) {
        const Sightings& seen = byKey[key];
        QJsonObject hit = seen.row;
        // A chunk found by two queries at 0.6 and 0.8 gets query_count 2, max_similarity 0.8 and
        // avg_similarity 0.7.
        hit.insert(QStringLiteral("matched_queries"), seen.queries);
        hit.insert(QStringLiteral("query_count"), seen.queries.size());
        hit.insert(QStringLiteral("max_similarity"),
                   seen.similarities.isEmpty()
                       ? 0.0
                       : *std::max_element(seen.similarities.cbegin(), seen.similarities.cend()));
        hit.insert(QStringLiteral("avg_similarity"), mean(seen.similarities));
        // The first query of the decomposition, which is the question itself when the fallback was
        // used; value(0) gives an empty string for an empty list.
        hit.insert(QStringLiteral("original_query"), decomposition.queries.value(0));
        hit.insert(QStringLiteral("search_strategy"), decomposition.strategy);
        hit.insert(QStringLiteral("decomposition_reasoning"), decomposition.reasoning);
        hits.append(hit);
    }
    // Compares the three figures in turn, higher first. A hit found by two queries at 0.6 comes
    // before one found by a single query at 0.9. Being stable, the sort leaves full ties in the
    // order they were first seen.
    std::stable_sort(hits.begin(), hits.end(), [](const QJsonObject& a, const QJsonObject& b) {
        for (const char* key : {"query_count", "max_similarity", "avg_similarity"}) {
            const double left = a.value(QLatin1String(key)).toDouble();
            const double right = b.value(QLatin1String(key)).toDouble();
            if (left != right) return left > right;
        }
        return false;
    });

    // Counted for the log line alone; the ranking does not use it.
    int multiple = 0;
    for (const QJsonObject& hit : std::as_const(hits))
        if (hit.value(QStringLiteral("query_count")).toInt() > 1) ++multiple;
    printLine(QStringLiteral("Combined %1 queries into %2 results, %3 found by more than one query")
                  .arg(results.size())
                  .arg(hits.size())
                  .arg(multiple));
    return hits;
}

// Builds the service from the shared backend client and the embedding service of its own provider.
// SpaceCreationRun reads it when it is given no store.
const norv::Provider<std::shared_ptr<SpaceVectorStoreService>> spaceVectorStoreServiceProvider{
    [](norv::Ref& ref) {
        return std::make_shared<SpaceVectorStoreService>(norv::backend::BackendClient::instance(),
                                                         ref.read(embeddingServiceProvider));
    },
    {.name = "spaceVectorStoreServiceProvider"}};

}  // namespace app
