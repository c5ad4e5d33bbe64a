/*
 * Streams and changes post comments and their likes, and offers the streams as providers. Each
 * stream provider's factory reads the shared commentRepo and calls one of its fetch or watch
 * methods, whose rows are converted on every emission. The writing methods return no new data:
 * they send their requests, and a change shows up when a stream emits again. Like toggles take a
 * turn per comment and user, since they read first and then insert or delete by what they found.
 */
#include "app/features/board/repo/comment_repository.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include "app/common/console.h"
#include "app/common/row_reader.h"
#include "app/common/row_stream.h"
#include "app/common/rows_in_background.h"
#include "app/features/board/repo/board_repository.h"
#include "platform/backend/backend_error.h"

namespace app {

namespace {

const QString kCommentRows = QStringLiteral("comments");
const QString kCommentLikeRows = QStringLiteral("like_comments");
const QString kCommentRowId = QStringLiteral("id");
const QString kCommentBoardId = QStringLiteral("board_id");
const QString kLikedCommentId = QStringLiteral("comment_id");
const QString kCommentUserId = QStringLiteral("user_id");
const QString kCommentCreatedAt = QStringLiteral("created_at");

// The liked map as one console text: {id: true, ...}.
QString describeLiked(const QHash<QString, bool>& liked) {
    QStringList entries;
    for (auto it = liked.cbegin(); it != liked.cend(); ++it)
        entries.append(it.key() + QStringLiteral(": true"));
    return QLatin1Char('{') + entries.join(QStringLiteral(", ")) + QLatin1Char('}');
}

}  // namespace

CommentRepository::CommentRepository(norv::backend::BackendClient client) : client_(std::move(client)) {}

norv::Stream<QList<CommentModel>> CommentRepository::fetchComments(const QString& boardId) const {
    // A thread of thousands is read away from the window, and a new comment reads only itself.
    return rowModelsInBackground<CommentModel>(client_.from(kCommentRows)
                                                   .stream({kCommentRowId})
                                                   .eq(kCommentBoardId, boardId)
                                                   .order(kCommentCreatedAt, true)
                                                   .asStream(),
                                               kCommentRowId);
}

norv::Stream<QHash<QString, int>> CommentRepository::watchCommentCounts() const {
    return convertRows<QHash<QString, int>>(
        client_.from(kCommentRows).stream({kCommentRowId}).asStream(), [](const QJsonArray& rows) {
            QHash<QString, int> counts;
            // Rows are not filtered by parent, so two comments and one reply on post p give {p:
            // 3}.
            for (const QJsonValue& row : rows) ++counts[row.toObject().value(kCommentBoardId).toString()];
            return counts;
        });
}

norv::Stream<QList<CommentModel>> CommentRepository::fetchCommentsCurrentUser(
    const QSet<QString>& anonymousIds) const {
    const std::optional<QJsonObject> user = client_.auth().currentUser();
    // An empty id stands for nobody signed in; the final false below asks for oldest first, the
    // reverse of the user's posts.
    const QString userId = user ? user->value(kCommentRowId).toString() : QString();
    return ownRowModels<CommentModel>(client_, kCommentRows, userId, anonymousIds, false);
}

QCoro::Task<void> CommentRepository::addComment(CommentModel comment) {
    auto inserting = client_.from(kCommentRows).insert(comment.toJson()).execute();
    co_await inserting;
}

QCoro::Task<void> CommentRepository::deleteComment(QString boardId, QString commentId) {
    // Both filters must match, so a comment id paired with the wrong post deletes nothing.
    auto deleting = client_.from(kCommentRows)
                        .remove()
                        .eq(kCommentBoardId, boardId)
                        .eq(kCommentRowId, commentId)
                        .execute();
    co_await deleting;
}

// Looks whether the like exists and then does the opposite, so two overlapping runs could both
// find nothing and both insert. Taking turns prevents that within this repository; the unique
// violation below settles it against other clients. The repository must outlive the task, which
// goes on using client_ after it has suspended.
QCoro::Task<void> CommentRepository::toggleLike(QString boardId, QString commentId, QString userId) {
    // For comment c1 and user u1 the key is "c1|u1", so likes of other comments or by other users
    // do not wait.
    auto taking = turns_.take(commentId + QLatin1Char('|') + userId);
    // Not used again, but it must stay in scope: its release, on return or exception, hands the
    // turn to the next toggle.
    const std::shared_ptr<void> turn = co_await taking;
    printLine(QStringLiteral("Try toggleLike Comment.."));
    auto reading = client_.from(kCommentLikeRows)
                       .select()
                       .eq(kLikedCommentId, commentId)
                       .eq(kCommentUserId, userId)
                       .eq(kCommentBoardId, boardId)
                       .execute();
    if (!(co_await reading).toArray().isEmpty()) {
        printLine(QStringLiteral("Already Exist.. delete Data"));
        auto deleting = client_.from(kCommentLikeRows)
                            .remove()
                            .eq(kLikedCommentId, commentId)
                            .eq(kCommentUserId, userId)
                            .eq(kCommentBoardId, boardId)
                            .execute();
        co_await deleting;
        co_return;
    }
    printLine(QStringLiteral("Insert Like Data"));
    std::exception_ptr failure;
    try {
        auto inserting =
            client_.from(kCommentLikeRows)
                .insert(QJsonObject{
                    {kLikedCommentId, commentId}, {kCommentUserId, userId}, {kCommentBoardId, boardId}})
                .execute();
        co_await inserting;
    } catch (...) {
        failure = std::current_exception();
    }
    // Another client liked the comment in between: the like this toggle meant to add is there.
    if (failure && !isUniqueViolation(failure)) std::rethrow_exception(failure);
}

norv::Stream<QHash<QString, bool>> CommentRepository::fetchLikedData(const QString& boardId,
                                                                     const QString& userId) const {
    // The query narrows by user alone, so likes on other posts arrive as well and are dropped in
    // the converter. For post p1, the rows (p1, c1) and (p2, c9) give {c1: true}. boardId is
    // captured by copy because the converter runs on later emissions, after this call has
    // returned.
    return convertRows<QHash<QString, bool>>(
        client_.from(kCommentLikeRows).stream({kCommentRowId}).eq(kCommentUserId, userId).asStream(),
        [boardId](const QJsonArray& rows) {
            QHash<QString, bool> liked;
            for (const QJsonValue& value : rows) {
                const QJsonObject row = value.toObject();
                if (row.value(kCommentBoardId).toString() == boardId)
                    liked.insert(row.value(kLikedCommentId).toString(), true);
            }
            printLine(QStringLiteral("This is likecomment Data..") + describeLiked(liked));
            return liked;
        });
}

const norv::Provider<std::shared_ptr<CommentRepository>> commentRepo{
    [](norv::Ref&) { return std::make_shared<CommentRepository>(norv::backend::BackendClient::instance()); },
    {.name = "commentRepo"}};

const norv::StreamProviderFamily<QList<CommentModel>, QString> commentStreamProvider{
    [](norv::Ref& ref, const QString& boardId) { return ref.read(commentRepo)->fetchComments(boardId); },
    {.name = "commentStreamProvider"}};

const norv::StreamProvider<QHash<QString, int>> commentCountsProvider{
    [](norv::Ref& ref) { return ref.read(commentRepo)->watchCommentCounts(); },
    {.autoDispose = true, .name = "commentCountsProvider"}};

const norv::StreamProviderFamily<QHash<QString, bool>, std::pair<QString, QString>> commentLikeStreamProvider{
    [](norv::Ref& ref, const std::pair<QString, QString>& key) {
        // The key is (user id, post id), but fetchLikedData takes the post first; both are
        // strings, so a swap would still compile.
        return ref.read(commentRepo)->fetchLikedData(key.second, key.first);
    },
    {.autoDispose = true, .name = "commentLikeStreamProvider"}};

const norv::StreamProvider<QList<CommentModel>> commentCurrentUserDataStreamProvider{
    [](norv::Ref& ref) {
        const QString userId = ref.read(boardRepo)->currentUserId();
        // Watched, not just read: when the set of anonymous rows changes, the factory runs again
        // and opens a stream with the new set.
        const norv::AsyncValue<QSet<QString>> own = ref.watch(ownAnonymousRowsProvider(userId));
        // While that set is loading or has failed, even if an older value is still held, an empty
        // set is passed, so the stream does not wait for it.
        return ref.read(commentRepo)
            ->fetchCommentsCurrentUser(own.hasValue() && !own.hasError() ? own.value() : QSet<QString>());
    },
    {.autoDispose = true, .name = "commentCurrentUserDataStreamProvider"}};

}  // namespace app
