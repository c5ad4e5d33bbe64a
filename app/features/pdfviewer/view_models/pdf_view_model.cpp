/*
 * Takes a picked PDF through upload, embedding and storage, and deletes, renames and moves stored
 * ones, as coroutines over a repository. The pipeline reports its progress and outcome through the
 * notifier's state, while the other operations answer only with a bool and leave the state alone.
 * Exceptions from the repository are caught inside each operation, so a caller looks at the answer
 * instead of catching. Renaming and moving share one helper, which looks up the signed-in user and
 * passes the user id to the write.
 */
#include "app/features/pdfviewer/view_models/pdf_view_model.h"

#include <chrono>
#include <exception>
#include <utility>

#include "app/common/console.h"
#include "app/features/authentication/repo/authentication_repository.h"
#include "app/features/command/repo/pdf_vector_repository.h"
#include "platform/async/delay.h"
#include "platform/state/errors.h"

namespace app {

// The repositories are read before the first state is returned. The operations call
// takeRepositories() again, which the null checks then turn into a no-op.
PdfProcessingState PdfViewModel::build() {
    takeRepositories();
    return PdfProcessingState{};
}

void PdfViewModel::takeRepositories() {
    // Taken once: the repositories live for the process.
    if (!_repository) _repository = ref().read(pdfVectorRepositoryProvider);
    if (!_authenticationRepository) _authenticationRepository = ref().read(autRepo);
}

// Builds on the current state, whereas resetState() and setProcessingState() replace it whole.
void PdfViewModel::step(PdfProcessingStatus status, QString message, double progress) {
    setState(current().copyWith(status, std::move(message), progress));
}

void PdfViewModel::resetState() {
    setState(PdfProcessingState{});
}

void PdfViewModel::setProcessingState(PdfProcessingState state) {
    setState(std::move(state));
}

QCoro::Task<std::optional<QString>> PdfViewModel::processPdfToVectorStore(QString text, QString fileName,
                                                                          QString filePath, PickedFile file) {
    using std::chrono::milliseconds;
    // The state outlives a caller that goes away mid-run.
    const auto self = std::static_pointer_cast<PdfViewModel>(shared_from_this());
    takeRepositories();
    const auto repository = _repository;
    printLine(QStringLiteral("📄 PDF 처리 시작: ") + fileName + QStringLiteral(" (폴더: 루트)"));
    // The user is read once, before any work: the upload and the storing both use this id, even if
    // the sign-in changes between them.
    const std::optional<AuthUser> user = _authenticationRepository->user();
    if (!user) {
        setState(current().copyWith(PdfProcessingStatus::error, std::nullopt, std::nullopt,
                                    QStringLiteral("로그인이 필요합니다")));
        co_return std::nullopt;
    }
    std::exception_ptr failure;
    try {
        step(PdfProcessingStatus::uploading, QStringLiteral("Supabase Storage에 업로드 중..."), 0.1);
        // The file is moved into the upload and must not be used after this; storing works from
        // the text, the names and the returned storageUrl.
        auto uploading = repository->uploadPdfToStorage(fileName, std::move(file), user->id);
        const QString storageUrl = co_await uploading;
        setState(current().copyWith(PdfProcessingStatus::uploading, QStringLiteral("파일 업로드 완료"), 0.2,
                                    std::nullopt, std::nullopt, storageUrl));
        // The pauses do no work: they keep each message up for a moment, 1.1 seconds in all (300 +
        // 300 + 500 ms). The text came in already extracted, so the extracting step only reports.
        auto pause = norv::delay(milliseconds(300));
        co_await pause;
        step(PdfProcessingStatus::extracting, QStringLiteral("PDF 텍스트 추출 완료"), 0.4);
        pause = norv::delay(milliseconds(300));
        co_await pause;
        step(PdfProcessingStatus::embedding, QStringLiteral("AI 임베딩 생성 준비 중..."), 0.6);
        pause = norv::delay(milliseconds(500));
        co_await pause;
        step(PdfProcessingStatus::storing, QStringLiteral("Vector Store에 저장 중..."), 0.8);
        printLine(QStringLiteral("📄 PDF 저장 중: ") + fileName);
        // The progress callback holds the view model weakly, so keeping the callback does not keep
        // the view model alive; a call after it is gone does nothing.
        const std::weak_ptr<PdfViewModel> weak = self;
        auto storing = repository->storePdfInVectorStore(
            text, fileName, filePath,
            [weak](int current, int total) {
                // Chunk progress is spread over 0.6 to 0.8: 5 of 10 gives 0.6 + 0.5 * 0.2 = 0.7.
                // The cast comes before the division, as 5 / 10 in ints would be 0.
                if (const auto viewModel = weak.lock())
                    viewModel->step(PdfProcessingStatus::embedding,
                                    QStringLiteral("AI 임베딩 생성 중... (%1/%2)").arg(current).arg(total),
                                    0.6 + (double(current) / total) * 0.2);
            },
            storageUrl, user->id);
        const QString pdfId = co_await storing;
        setState(current().copyWith(PdfProcessingStatus::completed, QStringLiteral("처리 완료!"), 1.0,
                                    std::nullopt, pdfId));
        co_return pdfId;
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached only after an exception, since success returns inside the try; a failed upload,
    // pause or store all end in the same error state.
    const QString errorText = norv::describeError(failure);
    setState(
        current().copyWith(PdfProcessingStatus::error, QStringLiteral("처리 실패"), std::nullopt, errorText));
    printLine(QStringLiteral("❌ PDF 처리 실패: ") + errorText);
    co_return std::nullopt;
}

QCoro::Task<bool> PdfViewModel::deletePdf(QString pdfId) {
    takeRepositories();
    // The copied pointer keeps the repository alive across the co_await, and no field is touched
    // after it.
    const auto repository = _repository;
    std::exception_ptr failure;
    try {
        auto deleting = repository->deletePdf(pdfId);
        co_await deleting;
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    printFailure(QStringLiteral("❌ PDF 삭제 실패: "), failure);
    co_return false;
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

// `write` is taken by value, so the function and the values it captured live in this coroutine's
// frame until the awaited write is done; the user id it gets by reference lives there too. Without
// a user nothing is printed, as `write` was not even called.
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
    printFailure(failureLine, failure);
    co_return false;
}

const norv::NotifierProvider<PdfViewModel> pdfViewModelProvider{{.name = "pdfViewModelProvider"}};

}  // namespace app
