#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>
#include <stdexcept>

#include "platform/backend/backend_client.h"
#include "platform/state/state.h"

namespace app {

// A PDF operation failed; the message names the operation and the cause.
class PdfRepositoryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The rows of `pdf_documents` over the backend client. Every failure is printed and thrown as
// PdfRepositoryError.
class PdfVectorRepository {
public:
    explicit PdfVectorRepository(norv::backend::BackendClient client);

    // The user's rows, every column, newest first.
    QCoro::Task<QList<QVariantMap>> getUserPdfs(QString userId);
    // Sets file_name of the user's row. A row that is missing or another user's is left alone and fails.
    QCoro::Task<void> renamePdf(QString newName, QString pdfId, QString userId);
    // Sets folder_id of the user's row (none: top level); fails like renamePdf.
    QCoro::Task<void> movePdfToFolder(std::optional<QString> folderId, QString pdfId, QString userId);

private:
    // Writes `values` into the user's row `pdfId`, then prints `doneLine`; a failure, no such row of the
    // user included, is printed and thrown as `failure` + cause.
    QCoro::Task<void> updateOwnPdf(QJsonObject values, QString pdfId, QString userId, QString doneLine,
                                   QString failure);

    norv::backend::BackendClient client_;
};

// The one repository over the process-wide backend client.
extern const norv::Provider<std::shared_ptr<PdfVectorRepository>> pdfVectorRepositoryProvider;

}  // namespace app
