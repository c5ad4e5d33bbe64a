/*
 * Turns comment actions on one post into calls on the CommentRepository. The post's id comes in
 * through the constructor as the family key and is added to each write, so callers pass only
 * comment and user ids. Each write gets the repository through repository(), awaits the call and
 * lets an exception pass through without recording it in the notifier's state.
 */
#include "app/features/board/view_models/comment_view_model.h"

#include <utility>

#include "app/common/backend_time.h"
#include "app/features/board/models/comment_model.h"
#include "app/features/board/repo/comment_repository.h"

namespace app {

CommentViewModel::CommentViewModel(QString boardId) : _boardId(std::move(boardId)) {}

QCoro::Task<Unit> CommentViewModel::build() {
    _commentRepository = ref().read(commentRepo);
    co_return Unit{};
}

// Reads the repository on first use, so the writes work even when build has not run yet.
std::shared_ptr<CommentRepository> CommentViewModel::repository() {
    if (!_commentRepository) _commentRepository = ref().read(commentRepo);
    return _commentRepository;
}

QCoro::Task<void> CommentViewModel::addComment(QString content, QString creatorId, bool isAnonymous,
                                               std::optional<QString> anonymousName,
                                               std::optional<QString> parentId) {
    CommentModel comment;
    comment.boardId = _boardId;
    comment.creatorId = std::move(creatorId);
    comment.isAnonymous = isAnonymous;
    comment.parentId = std::move(parentId);
    comment.content = std::move(content);
    comment.createdAt = localNow();
    if (isAnonymous) comment.anonymousName = std::move(anonymousName);
    // The local shared pointer keeps the repository alive until the awaited call ends, even if
    // this notifier goes first.
    const auto repo = repository();
    auto adding = repo->addComment(comment);
    co_await adding;
}

QCoro::Task<void> CommentViewModel::deleteComment(QString commentId) {
    const auto repo = repository();
    auto deleting = repo->deleteComment(_boardId, commentId);
    co_await deleting;
}

QCoro::Task<void> CommentViewModel::toggleLike(QString commentId, QString userId) {
    const auto repo = repository();
    auto toggling = repo->toggleLike(_boardId, commentId, userId);
    co_await toggling;
}

const norv::AsyncNotifierProviderFamily<CommentViewModel, QString> commentProvider{
    {.name = "commentProvider"}};

}  // namespace app
