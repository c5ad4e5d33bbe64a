/*
 * Gives BoardListModel one list after another and checks which row signals it sends and which rows
 * it ends up with. A ModelLog turns the signals into short texts, and comparing these with the
 * expected ones shows whether a change was told as an edit, an insertion, a removal, a move or a
 * reset. Short lists are checked right after setPosts returns. Lists of 2000 posts are compared in
 * the background while the old rows stay, so those tests first wait for postsShown or for
 * isComparing to turn false.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app/features/board/views/board_grid.h"
#include "tests/app/board/board_test_support.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

// A stored post: its id is its title.
BoardModel post(const QString& title, qint64 likes = 0) {
    BoardModel model = boardPost(title, QStringLiteral("ann"), 0);
    model.id = title;
    model.likeCount = likes;
    return model;
}

QList<BoardModel> posts(const QStringList& titles) {
    QList<BoardModel> list;
    for (const QString& title : titles) list.append(post(title));
    return list;
}

QStringList titlesOf(const BoardListModel& model) {
    QStringList list;
    for (int row = 0; row < model.rowCount(); ++row)
        list.append(model.data(model.index(row), Qt::DisplayRole).toString());
    return list;
}

QStringList titlesOf(const QList<BoardModel>& list) {
    QStringList titles;
    for (const BoardModel& model : list) titles.append(model.title);
    return titles;
}

TEST(BoardListModel, ANewListIsTakenAsTheRowsThatChangedNotAsAReset) {
    const QStringList start = {"a", "b", "c", "d", "e", "f"};
    const struct {
        const char* name;
        QList<BoardModel> next;
        // Rows of a move follow Qt's numbering: the target is the row before which the post goes,
        // counted before the move. Moving "b" down from row 1 is therefore told as "to 5" although
        // it ends at row 4.
        QStringList told;
    } cases[] = {
        {"the same list", posts(start), {}},
        {"a like on one post",
         [&] {
             auto l = posts(start);
             l[3] = post("d", 1);
             return l;
         }(),
         {"changed 3-3"}},
        {"two neighbours and one apart edited",
         [&] {
             auto l = posts(start);
             // Rows 1 and 2 touch and are told as one range, while row 5 gets a signal of its own.
             l[1] = post("b", 2);
             l[2] = post("c", 2);
             l[5] = post("f", 2);
             return l;
         }(),
         {"changed 1-2", "changed 5-5"}},
        {"a new post first", posts({"new", "a", "b", "c", "d", "e", "f"}), {"inserted 0-0"}},
        {"a post deleted", posts({"a", "b", "d", "e", "f"}), {"removed 2-2"}},
        {"the last posts deleted", posts({"a", "b", "c"}), {"removed 3-5"}},
        {"a liked post moved to the top",
         [&] {
             // "e" leaves row 4 for row 0. The move is told first, so its new like count is told
             // at row 0 and not at row 4.
             auto l = posts({"e", "a", "b", "c", "d", "f"});
             l[0] = post("e", 1);
             return l;
         }(),
         {"moved 4-4 to 0", "changed 0-0"}},
        {"a post moved down", posts({"a", "c", "d", "e", "b", "f"}), {"moved 1-1 to 5"}},
        {"the order turned round", posts({"f", "e", "d", "c", "b", "a"}), {"reset"}},
        {"every post replaced", posts({"x", "y"}), {"reset"}},
        {"emptied", {}, {"removed 0-5"}},
    };
    for (const auto& c : cases) {
        BoardListModel model;
        model.setPosts(posts(start));
        // Attached after the starting list, as otherwise its insertion would come first in the
        // entries.
        ModelLog log(&model);
        model.setPosts(c.next);
        EXPECT_EQ(log.entries, c.told) << c.name;
        EXPECT_EQ(titlesOf(model), titlesOf(c.next)) << c.name;
        // Titles do not show likes, so this is what proves that the new counts were taken over,
        // also for a post that moved.
        for (qsizetype i = 0; i < c.next.size(); ++i)
            EXPECT_EQ(model.posts()[i].likeCount, c.next[i].likeCount) << c.name << " row " << i;
    }
}

// Posts "p0" to "p<count - 1>", each with the given like count.
QList<BoardModel> manyPosts(int count) {
    QList<BoardModel> list;
    list.reserve(count);
    for (int i = 0; i < count; ++i) list.append(post(QStringLiteral("p%1").arg(i)));
    return list;
}

TEST(BoardListModel, ALongListIsComparedAwayFromTheGuiThreadAndTellsOnlyWhatChanged) {
    const QList<BoardModel> start = manyPosts(2000);
    const struct {
        const char* name;
        QList<BoardModel> next;
        QStringList told;
    } cases[] = {
        {"a like on one post",
         [&] {
             // 2000 rows are enough to have the comparison done in the background, which the
             // isComparing check below relies on.
             auto l = start;
             l[1500] = post("p1500", 1);
             return l;
         }(),
         {"changed 1500-1500"}},
        {"a liked post moved to the top",
         [&] {
             auto l = start;
             l.move(1999, 0);
             // After the move p1999 stands at row 0, so its edit is told there, just as with short
             // lists.
             l[0] = post("p1999", 1);
             return l;
         }(),
         {"moved 1999-1999 to 0", "changed 0-0"}},
        {"a new post first",
         [&] {
             auto l = start;
             l.prepend(post("new"));
             return l;
         }(),
         {"inserted 0-0"}},
    };
    for (const auto& c : cases) {
        BoardListModel model;
        model.setPosts(start);
        ASSERT_FALSE(model.isComparing()) << "a first list is shown at once";
        ASSERT_EQ(model.rowCount(), 2000);
        ModelLog log(&model);
        // Created after the first list, so a count of one means that the second list is shown.
        QSignalSpy shown(&model, &BoardListModel::postsShown);
        model.setPosts(c.next);
        // Nothing is told before the comparison on the pool ended: the rows stay those shown.
        EXPECT_TRUE(model.isComparing()) << c.name;
        EXPECT_TRUE(log.entries.isEmpty()) << c.name;
        EXPECT_EQ(model.rowCount(), 2000) << c.name;
        ASSERT_TRUE(waitUntil([&] { return shown.count() == 1; })) << c.name;
        EXPECT_EQ(log.entries, c.told) << c.name;
        EXPECT_EQ(titlesOf(model), titlesOf(c.next)) << c.name;
        // Stops at the first wrong row, where an EXPECT could report 2000 of them.
        for (qsizetype i = 0; i < c.next.size(); ++i)
            ASSERT_EQ(model.posts()[i].likeCount, c.next[i].likeCount) << c.name << " row " << i;
    }
}

TEST(BoardListModel, LongListsGivenWhileOneIsComparedAreShownInOrderTheNewestOfTheWaitingOnly) {
    const QList<BoardModel> start = manyPosts(2000);
    BoardListModel model;
    model.setPosts(start);
    QList<BoardModel> liked = start;
    liked[10] = post("p10", 1);
    // Built on `liked`, as `deleted` is on this one, so the last list carries both likes and the
    // removal.
    QList<BoardModel> likedTwice = liked;
    likedTwice[20] = post("p20", 1);
    QList<BoardModel> deleted = likedTwice;
    deleted.removeAt(5);

    ModelLog log(&model);
    QSignalSpy shown(&model, &BoardListModel::postsShown);
    model.setPosts(liked);
    model.setPosts(likedTwice);
    // A short list given meanwhile waits its turn as well.
    model.setPosts(posts({"a", "b"}));
    // Replaces the waiting short list, which had itself replaced likedTwice. Neither of the two is
    // shown, so postsShown comes twice: for `liked` and for this list.
    model.setPosts(deleted);
    ASSERT_TRUE(waitUntil([&] { return !model.isComparing(); }));
    EXPECT_EQ(shown.count(), 2);
    // Each change is told against the rows shown before it.
    EXPECT_EQ(log.entries, (QStringList{"changed 10-10", "removed 5-5", "changed 19-19"}));
    EXPECT_EQ(titlesOf(model), titlesOf(deleted));
    // Without row 5, p10 moves up from row 10 to 9 and p20 from 20 to 19. That is why p20's like
    // is told as "changed 19-19", after the removal.
    EXPECT_EQ(model.posts()[9].likeCount, 1);
    EXPECT_EQ(model.posts()[19].likeCount, 1);

    // Emptied, it is shown at once.
    model.setPosts({});
    EXPECT_FALSE(model.isComparing());
    EXPECT_EQ(model.rowCount(), 0);
}

TEST(BoardListModel, AFirstListIsInsertedWhole) {
    BoardListModel model;
    // Attached before the first list here, because its insertion is what is checked.
    ModelLog log(&model);
    model.setPosts(posts({"a", "b", "c"}));
    EXPECT_EQ(log.entries, QStringList{"inserted 0-2"});
}

}  // namespace
}  // namespace app::test
