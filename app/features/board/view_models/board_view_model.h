#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "app/features/authentication/models/unit.h"
#include "app/features/board/models/board_model.h"
#include "platform/state/state.h"

namespace app {

class BoardRepository;

// Writes board posts and likes for the screens. Its state carries no value: loading while a write runs,
// then done or the write's error.
class BoardViewModel : public norv::AsyncNotifier<Unit> {
public:
    QCoro::Task<Unit> build() override;

    // Each restarts the three post lists; a failure is left in the state and rethrown.
    QCoro::Task<void> insertBoardData(BoardModel board);
    QCoro::Task<void> updateBoard(BoardModel board);
    // Restarts the user's liked-posts stream; a failure is left in the state and rethrown.
    QCoro::Task<void> toggleLike(QString boardId, QString userId);
    // Leaves the state alone; a failure reaches the caller.
    QCoro::Task<void> deleteBoard(QString boardId);
    QCoro::Task<std::optional<BoardModel>> getBoardById(QString boardId);

private:
    // Runs `write` as the state's operation, then `refresh`; the failure goes into the state and on.
    QCoro::Task<void> guarded(std::function<QCoro::Task<void>()> write, std::function<void()> refresh);

    std::shared_ptr<BoardRepository> _boardRepository;
};

extern const norv::AsyncNotifierProvider<BoardViewModel> boardProvider;

// What a tap on a post's heart does: toggles the like through boardProvider, then restarts the user's
// liked-posts stream and the post's count; a failure is printed ("Error toggling like: ") and goes no
// further.
QCoro::Task<void> toggleBoardLike(QString boardId, QString userId);
// Every post, newest first.
extern const norv::StreamProvider<QList<BoardModel>> boardStreamProvider;
// Every post, most liked first.
extern const norv::StreamProvider<QList<BoardModel>> boardOrderLikeCountStreamProvider;
// The signed-in user's posts, newest first.
extern const norv::StreamProvider<QList<BoardModel>> boardCurrentUserDataStreamProvider;
// A post's like count by post id; stays subscribed once watched.
extern const norv::StreamProviderFamily<int, QString> boardLikeCountProvider;
// watchLikeCounts; closes with its last watcher.
extern const norv::StreamProvider<QHash<QString, int>> boardLikeCountsProvider;
// A user's liked posts by user id; stays subscribed once watched.
extern const norv::StreamProviderFamily<QHash<QString, bool>, QString> boardLikeStreamProvider;

}  // namespace app
