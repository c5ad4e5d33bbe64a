#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app/features/board/views/board_grid.h"
#include "tests/app/board/board_test_support.h"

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
        ModelLog log(&model);
        model.setPosts(c.next);
        EXPECT_EQ(log.entries, c.told) << c.name;
        EXPECT_EQ(titlesOf(model), titlesOf(c.next)) << c.name;
        for (qsizetype i = 0; i < c.next.size(); ++i)
            EXPECT_EQ(model.posts()[i].likeCount, c.next[i].likeCount) << c.name << " row " << i;
    }
}

TEST(BoardListModel, AFirstListIsInsertedWhole) {
    BoardListModel model;
    ModelLog log(&model);
    model.setPosts(posts({"a", "b", "c"}));
    EXPECT_EQ(log.entries, QStringList{"inserted 0-2"});
}

}  // namespace
}  // namespace app::test
