/*
 * Reads and changes board posts and their likes through one backend client. The reading streams
 * convert the rows of each emission to models, counts or a liked map; the writing methods are
 * coroutines that finish once the backend has answered. A like is a row of `like_boards`, so
 * counting likes means counting rows, and toggling means inserting or deleting one. toggleLike
 * reads before it writes and therefore holds a turn from turns_ throughout, while
 * isUniqueViolation covers the race with other clients, which do not share those turns.
 */
#include "app/features/board/repo/board_repository.h"

#include <QJsonArray>
#include <QJsonObject>
#include <exception>
#include <utility>

#include "app/common/console.h"
#include "app/common/row_reader.h"
#include "app/common/row_stream.h"
#include "app/common/rows_in_background.h"
#include "platform/backend/backend_error.h"
#include "platform/state/errors.h"

namespace app {

namespace {

const QString kBoardRows = QStringLiteral("boards");
const QString kBoardLikeRows = QStringLiteral("like_boards");
const QString kBoardRowId = QStringLiteral("id");
const QString kLikedBoardId = QStringLiteral("board_id");
const QString kLikeUserId = QStringLiteral("user_id");
const QString kBoardCreatorId = QStringLiteral("creator_id");
const QString kBoardCreatedAt = QStringLiteral("created_at");

}  // namespace

// The pointer must not be null: rethrowing it is how the exception's type is found, and rethrowing
// a null one is undefined. 23505 is PostgreSQL's code for a unique violation; other codes and
// other exception types give false.
bool isUniqueViolation(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const norv::backend::BackendError& error) {
        return error.code == QLatin1String("23505");
    } catch (...) {
        return false;
    }
}

BoardRepository::BoardRepository(norv::backend::BackendClient client) : client_(std::move(client)) {}

norv::Stream<QList<BoardModel>> BoardRepository::fetchBoardData() const {
    return rowModelsInBackground<BoardModel>(
        client_.from(kBoardRows).stream({kBoardRowId}).order(kBoardCreatedAt, false).asStream(), kBoardRowId);
}

// Three posts given as (likes, time, id), (3, 10:00, a), (3, 11:00, b) and (5, 09:00, c), come out
// as c, b, a.
norv::Stream<QList<BoardModel>> BoardRepository::fetchBoardDataOrderLikeCount() const {
    // Most posts share a like count: ordered down to the id, a liked post has one place among them, which
    // the stream finds from the post's row alone instead of reading every post again.
    return rowModelsInBackground<BoardModel>(client_.from(kBoardRows)
                                                 .stream({kBoardRowId})
                                                 .order(QStringLiteral("like_count"), false)
                                                 .order(kBoardCreatedAt, false)
                                                 .order(kBoardRowId, false)
                                                 .asStream(),
                                             kBoardRowId);
}

QString BoardRepository::currentUserId() const {
    const std::optional<QJsonObject> user = client_.auth().currentUser();
    return user ? user->value(kBoardRowId).toString() : QString();
}

norv::Stream<QList<BoardModel>> BoardRepository::fetchBoardDataCurrentUser(
    const QSet<QString>& anonymousIds) const {
    return ownRowModels<BoardModel>(client_, kBoardRows, currentUserId(), anonymousIds, true);
}

norv::Stream<int> BoardRepository::watchLikeCount(const QString& boardId) const {
    return convertRows<int>(
        client_.from(kBoardLikeRows).stream({kBoardRowId}).eq(kLikedBoardId, boardId).asStream(),
        [](const QJsonArray& rows) { return int(rows.size()); });
}

norv::Stream<QHash<QString, int>> BoardRepository::watchLikeCounts() const {
    return convertRows<QHash<QString, int>>(client_.from(kBoardLikeRows).stream({kBoardRowId}).asStream(),
                                            [](const QJsonArray& rows) {
                                                // An unseen post starts at 0, so rows for the posts
                                                // a, b, a give {a: 2, b: 1}.
                                                QHash<QString, int> counts;
                                                for (const QJsonValue& row : rows)
                                                    ++counts[row.toObject().value(kLikedBoardId).toString()];
                                                return counts;
                                            });
}

norv::Stream<QHash<QString, bool>> BoardRepository::fetchLikedData(const QString& userId) const {
    return convertRows<QHash<QString, bool>>(
        client_.from(kBoardLikeRows).stream({kBoardRowId}).eq(kLikeUserId, userId).asStream(),
        [](const QJsonArray& rows) {
            // Only liked posts get an entry, so a post that is not in the map is not liked.
            QHash<QString, bool> liked;
            for (const QJsonValue& row : rows)
                liked.insert(row.toObject().value(kLikedBoardId).toString(), true);
            return liked;
        });
}

// The ids are taken by value because the coroutine still uses them after suspending, when a
// caller's references could be gone. Two quick taps on an unliked post run as insert, then delete:
// the second reads only after the first has finished, finds the row and removes it.
QCoro::Task<void> BoardRepository::toggleLike(QString boardId, QString userId) {
    auto taking = turns_.take(boardId + QLatin1Char('|') + userId);
    // Held until the coroutine ends, by return or by exception; letting go earlier would allow the
    // next toggle to read before this one has written.
    const std::shared_ptr<void> turn = co_await taking;
    auto reading =
        client_.from(kBoardLikeRows).select().eq(kLikeUserId, userId).eq(kLikedBoardId, boardId).execute();
    if (!(co_await reading).toArray().isEmpty()) {
        auto deleting = client_.from(kBoardLikeRows)
                            .remove()
                            .eq(kLikeUserId, userId)
                            .eq(kLikedBoardId, boardId)
                            .execute();
        co_await deleting;
        co_return;
    }
    printLine(QStringLiteral("response is Empty. Try Insert Data"));
    std::exception_ptr failure;
    try {
        auto inserting = client_.from(kBoardLikeRows)
                             .insert(QJsonObject{{kLikeUserId, userId}, {kLikedBoardId, boardId}})
                             .execute();
        co_await inserting;
    } catch (...) {
        failure = std::current_exception();
    }
    // Another client liked the post in between: the like this toggle meant to add is there.
    if (failure && !isUniqueViolation(failure)) std::rethrow_exception(failure);
}

QCoro::Task<void> BoardRepository::insertBoardData(BoardModel board) {
    auto inserting = client_.from(kBoardRows).insert(board.toJson()).execute();
    co_await inserting;
}

QCoro::Task<void> BoardRepository::updateBoard(BoardModel board) {
    if (!board.id) throw norv::MessageError(QStringLiteral("updateBoard needs the post's id"));
    // An edit never changes who wrote the post (an anonymous post names nobody).
    QJsonObject values = board.toJson();
    // toJson() writes null for an empty creatorId; sent along, that null would replace the stored
    // author.
    values.remove(kBoardCreatorId);
    // select() asks for the ids of the changed rows, which the check below needs to tell no row
    // from one.
    auto updating =
        client_.from(kBoardRows).update(values).eq(kBoardRowId, *board.id).select(kBoardRowId).execute();
    // A refused edit (another author's post) or a deleted post changes no row; it must not look saved.
    if ((co_await updating).toArray().isEmpty())
        throw norv::MessageError(QStringLiteral("no post ") + *board.id + QStringLiteral(" was changed"));
}

QCoro::Task<void> BoardRepository::deleteBoard(QString boardId) {
    // The backend deletes the post only for its author (who alone knows an anonymous post is theirs).
    auto deleting = client_.from(kBoardRows).remove().eq(kBoardRowId, boardId).execute();
    co_await deleting;
}

QCoro::Task<std::optional<BoardModel>> BoardRepository::getBoardById(QString boardId) {
    std::exception_ptr failure;
    // Covers both the request and the conversion, so a row that fromJson() refuses also ends as
    // none, and callers cannot tell it from a failed request.
    try {
        auto reading = client_.from(kBoardRows).select().eq(kBoardRowId, boardId).single().execute();
        const QJsonValue row = co_await reading;
        co_return BoardModel::fromJson(row.toObject());
    } catch (...) {
        failure = std::current_exception();
    }
    printFailure(QStringLiteral("Error fetching board: "), failure);
    co_return std::nullopt;
}

// turns_ belongs to the repository, so toggles queue only when they go through the same instance;
// a repository built separately would not wait for this one's.
const norv::Provider<std::shared_ptr<BoardRepository>> boardRepo{
    [](norv::Ref&) { return std::make_shared<BoardRepository>(norv::backend::BackendClient::instance()); },
    {.name = "boardRepo"}};

}  // namespace app
