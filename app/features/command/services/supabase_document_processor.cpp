/*
 * Turns a picked file into a stored source of a space: its text is extracted by a remote parser,
 * the file goes to the storage bucket, and the text is embedded as chunks that belong to a row in
 * space_files. processDocumentWithUpstage drives these steps one after another, and the file id
 * made during the upload ties the stored object, the row and the chunks together. The row's status
 * moves from "pending" to "processed", or ends as "error". A failure on the way still leads to an
 * attempt to store the file and record it, so callers learn the outcome from the row rather than
 * from an exception.
 */
#include "app/features/command/services/supabase_document_processor.h"

#include <QDateTime>
#include <QHash>
#include <QJsonValue>
#include <QUrl>
#include <exception>
#include <utility>

#include "app/common/console.h"
#include "app/common/env.h"
#include "app/features/command/repo/spaces_repository.h"
#include "app/features/command/services/document_parse_replies.h"
#include "app/features/command/services/space_vector_store_service.h"
#include "platform/async/background.h"
#include "platform/async/clock.h"
#include "platform/backend/storage_bucket_api.h"
#include "platform/backend/storage_client.h"
#include "platform/net/http_client.h"
#include "platform/net/multipart_body.h"
#include "platform/net/url_join.h"
#include "platform/state/errors.h"
#include "platform/state/provider_container.h"

namespace app {

namespace {

// The chunk table and the file table are both filtered by file_id, which is how markFailed reaches
// the chunks and the row of one file.
const QString kFileTable = QStringLiteral("space_files");
const QString kChunkTable = QStringLiteral("space_documents");
const QString kFileIdColumn = QStringLiteral("file_id");
const QString kSpaceIdColumn = QStringLiteral("space_id");
const QString kStatusColumn = QStringLiteral("status");
const QString kChunksCountColumn = QStringLiteral("chunks_count");

// The content of the file's request part; none when the file has neither bytes nor a path, and no part
// is then sent.
QCoro::Task<std::optional<QByteArray>> partContent(PickedFile file) {
    auto reading = readPickedFileContent(std::move(file));
    PickedFileContent read = co_await reading;
    // Having no data is passed on as an empty result, while a file that exists but cannot be read
    // stops the parse with an exception.
    if (read.failure == PickedFileContent::Failure::noData) co_return std::nullopt;
    if (read.failure == PickedFileContent::Failure::unreadable)
        throw DocumentProcessingError(QStringLiteral("파일을 읽을 수 없습니다: ") + read.reason);
    // The explicit move matters: a member of a local is not moved implicitly on return, so the
    // whole file content would be copied.
    co_return std::move(read.content);
}

// A coroutine of its own, so that the service is held by the running call rather than by a lambda
// that may go first.
QCoro::Task<void> vectorizeWith(std::shared_ptr<SpaceVectorStoreService> service, QString text,
                                QString fileId, QString fileName, QString spaceId,
                                SupabaseDocumentProcessor::ProgressCallback onProgress) {
    // The empty object means that no extra file metadata reaches the chunks. The inner lambda
    // reduces each progress step to its message, the only form this class's callbacks take.
    auto processing = service->processSpaceDocument(std::move(text), std::move(fileId), std::move(fileName),
                                                    std::move(spaceId), QJsonObject(),
                                                    [onProgress](const VectorProcessingProgress& step) {
                                                        if (onProgress) onProgress(step.message);
                                                    });
    co_await processing;
}

}  // namespace

SupabaseDocumentProcessor::SupabaseDocumentProcessor(norv::backend::BackendClient client, QString storageId,
                                                     SpaceDocumentVectorizer vectorStore,
                                                     QString excelParserBaseUrl, QString upstageBaseUrl)
    : client_(std::move(client)),
      storageId_(std::move(storageId)),
      vectorStore_(std::move(vectorStore)),
      excelParserBaseUrl_(std::move(excelParserBaseUrl)),
      upstageBaseUrl_(std::move(upstageBaseUrl)) {}

// Built on the process-wide client and the shared vector store service, so processors for
// different storage folders differ only in storageId.
SupabaseDocumentProcessor SupabaseDocumentProcessor::forSpace(QString storageId) {
    return SupabaseDocumentProcessor(norv::backend::BackendClient::instance(), std::move(storageId),
                                     spaceVectorizer(norv::container().read(spaceVectorStoreServiceProvider)),
                                     defaultExcelParserBaseUrl());
}

SupabaseDocumentProcessor::SpaceDocumentVectorizer SupabaseDocumentProcessor::spaceVectorizer(
    std::shared_ptr<SpaceVectorStoreService> service) {
    // An empty function rather than one that would call through null: processDocumentWithUpstage
    // tests vectorStore_ before use and records the file as "error" when it is empty.
    if (!service) return {};
    return [service](QString text, QString fileId, QString fileName, QString spaceId,
                     ProgressCallback onProgress) {
        return vectorizeWith(service, std::move(text), std::move(fileId), std::move(fileName),
                             std::move(spaceId), std::move(onProgress));
    };
}

// Gives an empty string when the variable has no value; unlike defaultUpstageBaseUrl, there is no
// built-in address to fall back on.
QString SupabaseDocumentProcessor::defaultExcelParserBaseUrl() {
    return envValue(QString::fromLatin1(env_keys::kExcelParserUrl)).value_or(QString());
}

QString SupabaseDocumentProcessor::defaultUpstageBaseUrl() {
    return configuredValue(env_keys::kUpstageApiUrl, QString::fromLatin1(env_keys::kDefaultUpstageApiUrl));
}

QString SupabaseDocumentProcessor::getFileId(std::size_t hashCode) {
    // Time-based ids alone collide for two uploads within one millisecond, and an upload never replaces
    // an object: the later one would fail as a duplicate.
    static qint64 lastMillis = 0;
    // Ids keep rising within a run even if the clock stands still or steps back. With lastMillis
    // at 1000, a reading of 1000 gives 1001, and a following reading of 990 gives 1002. The
    // counter is plain static state, so calls belong on one thread.
    qint64 millis = norv::clock().now().toMSecsSinceEpoch();
    if (millis <= lastMillis) millis = lastMillis + 1;
    lastMillis = millis;
    return QString::number(millis) + u'_' + QString::number(hashCode);
}

// Two names with the same hash do no harm, because the millisecond part of getFileId already
// separates the ids within a run.
std::size_t SupabaseDocumentProcessor::fileNameHash(const QString& fileName) {
    return qHash(fileName);
}

bool SupabaseDocumentProcessor::isDocumentFile(const PickedFile& file) {
    return document_files::isDocument(document_files::extension(file.name));
}

// Decided by the extension of the name alone, without looking at the content. The answer selects
// the parser in processDocumentWithUpstage: Excel files go to the Excel parser, everything else to
// the document parser.
bool SupabaseDocumentProcessor::isExcelFile(const PickedFile& file) {
    return document_files::isExcel(document_files::extension(file.name));
}

QByteArray SupabaseDocumentProcessor::getContentType(const QString& extension) {
    return document_files::contentType(extension);
}

QByteArray SupabaseDocumentProcessor::getExcelContentType(const QString& extension) {
    return document_files::excelContentType(extension);
}

// Returns the file id on success and also after a failure that could be recorded. An exception
// leaves this method only when the recovery after the catch block fails too, for instance when its
// upload or its row insert throws.
QCoro::Task<QString> SupabaseDocumentProcessor::processDocumentWithUpstage(PickedFile file,
                                                                           ProgressCallback onProgress,
                                                                           QString spaceId) {
    const QString name = file.name;
    auto report = [onProgress](const QString& message) {
        if (onProgress) onProgress(message);
    };
    // These two tell the recovery below how far the work got: no id means nothing was uploaded, an
    // id without a row means only the object exists, and both mean the row must be updated instead
    // of inserted.
    std::optional<QString> fileId;
    bool rowWritten = false;
    // Kept for use after the handler, since C++ does not allow co_await inside a catch block and
    // the recovery has to await requests.
    std::exception_ptr failure;
    try {
        std::optional<QString> text;
        if (isExcelFile(file)) {
            report(QStringLiteral("Excel 파일 텍스트 추출 중... - ") + name);
            auto parsing = callExcelParserService(file);
            text = co_await parsing;
        } else {
            report(QStringLiteral("문서 텍스트 추출 중... - ") + name);
            auto parsing = callUpstageDocumentParse(file);
            std::optional<QJsonObject> reply = co_await parsing;
            // Gathering a hundred pages' text holds the window several milliseconds: the pool does it.
            if (reply) {
                // The reply is moved into the task, so the pool works on its own object and shares
                // nothing with this coroutine.
                auto extracting = norv::runInBackground(
                    [reply = std::move(*reply)] { return document_parse::extractText(reply); });
                text = co_await extracting;
            }
        }

        report(QStringLiteral("Storage 업로드 중... - ") + name);
        // Comes after the parsing, so a parser failure arrives in the recovery with no id and the
        // file is uploaded there for the first time.
        auto uploading = uploadFileToStorage(file);
        fileId = co_await uploading;

        // A file without usable text, or a processor without a vector store, is no exception: the
        // file stays in storage and the else branch records it as "error" with no chunks.
        if (text && !text->isEmpty() && vectorStore_) {
            report(QStringLiteral("문서 임베딩 생성 중... - ") + name);
            // The row must exist before the vector store runs, because processSpaceDocument sets
            // chunks_count on it. rowWritten turns true only after the insert has succeeded, so a
            // failed insert is tried again by the recovery rather than answered with an update
            // that matches no row.
            auto inserting = insertFileRow(*fileId, spaceId, name, QStringLiteral("pending"));
            co_await inserting;
            rowWritten = true;
            auto storing = vectorStore_(*text, *fileId, name, spaceId, [report](const QString& message) {
                report(message);
                printLine(QStringLiteral("✅ ") + message);
            });
            co_await storing;
            // Touches the status only, leaving the chunks_count set by the vector store. If this
            // update throws, the recovery removes the chunks again and marks the source as failed.
            auto marking = client_.from(kFileTable)
                               .update(QJsonObject{{kStatusColumn, QStringLiteral("processed")}})
                               .eq(kFileIdColumn, *fileId)
                               .execute();
            co_await marking;
        } else {
            auto recordingError = insertFileRow(*fileId, spaceId, name, QStringLiteral("error"));
            co_await recordingError;
            rowWritten = true;
        }
        co_return *fileId;
    } catch (...) {
        failure = std::current_exception();
    }

    // The failure ends here as a printed line and is not rethrown. For example, when embedding
    // fails, the id is set and the row written, so markFailed runs; when parsing fails, neither
    // holds, so the file is uploaded and a row inserted with "error".
    printFailure(QStringLiteral("문서 처리 오류: "), failure);
    // A file already stored is recorded under its own id rather than uploaded twice, and a row already
    // written is turned to "error" rather than left "pending" beside a second one.
    if (!fileId) {
        // Also reached when the first upload itself failed, which makes this a second attempt
        // under a new id. If it fails as well, its exception goes to the caller and no row is
        // written.
        auto uploading = uploadFileToStorage(file);
        fileId = co_await uploading;
    }
    if (rowWritten) {
        auto markingFailed = markFailed(*fileId, spaceId);
        co_await markingFailed;
    } else {
        auto recordingError = insertFileRow(*fileId, spaceId, name, QStringLiteral("error"));
        co_await recordingError;
    }
    co_return *fileId;
}

// Each row starts with a chunks_count of 0, whatever its status; the count changes only once
// chunks have been stored.
QCoro::Task<void> SupabaseDocumentProcessor::insertFileRow(QString fileId, QString spaceId, QString fileName,
                                                           QString status) {
    auto inserting =
        client_.from(kFileTable)
            .insert(QJsonObject{{kFileIdColumn, fileId},
                                {kSpaceIdColumn, spaceId},
                                {QStringLiteral("file_name"), fileName},
                                {QStringLiteral("file_ext"), document_files::extension(fileName)},
                                {kStatusColumn, status},
                                {kChunksCountColumn, 0}})
            .execute();
    co_await inserting;
}

QCoro::Task<void> SupabaseDocumentProcessor::markFailed(QString fileId, QString spaceId) {
    // Chunks stored before the failure would be found by searches of a source recorded as failed.
    auto removing =
        client_.from(kChunkTable).remove().eq(kFileIdColumn, fileId).eq(kSpaceIdColumn, spaceId).execute();
    // Awaited before the update, so the row reads "error" with a count of 0 only after its chunks
    // are gone.
    co_await removing;
    // The count is reset along with the status because the vector store may already have set it
    // before a later step failed.
    auto marking = client_.from(kFileTable)
                       .update(QJsonObject{{kStatusColumn, QStringLiteral("error")}, {kChunksCountColumn, 0}})
                       .eq(kFileIdColumn, fileId)
                       .execute();
    co_await marking;
}

// Makes a fresh id on each call and returns it only once the object is stored. Whatever goes wrong
// inside, from a bad folder name to a failed request, reaches the caller as a
// DocumentProcessingError with one common prefix.
QCoro::Task<QString> SupabaseDocumentProcessor::uploadFileToStorage(PickedFile file) {
    std::exception_ptr failure;
    try {
        const QString fileId = getFileId(fileNameHash(file.name));
        const std::optional<QString> path = SpacesRepository::objectPath(storageId_, fileId);
        if (!path) throw DocumentProcessingError(QStringLiteral("저장 폴더 이름이 올바르지 않습니다"));
        const norv::backend::StorageBucketApi bucket = client_.storage().from(kBucket);
        // Bytes in memory win over a path when both are present. A file with neither is an error
        // here, whereas partContent merely leaves the part out of a parse request.
        if (file.bytes) {
            auto uploading = bucket.upload(*path, *file.bytes);
            co_await uploading;
        } else if (file.path) {
            auto uploading = bucket.uploadFile(*path, *file.path);
            co_await uploading;
        } else {
            throw DocumentProcessingError(QStringLiteral("파일 데이터를 찾을 수 없습니다"));
        }
        co_return fileId;
    } catch (...) {
        failure = std::current_exception();
    }
    throw DocumentProcessingError(QStringLiteral("파일 업로드 실패: ") + norv::describeError(failure));
}

// An empty result counts as a document without text for processDocumentWithUpstage, while an
// exception sends it into the recovery.
QCoro::Task<std::optional<QJsonObject>> SupabaseDocumentProcessor::callUpstageDocumentParse(
    PickedFile file, AnswerObserver onAnswer) {
    std::exception_ptr failure;
    try {
        auto fetching = document_parse::fetchKey();
        // Fetched before the file is read, so a missing key ends the call without loading the
        // content.
        const std::optional<QString> key = co_await fetching;
        if (!key) throw DocumentProcessingError(QStringLiteral("Upstage API key not available"));

        const QString extension = document_files::extension(file.name);
        auto reading = partContent(file);
        std::optional<QByteArray> content = co_await reading;
        std::optional<document_parse::DocumentPart> part;
        // The part carries a neutral name built from the extension, so "report.pdf" is sent as
        // "document.pdf" and the user's file name stays out of the request.
        if (content)
            part = document_parse::DocumentPart{QStringLiteral("document.") + extension,
                                                getContentType(extension), std::move(*content)};
        auto sending = document_parse::send(document_parse::endpoint(upstageBaseUrl_), *key, std::move(part));
        const norv::HttpResponse response = co_await sending;
        // The observer gets the raw status and body before readReply interprets them.
        if (onAnswer) onAnswer(response.status, response.body);
        // Decoding and parsing the answer of a long document holds the window for a tenth of a second or
        // more: the pool does it.
        auto readingReply = norv::runInBackground([response] {
            return document_parse::readReply(response.status, response.body,
                                             response.headers.value("content-type"));
        });
        // Awaited inside the try, so a failure while reading the reply is printed below like a
        // failed request.
        co_return co_await readingReply;
    } catch (...) {
        failure = std::current_exception();
    }
    // Printed here with the name of the service, then rethrown; processDocumentWithUpstage prints
    // it again under its own label before recovering.
    printFailure(QStringLiteral("Upstage API 호출 중 오류: "), failure);
    std::rethrow_exception(failure);
}

QCoro::Task<std::optional<QString>> SupabaseDocumentProcessor::callExcelParserService(PickedFile file) {
    std::exception_ptr failure;
    try {
        norv::MultipartBody body;
        auto reading = partContent(file);
        const std::optional<QByteArray> content = co_await reading;
        // Unlike the document parser's part, this one keeps the original file name. Without
        // content the request still goes out, just with no file in its body.
        if (content)
            body.addFile(QStringLiteral("file"), file.name, *content,
                         getExcelContentType(document_files::extension(file.name)));

        // The parser answers once it has read the whole sheet.
        norv::HttpClient http(norv::ReplyKind::Document);
        // Since no answer begins before the sheet is read, the whole parsing time falls into the
        // wait for the response head, and this limit has to cover it.
        http.setHeadTimeout(kExcelParserTimeout);
        auto sending =
            http.postMultipart(QUrl(norv::joinedUrl(excelParserBaseUrl_, QStringLiteral("/parse/text-only"))),
                               std::move(body), {{"Accept", "application/json"}});
        const norv::HttpResponse response = co_await sending;
        // The status is not checked here; readExcelParserReply receives it together with the body
        // and decides what the answer means.
        co_return readExcelParserReply(response.status, response.body);
    } catch (...) {
        failure = std::current_exception();
    }
    printFailure(QStringLiteral("Excel Parser API 호출 중 오류: "), failure);
    std::rethrow_exception(failure);
}

}  // namespace app
