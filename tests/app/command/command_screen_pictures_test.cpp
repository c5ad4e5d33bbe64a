/*
 * Draws the whole screen in three states, the welcome, a conversation and an open room menu, and
 * checks it by counting pixels of a given shade inside the area of a widget or message row. The
 * areas are looked up after the picture is taken, because taking it resizes the screen. The counts
 * are loose lower bounds, so fonts and smoothing may vary somewhat without failing a test.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QListView>
#include <QTest>

#include "app/common/widgets/overlay_menu.h"
#include "app/features/command/views/chat/chat_message_list.h"
#include "app/features/command/views/command_screen/chat_room_sidebar.h"
#include "tests/app/command/command_screen_fixture.h"
#include "tests/support/picture.h"

namespace app::test {
namespace {

using norv::test::areaOn;
using norv::test::countIn;
using norv::test::near;
using norv::test::settledPicture;

// Lightness 250, above the limits of both dark() and notWhite(), so the box is told from white by
// near() with a tolerance of 2, white being 5 away per channel.
const QColor kThinkingBackground{0xFA, 0xFA, 0xFA};

// QColor::lightness() runs from 0 for black to 255 for white, the mean of the strongest and
// weakest channel.
bool dark(const QColor& c) {
    return c.lightness() < 100;
}
bool notWhite(const QColor& c) {
    return c.lightness() < 235;
}

// The screen drawn under the X server, checked region by region; each picture is also written to
// pictures/ beside the test for a person to look at.
class CommandScreenPicturesTest : public CommandScreenTest {
protected:
    // Resizes before drawing, so a rectangle or point taken at another size may no longer fit the
    // image.
    QImage picture(const QString& name) {
        screen->resize(1400, 900);
        const QImage image = settledPicture(*screen);
        QDir().mkpath(QStringLiteral("pictures"));
        image.save(QStringLiteral("pictures/") + name + QStringLiteral(".png"));
        return image;
    }

    // A point of the list's viewport where `row` shows `kind`.
    std::optional<QPoint> find(int row, ChatHit::Kind kind) {
        ChatMessageList* list = screen->messageList();
        // Scans in steps of 2 down and 3 across, which finds a target at least that large without
        // testing every pixel. The result is the first hit from the top, so it lies at the
        // target's edge and not in its middle.
        const QRect rect = list->rowRect(row);
        for (int y = rect.top(); y <= rect.bottom(); y += 2)
            for (int x = rect.left(); x <= rect.right(); x += 3)
                if (list->hitAt(QPoint(x, y)).kind == kind) return QPoint(x, y);
        return std::nullopt;
    }

    // How many pixels around `at` (a point of the list's viewport) are clearly darker than the ground.
    int drawnAround(const QImage& image, QPoint at, int radius = 20) {
        ChatMessageList* list = screen->messageList();
        const QRect area = areaOn(image, *screen, list->viewport(),
                                  QRect(at - QPoint(radius, radius), QSize(2 * radius, 2 * radius)));
        // With the default radius the square is 40 by 40. It reaches past the target because
        // find() gives a point at its edge, and the limit of 200 leaves out pale grounds.
        return countIn(image, area, [](const QColor& c) { return c.lightness() < 200; });
    }
};

TEST_F(CommandScreenPicturesTest, TheWelcomeShowsTheSidebarLogoAndGreeting) {
    open();
    // Once it has faded in and risen into place.
    ASSERT_TRUE(
        waitUntil([&] { return screen->welcomeView()->isVisible() && screen->welcomeProgress() == 1.0; }));
    const QImage image = picture(QStringLiteral("welcome"));
    // The sidebar's dark ground, with the light-blue "Start New Chat" on it.
    const QRect sidebar = areaOn(image, *screen, screen->sidebar());
    EXPECT_GT(countIn(image, sidebar, dark), sidebar.width() * sidebar.height() / 2);
    const QRect newChat = areaOn(image, *screen, screen->sidebar()->newChatButton());
    // Strong blue with little red picks out the light blue and passes over white, whose red is
    // 255.
    EXPECT_GT(countIn(image, newChat, [](const QColor& c) { return c.blue() > 150 && c.red() < 120; }), 20);
    // The greeting in near-black on white.
    QLabel* greeting = nullptr;
    // Found by the end of its text, so that a wrong name in front shows up as a text mismatch and
    // not as a missing label.
    for (QLabel* label : screen->welcomeView()->findChildren<QLabel*>())
        if (label->text().endsWith(QStringLiteral("님 안녕하세요!"))) greeting = label;
    ASSERT_TRUE(greeting);
    EXPECT_EQ(greeting->text(), QStringLiteral("ann님 안녕하세요!"));
    EXPECT_GT(countIn(image, areaOn(image, *screen, greeting), dark), 100);
    // The input area with its placeholder, and no message list.
    EXPECT_FALSE(screen->messageList()->isVisible());
    EXPECT_GT(countIn(image, areaOn(image, *screen, screen->inputArea()), notWhite), 50);
}

TEST_F(CommandScreenPicturesTest, AConversationShowsReasoningCodeHeaderTablePillsAndChips) {
    const QString note = addNote(QStringLiteral("Signals"));
    const QString room = addRoom(QStringLiteral("Pictured"));
    // These two become rows 0 and 1; the question asked later and its answer become rows 2 and 3.
    addMessage(room, QStringLiteral("Human"), QStringLiteral("Show me everything"), 1);
    addMessage(
        room, QStringLiteral("AI"),
        QStringLiteral("Here is a [pill](https://doc.qt.io/qt-6/signalsandslots.html) and code:\n\n"
                       "```cpp\nint main() { return 0; }\n```\n\n| Name | Value |\n|---|---|\n| a | 1 |\n"
                       "| b | 2 |\n"),
        2,
        {{"referenced_notes", QJsonArray{QJsonObject{{"id", note}}}},
         {"search_result_urls", QJsonArray{QJsonObject{{"url", "https://a.example"}, {"title", "A"}}}}});
    open();
    ASSERT_TRUE(waitUntil([&] { return screen->sidebar()->recents()->rowCount() == 1; }));
    QListView* list = screen->sidebar()->recentsList();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(screen->sidebar()->recents()->index(0)).center());
    ASSERT_TRUE(waitUntil([&] { return screen->chatHistory().size() == 2; }));

    // A web answer with its reasoning after it.
    ask(QStringLiteral("And think"));
    // Web search is still on here, so the question goes to the chat backend and not to the model
    // provider.
    ASSERT_TRUE(chatBackend.waitForChat());
    chatBackend.sendEvent(
        {{"type", "delta"}, {"data", "<think>weighing the options</think>\n\nThe answer."}});
    chatBackend.write("data: [DONE]\n\n");
    chatBackend.finish();
    ASSERT_TRUE(answered());
    screen->resize(1400, 900);
    // The size is fixed first so that the layout scrolled to is the one picture() will draw.
    screen->messageList()->scrollToBottom();
    ASSERT_TRUE(waitUntil([&] { return !screen->messageList()->rowRect(3).isEmpty(); }));

    const QImage image = picture(QStringLiteral("conversation"));
    const QRect answerRow = screen->messageList()->rowRect(3);
    EXPECT_GT(countIn(image, areaOn(image, *screen, screen->messageList()->viewport(), answerRow),
                      [](const QColor& c) { return near(c, kThinkingBackground, 2); }),
              500)
        << "the reasoning box";
    // Row 1 is the stored answer, which carries a code block, a link, a note and a search result,
    // one target for each kind.
    for (const ChatHit::Kind kind :
         {ChatHit::Kind::CodeCopy, ChatHit::Kind::Link, ChatHit::Kind::NoteChip, ChatHit::Kind::SourceChip}) {
        const std::optional<QPoint> at = find(1, kind);
        ASSERT_TRUE(at) << int(kind);
        EXPECT_GT(drawnAround(image, *at), 10) << int(kind);
    }
    // The table's rule lines and cells: the earlier answer's row holds far more drawn pixels than its text
    // alone would.
    const QRect earlier = screen->messageList()->rowRect(1);
    EXPECT_GT(countIn(image, areaOn(image, *screen, screen->messageList()->viewport(), earlier), notWhite),
              2000);
}

TEST_F(CommandScreenPicturesTest, TheOptionsMenuShowsBesideItsTile) {
    addRoom(QStringLiteral("Menu room"));
    open();
    ASSERT_TRUE(waitUntil([&] { return screen->sidebar()->recents()->rowCount() == 1; }));
    // The press alone opens the menu, so it can be checked right away without a release or a wait.
    QTest::mousePress(screen->sidebar()->recentsList()->viewport(), Qt::LeftButton, {},
                      screen->sidebar()->handleRect(0).center());
    ASSERT_TRUE(screen->roomMenu());
    OverlayMenu* menu = screen->roomMenu()->findChild<OverlayMenu*>();
    ASSERT_TRUE(menu);
    const QImage image = picture(QStringLiteral("options_menu"));
    const QRect box = areaOn(image, *screen, menu);
    EXPECT_GT(countIn(image, box, dark), box.width() * box.height() / 2) << "the dark box";
    // The red "삭제하기" entry.
    const QRect remove = areaOn(image, *screen, menu->entry(QStringLiteral("삭제하기")));
    // Strong red with little green excludes white and grey text.
    EXPECT_GT(countIn(image, remove, [](const QColor& c) { return c.red() > 180 && c.green() < 110; }), 20);
}

}  // namespace
}  // namespace app::test
