#include "app/features/pdfviewer/view_models/pdf_view_model.h"

#include <QDebug>
#include <exception>
#include <utility>

#include "app/features/authentication/repo/authentication_repository.h"
#include "app/features/command/repo/pdf_vector_repository.h"
#include "platform/state/errors.h"

namespace app {

PdfProcessingState PdfViewModel::build() {
    takeRepositories();
    return PdfProcessingState{};
}

void PdfViewModel::takeRepositories() {
    // Taken once: the repositories live for the process.
    if (!_repository) _repository = ref().read(pdfVectorRepositoryProvider);
    if (!_authenticationRepository) _authenticationRepository = ref().read(autRepo);
}

QCoro::Task<bool> PdfViewModel::renamePdf(QString newName, QString pdfId) {
    auto renaming = forSignedInUser(
        [newName, pdfId](PdfVectorRepository& repository, const QString& userId) {
            return repository.renamePdf(newName, pdfId, userId);
        },
        QStringLiteral("❌ PDF 파일명 변경 실패: "));
    co_return co_await renaming;
}

QCoro::Task<bool> PdfViewModel::movePdfToFolder(std::optional<QString> folderId, QString pdfId) {
    auto moving = forSignedInUser(
        [folderId, pdfId](PdfVectorRepository& repository, const QString& userId) {
            return repository.movePdfToFolder(folderId, pdfId, userId);
        },
        QStringLiteral("❌ PDF 폴더 이동 실패: "));
    co_return co_await moving;
}

QCoro::Task<bool> PdfViewModel::forSignedInUser(RowWrite write, QString failureLine) {
    takeRepositories();
    const auto repository = _repository;
    const std::optional<AuthUser> user = _authenticationRepository->user();
    if (!user) co_return false;
    std::exception_ptr failure;
    try {
        auto writing = write(*repository, user->id);
        co_await writing;
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    qInfo().noquote() << failureLine + norv::describeError(failure);
    co_return false;
}

const norv::NotifierProvider<PdfViewModel> pdfViewModelProvider{{.name = "pdfViewModelProvider"}};

}  // namespace app
