/*
 * Drives the board screen and its parts as a user would and checks what they show: the age texts,
 * the galleries, the search, the cards and the anonymous switch. Screen tests store their posts
 * first, call open(), which waits for loading to end, and then click or type and wait for the
 * result to come back through the streams. Other tests build BoardCardData or BoardGrid on their
 * own, to see which signals and repaints a change causes. Where time matters, a fake clock takes
 * the place of the real one.
 */
#include "app/features/board/views/boarding_screen.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>
#include <QUrl>

#include "app/common/anonymous/view_models/anonymous_notifier.h"
#include "app/common/anonymous/views/anonymous_name_dialog.h"
#include "app/features/board/view_models/board_view_model.h"
#include "app/features/board/views/board_card_data.h"
#include "app/features/board/views/board_detail_screen.h"
#include "app/features/board/views/board_grid.h"
#include "app/features/board/views/time_utils.h"
#include "platform/async/fake_clock.h"
#include "tests/app/board/board_test_support.h"
#include "tests/support/picture.h"
#include "tests/support/typing.h"

namespace app::test {
namespace {

using norv::test::typeText;

// A fixed present for the fake clock. The dates written out in the table below are counted back
// from it.
const QDateTime kNow(QDate(2026, 3, 20), QTime(12, 0));

TEST(TimeUtils, AgesReadAsTheTablesSay) {
    norv::FakeClock clock(kNow);
    norv::ScopedClock scoped(clock);
    const struct {
        const char* name;
        qint64 writtenSecondsAgo;
        // An update close to the writing does not count as an edit: 60 seconds still reads as
        // written, 120 as edited.
        qint64 editedAfterSeconds;  // the update's distance from the writing
        const char* card;
        const char* detail;
    } cases[] = {
        {"in the future", -3600, 0, "방금전 작성됨", "방금전 작성됨"},
        {"59 seconds", 59, 0, "방금전 작성됨", "방금전 작성됨"},
        {"5 minutes", 300, 0, "5분전 작성됨", "5분전 작성됨"},
        {"edited one minute after is still the writing", 7200, 60, "2시간전 작성됨", "2시간전 작성됨"},
        {"edited two minutes after is the edit", 7200, 120, "1시간전 수정됨", "1시간전 수정됨"},
        {"6 days", 6 * 86400, 0, "6일전 작성됨", "6일전 작성됨"},
        {"2 weeks", 15 * 86400, 0, "2주전 작성됨", "2주전 작성됨"},
        {"30 days", 30 * 86400, 0, "26년 2월 18일전 작성됨", "1달전 작성됨"},
        {"edited 40 days ago", 41 * 86400, 86400, "26년 2월 8일에 수정됨", "1달전 수정됨"},
        {"two years", 800 * 86400, 0, "24년 1월 10일전 작성됨", "2년전 작성됨"},
    };
    // Units are rounded down. Written 7200 seconds ago and edited 120 later, the edit is 7080
    // seconds or 118 minutes old and reads as one hour; 15 days read as two weeks. From 30 days on
    // the two texts part: the card gives the date, here 18 February, while the detail view counts
    // months or years, so 800 days are 10 January 2024 on the card and two years in the detail
    // view.
    for (const auto& c : cases) {
        const QDateTime written = kNow.addSecs(-c.writtenSecondsAgo);
        const QDateTime updated = written.addSecs(c.editedAfterSeconds);
        EXPECT_EQ(TimeUtils::getDetailedTime(written, updated), QString::fromUtf8(c.card)) << c.name;
        EXPECT_EQ(TimeUtils::getDisplayTime(written, updated), QString::fromUtf8(c.detail)) << c.name;
    }
}

class BoardingScreenTest : public BoardViewFixture {
protected:
    // Destroys the screen while the fixture it works with is still up, and only then lets the base
    // class take that down.
    void TearDown() override {
        screen.reset();
        BoardViewFixture::TearDown();
    }

    // Posts stored before this call are in the grids when it returns. A failed ASSERT in here
    // leaves open() and not the calling test.
    void open() {
        screen = std::make_unique<BoardingScreen>();
        screen->resize(1000, 800);
        screen->show();
        ASSERT_TRUE(waitUntil([&] { return !screen->isLoading(); }));
    }

    // Reads the titles from the model behind the grid, so posts scrolled out of view are included.
    QStringList shown(int tab) { return titles(screen->grid(tab)->posts()->posts()); }

    std::unique_ptr<BoardingScreen> screen;
};

TEST_F(BoardingScreenTest, GalleriesTakeTheirPostsByExactNameAndPopularTakesAll) {
    const QStringList& tabs = boardTabs();
    storePost(boardPost(QStringLiteral("stock"), ann, 1, tabs[3]));
    storePost(boardPost(QStringLiteral("tall"), ann, 2, tabs[5]));
    storePost(boardPost(QStringLiteral("free"), ann, 3, tabs[2]));
    // Without its variation selector the tall-tales name is another gallery.
    storePost(boardPost(QStringLiteral("near miss"), ann, 4, QStringLiteral("🗨허언증갤러리")));
    storePost(boardPost(QStringLiteral("estate"), ann, 5, tabs[4]));
    open();
    // The first tab puts the galleries one after another, in the order of tabs 3, 4, 5 and 2, and
    // does not sort by time: "stock" from minute 1 stands before "estate" from minute 5. "near
    // miss" belongs to no gallery tab and is left out.
    EXPECT_EQ(shown(0), (QStringList{"stock", "estate", "tall", "free"}));
    EXPECT_EQ(shown(2), (QStringList{"free"}));
    EXPECT_EQ(shown(3), (QStringList{"stock"}));
    EXPECT_EQ(shown(4), (QStringList{"estate"}));
    EXPECT_EQ(shown(5), (QStringList{"tall"}));
    // The popular tab reads its list once it is first shown, and keeps it when another tab is shown.
    EXPECT_FALSE(norv::container().exists(boardOrderLikeCountStreamProvider));
    EXPECT_TRUE(screen->isPopularLoading());
    screen->tabBar()->setCurrentIndex(1);
    // Five posts: "near miss" is included here, as this tab does not go by gallery.
    ASSERT_TRUE(waitUntil([&] { return !screen->isPopularLoading() && shown(1).size() == 5; }));
    screen->tabBar()->setCurrentIndex(0);
    storePost(boardPost(QStringLiteral("later"), ann, 6, tabs[2]));
    // The popular list also takes in a post that arrives while another tab is in front.
    ASSERT_TRUE(waitUntil([&] { return shown(1).size() == 6; }));
    EXPECT_TRUE(shown(1).contains(QStringLiteral("near miss")));
}

TEST_F(BoardingScreenTest, SearchWaitsForTypingToPauseShowsOnlyHitsAndFollowsNewLists) {
    const QStringList& tabs = boardTabs();
    storePost(boardPost(QStringLiteral("Apple stock"), ann, 1, tabs[3]));
    // The title lacks the searched word and only the body has it, so this post shows that bodies
    // are searched too.
    storePost(boardPost(QStringLiteral("free talk"), ann, 2, tabs[2], QStringLiteral("about apples\n")));
    storePost(boardPost(QStringLiteral("house"), ann, 3, tabs[4]));
    open();
    ASSERT_EQ(shown(0).size(), 3);

    // Installed after open(), so loading ran on the real clock. From here on the search delay
    // passes only when the test advances the clock.
    norv::FakeClock clock(kNow);
    norv::ScopedClock scoped(clock);
    // Typed in capitals to match "Apple" and "apples": the search ignores case.
    typeText(screen->searchField(), QStringLiteral("APP"));
    // The delay is 300 milliseconds. One short of it the full list still stands, and the next step
    // of one starts the search.
    clock.advance(std::chrono::milliseconds(299));
    EXPECT_EQ(shown(0).size(), 3);
    clock.advance(std::chrono::milliseconds(1));
    // The posts are searched off the GUI thread: the hits follow shortly.
    ASSERT_TRUE(waitUntil([&] { return shown(0) == QStringList{"Apple stock", "free talk"}; }));
    EXPECT_TRUE(shown(4).isEmpty());

    // A search without hits shows no posts.
    screen->searchField()->setText(QStringLiteral("zebra"));
    clock.advance(std::chrono::milliseconds(300));
    ASSERT_TRUE(waitUntil([&] { return shown(0).isEmpty(); }));
    // Tab 1 is left out, as the popular list has not been opened in this test.
    for (int tab : {0, 2, 3, 4, 5}) EXPECT_TRUE(shown(tab).isEmpty()) << tab;

    screen->searchField()->setText(QStringLiteral("talk"));
    clock.advance(std::chrono::milliseconds(300));
    ASSERT_TRUE(waitUntil([&] { return shown(0) == QStringList{"free talk"}; }));
    // A new matching post joins the hits.
    storePost(boardPost(QStringLiteral("more talk"), ann, 9, tabs[2]));
    // No clock step is needed here: a new list is filtered with the search already in force,
    // without waiting for the typing delay.
    ASSERT_TRUE(waitUntil([&] { return shown(2).size() == 2; }));
    EXPECT_EQ(shown(2), (QStringList{"more talk", "free talk"}));

    screen->searchField()->clear();
    clock.advance(std::chrono::milliseconds(300));
    // Clearing the field goes through the same delay and brings back the three first posts and
    // "more talk".
    EXPECT_TRUE(waitUntil([&] { return shown(0).size() == 4; }));
}

TEST_F(BoardingScreenTest, CardsCountLikesAndCommentsAndOfferTheCloseIconOnOwnPostsUnderThePointer) {
    const QStringList& tabs = boardTabs();
    signIn(QStringLiteral("bob@example.com"));
    const QString bobs = storePost(boardPost(QStringLiteral("bob's"), bob, 1, tabs[2]));
    signIn(kEmail);
    const QString mine = storePost(boardPost(QStringLiteral("mine"), ann, 2, tabs[2]));
    // One comment on Bob's post and no like, so the two counters differ and cannot be mixed up
    // unnoticed.
    wait(backend()
             .from(QStringLiteral("comments"))
             .insert(QJsonObject{
                 {"board_id", bobs}, {"creator_id", ann}, {"content", "hi"}, {"is_anonymous", false}})
             .execute());
    open();
    screen->tabBar()->setCurrentIndex(2);
    BoardGrid* grid = screen->grid(2);
    ASSERT_EQ(shown(2), (QStringList{"mine", "bob's"}));
    // Grabbing makes the viewport paint itself, which is when cards are drawn and their data is
    // needed.
    grid->viewport()->grab();
    auto* data = screen->findChild<BoardCardData*>();
    ASSERT_NE(data, nullptr);
    ASSERT_TRUE(waitUntil([&] {
        // Painted again at every poll, so the wait does not depend on the system sending paint
        // events. Zero likes are part of the condition, so the one like seen later must come from
        // the click.
        grid->viewport()->grab();
        const BoardModel& post = grid->posts()->posts().at(1);
        return data->card(post).comments == 1 && data->card(post).likes == 0 && data->liked().has_value();
    }));

    // Tapping the heart likes the post; the count follows.
    const BoardCardLayout bobsCard(grid->cardRect(1));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, bobsCard.likeButton.center());
    // Two streams answer a like, the count of the post and Ann's own likes, and they may arrive
    // one after the other.
    ASSERT_TRUE(waitUntil(
        [&] { return data->card(grid->posts()->posts().at(1)).likes == 1 && data->liked()->value(bobs); }));

    // The close icon: only on own posts, only under the pointer; pressing it on Bob's card opens it instead.
    int opened = 0;
    QObject::connect(grid, &BoardGrid::postOpened, [&](const BoardModel&) { ++opened; });
    QTest::mouseMove(grid->viewport(), bobsCard.close.center());
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, bobsCard.close.center());
    // The click on the spot of the icon counted as a click on the card, since Bob's post offers
    // Ann no icon.
    EXPECT_EQ(opened, 1);
    // The card opened its post in the detail dialog; closing it gives the grid the pointer back.
    auto* detail = screen->findChild<BoardDetailScreen*>(QStringLiteral("boardDetailScreen"));
    ASSERT_NE(detail, nullptr);
    EXPECT_TRUE(detail->isVisible());
    // The dialog has to go before the next click, which is meant for the grid behind it.
    detail->close();
    ASSERT_TRUE(flushEvents());
    const BoardCardLayout mineCard(grid->cardRect(0));
    // The icon is offered under the pointer, so the pointer is moved there before the click.
    QTest::mouseMove(grid->viewport(), mineCard.close.center());
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, mineCard.close.center());
    ASSERT_TRUE(waitUntil([&] { return shown(2) == QStringList{"bob's"}; }));
    // Still one: closing her own post did not open it as well.
    EXPECT_EQ(opened, 1);
    Q_UNUSED(mine);
}

TEST_F(BoardingScreenTest, ALikeRepaintsOnlyTheCardOfItsPostAndTheHeartsNeverTurnToSpinners) {
    const QString first = storePost(boardPost(QStringLiteral("first"), ann, 1));
    const QString second = storePost(boardPost(QStringLiteral("second"), ann, 2));
    // Used without a screen, so the signals counted below are those the data sends by itself.
    BoardCardData data(ann);
    BoardModel post;
    post.id = first;
    post.creatorId = ann;
    // Read as an anonymous post's card, which opens no author stream of its own.
    post.isAnonymous = true;
    // Asking for the card starts its streams. The wait repeats the question until the counts and
    // likes have come.
    ASSERT_TRUE(waitUntil([&] {
        return !data.card(post).likesLoading && !data.card(post).commentsLoading && data.liked().has_value();
    }));
    // Lets signals still queued from loading go out before counting starts.
    ASSERT_TRUE(flushEvents());
    int wholeRepaints = 0;
    int spinners = 0;
    QList<QSet<QString>> announced;
    QObject::connect(&data, &BoardCardData::changed, [&] {
        // `changed` names no post, so whoever shows the cards has to repaint them all.
        ++wholeRepaints;
        // Without a known set of likes the hearts would show as loading, so a moment without it
        // during a toggle is counted.
        if (!data.liked()) ++spinners;
    });
    QObject::connect(&data, &BoardCardData::postsChanged,
                     [&](const QSet<QString>& ids) { announced.append(ids); });

    // The like comes back through the liked-posts stream, the counts stream and the liked stream opened
    // again.
    for (const int likes : {1, 0}) {
        // The task is held until the end of the round, while the wait below follows the streams
        // and not the task.
        auto toggling = toggleBoardLike(first, ann);
        ASSERT_TRUE(waitUntil(
            [&] { return data.card(post).likes == likes && data.liked()->value(first) == bool(likes); }));
        ASSERT_TRUE(flushEvents());
    }
    EXPECT_EQ(wholeRepaints, 0);
    EXPECT_EQ(spinners, 0);
    ASSERT_FALSE(announced.isEmpty());
    // Announcements may come more than once, as several streams report a like, but each must name
    // the liked post and no other.
    for (const QSet<QString>& ids : announced) EXPECT_EQ(ids, QSet<QString>{first});
    Q_UNUSED(second);
}

TEST_F(BoardingScreenTest, AChangedPostRepaintsItsCardWhenOnScreenAndNothingElse) {
    BoardCardData data(ann);
    BoardGrid grid(&data);
    QList<BoardModel> posts;
    // Far more cards than fit into the viewport, so there are rows off screen above and below.
    for (int i = 0; i < 300; ++i) {
        BoardModel post = boardPost(QStringLiteral("post %1").arg(i), ann, i);
        post.id = QStringLiteral("p%1").arg(i);
        posts.append(post);
    }
    grid.posts()->setPosts(posts);
    grid.resize(900, 700);
    grid.show();
    // The counts, the likes and the author the cards show arrive on their own and repaint the whole grid:
    // only once all have come does a repaint tell what a changed post asked for.
    ASSERT_TRUE(waitUntil([&] {
        const BoardCardData::Card card = data.card(posts[0]);
        return !card.likesLoading && !card.commentsLoading && !card.authorLoading && data.liked().has_value();
    }));
    ASSERT_TRUE(flushEvents());
    QRegion painted;
    struct PaintWatch : QObject {
        QRegion* painted;
        explicit PaintWatch(QRegion* region) : painted(region) {}
        bool eventFilter(QObject*, QEvent* event) override {
            // Adds up the regions of all paint events. Returning false lets the viewport go on and
            // paint as usual.
            if (event->type() == QEvent::Paint) *painted += static_cast<QPaintEvent*>(event)->region();
            return false;
        }
    } watch(&painted);
    grid.viewport()->installEventFilter(&watch);

    // At the top, halfway down and at the bottom: the rows found are those whose cards are on screen.
    const QRect screen = grid.viewport()->rect();
    for (const int scroll :
         {0, grid.verticalScrollBar()->maximum() / 2, grid.verticalScrollBar()->maximum()}) {
        grid.verticalScrollBar()->setValue(scroll);
        ASSERT_TRUE(flushEvents());
        QList<int> onScreen;
        // Finds the visible rows the slow way, by testing each card's rectangle, as a measure for
        // shownRows.
        for (int row = 0; row < posts.size(); ++row)
            if (grid.cardRect(row).intersects(screen)) onScreen.append(row);
        ASSERT_FALSE(onScreen.isEmpty()) << scroll;
        const auto [first, last] = grid.shownRows();
        EXPECT_EQ(first, onScreen.first()) << scroll;
        // The second number is one past the last visible row: rows 3 to 8 on screen would be given
        // as 3 and 9.
        EXPECT_EQ(last, onScreen.last() + 1) << scroll;
        // The visible rows have no gap between them, so the pair describes them fully.
        EXPECT_EQ(onScreen.size(), last - first) << scroll;
    }

    grid.verticalScrollBar()->setValue(grid.verticalScrollBar()->maximum() / 2);
    ASSERT_TRUE(flushEvents());
    const auto [first, last] = grid.shownRows();
    // Together with the next check this makes sure that the first and last posts are off screen,
    // as the signal below needs.
    ASSERT_GT(first, 0);
    ASSERT_LT(last, posts.size());
    const int row = (first + last) / 2;
    // Forgets what scrolling has painted, which the flush above has already let through.
    painted = QRegion();
    // Names one post on screen, two that are off it and an id the grid does not hold. The last
    // three must neither paint nor upset anything.
    emit data.postsChanged({*posts[row].id, *posts[0].id, *posts.last().id, QStringLiteral("gone")});
    ASSERT_TRUE(flushEvents());
    // The region has to match the card exactly: a larger one would mean that neighbours were
    // painted too.
    EXPECT_EQ(painted, QRegion(grid.cardRect(row)));
}

TEST_F(BoardingScreenTest, AuthorsPicturesAreFetchedOnlyFromWebAddresses) {
    // Ann's picture is stored and served at a web address; Bob's profile names a picture file of this
    // machine, which no other user's screen may read.
    const QByteArray png = norv::test::pngPicture(QSize(16, 16), Qt::blue);
    const QString file = dir.filePath(QStringLiteral("face.png"));
    ASSERT_TRUE(QImage::fromData(png).save(file));
    // Signs in as the user whose row it changes. Ann's call comes last, so she is the one signed
    // in when the cards are read.
    const auto setAvatar = [&](const QString& email, const QString& id, const QString& url) {
        signIn(email);
        wait(backend()
                 .from(QStringLiteral("users"))
                 .update(QJsonObject{{"has_avatar", true}, {"avatar_url", url}})
                 .eq(QStringLiteral("id"), id)
                 .execute());
    };
    // A real picture that could be loaded, so its absence later is due to the kind of address and
    // not to a missing file.
    setAvatar(QStringLiteral("bob@example.com"), bob, QUrl::fromLocalFile(file).toString());
    auto bucket = backend().storage().from(QStringLiteral("board_images"));
    wait(bucket.upload(QStringLiteral("ann-face"), png, {.contentType = QStringLiteral("image/png")}));
    setAvatar(kEmail, ann, bucket.getPublicUrl(QStringLiteral("ann-face")));

    BoardCardData data(ann);
    BoardModel bobs = boardPost(QStringLiteral("bob's"), bob, 1);
    bobs.id = QStringLiteral("b");
    BoardModel anns = boardPost(QStringLiteral("ann's"), ann, 2);
    anns.id = QStringLiteral("a");
    // The first question for a card starts loading its author. The unfinished answers are dropped.
    data.card(bobs);
    data.card(anns);
    ASSERT_TRUE(waitUntil([&] { return data.card(anns).avatar.has_value(); }));
    EXPECT_EQ(data.card(anns).avatar->size(), QSize(16, 16));
    ASSERT_TRUE(flushEvents());
    // Bob's profile has arrived, so the missing picture is not merely still on its way.
    EXPECT_FALSE(data.card(bobs).authorLoading);
    EXPECT_FALSE(data.card(bobs).avatar.has_value());
}

TEST(BoardCardText, LongTextsAreCutAsTheWholeTextIs) {
    QFont font = QApplication::font();
    font.setPixelSize(10);
    const QFontMetrics metrics(font);
    const QString body =
        QStringLiteral("게시판 본문의 한 문단입니다. The body of a board post.\n").repeated(12);
    // Long enough to be cut at the narrower widths, and made of wide, narrow, invisible and
    // surrogate-pair characters, since a shortcut that guesses how many characters fit can go
    // wrong differently with each.
    const QStringList texts{
        body,
        QStringLiteral("iiiiiiiiii.").repeated(60),
        // Marks without width: a head of the text fits although the whole does not.
        QStringLiteral("a") + QString(QChar(0x200B)).repeated(400) + QStringLiteral("wide text").repeated(20),
        QStringLiteral("😀").repeated(300),
        QStringLiteral("short"),
    };
    for (const QString& text : texts) {
        QString flat = text;
        flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
        // Zero leaves no room for anything, while at 900 the short text fits whole.
        for (const int width : {0, 40, 268, 900}) {
            const QString shown = elidedCardText(text, font, width);
            // Qt's result for the entire text is the measure. However much of the text
            // elidedCardText looks at, the outcome must be the same.
            EXPECT_EQ(shown, metrics.elidedText(flat, Qt::ElideRight, width))
                << width << text.left(20).toStdString();
        }
    }
    EXPECT_EQ(elidedCardText(QStringLiteral("two\nlines"), font, 900), QStringLiteral("two lines"));
}

TEST(BoardListModel, RowsAreFoundByPostIdAfterTheyMoved) {
    BoardListModel model;
    QList<BoardModel> list;
    for (const char* id : {"a", "b", "c"}) {
        BoardModel post = boardPost(QString::fromLatin1(id), QStringLiteral("ann"), 0);
        post.id = QString::fromLatin1(id);
        list.append(post);
    }
    model.setPosts(list);
    EXPECT_EQ(model.rowOf(QStringLiteral("c")), 2);
    list.move(2, 0);
    model.setPosts(list);
    // The order is now c, a, b: the moved post is found at its new row, and so is "a", which was
    // only pushed along.
    EXPECT_EQ(model.rowOf(QStringLiteral("c")), 0);
    EXPECT_EQ(model.rowOf(QStringLiteral("a")), 1);
    list.removeAt(1);
    model.setPosts(list);
    // Taking out row 1 leaves c and b. An id no longer in the list gives -1, and "b" has moved up
    // from row 2 to 1.
    EXPECT_EQ(model.rowOf(QStringLiteral("a")), -1);
    EXPECT_EQ(model.rowOf(QStringLiteral("b")), 1);
}

TEST_F(BoardingScreenTest, TheAnonymousSwitchAsksForANameAndStaysOffWhenCancelled) {
    open();
    QCheckBox* toggle = screen->anonymousSwitch();
    toggle->click();
    auto* dialog = screen->findChild<AnonymousNameDialog*>(QStringLiteral("anonymousNameDialog"));
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    // Lets the closing of the dialog take effect before the switch is read.
    ASSERT_TRUE(flushEvents());
    // The click itself had turned the switch, so cancelling has to turn it back and leave the
    // shared state untouched.
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_FALSE(norv::container().read(anonymousProvider).isAnonymous());

    toggle->click();
    // Looked up again because this click opens a new dialog, and the pointer to the cancelled one
    // must not be used any more.
    dialog = screen->findChild<AnonymousNameDialog*>(QStringLiteral("anonymousNameDialog"));
    ASSERT_NE(dialog, nullptr);
    typeText(dialog->nameField(), QStringLiteral("<b>fox</b>"));
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return toggle->isChecked(); }));
    // The name contains markup on purpose: a label that took it for rich text would show a bold
    // "fox" in its place.
    EXPECT_EQ(screen->anonymousNameLabel()->text(), QStringLiteral("<b>fox</b>"));
    // Shown as typed, never as markup.
    EXPECT_EQ(screen->anonymousNameLabel()->textFormat(), Qt::PlainText);

    // Switching off needs no dialog.
    toggle->click();
    EXPECT_FALSE(norv::container().read(anonymousProvider).isAnonymous());
    // The name outlasts the switch: only the anonymous state and the label go away.
    EXPECT_EQ(norv::container().read(anonymousProvider).name(), QStringLiteral("<b>fox</b>"));
    EXPECT_FALSE(screen->anonymousNameLabel()->isVisible());
}

}  // namespace
}  // namespace app::test
