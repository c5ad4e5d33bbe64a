#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "app/features/pdfviewer/models/pdf_processing_state.h"
#include "platform/state/state.h"

namespace app {

class AuthenticationRepository;
class PdfVectorRepository;

// The PDF operations of the note screen for the signed-in user. Never throws: a failure is printed and
// answered with false.
class PdfViewModel : public norv::Notifier<PdfProcessingState> {
public:
    PdfProcessingState build() override;

    // False when nobody is signed in or the write failed.
    QCoro::Task<bool> renamePdf(QString newName, QString pdfId);
    // None moves the PDF to the top level. False when nobody is signed in or the write failed.
    QCoro::Task<bool> movePdfToFolder(std::optional<QString> folderId, QString pdfId);

private:
    using RowWrite = std::function<QCoro::Task<void>(PdfVectorRepository& repository, const QString& userId)>;

    void takeRepositories();
    // Runs `write` for the signed-in user: false at once without one, false after printing `failureLine`
    // + the error when it fails.
    QCoro::Task<bool> forSignedInUser(RowWrite write, QString failureLine);

    std::shared_ptr<PdfVectorRepository> _repository;
    std::shared_ptr<AuthenticationRepository> _authenticationRepository;
};

// The one PdfViewModel of the process.
extern const norv::NotifierProvider<PdfViewModel> pdfViewModelProvider;

}  // namespace app
