#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

#include "app/common/models/picked_file.h"
#include "platform/backend/backend_client.h"

namespace app {

class SpaceVectorStoreService;

// Turns a picked document into a stored, searchable source of one space: extracts its text (the
// document-parse service, or the spreadsheet parser for xls/xlsx), uploads it to {storage id}/{file id}
// of bucket `space_files`, has the vector store embed the text and records a `space_files` row that ends
// "processed" or "error". Keeps no state between calls.
class SupabaseDocumentProcessor {
public:
    using ProgressCallback = std::function<void(const QString& message)>;
    // The vector store's processSpaceDocument: text, file id, file name, space id and a receiver of its
    // progress messages. It stores the chunks and records `chunks_count` on the row.
    using SpaceDocumentVectorizer = std::function<QCoro::Task<void>(
        QString text, QString fileId, QString fileName, QString spaceId, ProgressCallback onProgress)>;

    static constexpr std::chrono::seconds kExcelParserTimeout{60};
    static inline const QString kBucket = QStringLiteral("space_files");

    // `vectorStore` empty: no vector store (every document is then recorded as "error").
    SupabaseDocumentProcessor(norv::backend::BackendClient client, QString storageId,
                              SpaceDocumentVectorizer vectorStore, QString excelParserBaseUrl,
                              QString upstageBaseUrl = defaultUpstageBaseUrl());

    // A processor for the space whose folder is `storageId`, as the space dialogs build theirs: the
    // process-wide client, the service of spaceVectorStoreServiceProvider and the configured services.
    static SupabaseDocumentProcessor forSpace(QString storageId);
    // `service`'s processSpaceDocument without file metadata, each progress step handed on as its message;
    // empty for no service. A running call holds the service.
    static SpaceDocumentVectorizer spaceVectorizer(std::shared_ptr<SpaceVectorStoreService> service);

    // The configured services (EXCEL_PARSER_URL, UPSTAGE_API_URL of the environment file).
    static QString defaultExcelParserBaseUrl();
    static QString defaultUpstageBaseUrl();

    // Extracts, uploads, embeds and records `file`; reports each step to `onProgress`. Extraction, upload
    // and embedding failures are recorded as an "error" row and its file id returned; only a failure to
    // record that reaches the caller.
    QCoro::Task<QString> processDocumentWithUpstage(PickedFile file, ProgressCallback onProgress,
                                                    QString spaceId);
    // Uploads to a new file id (never replacing an object) and returns it. Throws
    // DocumentProcessingError "파일 업로드 실패: <cause>".
    QCoro::Task<QString> uploadFileToStorage(PickedFile file);

    // Milliseconds since the epoch on the process clock, "_", the hash code. Unique within a run: two ids
    // asked for within one millisecond get different times.
    static QString getFileId(std::size_t hashCode);
    static std::size_t fileNameHash(const QString& fileName);
    static bool isDocumentFile(const PickedFile& file);
    static bool isExcelFile(const PickedFile& file);
    static QByteArray getContentType(const QString& extension);
    static QByteArray getExcelContentType(const QString& extension);

    // Told the status and body of the document-parse answer as it arrives, before they are read.
    using AnswerObserver = std::function<void(int status, const QByteArray& body)>;

    // The document-parse answer for `file` (document_parse), or none for a null answer. Throws on a
    // missing key, a time-out, a status other than 200 or an answer that is no JSON object.
    QCoro::Task<std::optional<QJsonObject>> callUpstageDocumentParse(PickedFile file,
                                                                     AnswerObserver onAnswer = {});
    // The text the spreadsheet parser extracted, or none. Throws with the service's error.
    QCoro::Task<std::optional<QString>> callExcelParserService(PickedFile file);

private:
    QCoro::Task<void> insertFileRow(QString fileId, QString spaceId, QString fileName, QString status);
    QCoro::Task<void> markFailed(QString fileId, QString spaceId);

    norv::backend::BackendClient client_;
    QString storageId_;
    SpaceDocumentVectorizer vectorStore_;
    QString excelParserBaseUrl_;
    QString upstageBaseUrl_;
};

}  // namespace app
