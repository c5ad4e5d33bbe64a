#pragma once

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "app/common/models/picked_file.h"
#include "platform/backend/backend_client.h"
#include "platform/state/state.h"

namespace app {

class EmbeddingService;

// A PDF operation failed; the message names the operation and the cause.
class PdfRepositoryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The user's stored PDFs: the file in bucket `pdf-documents`, one row of `pdf_documents` each and the text
// as embedded chunks in `pdf_vectors`. Failures of the reads and writes of rows are printed and thrown as
// PdfRepositoryError.
class PdfVectorRepository {
public:
    static constexpr char kBucket[] = "pdf-documents";
    static constexpr int kChunkSize = 1000;
    static constexpr int kChunkOverlap = 200;
    static constexpr double kMatchThreshold = 0.1;
    static constexpr int kMatchCount = 5;

    // Called before chunk `current` of `total` is embedded (current counts from 1).
    using ChunkProgress = std::function<void(int current, int total)>;

    PdfVectorRepository(norv::backend::BackendClient client, std::shared_ptr<EmbeddingService> embeddings);

    // `fileName` with every character other than an ASCII letter or digit, "_", white space, "." or "-"
    // made "_": no "/" survives, so the object stays in the user's folder.
    static QString safeFileName(const QString& fileName);
    // {userId}/{userId}_{safe name}.
    static QString storagePath(const QString& userId, const QString& fileName);

    // Stores the picked file (its bytes, else the file at its path) at storagePath and answers the public
    // address. An object already at that path is not replaced: the upload fails.
    QCoro::Task<QString> uploadPdfToStorage(QString fileName, PickedFile file, QString userId);
    // Makes the document row ("processing"), embeds the text chunk by chunk and stores the chunks in one
    // insert, then marks the row "completed" and answers its id. On a failure the row is left "error" with
    // the failure's text, no chunk of it stays, and the failure is thrown on.
    QCoro::Task<QString> storePdfInVectorStore(QString text, QString fileName, QString filePath,
                                               ChunkProgress onProgress, QString storageUrl, QString userId);
    // The chunks of the PDF nearest to the question (at most kMatchCount, at least kMatchThreshold alike).
    QCoro::Task<QList<QVariantMap>> searchSimilarContent(QString pdfId, QString question);

    // The user's rows, every column, newest first.
    QCoro::Task<QList<QVariantMap>> getUserPdfs(QString userId);
    // Sets file_name of the user's row. A row that is missing or another user's is left alone and fails.
    QCoro::Task<void> renamePdf(QString newName, QString pdfId, QString userId);
    // Sets folder_id of the user's row (none: top level); fails like renamePdf.
    QCoro::Task<void> movePdfToFolder(std::optional<QString> folderId, QString pdfId, QString userId);
    // Removes the stored file (a failure there is printed and passed over), the chunks and the row. Only
    // the owner's row is found; another's fails.
    QCoro::Task<void> deletePdf(QString pdfId);

private:
    // Writes `values` into the user's row `pdfId`, then prints `doneLine`; a failure, no such row of the
    // user included, is printed and thrown as `failure` + cause.
    QCoro::Task<void> updateOwnPdf(QJsonObject values, QString pdfId, QString userId, QString doneLine,
                                   QString failure);

    // The OpenAI key of the backend key function; fails when there is none.
    QCoro::Task<QString> openAIKey();
    // Embeds the chunks one at a time into rows of `pdf_vectors`.
    QCoro::Task<QJsonArray> embedChunks(QString pdfId, QStringList chunks, ChunkProgress onProgress,
                                        QString key);
    // Leaves the row "error" with `errorText` and drops the chunks it may have got; a failure is printed.
    QCoro::Task<void> markFailed(QString pdfId, QString errorText);
    // The object path of a stored row: from its address when that names the bucket and the owner's folder,
    // else rebuilt from the owner and file name.
    static QString objectPathOf(const QJsonObject& row);

    norv::backend::BackendClient client_;
    std::shared_ptr<EmbeddingService> embeddings_;
};

// The one repository over the process-wide backend client.
extern const norv::Provider<std::shared_ptr<PdfVectorRepository>> pdfVectorRepositoryProvider;

}  // namespace app
