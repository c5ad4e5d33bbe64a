#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "app/common/models/picked_file.h"
#include "app/features/pdfviewer/models/pdf_processing_state.h"
#include "platform/state/state.h"

namespace app {

class AuthenticationRepository;
class PdfVectorRepository;

// The PDF operations of the note screen for the signed-in user, and the one upload-and-store pipeline of
// the process with the state the progress dialog shows. Never throws: a failure is printed and answered
// with false or none.
class PdfViewModel : public norv::Notifier<PdfProcessingState> {
public:
    PdfProcessingState build() override;

    // Uploads the picked file, stores its extracted `text` as embedded chunks and answers the new PDF's
    // id, stepping the state from uploading to completed; none (state error) on any failure.
    QCoro::Task<std::optional<QString>> processPdfToVectorStore(QString text, QString fileName,
                                                                QString filePath, PickedFile file);
    // Back to the initial state.
    void resetState();
    // The note screen's own outcome of a step before the pipeline (a failed text extraction).
    void setProcessingState(PdfProcessingState state);
    // False when the repository failed; needs no signed-in user.
    QCoro::Task<bool> deletePdf(QString pdfId);

    // False when nobody is signed in or the write failed.
    QCoro::Task<bool> renamePdf(QString newName, QString pdfId);
    // None moves the PDF to the top level. False when nobody is signed in or the write failed.
    QCoro::Task<bool> movePdfToFolder(std::optional<QString> folderId, QString pdfId);

private:
    using RowWrite = std::function<QCoro::Task<void>(PdfVectorRepository& repository, const QString& userId)>;

    void takeRepositories();
    void step(PdfProcessingStatus status, QString message, double progress);
    // The state, or the initial one once the provider is gone (writes are then dropped).
    PdfProcessingState current() const { return mounted() ? state() : PdfProcessingState{}; }
    // Runs `write` for the signed-in user: false at once without one, false after printing `failureLine`
    // + the error when it fails.
    QCoro::Task<bool> forSignedInUser(RowWrite write, QString failureLine);

    std::shared_ptr<PdfVectorRepository> _repository;
    std::shared_ptr<AuthenticationRepository> _authenticationRepository;
};

// The one PdfViewModel of the process.
extern const norv::NotifierProvider<PdfViewModel> pdfViewModelProvider;

}  // namespace app
