#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <exception>
#include <memory>
#include <optional>

#include "app/common/own_rows.h"
#include "app/common/row_stream.h"
#include "app/features/board/models/board_model.h"
#include "app/features/board/repo/toggle_turns.h"
#include "platform/backend/backend_client.h"
#include "platform/state/state.h"

namespace app {

// Board posts (`boards`) and their likes (`like_boards`) over the process-wide backend client.
class BoardRepository {
public:
    explicit BoardRepository(norv::backend::BackendClient client);

    // Every post, newest first; each emission is the whole list.
    norv::Stream<QList<BoardModel>> fetchBoardData() const;
    // Every post, most liked first; of equal counts the newest first (then by id).
    norv::Stream<QList<BoardModel>> fetchBoardDataOrderLikeCount() const;
    // The signed-in user's posts, newest first; one empty list while nobody is signed in.
    // The signed-in user's id; empty while nobody is signed in.
    QString currentUserId() const;
    // The signed-in user's posts, the anonymous ones (`anonymousIds`, see OwnRows) included, newest first.
    norv::Stream<QList<BoardModel>> fetchBoardDataCurrentUser(const QSet<QString>& anonymousIds) const;
    // The number of likes of the post.
    // The like count of every liked post, by post id (a post without likes is missing), from one stream of
    // the whole table: the board's cards read it instead of a stream each.
    norv::Stream<QHash<QString, int>> watchLikeCounts() const;
    norv::Stream<int> watchLikeCount(const QString& boardId) const;
    // The posts the user likes, each mapped to true.
    norv::Stream<QHash<QString, bool>> fetchLikedData(const QString& userId) const;

    // Adds the user's like of the post when there is none, else removes it. One user's toggles of one
    // post run in turn, and an insert that meets the row (another client's toggle) counts as done.
    QCoro::Task<void> toggleLike(QString boardId, QString userId);
    QCoro::Task<void> insertBoardData(BoardModel board);
    // Rewrites the post's row; fails before sending for a post without id, and when no row changed
    // (gone, or another author's).
    QCoro::Task<void> updateBoard(BoardModel board);
    // Deletes the post when `userId` wrote it; another author's post stays, without an error.
    QCoro::Task<void> deleteBoard(QString boardId);
    // None, printed, on any failure.
    QCoro::Task<std::optional<BoardModel>> getBoardById(QString boardId);

private:
    norv::backend::BackendClient client_;
    ToggleTurns turns_;
};

// Whether the failure is the backend refusing a second row where one may exist (a like row met).
bool isUniqueViolation(const std::exception_ptr& failure);

extern const norv::Provider<std::shared_ptr<BoardRepository>> boardRepo;

}  // namespace app
