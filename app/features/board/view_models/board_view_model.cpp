/*
 * Sends board writes from the screens to the BoardRepository and offers its reads as stream
 * providers. Inserts, edits and like toggles pass through guarded, which records the outcome in
 * the notifier's state and restarts the streams that the write made stale; deletes and single
 * reads go straight to the repository. toggleBoardLike sits on top of the notifier and is where
 * the error of a failed toggle stops.
 */
#include "app/features/board/view_models/board_view_model.h"

#include <exception>
#include <utility>

#include "app/common/console.h"
#include "app/features/board/repo/board_repository.h"

namespace app {

QCoro::Task<Unit> BoardViewModel::build() {
    _boardRepository = ref().read(boardRepo);
    co_return Unit{};
}

// The exception of a failed write ends up inside the AsyncValue that guard gives back, so it is
// taken out and thrown again here. Without that, a caller awaiting the write would take a failure
// for a success.
QCoro::Task<void> BoardViewModel::guarded(std::function<QCoro::Task<void>()> write,
                                          std::function<void()> refresh) {
    auto running = guard([write = std::move(write), refresh = std::move(refresh)]() -> QCoro::Task<Unit> {
        auto writing = write();
        co_await writing;
        // Reached only when the write has ended without throwing, so a failed write restarts no
        // stream.
        refresh();
        co_return Unit{};
    });
    const norv::AsyncValue<Unit> outcome = co_await running;
    if (outcome.hasError()) std::rethrow_exception(outcome.error());
}

namespace {

// A new or edited post can change the content of each of the three lists, so they are restarted
// together. Like counts and liked posts have providers of their own and are left alone.
void restartPostLists() {
    norv::container().invalidate(boardStreamProvider);
    norv::container().invalidate(boardCurrentUserDataStreamProvider);
    norv::container().invalidate(boardOrderLikeCountStreamProvider);
}

}  // namespace

QCoro::Task<void> BoardViewModel::insertBoardData(BoardModel board) {
    // The member is null until build has run, so a write that comes earlier reads the repository
    // itself.
    if (!_boardRepository) _boardRepository = ref().read(boardRepo);
    // The local shared pointer keeps the repository alive while this coroutine is suspended,
    // whatever happens to the member meanwhile.
    const auto repository = _boardRepository;
    auto writing =
        guarded([repository, board] { return repository->insertBoardData(board); }, restartPostLists);
    co_await writing;
}

QCoro::Task<void> BoardViewModel::updateBoard(BoardModel board) {
    if (!_boardRepository) _boardRepository = ref().read(boardRepo);
    const auto repository = _boardRepository;
    auto writing = guarded([repository, board] { return repository->updateBoard(board); }, restartPostLists);
    co_await writing;
}

QCoro::Task<void> BoardViewModel::toggleLike(QString boardId, QString userId) {
    if (!_boardRepository) _boardRepository = ref().read(boardRepo);
    const auto repository = _boardRepository;
    // The refresh needs only the user's id, because the liked posts are one map per user. The
    // post's like count is not restarted here; toggleBoardLike does that.
    auto writing = guarded([repository, boardId, userId] { return repository->toggleLike(boardId, userId); },
                           [userId] { norv::container().invalidate(boardLikeStreamProvider(userId)); });
    co_await writing;
}

// Does not pass through guarded, so the post lists are not restarted here either.
QCoro::Task<void> BoardViewModel::deleteBoard(QString boardId) {
    if (!_boardRepository) _boardRepository = ref().read(boardRepo);
    const auto repository = _boardRepository;
    auto deleting = repository->deleteBoard(boardId);
    co_await deleting;
}

QCoro::Task<std::optional<BoardModel>> BoardViewModel::getBoardById(QString boardId) {
    if (!_boardRepository) _boardRepository = ref().read(boardRepo);
    const auto repository = _boardRepository;
    auto reading = repository->getBoardById(boardId);
    co_return co_await reading;
}

QCoro::Task<void> toggleBoardLike(QString boardId, QString userId) {
    try {
        auto toggling = norv::container().notifier(boardProvider).toggleLike(boardId, userId);
        co_await toggling;
        // A failed toggle is rethrown by the notifier and lands in the catch below, so neither
        // stream is restarted then.
        norv::container().invalidate(boardLikeStreamProvider(userId));
        norv::container().invalidate(boardLikeCountProvider(boardId));
    } catch (...) {
        printFailure(QStringLiteral("Error toggling like: "), std::current_exception());
    }
}

const norv::AsyncNotifierProvider<BoardViewModel> boardProvider{{.name = "boardProvider"}};

const norv::StreamProvider<QList<BoardModel>> boardStreamProvider{
    [](norv::Ref& ref) { return ref.read(boardRepo)->fetchBoardData(); },
    {.autoDispose = true, .name = "boardStreamProvider"}};

const norv::StreamProvider<QList<BoardModel>> boardOrderLikeCountStreamProvider{
    [](norv::Ref& ref) { return ref.read(boardRepo)->fetchBoardDataOrderLikeCount(); },
    {.autoDispose = true, .name = "boardOrderLikeCountStreamProvider"}};

const norv::StreamProvider<QList<BoardModel>> boardCurrentUserDataStreamProvider{
    [](norv::Ref& ref) {
        const std::shared_ptr<BoardRepository> repo = ref.read(boardRepo);
        const norv::AsyncValue<QSet<QString>> own =
            ref.watch(ownAnonymousRowsProvider(repo->currentUserId()));
        // While the user's anonymous rows are loading, or after reading them failed, the
        // repository gets an empty set instead of waiting for them.
        return repo->fetchBoardDataCurrentUser(own.hasValue() && !own.hasError() ? own.value()
                                                                                 : QSet<QString>());
    },
    {.autoDispose = true, .name = "boardCurrentUserDataStreamProvider"}};

const norv::StreamProviderFamily<int, QString> boardLikeCountProvider{
    [](norv::Ref& ref, const QString& boardId) { return ref.read(boardRepo)->watchLikeCount(boardId); },
    {.name = "boardLikeCountProvider"}};

const norv::StreamProvider<QHash<QString, int>> boardLikeCountsProvider{
    [](norv::Ref& ref) { return ref.read(boardRepo)->watchLikeCounts(); },
    {.autoDispose = true, .name = "boardLikeCountsProvider"}};

const norv::StreamProviderFamily<QHash<QString, bool>, QString> boardLikeStreamProvider{
    [](norv::Ref& ref, const QString& userId) { return ref.read(boardRepo)->fetchLikedData(userId); },
    {.name = "boardLikeStreamProvider"}};

}  // namespace app
