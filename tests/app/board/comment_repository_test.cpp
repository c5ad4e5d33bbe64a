#include "app/features/board/repo/comment_repository.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

#include "app/features/board/models/comment_model.h"
#include "app/features/board/repo/board_repository.h"
#include "app/features/board/view_models/comment_view_model.h"
#include "app/features/board/view_models/user_list_view_model.h"
#include "app/features/chatting/repo/message_repository.h"
#include "app/features/mention/repo/mention_repository.h"
#include "app/features/mention/view_models/mention_view_model.h"
#include "platform/backend/backend_error.h"
#include "tests/app/board/board_test_support.h"
#include "tests/support/console_capture.h"
#include "tests/support/json.h"

namespace app::test {
namespace {

using norv::test::jsonArray;
using norv::test::jsonObject;

TEST(CommentModel, ReadsOptionalKeysAndDropsLikeColumns) {
    const CommentModel read = CommentModel::fromJson(jsonObject(
        R"({"id": "c1", "board_id": "b", "creator_id": "u", "is_anonymous": false, "content": "hi",
            "created_at": "2026-01-01T09:00:00", "like_count": 3, "is_liked": true})"));
    EXPECT_FALSE(read.parentId.has_value());
    EXPECT_FALSE(read.anonymousName.has_value());
    const QJsonObject written = read.toJson();
    EXPECT_EQ(written.size(), 7);
    EXPECT_FALSE(written.contains(QStringLiteral("id")) || written.contains(QStringLiteral("like_count")));
    EXPECT_TRUE(written.value(QStringLiteral("parent_id")).isNull());
    EXPECT_THROW(
        CommentModel::fromJson(jsonObject(
            R"({"board_id": "b", "creator_id": "u", "content": "hi", "created_at": "2026-01-01T09:00:00"})")),
        CommentFormatError);
}

TEST(UnreadFlag, ComparesEachReadRoomToItsLatestMessage) {
    const struct {
        const char* name;
        const char* rooms;
        bool unread;
    } cases[] = {
        {"no rooms", "[]", false},
        {"equal times",
         R"([{"last_read_at": {"u": "2026-01-01T09:00:00.000001Z"}, "last_message_time": "2026-01-01T09:00:00.000001Z"}])",
         false},
        {"a microsecond later",
         R"([{"last_read_at": {"u": "2026-01-01T09:00:00.000001Z"}, "last_message_time": "2026-01-01T09:00:00.000002Z"}])",
         true},
        {"read after the message",
         R"([{"last_read_at": {"u": "2026-01-01T10:00:00Z"}, "last_message_time": "2026-01-01T09:00:00Z"}])",
         false},
        {"a room without the user's entry is skipped",
         R"([{"last_read_at": {"other": "2026-01-01T08:00:00Z"}, "last_message_time": "2026-01-01T09:00:00Z"}, {"last_read_at": {"u": "2026-01-01T08:00:00Z"}, "last_message_time": "2026-01-01T09:00:00Z"}])",
         true},
        {"no read map at all", R"([{"last_message_time": "2026-01-01T09:00:00Z"}])", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hasUnreadRoom(jsonArray(c.rooms), QStringLiteral("u")), c.unread) << c.name;
    EXPECT_ANY_THROW(hasUnreadRoom(
        jsonArray(R"([{"last_read_at": {"u": "never"}, "last_message_time": "2026-01-01T09:00:00Z"}])"),
        QStringLiteral("u")));
}

class CommentRepositoryTest : public TwoUsersTest {
protected:
    void SetUp() override {
        TwoUsersTest::SetUp();
        repo = norv::container().read(commentRepo);
        post = storePost(boardPost(QStringLiteral("post"), ann, 1));
    }

    // Adds a comment as the signed-in user and answers its id.
    QString comment(const QString& author, const QString& content, std::optional<QString> parent = {},
                    const QString& onPost = {}, bool anonymous = false) {
        CommentModel c;
        c.boardId = onPost.isEmpty() ? post : onPost;
        c.creatorId = author;
        c.isAnonymous = anonymous;
        c.content = content;
        c.parentId = std::move(parent);
        c.createdAt = QDateTime(QDate(2026, 1, 1), QTime(10, 0).addSecs(++minute * 60));
        const QJsonValue row = wait(backend()
                                        .from(QStringLiteral("comments"))
                                        .insert(c.toJson())
                                        .select(QStringLiteral("id"))
                                        .single()
                                        .execute());
        return row.toObject().value(QStringLiteral("id")).toString();
    }

    QStringList storedContents() {
        QStringList contents;
        const QJsonArray rows = wait(backend()
                                         .from(QStringLiteral("comments"))
                                         .select()
                                         .eq(QStringLiteral("board_id"), post)
                                         .order(QStringLiteral("created_at"))
                                         .execute())
                                    .toArray();
        for (const QJsonValue& row : rows)
            contents.append(row.toObject().value(QStringLiteral("content")).toString());
        return contents;
    }

    std::shared_ptr<CommentRepository> repo;
    QString post;
    int minute = 0;
};

TEST_P(CommentRepositoryTest, TheThreadStreamsOldestFirstAndKeepsTheAnonymousNameOnlyWhenAnonymous) {
    LatestValue<QList<CommentModel>> thread(commentStreamProvider(post));
    ASSERT_TRUE(thread.becomes([](const auto& list) { return list.isEmpty(); }));
    auto& model = norv::container().notifier(commentProvider(post));
    wait(model.addComment(QStringLiteral("named"), ann, false, QStringLiteral("fox"), std::nullopt));
    ASSERT_TRUE(thread.becomes([](const auto& list) { return list.size() == 1; }));
    const QString parent = thread.value->first().id.value();
    wait(model.addComment(QStringLiteral("@ann hi"), ann, true, std::nullopt, parent));
    wait(model.addComment(QStringLiteral("third"), ann, true, QStringLiteral("fox"), std::nullopt));
    ASSERT_TRUE(thread.becomes([](const auto& list) { return list.size() == 3; }));
    const QList<CommentModel>& list = *thread.value;
    EXPECT_EQ(list[0].content, QStringLiteral("named"));
    EXPECT_FALSE(list[0].anonymousName.has_value());
    EXPECT_EQ(list[1].parentId, parent);
    EXPECT_TRUE(list[1].isAnonymous);
    EXPECT_FALSE(list[1].anonymousName.has_value());
    EXPECT_EQ(list[2].anonymousName, QStringLiteral("fox"));
}

TEST_P(CommentRepositoryTest, DeletingACommentTakesItsRepliesAtEveryDepthAndOnlyItsAuthorMayDeleteIt) {
    const QString top = comment(ann, QStringLiteral("top"));
    const QString kept = comment(ann, QStringLiteral("kept"));
    signIn(QStringLiteral("bob@example.com"));
    const QString reply = comment(bob, QStringLiteral("reply"), top);
    comment(bob, QStringLiteral("reply to reply"), reply);
    // Bob may not delete Ann's comment.
    wait(repo->deleteComment(post, top));
    EXPECT_EQ(storedContents().size(), 4);

    signIn(kEmail);
    wait(norv::container().notifier(commentProvider(post)).deleteComment(top));
    EXPECT_EQ(storedContents(), (QStringList{"kept"}));
    Q_UNUSED(kept);
}

TEST_P(CommentRepositoryTest, DeletingAPostTakesItsCommentsAndTheirLikes) {
    const QString top = comment(ann, QStringLiteral("top"));
    wait(repo->toggleLike(post, top, ann));
    wait(norv::container().read(boardRepo)->deleteBoard(post));
    EXPECT_TRUE(storedContents().isEmpty());
    EXPECT_TRUE(wait(backend().from(QStringLiteral("like_comments")).select().execute()).toArray().isEmpty());
}

TEST_P(CommentRepositoryTest, CommentLikesToggleInTurnAndAreListedPerPost) {
    const QString first = comment(ann, QStringLiteral("first"));
    const QString otherPost = storePost(boardPost(QStringLiteral("other"), ann, 2));
    const QString elsewhere = comment(ann, QStringLiteral("elsewhere"), std::nullopt, otherPost);
    wait(repo->toggleLike(otherPost, elsewhere, ann));

    LatestValue<QHash<QString, bool>> liked(commentLikeStreamProvider({ann, post}));
    ASSERT_TRUE(liked.becomes([](const auto& map) { return map.isEmpty(); }));

    std::vector<QCoro::Task<void>> toggles;
    for (int i = 0; i < 3; ++i) toggles.push_back(repo->toggleLike(post, first, ann));
    for (auto& toggle : toggles) wait(toggle);
    ASSERT_TRUE(liked.becomes([&](const auto& map) { return map.size() == 1 && map.value(first); }));

    // Another client toggling at once: when both read before either wrote, the insert that meets the
    // other's row counts as done; when the second read saw the first's row, it takes it away again. Neither
    // fails, there is never a second row, and the list follows the rows.
    CommentRepository other(backend());
    const QString second = comment(ann, QStringLiteral("second"));
    auto mine = repo->toggleLike(post, second, ann);
    auto theirs = other.toggleLike(post, second, ann);
    wait(mine);
    wait(theirs);
    const auto rows = wait(backend()
                               .from(QStringLiteral("like_comments"))
                               .select()
                               .eq(QStringLiteral("comment_id"), second)
                               .execute())
                          .toArray()
                          .size();
    ASSERT_TRUE(rows == 0 || rows == 1) << rows;
    ASSERT_TRUE(liked.becomes([&](const auto& map) { return map.size() == 1 + rows; }));

    // Liking in another's name is refused.
    EXPECT_EQ(failureOf<norv::backend::BackendError>(repo->toggleLike(post, first, bob)).code,
              QStringLiteral("42501"));
}

TEST_P(CommentRepositoryTest, TheUsersCommentsAreTheirOwnAndNoneWhileSignedOut) {
    comment(ann, QStringLiteral("ann's"));
    signIn(QStringLiteral("bob@example.com"));
    comment(bob, QStringLiteral("bob's"));
    LatestValue<QList<CommentModel>> mine(commentCurrentUserDataStreamProvider);
    ASSERT_TRUE(mine.becomes([](const auto& list) { return list.size() == 1; }));
    EXPECT_EQ(mine.value->first().content, QStringLiteral("bob's"));
    // Bob's anonymous comment names no author, yet is among his, and his alone to delete.
    const QString masked = comment(bob, QStringLiteral("bob's masked"), std::nullopt, {}, true);
    ASSERT_TRUE(mine.becomes([](const auto& list) { return list.size() == 2; }));
    EXPECT_EQ(mine.value->last().content, QStringLiteral("bob's masked"));
    EXPECT_TRUE(mine.value->last().creatorId.isEmpty());
    signIn(kEmail);
    wait(repo->deleteComment(post, masked));
    signIn(QStringLiteral("bob@example.com"));
    EXPECT_EQ(wait(backend().from(QStringLiteral("comments")).select().execute()).toArray().size(), 3);
    wait(repo->deleteComment(post, masked));
    ASSERT_TRUE(mine.becomes([](const auto& list) { return list.size() == 1; }));

    wait(auth().signOut());
    std::vector<QList<CommentModel>> seen;
    norv::StreamSubscription listening = repo->fetchCommentsCurrentUser({}).listen(
        [&](const QList<CommentModel>& list) { seen.push_back(list); });
    ASSERT_TRUE(flushEvents());
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen.front().isEmpty());
}

TEST_P(CommentRepositoryTest, AMentionIsANewUnreadRowForTheAnsweredAuthor) {
    const QString top = comment(ann, QStringLiteral("top"));
    signIn(QStringLiteral("bob@example.com"));
    auto& mentions = norv::container().notifier(mentionProvider);
    wait(mentions.createMention(post, top, QStringLiteral("'bob'님이 회원님의 댓글에 답글을 달았습니다."),
                                bob, ann));
    EXPECT_FALSE(norv::container().read(mentionProvider).hasError());

    signIn(kEmail);
    LatestValue<QList<MentionModel>> inbox(mentionStreamProvider(ann));
    ASSERT_TRUE(inbox.becomes([](const auto& list) { return list.size() == 1; }));
    const MentionModel& mention = inbox.value->first();
    EXPECT_TRUE(QRegularExpression(
                    QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"))
                    .match(mention.id)
                    .hasMatch());
    EXPECT_FALSE(mention.isRead || mention.isAnonymous);
    EXPECT_FALSE(mention.anonymousName.has_value());
    EXPECT_EQ(mention.commentId, top);
    EXPECT_EQ(mention.fromUserId, bob);

    // Ann cannot send a mention in Bob's name; the failure stays in the state.
    EXPECT_EQ(failureOf<norv::backend::BackendError>(
                  mentions.createMention(post, top, QStringLiteral("x"), bob, ann))
                  .code,
              QStringLiteral("42501"));
    EXPECT_TRUE(norv::container().read(mentionProvider).hasError());
}

TEST_P(CommentRepositoryTest, OtherUsersAndCountsAreTheUsersOwn) {
    LatestValue<QList<UserProfileModel>> others(userListProvider(ann));
    ASSERT_TRUE(others.becomes([](const auto&) { return true; }));
    ASSERT_EQ(others.value->size(), 1);
    EXPECT_EQ(others.value->first().id, bob);
    LatestValue<QList<UserProfileModel>> everyone(userListProvider(QStringLiteral("nobody")));
    ASSERT_TRUE(everyone.becomes([](const auto& list) { return list.size() == 2; }));

    comment(ann, QStringLiteral("one"));
    comment(ann, QStringLiteral("two"));
    // Ann's anonymous comment counts on her own screen only.
    comment(ann, QStringLiteral("masked"), std::nullopt, {}, true);
    {
        LatestValue<QMap<QString, int>> own(userStatsProvider(ann));
        ASSERT_TRUE(own.becomes([](const auto&) { return true; }));
        EXPECT_EQ(*own.value,
                  (QMap<QString, int>{{"postCount", 1}, {"commentCount", 3}, {"mergeRequestCount", 0}}));
    }
    norv::container().invalidate(userStatsProvider(ann));
    signIn(QStringLiteral("bob@example.com"));
    comment(bob, QStringLiteral("bob's"));
    LatestValue<QMap<QString, int>> stats(userStatsProvider(ann));
    ASSERT_TRUE(stats.becomes([](const auto&) { return true; }));
    EXPECT_EQ(*stats.value,
              (QMap<QString, int>{{"postCount", 1}, {"commentCount", 2}, {"mergeRequestCount", 0}}));
}

TEST_P(CommentRepositoryTest, TheUnreadFlagFollowsTheReadableRooms) {
    // Nobody writes chat_rooms through the API; the rooms are put in place behind it.
    if (GetParam() != BackendKind::Embedded) GTEST_SKIP() << "rooms are written into the embedded folder";
    auto tables = std::dynamic_pointer_cast<norv::backend::EmbeddedTransport>(backend().transport());
    ASSERT_TRUE(tables);
    const QString room = QStringLiteral(
        "INSERT INTO chat_rooms (id, last_read_at, last_message_time) VALUES "
        "('%1', '%2', '2026-01-01T09:00:00.000Z')");
    wait(tables->runOnWorker([&](norv::backend::embedded::SqliteConnection& connection) {
        connection.exec(room.arg(QStringLiteral("11111111-0000-4000-8000-000000000001"),
                                 QStringLiteral(R"({"%1": "2026-01-01T08:00:00.000Z"})").arg(bob)));
        connection.exec(room.arg(QStringLiteral("11111111-0000-4000-8000-000000000002"),
                                 QStringLiteral(R"({"%1": "2026-01-01T10:00:00.000Z"})").arg(ann)));
        return QJsonValue();
    }));
    // A room is read by its members alone, so each flag is its own user's, signed in.
    EXPECT_EQ(wait(backend().from(QStringLiteral("chat_rooms")).select().execute()).toArray().size(), 1);
    LatestValue<bool> annUnread(hasNewMessageStreamProvider(ann));
    ASSERT_TRUE(annUnread.becomes([](bool) { return true; }));
    EXPECT_FALSE(*annUnread.value);
    signIn(QStringLiteral("bob@example.com"));
    LatestValue<bool> bobUnread(hasNewMessageStreamProvider(bob));
    ASSERT_TRUE(bobUnread.becomes([](bool) { return true; }));
    EXPECT_TRUE(*bobUnread.value);
    EXPECT_EQ(annUnread.errors + bobUnread.errors, 0);
}

INSTANTIATE_TEST_SUITE_P(Transports, CommentRepositoryTest,
                         ::testing::Values(BackendKind::Embedded, BackendKind::Hosted),
                         norv::test::CaseName());

}  // namespace
}  // namespace app::test
