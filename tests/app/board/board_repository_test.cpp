/*
 * Checks how posts are written, read, liked, edited and deleted, from the JSON form of BoardModel
 * up to the view model. The repository tests store posts as the signed-in user, switch users with
 * signIn to try what another user may do, and read the tables back to see what was really kept.
 * Streams are followed through LatestValue, whose becomes() waits until a change has arrived. The
 * last fixture puts a counting transport under the backend client to show that a like moves its
 * post in the popular order without the whole list being read again.
 */
#include "app/features/board/repo/board_repository.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include "app/features/board/models/board_model.h"
#include "app/features/board/view_models/board_view_model.h"
#include "platform/backend/backend_error.h"
#include "platform/backend/backend_factory.h"
#include "platform/backend/forwarding_transport.h"
#include "platform/state/errors.h"
#include "tests/app/board/board_test_support.h"
#include "tests/support/console_capture.h"
#include "tests/support/json.h"
#include "tests/support/source_tree.h"

namespace app::test {
namespace {

using norv::test::jsonObject;

TEST(BoardModel, WritesEveryColumnButIdAndReadsRowsStrictly) {
    BoardModel post = boardPost(QStringLiteral("t"), QStringLiteral("u1"), 0);
    post.id = QStringLiteral("b1");
    const QJsonObject written = post.toJson();
    EXPECT_FALSE(written.contains(QStringLiteral("id")));
    // The number of columns is pinned as well, so a column added to toJson makes this fail until
    // the test is adapted.
    EXPECT_EQ(written.size(), 9);
    // A missing anonymous name is written as an explicit null and is not left out of the object.
    EXPECT_TRUE(written.value(QStringLiteral("anonymous_name")).isNull());
    EXPECT_EQ(written.value(QStringLiteral("created_at")).toString(),
              QStringLiteral("2026-01-01T09:00:00.000"));

    // A valid row without the anonymous_name key. The cases below change one thing in it at a
    // time.
    const char* base =
        R"({"id": "b1", "title": "t", "board_name": "g", "content": [{"insert": "x\n"}], "creator_id": "u",
            "created_at": "2026-01-01T09:00:00", "updated_at": "2026-01-01T09:05:00", "like_count": 2,
            "is_anonymous": false})";
    const BoardModel read = BoardModel::fromJson(jsonObject(base));
    EXPECT_EQ(read.id, QStringLiteral("b1"));
    EXPECT_FALSE(read.anonymousName.has_value());
    EXPECT_EQ(read.likeCount, 2);
    // A null name and an absent one read the same, and a row without an id is accepted too. The
    // columns in the table below are strict.
    QJsonObject withNull = jsonObject(base);
    withNull.insert(QStringLiteral("anonymous_name"), QJsonValue::Null);
    withNull.remove(QStringLiteral("id"));
    EXPECT_FALSE(BoardModel::fromJson(withNull).anonymousName.has_value());
    EXPECT_FALSE(BoardModel::fromJson(withNull).id.has_value());

    const struct {
        const char* name;
        const char* key;
        // Undefined stands for removing the key, and any other value replaces the one in the base
        // row.
        QJsonValue value;
    } broken[] = {
        {"no title", "title", QJsonValue::Undefined},
        {"a numeric title", "title", 5},
        {"content not a list", "content", QStringLiteral("x")},
        {"content item not a map", "content", QJsonArray{QStringLiteral("x")}},
        {"no flag", "is_anonymous", QJsonValue::Undefined},
        {"no like count", "like_count", QJsonValue::Undefined},
        {"bad time", "updated_at", QStringLiteral("soon")},
    };
    for (const auto& c : broken) {
        // Starts from the valid row again, so a throw can come from this one field alone.
        QJsonObject row = jsonObject(base);
        if (c.value.isUndefined())
            row.remove(QString::fromLatin1(c.key));
        else
            row.insert(QString::fromLatin1(c.key), c.value);
        EXPECT_THROW(BoardModel::fromJson(row), BoardFormatError) << c.name;
    }
}

// The tests of this fixture run once for each backend kind listed at the end, so they may rely
// only on what both do alike.
class BoardRepositoryTest : public TwoUsersTest {
protected:
    void SetUp() override {
        TwoUsersTest::SetUp();
        repo = norv::container().read(boardRepo);
    }

    // Counts the rows of the like table itself. The like_count column on the post is a separate
    // value, and comparing the two shows whether it follows the rows.
    int storedLikeRows(const QString& boardId) {
        return wait(backend()
                        .from(QStringLiteral("like_boards"))
                        .select()
                        .eq(QStringLiteral("board_id"), boardId)
                        .execute())
            .toArray()
            .size();
    }

    std::shared_ptr<BoardRepository> repo;
};

TEST_P(BoardRepositoryTest, ListStreamsFollowTheirOrdersAndTheAuthor) {
    // The minutes 1, 3 and 2 differ from the order of storing, so the expected newest-first order
    // cannot come about by insertion order.
    const QString first = storePost(boardPost(QStringLiteral("ann first"), ann, 1));
    const QString second = storePost(boardPost(QStringLiteral("ann second"), ann, 3));
    // Posts are stored as the signed-in user, and posting under another's name is refused, so Bob
    // signs in before his post is stored.
    signIn(QStringLiteral("bob@example.com"));
    const QString bobs = storePost(boardPost(QStringLiteral("bob's"), bob, 2));

    LatestValue<QList<BoardModel>> all(boardStreamProvider);
    ASSERT_TRUE(all.becomes([](const auto& posts) { return posts.size() == 3; }));
    EXPECT_EQ(titles(*all.value), (QStringList{"ann second", "bob's", "ann first"}));

    // The same call gives Bob's posts because he is the one signed in at this point.
    LatestValue<QList<BoardModel>> mine(boardCurrentUserDataStreamProvider);
    ASSERT_TRUE(mine.becomes([](const auto& posts) { return posts.size() == 1; }));
    EXPECT_EQ(titles(*mine.value), (QStringList{"bob's"}));

    // The popular order counts real likes: two on the first post, one on Bob's.
    wait(repo->toggleLike(first, bob));
    wait(repo->toggleLike(bobs, bob));
    // Ann has to sign in for her own like, since a like in another's name is refused.
    signIn(kEmail);
    wait(repo->toggleLike(first, ann));
    LatestValue<QList<BoardModel>> popular(boardOrderLikeCountStreamProvider);
    // Waits for the count as well as the size: the stream could give three posts before both likes
    // are counted.
    ASSERT_TRUE(
        popular.becomes([](const auto& posts) { return posts.size() == 3 && posts.first().likeCount == 2; }));
    EXPECT_EQ(titles(*popular.value).first(), QStringLiteral("ann first"));
    // Bob's post with one like stands ahead of "ann second" with none, although the latter is
    // newer.
    EXPECT_EQ(popular.value->at(1).title, QStringLiteral("bob's"));
    EXPECT_EQ(popular.value->at(1).likeCount, 1);
    Q_UNUSED(second);
}

TEST_P(BoardRepositoryTest, SignedOutTheUsersPostsAreOneEmptyList) {
    storePost(boardPost(QStringLiteral("ann"), ann, 1));
    // Signs out before the stream is opened, so there is no user from the very start.
    wait(auth().signOut());
    std::vector<QList<BoardModel>> seen;
    norv::StreamSubscription listening = repo->fetchBoardDataCurrentUser({}).listen(
        [&](const QList<BoardModel>& posts) { seen.push_back(posts); });
    ASSERT_TRUE(flushEvents());
    // One value, and it is empty: the stream neither stays silent, which would leave a view
    // loading, nor repeats itself.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen.front().isEmpty());
}

TEST_P(BoardRepositoryTest, TogglesFlipOnceEachAlsoWhenTheyOverlap) {
    const QString post = storePost(boardPost(QStringLiteral("p"), ann, 1));
    LatestValue<int> count(boardLikeCountProvider(post));
    LatestValue<QHash<QString, bool>> liked(boardLikeStreamProvider(ann));
    // Both streams are brought to their empty start first, so that the values awaited below come
    // from the toggles.
    ASSERT_TRUE(count.becomes([](int n) { return n == 0; }));
    ASSERT_TRUE(liked.becomes([](const auto& map) { return map.isEmpty(); }));

    wait(repo->toggleLike(post, ann));
    ASSERT_TRUE(count.becomes([](int n) { return n == 1; }));
    ASSERT_TRUE(liked.becomes([&](const auto& map) { return map.value(post); }));
    wait(repo->toggleLike(post, ann));
    ASSERT_TRUE(count.becomes([](int n) { return n == 0; }));
    // An unliked post leaves the map altogether and does not stay in it as false.
    ASSERT_TRUE(liked.becomes([](const auto& map) { return map.isEmpty(); }));

    // Toggles started together, n of them, leave the post liked exactly when n is odd.
    for (int n : {3, 4}) {
        SCOPED_TRACE(n);
        const QString item = storePost(boardPost(QStringLiteral("p") + QString::number(n), ann, n));
        std::vector<QCoro::Task<void>> toggles;
        // QCoro tasks start running when called, so all n are under way before the first is
        // awaited.
        for (int i = 0; i < n; ++i) toggles.push_back(repo->toggleLike(item, ann));
        for (auto& toggle : toggles) wait(toggle);
        EXPECT_EQ(storedLikeRows(item), n % 2);
    }

    // Two clients (their own repositories, not taking turns with each other) liking at once. When both
    // read before either wrote, the insert that meets the other's row counts as done and the post holds one
    // like; when the second read saw the first's row, the second toggle takes it away again. Either way
    // neither fails, there is never a second row, and the count follows the rows.
    const QString shared = storePost(boardPost(QStringLiteral("shared"), ann, 9));
    // A repository of its own shares no queue with `repo`, so its toggle stands for one from
    // another device.
    BoardRepository other(backend());
    auto mine = repo->toggleLike(shared, ann);
    auto theirs = other.toggleLike(shared, ann);
    wait(mine);
    wait(theirs);
    const auto rows = storedLikeRows(shared);
    EXPECT_TRUE(rows == 0 || rows == 1) << rows;
    // The column is compared with the rows found, as the outcome may be either zero or one.
    EXPECT_EQ(storedRow(QStringLiteral("boards"), shared).value(QStringLiteral("like_count")).toInteger(),
              rows);
}

TEST_P(BoardRepositoryTest, OnlyAuthorsWriteTheirPostsAndUsersTheirLikes) {
    const QString post = storePost(boardPost(QStringLiteral("ann's"), ann, 1));
    signIn(QStringLiteral("bob@example.com"));
    wait(repo->toggleLike(post, bob));

    // Bob can read the post, so the model he sends back is complete apart from the changed title.
    BoardModel forged = BoardModel::fromJson(storedRow(QStringLiteral("boards"), post));
    forged.title = QStringLiteral("hijacked");
    EXPECT_FALSE(failureOf<norv::MessageError>(repo->updateBoard(forged)).message().isEmpty());
    // Naming himself as the author in the model does not help Bob: the update still fails.
    forged.creatorId = bob;
    EXPECT_FALSE(failureOf<norv::MessageError>(repo->updateBoard(forged)).message().isEmpty());
    // Deleting another's post finishes without an error and removes nothing. The title read below
    // shows both that the post is still there and that neither update got through.
    wait(repo->deleteBoard(post));
    EXPECT_EQ(storedRow(QStringLiteral("boards"), post).value(QStringLiteral("title")).toString(),
              QStringLiteral("ann's"));
    // Liking in another's name and posting as another are refused.
    EXPECT_EQ(failureOf<norv::backend::BackendError>(repo->toggleLike(post, ann)).code,
              QStringLiteral("42501"));
    EXPECT_EQ(
        failureOf<norv::backend::BackendError>(repo->insertBoardData(boardPost(QStringLiteral("x"), ann, 2)))
            .code,
        QStringLiteral("42501"));
    // Ann cannot take Bob's like away.
    signIn(kEmail);
    // Goes to the table directly, because toggleLike acts on the like of the user it is given. The
    // filter matches Bob's row, yet the delete finishes quietly and the row stays.
    wait(backend()
             .from(QStringLiteral("like_boards"))
             .remove()
             .eq(QStringLiteral("board_id"), post)
             .execute());
    EXPECT_EQ(storedLikeRows(post), 1);
}

TEST_P(BoardRepositoryTest, AnEditKeepsTheCountedLikesAndAPostWithoutIdIsNotSent) {
    const QString post = storePost(boardPost(QStringLiteral("before"), ann, 1));
    // A snapshot from before Bob's like, as an open editor would hold it.
    BoardModel read = BoardModel::fromJson(storedRow(QStringLiteral("boards"), post));
    signIn(QStringLiteral("bob@example.com"));
    wait(repo->toggleLike(post, bob));
    signIn(kEmail);
    // The editor holds the count read before Bob's like; the stored count stays the real one.
    read.title = QStringLiteral("after");
    // Sending this stale zero must not overwrite the one like counted meanwhile.
    read.likeCount = 0;
    wait(repo->updateBoard(read));
    const QJsonObject row = storedRow(QStringLiteral("boards"), post);
    EXPECT_EQ(row.value(QStringLiteral("title")).toString(), QStringLiteral("after"));
    EXPECT_EQ(row.value(QStringLiteral("like_count")).toInteger(), 1);

    // Never stored, so it has no id, and the update fails with a message for the user.
    BoardModel unsaved = boardPost(QStringLiteral("new"), ann, 2);
    EXPECT_FALSE(failureOf<norv::MessageError>(repo->updateBoard(unsaved)).message().isEmpty());
}

// An anonymous post names no author to anyone: its author alone finds it among their posts, edits and
// deletes it.
TEST_P(BoardRepositoryTest, AnAnonymousPostIsKnownAsTheirsToItsAuthorAlone) {
    BoardModel masked = boardPost(QStringLiteral("masked"), ann, 2);
    masked.isAnonymous = true;
    // Stored with Ann's id in creator_id, yet the row read back names no author, as the checks
    // below show.
    const QString post = storePost(masked);
    storePost(boardPost(QStringLiteral("named"), ann, 1));
    LatestValue<QList<BoardModel>> mine(boardCurrentUserDataStreamProvider);
    // The stream of the user's own posts still includes the masked one, so it cannot go by the
    // author named in the row alone.
    ASSERT_TRUE(mine.becomes([](const auto& posts) { return posts.size() == 2; }));
    EXPECT_EQ(titles(*mine.value), (QStringList{"masked", "named"}));

    signIn(QStringLiteral("bob@example.com"));
    BoardModel seen = BoardModel::fromJson(storedRow(QStringLiteral("boards"), post));
    // The model has an empty author instead of failing to read, although the stored column is
    // null.
    EXPECT_TRUE(seen.creatorId.isEmpty());
    seen.title = QStringLiteral("hijacked");
    EXPECT_FALSE(failureOf<norv::MessageError>(repo->updateBoard(seen)).message().isEmpty());
    wait(repo->deleteBoard(post));
    // The table that ties anonymous posts to their authors reads as empty for Bob, so he cannot
    // look the author up there either.
    EXPECT_EQ(wait(backend().from(QStringLiteral("anonymous_authors")).select().execute()).toArray().size(),
              0);

    signIn(kEmail);
    // Uses the model Bob read, with its empty author. Ann's edit is accepted all the same, so
    // ownership is not taken from creatorId in the model.
    seen.title = QStringLiteral("edited");
    wait(repo->updateBoard(seen));
    EXPECT_EQ(storedRow(QStringLiteral("boards"), post).value(QStringLiteral("title")).toString(),
              QStringLiteral("edited"));
    // Editing must not reveal the author by filling the column in.
    EXPECT_TRUE(storedRow(QStringLiteral("boards"), post).value(QStringLiteral("creator_id")).isNull());
    wait(repo->deleteBoard(post));
    // With the masked post gone, "named" is what remains among Ann's posts.
    EXPECT_TRUE(mine.becomes([](const auto& posts) { return posts.size() == 1; }));
}

TEST_P(BoardRepositoryTest, DeletingAPostTakesItsLikesAndReadingAMissingPostGivesNone) {
    const QString post = storePost(boardPost(QStringLiteral("p"), ann, 1));
    wait(repo->toggleLike(post, ann));
    signIn(QStringLiteral("bob@example.com"));
    wait(repo->toggleLike(post, bob));
    signIn(kEmail);
    // Ann deletes the post together with Bob's like, which she could not take away on its own.
    wait(repo->deleteBoard(post));
    EXPECT_EQ(storedLikeRows(post), 0);

    // Captures from here on, so the single line expected belongs to this one read. A missing post
    // is logged and answered with nullopt, and no exception reaches the caller.
    norv::test::ConsoleCapture console;
    EXPECT_EQ(wait(repo->getBoardById(post)), std::nullopt);
    EXPECT_EQ(console.startingWith(QStringLiteral("Error fetching board: ")).size(), 1);
}

TEST_P(BoardRepositoryTest, TheViewModelRestartsItsStreamsAndKeepsFailures) {
    LatestValue<QList<BoardModel>> all(boardStreamProvider);
    // Waits for the empty list first, so the single post seen later arrived through the stream
    // already open.
    ASSERT_TRUE(all.becomes([](const auto& posts) { return posts.isEmpty(); }));
    auto& model = norv::container().notifier(boardProvider);
    wait(model.insertBoardData(boardPost(QStringLiteral("new"), ann, 1)));
    ASSERT_TRUE(all.becomes([](const auto& posts) { return posts.size() == 1; }));
    EXPECT_FALSE(norv::container().read(boardProvider).hasError());

    BoardModel foreign = boardPost(QStringLiteral("as bob"), bob, 2);
    // The failure reaches the caller and is also kept in the provider's state, so a view can learn
    // of it either way.
    EXPECT_EQ(failureOf<norv::backend::BackendError>(model.insertBoardData(foreign)).code,
              QStringLiteral("42501"));
    EXPECT_TRUE(norv::container().read(boardProvider).hasError());

    // The model that was inserted has no id. The one the backend gave is taken from the stream.
    const QString id = all.value->first().id.value();
    const std::optional<BoardModel> fetched = wait(model.getBoardById(id));
    ASSERT_TRUE(fetched.has_value());
    EXPECT_EQ(fetched->title, QStringLiteral("new"));
    wait(model.toggleLike(id, ann));
    // Calls that succeed afterwards clear the error kept above, so the state does not stay failed.
    EXPECT_FALSE(norv::container().read(boardProvider).hasError());
    EXPECT_EQ(storedLikeRows(id), 1);
}

// Passes everything on, counting the reads of posts: whole lists, and rows by id (the last filter an `in`).
class PostReadCounting : public norv::backend::ForwardingTransport {
public:
    using ForwardingTransport::ForwardingTransport;

    // Put between the client and the real tables, it changes nothing in the queries. Reads of
    // other tables and writes are not counted.
    QCoro::Task<norv::backend::Response> execute(norv::backend::Query query) override {
        if (query.operation == norv::backend::Operation::Select && query.table == QLatin1String("boards")) {
            // The last filter decides: a select without filters, or with another filter at the
            // end, counts as a whole read.
            const bool byId = !query.filters.isEmpty() && query.filters.last().op == QLatin1String("in");
            ++(byId ? rowReads : wholeReads);
        }
        // Moving the query gives it away, so its table and filters have to be looked at before
        // this.
        return ForwardingTransport::execute(std::move(query));
    }

    int wholeReads = 0;
    int rowReads = 0;
};

class PopularOrderTest : public AppFixture {
protected:
    // The counting transport replaces the tables before the client is initialized with the
    // services, so reads made through that client pass through it. The users are added afterwards
    // because they must exist in this second backend, and Ann comes last and stays signed in.
    void SetUp() override {
        AppFixture::SetUp();
        auto services = norv::backend::createBackend(
            QStringLiteral("embedded:") + dir.filePath(QStringLiteral("counted")),
            norv::test::sourcePath(QStringLiteral("backend/schema")), sessions);
        counting = std::make_shared<PostReadCounting>(services.tables);
        services.tables = counting;
        norv::backend::BackendClient::initialize(services);
        wait(auth().initialize());
        bob = addUser(QStringLiteral("bob@example.com"), QStringLiteral("bob"));
        ann = addUser(kEmail, QStringLiteral("ann"));
    }

    std::shared_ptr<PostReadCounting> counting;
    QString bob, ann;
};

// Posts of equal like counts are ordered by time, then by id: a like moves its post to one place among
// them, which the list finds by reading that post alone.
TEST_F(PopularOrderTest, ALikeAmongEqualCountsLandsInItsPlaceWithoutReadingTheList) {
    // Two posts share a time: their ids order them.
    QStringList posts;
    // Positions in `posts` follow this list: 0 is m1, 1 is m2, 2 and 3 are the two m3, and 4 is
    // m4.
    for (const int minute : {1, 2, 3, 3, 4})
        posts.append(storePost(boardPost(QStringLiteral("m%1").arg(minute), ann, minute)));
    // The order as the backend sorts it, with all three keys descending. It decides between the
    // two m3 posts, whose ids are not known beforehand.
    const auto backendOrder = [] {
        QStringList ids;
        for (const QJsonValue& row : wait(backend()
                                              .from(QStringLiteral("boards"))
                                              .select(QStringLiteral("id"))
                                              .order(QStringLiteral("like_count"), {.ascending = false})
                                              .order(QStringLiteral("created_at"), {.ascending = false})
                                              .order(QStringLiteral("id"), {.ascending = false})
                                              .execute())
                                         .toArray())
            ids.append(row.toObject().value(QStringLiteral("id")).toString());
        return ids;
    };
    const auto ids = [](const QList<BoardModel>& list) {
        QStringList out;
        for (const BoardModel& post : list) out.append(post.id.value_or(QString()));
        return out;
    };
    LatestValue<QList<BoardModel>> popular(boardOrderLikeCountStreamProvider);
    ASSERT_TRUE(popular.becomes([](const auto& list) { return list.size() == 5; }));
    EXPECT_EQ(ids(*popular.value), backendOrder());

    const auto repo = norv::container().read(boardRepo);
    const struct {
        // A position in `posts`, since both m3 posts have the same title.
        int post;
        QString user;
        QStringList titles;  // the popular order after the toggle
    } toggles[] = {
        {1, ann, {"m2", "m4", "m3", "m3", "m1"}},
        {2, ann, {"m3", "m2", "m4", "m3", "m1"}},
        {3, ann, {"m3", "m3", "m2", "m4", "m1"}},
        {1, ann, {"m3", "m3", "m4", "m2", "m1"}},
    };
    // With no likes the order is m4, m3, m3, m2, m1. Liking m2 puts it first. An m3 with one like
    // then goes ahead of it, being later, and the other m3 joins. The last toggle takes m2's like
    // away, and it falls back between m4 and m1.
    for (const auto& toggle : toggles) {
        const QStringList before = ids(*popular.value);
        // Taken anew in each round, because backendOrder below selects from boards without a
        // filter and so adds a whole read itself.
        const int wholeReads = counting->wholeReads;
        const int rowReads = counting->rowReads;
        wait(repo->toggleLike(posts[toggle.post], toggle.user));
        // Compares ids and not titles, as these would not tell the two m3 posts apart.
        ASSERT_TRUE(popular.becomes([&](const auto& list) { return ids(list) != before; }));
        EXPECT_EQ(counting->wholeReads, wholeReads) << "post " << toggle.post;
        // One row read and no whole read: the post's new place is worked out from that row and the
        // list already held.
        EXPECT_EQ(counting->rowReads, rowReads + 1) << "post " << toggle.post;
        EXPECT_EQ(titles(*popular.value), toggle.titles) << "post " << toggle.post;
        // Has to stay after the checks of the counters, which its own read would upset.
        EXPECT_EQ(ids(*popular.value), backendOrder()) << "post " << toggle.post;
    }
}

// Runs each TEST_P of the fixture on both backends. The popular order test above is a TEST_F and
// runs on the embedded one alone.
INSTANTIATE_TEST_SUITE_P(Transports, BoardRepositoryTest,
                         ::testing::Values(BackendKind::Embedded, BackendKind::Hosted),
                         norv::test::CaseName());

}  // namespace
}  // namespace app::test
