/*
 * Exercises the screen that lists a signed-in user's posts, comments and merge requests, from its
 * text helpers up to real clicks. The first tests call the static formatting functions directly
 * with tables of cases. The others share a fixture: rows are stored through the backend as
 * whichever user is signed in, then the screen is opened and its tabs, cards and scrolling are
 * checked. Loading and layout finish asynchronously, so the tests wait on a condition before
 * reading counts, cards or geometry. Rows must be stored, and the intended user signed in, before
 * the screen opens.
 */
#include "app/features/settings/views/my_posts_screen.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "app/features/board/models/comment_model.h"
#include "app/features/board/views/board_detail_screen.h"
#include "app/features/settings/views/my_posts_grid.h"
#include "platform/async/fake_clock.h"
#include "tests/app/board/board_test_support.h"

namespace app::test {
namespace {

// Cases sit on both sides of the unit changes, where a rounding slip would show. Units are rounded
// down: 59 * 60 + 59 is 3599 seconds, still 59 minutes, and 6 * 86400 + 86399 is one second short
// of seven days, still 6 days. From seven days on the date itself is shown. A time in the future
// (-3600) reads like the present.
TEST(MyPostsTimes, AgesReadAsTheTableSays) {
    // Noon leaves hours to spare on either side, so an hour's shift in local time over the 400-day
    // case can't move the expected date.
    const QDateTime now(QDate(2026, 3, 20), QTime(12, 0));
    norv::FakeClock clock(now);
    // Must stay in scope for the whole loop, since the ages are measured against the fake time.
    norv::ScopedClock scoped(clock);
    const struct {
        qint64 secondsAgo;
        const char* shown;
    } cases[] = {
        {-3600, "방금 전"},
        {0, "방금 전"},
        {59, "방금 전"},
        {60, "1분 전"},
        {59 * 60 + 59, "59분 전"},
        {3600, "1시간 전"},
        {23 * 3600, "23시간 전"},
        {86400, "1일 전"},
        {6 * 86400 + 86399, "6일 전"},
        {7 * 86400, "2026.03.13"},
        {400 * 86400, "2025.02.13"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MyPostsScreen::_formatDateTime(now.addSecs(-c.secondsAgo)), QString::fromUtf8(c.shown))
            << c.secondsAgo;
}

// Blank text and embeds are skipped, and the first insert with visible text is returned untrimmed,
// leading newline and indent included. When nothing qualifies the preview is an empty string.
TEST(MyPostsPreview, TheFirstTextWithMoreThanBlanksIsShownAsItStands) {
    const QJsonObject picture{{"insert", QJsonObject{{"image", "https://x.example/a.png"}}}};
    const struct {
        const char* name;
        QJsonArray operations;
        const char* preview;
    } cases[] = {
        {"pictures and blank lines only", QJsonArray{picture, QJsonObject{{"insert", " \n\n"}}}, ""},
        {"nothing", QJsonArray{}, ""},
        {"blanks before the text",
         QJsonArray{QJsonObject{{"insert", "  \n"}}, picture,
                    QJsonObject{{"insert", "\n  first line\nsecond\n"}}},
         "\n  first line\nsecond\n"},
        {"an embed with a text payload is no text",
         QJsonArray{QJsonObject{{"insert", QJsonObject{{"x", "y"}}}}}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MyPostsScreen::_getTextContent(c.operations), QString::fromUtf8(c.preview)) << c.name;
}

class MyPostsScreenTest : public BoardViewFixture {
protected:
    // The screen is destroyed first, while what the base fixture set up still exists; left to the
    // member's destructor, it would outlive the base TearDown.
    void TearDown() override {
        screen.reset();
        BoardViewFixture::TearDown();
    }

    // Returns once the profile has loaded; cards and counts may still be on their way, so callers
    // wait for those separately. A failed ASSERT here leaves only this function, not the calling
    // test.
    void open() {
        screen = std::make_unique<MyPostsScreen>();
        screen->resize(1000, 800);
        screen->show();
        ASSERT_TRUE(waitUntil([&] { return !screen->isLoadingProfile(); }));
    }

    // Stores the comment under the currently signed-in session, so callers sign in as the creator
    // first. Returns the id of the new row, or an empty string if the reply holds none.
    static QString storeComment(const QString& postId, const QString& creator, const QString& text) {
        CommentModel comment;
        comment.boardId = postId;
        comment.creatorId = creator;
        comment.content = text;
        comment.createdAt = QDateTime(QDate(2026, 1, 2), QTime(9, 0));
        const QJsonValue row = wait(norv::backend::BackendClient::instance()
                                        .from(QStringLiteral("comments"))
                                        .insert(comment.toJson())
                                        .select(QStringLiteral("id"))
                                        .single()
                                        .execute());
        return row.toObject().value(QStringLiteral("id")).toString();
    }

    static QStringList headings(MyPostsGrid* grid) {
        QStringList shown;
        for (const MyPostsCard& card : grid->cards()->cards()) shown.append(card.heading);
        return shown;
    }

    // Presses the button of the row's card and waits for the post lookup it starts.
    bool pressButton(int tab, int row) {
        MyPostsGrid* grid = screen->grid(tab);
        bool opened = false;
        bool ended = false;
        // Connected before the click so that a lookup ending at once is not missed.
        const QMetaObject::Connection done =
            QObject::connect(screen.get(), &MyPostsScreen::postLookupFinished, [&](bool found) {
                ended = true;
                opened = found;
            });
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, grid->buttonRect(row).center());
        // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a
        // value. On a timeout the test is marked failed and false is returned.
        EXPECT_TRUE(waitUntil([&] { return ended; }));
        // The lambda refers to this function's locals, so a later lookup must not reach it after
        // the return.
        QObject::disconnect(done);
        return opened;
    }

    std::unique_ptr<MyPostsScreen> screen;
};

TEST_F(MyPostsScreenTest, TheTabsListTheUsersPostsCommentsAndMergeRequestsWithTheCounts) {
    // Bob's post and comment are there to be left out: ann's counts must come to 2, 1 and 0
    // although the tables hold three posts and two comments.
    signIn(QStringLiteral("bob@example.com"));
    BoardModel bobs = boardPost(QStringLiteral("bob's"), bob, 1);
    bobs.id = storePost(bobs);
    storeComment(*bobs.id, bob, QStringLiteral("bob's own comment"));
    signIn(kEmail);
    BoardModel older = boardPost(QStringLiteral("older"), ann, 2);
    // The first insert is blank, so the card's body must come from the second.
    older.content = QJsonArray{QJsonObject{{"insert", "  \n"}}, QJsonObject{{"insert", "preview text\n"}}};
    older.id = storePost(older);
    storePost(boardPost(QStringLiteral("newer"), ann, 3));
    storeComment(*bobs.id, ann, QStringLiteral("ann's comment"));

    open();
    ASSERT_TRUE(waitUntil([&] {
        return screen->shownCounts() == QStringList{"2", "1", "0"};
    })) << screen->shownCounts().join(',').toStdString();
    EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("myPostsUserName"))->text(), QStringLiteral("ann"));
    EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("myPostsEmail"))->text(), kEmail);
    EXPECT_EQ(screen->tabBar()->labels(), (QStringList{"Board", "Comment", "Merge Request"}));
    EXPECT_EQ(screen->tabBar()->height(), PersistentTabBar::kExtent);

    ASSERT_TRUE(waitUntil([&] { return headings(screen->grid(0)).size() == 2; }));
    ASSERT_TRUE(flushEvents());
    EXPECT_EQ(headings(screen->grid(0)), (QStringList{"newer", "older"}));
    EXPECT_EQ(screen->grid(0)->cards()->cards()[1].body, QStringLiteral("preview text\n"));
    EXPECT_EQ(screen->grid(0)->cards()->cards()[1].button, QStringLiteral("자세히 보기"));
    EXPECT_TRUE(screen->grid(0)->isVisible());
    EXPECT_FALSE(screen->grid(1)->isVisible());
    // Cards at most 400 wide, three times as wide as high.
    const QSize card = screen->grid(0)->cardSize();
    EXPECT_LE(card.width(), MyPostsGrid::kMaxCardWidth);
    // The tolerance absorbs whole-pixel sizes: 400 by 133 gives about 3.008.
    EXPECT_NEAR(double(card.width()) / card.height(), 3.0, 0.05);

    QTest::mouseClick(screen->tabBar(), Qt::LeftButton, Qt::NoModifier,
                      screen->tabBar()->tabRect(1).center());
    EXPECT_EQ(screen->tabBar()->currentIndex(), 1);
    // Besides the switch of visibility, this waits for a real card width, so the ratio below isn't
    // taken from a grid not yet laid out.
    ASSERT_TRUE(waitUntil([&] {
        return screen->grid(1)->isVisible() && !screen->grid(0)->isVisible() &&
               screen->grid(1)->cardSize().width() > 200;
    }));
    EXPECT_EQ(headings(screen->grid(1)), QStringList{"ann's comment"});
    EXPECT_EQ(screen->grid(1)->cards()->cards()[0].button, QStringLiteral("게시글 보기"));
    EXPECT_NEAR(double(screen->grid(1)->cardSize().width()) / screen->grid(1)->cardSize().height(), 5.0,
                0.05);

    QTest::mouseClick(screen->tabBar(), Qt::LeftButton, Qt::NoModifier,
                      screen->tabBar()->tabRect(2).center());
    ASSERT_TRUE(waitUntil(
        [&] { return screen->mergeRequestsNotice() == QStringLiteral("No merge requests found"); }));
    EXPECT_FALSE(screen->isTabLoading(2));
}

// The card is built from the comment, but the post is looked up when the button is pressed, so a
// title changed in between must appear in its new form.
TEST_F(MyPostsScreenTest, ACommentsCardOpensThePostAsItIsNowAndAGonePostOpensNothing) {
    signIn(QStringLiteral("bob@example.com"));
    BoardModel bobs = boardPost(QStringLiteral("as commented"), bob, 1);
    bobs.id = storePost(bobs);
    signIn(kEmail);
    BoardModel own = boardPost(QStringLiteral("own"), ann, 2);
    own.id = storePost(own);
    storeComment(*bobs.id, ann, QStringLiteral("nice"));
    // Bob changes his post after the comment.
    signIn(QStringLiteral("bob@example.com"));
    wait(norv::backend::BackendClient::instance()
             .from(QStringLiteral("boards"))
             .update(QJsonObject{{"title", "as it is now"}})
             .eq(QStringLiteral("id"), *bobs.id)
             .execute());
    // Back to ann before opening, since the screen lists the rows of the signed-in user.
    signIn(kEmail);

    open();
    screen->tabBar()->setCurrentIndex(1);
    ASSERT_TRUE(waitUntil([&] { return headings(screen->grid(1)).size() == 1; }));
    ASSERT_TRUE(flushEvents());
    EXPECT_TRUE(pressButton(1, 0));
    auto* detail = screen->findChild<BoardDetailScreen*>();
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->titleLabel()->text(), QStringLiteral("as it is now"));
    detail->close();
    // Waits until the closed detail screen is really gone; otherwise the last check of this test
    // would find it.
    ASSERT_TRUE(waitUntil([&] { return screen->findChild<BoardDetailScreen*>() == nullptr; }));

    // A post deleted after its card was made opens nothing.
    screen->tabBar()->setCurrentIndex(0);
    ASSERT_TRUE(waitUntil([&] { return headings(screen->grid(0)).size() == 1; }));
    // A copy, so it still describes the post after the row is removed.
    const MyPostsCard card = screen->grid(0)->cards()->cards().first();
    wait(norv::backend::BackendClient::instance()
             .from(QStringLiteral("boards"))
             .remove()
             .eq(QStringLiteral("id"), *own.id)
             .execute());
    bool ended = false;
    // Starts as true so that the check below passes only if the signal really reported false.
    bool opened = true;
    QObject::connect(screen.get(), &MyPostsScreen::postLookupFinished, [&](bool found) {
        ended = true;
        opened = found;
    });
    // Emitting the grid's signal starts the lookup with the saved card, without depending on where
    // the button is drawn.
    emit screen->grid(0)->buttonPressed(card);
    ASSERT_TRUE(waitUntil([&] { return ended; }));
    EXPECT_FALSE(opened);
    EXPECT_EQ(screen->findChild<BoardDetailScreen*>(), nullptr);
}

TEST_F(MyPostsScreenTest, TheTabBarStaysPinnedUnderTheTopOnceTheProfileScrolledAway) {
    // Enough posts to make the content much taller than the 800-pixel window.
    for (int i = 0; i < 40; ++i) storePost(boardPost(QStringLiteral("post %1").arg(i), ann, i));
    open();
    ASSERT_TRUE(waitUntil([&] { return headings(screen->grid(0)).size() == 40; }));
    ASSERT_TRUE(flushEvents());
    const int before = screen->tabBar()->y();
    EXPECT_GT(before, 0);
    QScrollBar* bar = screen->scrollArea()->verticalScrollBar();
    // The grids' heights reach the scroll area through a chain of posted layout passes.
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > before; }));
    bar->setValue(bar->maximum());
    // Read straight after setValue with no wait, so the bar has to move within the scroll change
    // itself, both when pinning and when returning.
    EXPECT_EQ(screen->tabBar()->y(), screen->scrollArea()->y());
    bar->setValue(0);
    EXPECT_EQ(screen->tabBar()->y(), before);
}

}  // namespace
}  // namespace app::test
