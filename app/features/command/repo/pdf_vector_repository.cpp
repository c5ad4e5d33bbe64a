/*
 * Turns a PDF's text into searchable embedding rows and manages the stored file, the document row
 * and the chunks. storePdfInVectorStore makes the id that ties chunk rows to their document row;
 * searching, renaming, moving and deleting take that id. The row also keeps the file's address,
 * from which deletePdf works out the object's path. Failures are caught into an exception_ptr and
 * dealt with after the try block, since C++ allows no co_await inside a handler.
 */
#include "app/features/command/repo/pdf_vector_repository.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QUrl>
#include <QUuid>
#include <exception>
#include <utility>

#include "app/common/backend_time.h"
#include "app/common/console.h"
#include "app/common/services/key_functions.h"
#include "app/features/command/services/embedding_service.h"
#include "platform/llm/recursive_character_text_splitter.h"
#include "platform/state/errors.h"

namespace app {

namespace {

const QString kPdfDocuments = QStringLiteral("pdf_documents");
const QString kPdfVectors = QStringLiteral("pdf_vectors");

QString nowText() {
    return formatBackendTime(localNow());
}

// Prints "❌ " + failure + cause and throws failure + cause.
[[noreturn]] void failPdf(const QString& failure, const std::exception_ptr& cause) {
    // The same text is printed and thrown, so the console line and the error a caller shows agree.
    const QString text = failure + norv::describeError(cause);
    printLine(QStringLiteral("❌ ") + text);
    throw PdfRepositoryError(text.toStdString());
}

}  // namespace

PdfVectorRepository::PdfVectorRepository(norv::backend::BackendClient client,
                                         std::shared_ptr<EmbeddingService> embeddings)
    : client_(std::move(client)), embeddings_(std::move(embeddings)) {}

QString PdfVectorRepository::safeFileName(const QString& fileName) {
    QString safe = fileName;
    // Works on UTF-16 units, one for one, so the length stays the same: "보고서 1.pdf" becomes "___
    // 1.pdf", and a character outside the basic plane becomes two underscores. Different names can
    // therefore end up equal.
    for (QChar& c : safe) {
        const char16_t u = c.unicode();
        // The range from tab to carriage return covers the five ASCII control characters that
        // count as white space.
        const bool kept = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                          u == '_' || u == '.' || u == '-' || u == ' ' || (u >= '\t' && u <= '\r');
        if (!kept) c = QLatin1Char('_');
    }
    return safe;
}

QString PdfVectorRepository::storagePath(const QString& userId, const QString& fileName) {
    // User "u1" with "a/b.pdf" gives "u1/u1_a_b.pdf": the one slash is the one added here,
    // provided the user id has none. objectPathOf relies on the first segment being the user id.
    return userId + QLatin1Char('/') + userId + QLatin1Char('_') + safeFileName(fileName);
}

QCoro::Task<QString> PdfVectorRepository::uploadPdfToStorage(QString fileName, PickedFile file,
                                                             QString userId) {
    std::exception_ptr failure;
    try {
        const QString path = storagePath(userId, fileName);
        auto reading = readPickedFile(std::move(file));
        const QByteArray bytes = co_await reading;
        const norv::backend::StorageBucketApi bucket = client_.storage().from(QString::fromLatin1(kBucket));
        auto uploading = bucket.upload(path, bytes);
        co_await uploading;
        printLine(QStringLiteral("✅ PDF 업로드 완료: ") + path);
        // Reached only once the upload has finished, so no address is answered for a file that was
        // not stored.
        co_return bucket.getPublicUrl(path);
    } catch (...) {
        failure = std::current_exception();
    }
    // Only the handler leads here, because success returns inside the try block. failPdf does not
    // return, so the coroutine needs no result after it.
    failPdf(QStringLiteral("파일 업로드 실패: "), failure);
}

QCoro::Task<QString> PdfVectorRepository::storePdfInVectorStore(QString text, QString fileName,
                                                                QString filePath, ChunkProgress onProgress,
                                                                QString storageUrl, QString userId) {
    // Made here rather than by the database, so the chunk rows and markFailed can name the
    // document without reading its row back.
    const QString pdfId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Tells the failure path whether there is a row to mark: when the insert itself fails,
    // markFailed is skipped.
    bool rowMade = false;
    std::exception_ptr failure;
    try {
        const QJsonObject row{{"id", pdfId},
                              {"file_name", fileName},
                              {"file_path", filePath},
                              {"storage_url", storageUrl},
                              {"user_id", userId},
                              {"folder_id", QJsonValue()},
                              {"created_at", nowText()},
                              {"status", QStringLiteral("processing")}};
        auto inserting = client_.from(kPdfDocuments).insert(row).execute();
        co_await inserting;
        rowMade = true;

        printLine(QStringLiteral("📄 텍스트 분할 시작 (청크 크기: %1, 겹침: %2)")
                      .arg(kChunkSize)
                      .arg(kChunkOverlap));
        // Neighbouring chunks may share up to kChunkOverlap characters, so a sentence cut at one
        // chunk's end can still be found whole in the next.
        const QStringList chunks =
            norv::llm::RecursiveCharacterTextSplitter(kChunkSize, kChunkOverlap).splitText(text);
        auto fetchingKey = openAIKey();
        // Fetched once and used for every chunk. A missing key fails here, before any embedding is
        // asked for.
        const QString key = co_await fetchingKey;
        auto embedding = embedChunks(pdfId, chunks, std::move(onProgress), key);
        // All chunks are embedded before any is stored: if the seventh of ten fails, nothing has
        // been written to `pdf_vectors` yet.
        const QJsonArray vectors = co_await embedding;
        // An empty insert is no request worth sending.
        if (!vectors.isEmpty()) {
            auto storing = client_.from(kPdfVectors).insert(vectors).execute();
            co_await storing;
        }
        // With no chunks the document is still completed, with a count of 0.
        const QJsonObject done{{"status", QStringLiteral("completed")},
                               {"chunks_count", int(chunks.size())},
                               {"updated_at", nowText()}};
        auto completing = client_.from(kPdfDocuments)
                              .update(done)
                              .eq(QStringLiteral("id"), pdfId)
                              .select(QStringLiteral("id"))
                              .execute();
        // Selecting the id makes the update answer the rows it changed. An empty answer means the
        // row went away during the embedding, for example through deletePdf. Throwing here takes
        // the failure path, where markFailed removes the chunks just stored, which would otherwise
        // belong to no document.
        if ((co_await completing).toArray().isEmpty())
            throw norv::MessageError(QStringLiteral("no PDF ") + pdfId + QStringLiteral(" to complete"));
        printLine(QStringLiteral("✅ PDF Vector Store 저장 완료: ") + pdfId);
        co_return pdfId;
    } catch (...) {
        failure = std::current_exception();
    }
    const QString errorText = norv::describeError(failure);
    printLine(QStringLiteral("❌ PDF Vector Store 저장 실패: ") + errorText);
    // Awaited before the rethrow, so the attempt to mark the row is over by the time the caller
    // sees the failure.
    if (rowMade) {
        auto marking = markFailed(pdfId, errorText);
        co_await marking;
    }
    // Passes on the original exception with its own type, unlike failPdf, which wraps the cause in
    // a PdfRepositoryError.
    std::rethrow_exception(failure);
}

QCoro::Task<QString> PdfVectorRepository::openAIKey() {
    auto fetching =
        fetchApiKey(QStringLiteral("get-openai-key"), QStringLiteral("Failed to get OpenAI API key: "));
    const std::optional<QString> key = co_await fetching;
    // An absent key and an empty one count as the same failure.
    if (!key || key->isEmpty()) throw PdfRepositoryError("OpenAI API key not available");
    co_return *key;
}

// Runs strictly one request after another, so rows come out in chunk order and progress only goes
// up. The first failure ends the loop and the rows gathered so far are discarded with it.
QCoro::Task<QJsonArray> PdfVectorRepository::embedChunks(QString pdfId, QStringList chunks,
                                                         ChunkProgress onProgress, QString key) {
    QJsonArray rows;
    const int total = int(chunks.size());
    for (int i = 0; i < total; ++i) {
        std::exception_ptr failure;
        try {
            // Three chunks report 1/3, 2/3 and 3/3, each before its embedding starts, so the last
            // report does not mean the work is done. An empty callback is skipped; one that throws
            // counts as a failure of that chunk.
            if (onProgress) onProgress(i + 1, total);
            auto embedding = embeddings_->generateEmbedding(key, chunks.at(i));
            const QList<double> vector = co_await embedding;
            QJsonArray values;
            for (double value : vector) values.append(value);
            rows.append(QJsonObject{{"pdf_id", pdfId},
                                    {"chunk_index", i},
                                    {"content", chunks.at(i)},
                                    {"embedding", values},
                                    {"created_at", nowText()}});
            // Success moves on to the next chunk here; the lines after the handler run only for a
            // failed one.
            continue;
        } catch (...) {
            failure = std::current_exception();
        }
        const QString errorText = norv::describeError(failure);
        printLine(QStringLiteral("❌ 청크 %1 임베딩 실패: ").arg(i + 1) + errorText);
        throw PdfRepositoryError(
            QStringLiteral("청크 %1 임베딩 생성 실패: ").arg(i + 1).append(errorText).toStdString());
    }
    co_return rows;
}

// Catches its own backend failures and only prints them, so storePdfInVectorStore can go on to
// rethrow the failure that started the cleanup instead of one from the cleanup.
QCoro::Task<void> PdfVectorRepository::markFailed(QString pdfId, QString errorText) {
    std::exception_ptr failure;
    try {
        const QJsonObject failed{
            {"status", QStringLiteral("error")}, {"error_message", errorText}, {"updated_at", nowText()}};
        auto marking = client_.from(kPdfDocuments).update(failed).eq(QStringLiteral("id"), pdfId).execute();
        co_await marking;
        // The chunks went in before the row could be completed: a failed document keeps none.
        auto dropping = client_.from(kPdfVectors).remove().eq(QStringLiteral("pdf_id"), pdfId).execute();
        co_await dropping;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) printFailure(QStringLiteral("❌ 상태 업데이트 실패: "), failure);
}

QCoro::Task<QList<QVariantMap>> PdfVectorRepository::searchSimilarContent(QString pdfId, QString question) {
    std::exception_ptr failure;
    try {
        auto fetchingKey = openAIKey();
        const QString key = co_await fetchingKey;
        // The question goes through the same service as the chunks did, which is what makes its
        // vector comparable with the stored ones.
        auto embedding = embeddings_->generateEmbedding(key, question);
        const QList<double> vector = co_await embedding;
        QJsonArray values;
        for (double value : vector) values.append(value);
        auto matching = client_
                            .rpc(QStringLiteral("match_pdf_documents"), {{"query_embedding", values},
                                                                         {"match_threshold", kMatchThreshold},
                                                                         {"match_count", kMatchCount},
                                                                         {"pdf_id_filter", pdfId}})
                            .execute();
        const QJsonValue rows = co_await matching;
        QList<QVariantMap> matches;
        for (const QJsonValue& row : rows.toArray()) matches.append(row.toObject().toVariantMap());
        co_return matches;
    } catch (...) {
        failure = std::current_exception();
    }
    failPdf(QStringLiteral("PDF 검색 실패: "), failure);
}

// The stored address comes first because renamePdf changes file_name but not the stored object:
// after a rename, a path rebuilt from the name would point at a different object. The rebuilt path
// serves only when the address cannot be used.
QString PdfVectorRepository::objectPathOf(const QJsonObject& row) {
    const QString userId = row.value(QStringLiteral("user_id")).toString();
    // The path is decoded before it is split, so "%20" matches the space in the object's name, and
    // an encoded slash or dot segment is seen by the checks below.
    const QStringList segments = QUrl(row.value(QStringLiteral("storage_url")).toString())
                                     .path(QUrl::FullyDecoded)
                                     .split(QLatin1Char('/'));
    // With user "u1", a path ending in "/pdf-documents/u1/u1_a.pdf" leaves the segments "u1" and
    // "u1_a.pdf", which join to "u1/u1_a.pdf". If the bucket is not named, or nothing follows it,
    // the path is rebuilt instead.
    const qsizetype bucketAt = segments.indexOf(QString::fromLatin1(kBucket));
    if (bucketAt >= 0 && bucketAt + 1 < segments.size()) {
        const QStringList objectSegments = segments.mid(bucketAt + 1);
        // An address that was changed to name another folder or climb out of it is not followed.
        const bool inOwnFolder = objectSegments.size() > 1 && objectSegments.first() == userId &&
                                 !objectSegments.contains(QStringLiteral("..")) &&
                                 !objectSegments.contains(QStringLiteral("."));
        if (inOwnFolder) return objectSegments.join(QLatin1Char('/'));
    }
    return storagePath(userId, row.value(QStringLiteral("file_name")).toString());
}

QCoro::Task<void> PdfVectorRepository::deletePdf(QString pdfId) {
    std::exception_ptr failure;
    try {
        auto reading = client_.from(kPdfDocuments)
                           .select(QStringLiteral("storage_url, user_id, file_name"))
                           .eq(QStringLiteral("id"), pdfId)
                           .single()
                           .execute();
        const QJsonObject row = (co_await reading).toObject();
        // A row without an address has no file to remove, so only its chunks and the row go.
        if (!row.value(QStringLiteral("storage_url")).toString().isEmpty()) {
            const QString path = objectPathOf(row);
            // Kept apart from the outer failure so that a storage error does not stop the deletion
            // of the chunks and the row.
            std::exception_ptr storageFailure;
            try {
                auto removing = client_.storage().from(QString::fromLatin1(kBucket)).remove({path});
                co_await removing;
            } catch (...) {
                storageFailure = std::current_exception();
            }
            if (storageFailure)
                printFailure(QStringLiteral("⚠️ Storage 파일 삭제 실패: "), storageFailure);
        }
        // The document row goes last: if removing the chunks fails, the row is still there and the
        // deletion can be run again with the same id.
        auto droppingChunks =
            client_.from(kPdfVectors).remove().eq(QStringLiteral("pdf_id"), pdfId).execute();
        co_await droppingChunks;
        auto droppingRow = client_.from(kPdfDocuments).remove().eq(QStringLiteral("id"), pdfId).execute();
        co_await droppingRow;
        printLine(QStringLiteral("✅ PDF 삭제 완료: ") + pdfId);
        // Needed to leave before failPdf, which would otherwise run after a successful deletion
        // too.
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    failPdf(QStringLiteral("PDF 삭제 실패: "), failure);
}

QCoro::Task<QList<QVariantMap>> PdfVectorRepository::getUserPdfs(QString userId) {
    std::exception_ptr failure;
    try {
        auto reading = client_.from(kPdfDocuments)
                           .select()
                           .eq(QStringLiteral("user_id"), userId)
                           .order(QStringLiteral("created_at"), {.ascending = false})
                           .execute();
        const QJsonValue rows = co_await reading;
        QList<QVariantMap> pdfs;
        // Keys are the column names as the backend sends them, so callers depend on the table's
        // own naming.
        for (const QJsonValue& row : rows.toArray()) pdfs.append(row.toObject().toVariantMap());
        co_return pdfs;
    } catch (...) {
        failure = std::current_exception();
    }
    failPdf(QStringLiteral("PDF 목록 조회 실패: "), failure);
}

QCoro::Task<void> PdfVectorRepository::renamePdf(QString newName, QString pdfId, QString userId) {
    QJsonObject values;
    // Changes the shown name only; the stored object and storage_url keep the old one, and
    // objectPathOf allows for that.
    values.insert(QStringLiteral("file_name"), newName);
    auto updating = updateOwnPdf(values, pdfId, userId, QStringLiteral("✅ PDF 파일명 변경 완료: ") + newName,
                                 QStringLiteral("PDF 파일명 변경 실패: "));
    co_await updating;
}

QCoro::Task<void> PdfVectorRepository::movePdfToFolder(std::optional<QString> folderId, QString pdfId,
                                                       QString userId) {
    QJsonObject values;
    // No folder is written as an explicit null, which clears the column. Leaving the key out would
    // keep the PDF in its present folder.
    values.insert(QStringLiteral("folder_id"), folderId ? QJsonValue(*folderId) : QJsonValue());
    auto updating =
        updateOwnPdf(values, pdfId, userId,
                     QStringLiteral("✅ PDF 폴더 이동 완료: ") + folderId.value_or(QStringLiteral("루트")),
                     QStringLiteral("PDF 폴더 이동 실패: "));
    co_await updating;
}

// Shared by renamePdf and movePdfToFolder. Both filters have to match, and the selected id shows
// whether a row did. The throw for an empty answer sits inside the try block, so it gets the same
// prefix and printed line as a backend failure.
QCoro::Task<void> PdfVectorRepository::updateOwnPdf(QJsonObject values, QString pdfId, QString userId,
                                                    QString doneLine, QString failure) {
    std::exception_ptr cause;
    try {
        auto updating = client_.from(kPdfDocuments)
                            .update(values)
                            .eq(QStringLiteral("id"), pdfId)
                            .eq(QStringLiteral("user_id"), userId)
                            .select(QStringLiteral("id"))
                            .execute();
        // A row that is gone, or is somebody else's, was not changed: that is no success.
        if ((co_await updating).toArray().isEmpty())
            throw norv::MessageError(QStringLiteral("no PDF ") + pdfId + QStringLiteral(" of this user"));
    } catch (...) {
        cause = std::current_exception();
    }
    if (cause) failPdf(failure, cause);
    // Reached only when a row was really changed, because failPdf throws.
    printLine(doneLine);
}

const norv::Provider<std::shared_ptr<PdfVectorRepository>> pdfVectorRepositoryProvider{
    [](norv::Ref& ref) {
        // The embedding service comes from its own provider, so replacing that provider also
        // changes what this repository embeds with.
        return std::make_shared<PdfVectorRepository>(norv::backend::BackendClient::instance(),
                                                     ref.read(embeddingServiceProvider));
    },
    {.name = "pdfVectorRepositoryProvider"}};

}  // namespace app
