/*
 * Passes canvas operations on to the repository after settling who owns the canvas and when it
 * changed. Each operation calls takeRepositories itself, so none depends on build having run
 * first.
 */
#include "app/features/canvas/view_models/canvas_view_model.h"

#include <utility>

#include "app/common/not_signed_in_error.h"
#include "app/features/authentication/repo/authentication_repository.h"
#include "app/features/canvas/repo/canvas_repository.h"

namespace app {

QCoro::Task<Unit> CanvasViewModel::build() {
    takeRepositories();
    co_return Unit{};
}

void CanvasViewModel::takeRepositories() {
    // Taken once: the repositories live for the process.
    if (!_canvasRepository) _canvasRepository = ref().read(canvasRepositoryProvider);
    if (!_authenticationRepository) _authenticationRepository = ref().read(autRepo);
}

QString CanvasViewModel::signedInUserId() const {
    const std::optional<AuthUser> user = _authenticationRepository->user();
    if (!user) throw NotSignedInError();
    return user->id;
}

QCoro::Task<std::optional<QString>> CanvasViewModel::createCanvas(CanvasModel canvas) {
    takeRepositories();
    // The local shared pointer keeps the repository alive until the await ends, even if this view
    // model goes away meanwhile.
    const auto repository = _canvasRepository;
    // Replaces whatever creator the canvas came with and stamps updatedAt. An id is kept, and
    // saveCanvas would then update instead of insert.
    const CanvasModel owned = canvas.copyWith({.creatorId = signedInUserId()});
    auto saving = repository->saveCanvas(owned);
    co_return co_await saving;
}

QCoro::Task<std::optional<QString>> CanvasViewModel::updateCanvas(CanvasModel canvas) {
    takeRepositories();
    const auto repository = _canvasRepository;
    // An empty copyWith only stamps updatedAt. The creator stays as given, and saveCanvas matches
    // it against the row.
    auto saving = repository->saveCanvas(canvas.copyWith());
    co_return co_await saving;
}

QCoro::Task<void> CanvasViewModel::deleteCanvas(QString id) {
    takeRepositories();
    const auto repository = _canvasRepository;
    auto deleting = repository->deleteCanvas(id, signedInUserId());
    co_await deleting;
}

const norv::AsyncNotifierProvider<CanvasViewModel> canvasProvider{{.name = "canvasProvider"}};

}  // namespace app
