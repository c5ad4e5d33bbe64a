#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <memory>
#include <utility>

#include "app/common/own_rows.h"
#include "app/features/board/models/comment_model.h"
#include "app/features/board/repo/toggle_turns.h"
#include "platform/backend/backend_client.h"
#include "platform/state/state.h"

namespace app {

// Comments of board posts (`comments`) and their likes (`like_comments`). Failures reach the caller.
class CommentRepository {
public:
    explicit CommentRepository(norv::backend::BackendClient client);

    // The post's comments, replies included, oldest first.
    norv::Stream<QList<CommentModel>> fetchComments(const QString& boardId) const;
    // The number of comments of every post with comments, replies included, by post id, from one stream of
    // the whole table: the board's cards read it instead of a stream each.
    norv::Stream<QHash<QString, int>> watchCommentCounts() const;
    // The signed-in user's comments, oldest first; one empty list while nobody is signed in.
    // The signed-in user's comments, the anonymous ones (`anonymousIds`, see OwnRows) included, oldest first.
    norv::Stream<QList<CommentModel>> fetchCommentsCurrentUser(const QSet<QString>& anonymousIds) const;
    QCoro::Task<void> addComment(CommentModel comment);
    // Deletes the comment (its replies at every depth go with it) when the signed-in user wrote it.
    QCoro::Task<void> deleteComment(QString boardId, QString commentId);
    // Likes the comment when the user does not yet, else takes the like back; one user's toggles of one
    // comment run in turn, and an insert that meets the row counts as done.
    QCoro::Task<void> toggleLike(QString boardId, QString commentId, QString userId);
    // The user's liked comments of the post, each mapped to true.
    norv::Stream<QHash<QString, bool>> fetchLikedData(const QString& boardId, const QString& userId) const;

private:
    norv::backend::BackendClient client_;
    ToggleTurns turns_;
};

extern const norv::Provider<std::shared_ptr<CommentRepository>> commentRepo;
// fetchComments by post id; stays subscribed once read.
extern const norv::StreamProviderFamily<QList<CommentModel>, QString> commentStreamProvider;
// watchCommentCounts; closes with its last watcher.
extern const norv::StreamProvider<QHash<QString, int>> commentCountsProvider;
// fetchLikedData by (user id, post id); closes with its last watcher.
extern const norv::StreamProviderFamily<QHash<QString, bool>, std::pair<QString, QString>>
    commentLikeStreamProvider;
// fetchCommentsCurrentUser; closes with its last watcher.
extern const norv::StreamProvider<QList<CommentModel>> commentCurrentUserDataStreamProvider;

}  // namespace app
