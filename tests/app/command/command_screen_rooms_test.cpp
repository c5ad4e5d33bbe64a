/*
 * Runs the chat rooms through the sidebar and header as a user would: create, open, rename, star,
 * delete one or several, and resize the sidebar. Rooms are mostly put into the embedded database
 * before the screen is opened, and a test waits for the lists to load before clicking, since
 * clicks go to a tile's place on screen. Failures are real database errors, made by triggers or by
 * renaming a table, and show up in the snack bar. The tests then compare what has to agree: the
 * open room's id, the shown entries, the header and the model's memory.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>

#include "app/common/widgets/dark_dialog.h"
#include "app/common/widgets/overlay_layer.h"
#include "app/common/widgets/overlay_menu.h"
#include "app/features/command/views/chat/chat_message_list.h"
#include "app/features/command/views/command_screen/chat_room_sidebar.h"
#include "platform/llm/conversation_buffer_memory.h"
#include "tests/app/command/command_screen_fixture.h"
#include "tests/support/case_name.h"

namespace app::test {
namespace {

class CommandScreenRoomsTest : public CommandScreenTest {
protected:
    // Makes SQLite refuse a kind of write on a table: RAISE(ABORT) undoes the statement and
    // returns the given message, which the tests look for. The condition defaults to 1, so each
    // row is refused; "old.title LIKE 'keep%'" refuses just the matching ones. The trigger's name
    // comes from operation and table, as in fail_delete_llm_chats, so a second call for the same
    // pair needs allowWrites() in between.
    void failWrites(const QString& operation, const QString& table,
                    const QString& when = QStringLiteral("1")) {
        sql(QStringLiteral(
                "CREATE TRIGGER fail_%1_%2 BEFORE %3 ON %2 WHEN %4 BEGIN SELECT RAISE(ABORT, 'refused "
                "by the test'); END")
                .arg(operation.toLower(), table, operation, when));
    }
    // Takes the same operation and table as failWrites(), since the trigger's name is rebuilt from
    // them; without that trigger the DROP has nothing to remove and is an error in SQLite.
    void allowWrites(const QString& operation, const QString& table) {
        sql(QStringLiteral("DROP TRIGGER fail_%1_%2").arg(operation.toLower(), table));
    }

    ChatRoomSidebar* sidebar() { return screen->sidebar(); }

    QStringList recentTitles() {
        QStringList titles;
        for (int row = 0; row < sidebar()->recents()->rowCount(); ++row)
            titles.append(sidebar()->recents()->room(row).title);
        return titles;
    }

    // -1 when the title is not listed, and the first row when two rooms share it.
    int recentRow(const QString& title) { return int(recentTitles().indexOf(title)); }

    // Clicks the middle of the tile, which opens the room or, in multi-select mode, ticks or
    // unticks it. A failed ASSERT here returns from this helper and not from the test, which goes
    // on.
    void clickRecent(const QString& title) {
        const int row = recentRow(title);
        ASSERT_GE(row, 0) << title.toStdString();
        QListView* list = sidebar()->recentsList();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(sidebar()->recents()->index(row)).center());
    }

    // Presses the tile's handle and expects the menu at once, so the caller needs no wait.
    void openMenuOf(const QString& title) {
        const int row = recentRow(title);
        ASSERT_GE(row, 0);
        QTest::mousePress(sidebar()->recentsList()->viewport(), Qt::LeftButton, {},
                          sidebar()->handleRect(row).center());
        ASSERT_TRUE(screen->roomMenu());
    }

    // Clicks an entry of the open menu and returns the dialog it brings up. Null means that no
    // menu was open, that it has no such entry, or that no dialog became visible. Hidden dialogs
    // are passed over, because a closed one can remain a child of the screen until it is deleted.
    DarkDialog* chooseInMenu(const QString& entry) {
        OverlayMenu* menu = screen->roomMenu() ? screen->roomMenu()->findChild<OverlayMenu*>() : nullptr;
        if (!menu || !menu->entry(entry)) return nullptr;
        QTest::mouseClick(menu->entry(entry), Qt::LeftButton);
        for (DarkDialog* dialog : screen->findChildren<DarkDialog*>())
            if (dialog->isVisible()) return dialog;
        return nullptr;
    }

    // Counts both lists together, since a saved room is listed under "Saved" and not under
    // "Recents".
    bool roomsLoaded(int count) {
        return waitUntil(
            [&] { return sidebar()->recents()->rowCount() + sidebar()->saved()->rowCount() == count; });
    }

    // Waits for the id and the entries together, because a matching id says nothing yet about the
    // messages having been read.
    bool opened(const QString& chatId, int entries) {
        return waitUntil(
            [&] { return screen->currentChatId() == chatId && screen->chatHistory().size() == entries; });
    }

    // Takes the memory two messages at a time as question and answer. The bound i + 1 < size
    // leaves out a message without a partner: with three messages, the first two make the single
    // pair.
    QList<QPair<QString, QString>> memoryPairs() {
        QList<QPair<QString, QString>> pairs;
        const norv::llm::ChatMessages messages = screen->memory()->messages();
        for (qsizetype i = 0; i + 1 < messages.size(); i += 2)
            pairs.append({messages[i].content, messages[i + 1].content});
        return pairs;
    }

    SnackBar* bar() { return SnackBar::current(screen->window()); }
};

TEST_F(CommandScreenRoomsTest, StartNewChatCreatesARoomListedFirstAndNamedInTheHeader) {
    open();
    ASSERT_TRUE(roomsLoaded(0));
    QTest::mouseClick(sidebar()->newChatButton(), Qt::LeftButton);
    ASSERT_TRUE(roomsLoaded(1));
    ASSERT_TRUE(waitUntil([&] { return screen->currentChatId().has_value(); }));
    EXPECT_EQ(recentTitles(), QStringList{QStringLiteral("New Chat")});
    EXPECT_EQ(screen->headerTitle(), QStringLiteral("New Chat"));
    EXPECT_FALSE(screen->isChatSaved());
    EXPECT_TRUE(screen->welcomeView()->isVisible());
}

// A room with two messages is opened first, so that the empty id, history and memory afterwards
// show that they were cleared and not just left unfilled.
TEST_F(CommandScreenRoomsTest, AFailedStartNewChatLeavesNoRoomOpenAndAnEmptyMemory) {
    const QString earlier = addRoom(QStringLiteral("Earlier"), 5);
    addMessage(earlier, QStringLiteral("Human"), QStringLiteral("q"), 1);
    addMessage(earlier, QStringLiteral("AI"), QStringLiteral("a"), 2);
    open();
    ASSERT_TRUE(roomsLoaded(1));
    clickRecent(QStringLiteral("Earlier"));
    ASSERT_TRUE(opened(earlier, 2));
    ASSERT_EQ(screen->memory()->messages().size(), 2);

    failWrites(QStringLiteral("INSERT"), QStringLiteral("llm_chats"));
    QTest::mouseClick(sidebar()->newChatButton(), Qt::LeftButton);
    ASSERT_TRUE(
        waitUntil([&] { return bar() && bar()->text().contains(QStringLiteral("refused by the test")); }));
    EXPECT_FALSE(screen->currentChatId());
    EXPECT_TRUE(screen->chatHistory().isEmpty());
    EXPECT_TRUE(screen->memory()->messages().isEmpty());

    // The next question makes its own room and leaves the earlier one as it was.
    allowWrites(QStringLiteral("INSERT"), QStringLiteral("llm_chats"));
    // Turns web search off, so the question is answered by the model provider.
    QTest::mouseClick(screen->webIcon(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !screen->isWebSearchMode(); }));
    ask(QStringLiteral("Hi"));
    ASSERT_TRUE(answered());
    // The provider's pieces join to "Hello" and "world" on two lines; the title shows them on one
    // line, with a space for the line break.
    ASSERT_TRUE(waitUntil([&] { return recentTitles().contains(QStringLiteral("Hello world")); }));
    EXPECT_NE(screen->currentChatId(), earlier);
    EXPECT_TRUE(recentTitles().contains(QStringLiteral("Earlier")));
}

TEST_F(CommandScreenRoomsTest, OpeningRestoresEntriesSourcesNotesAndTheMemory) {
    const QString kept = addNote(QStringLiteral("Kept note"));
    const QString gone = addNote(QStringLiteral("Gone note"));
    const QString room = addRoom(QStringLiteral("Room"), 1);
    // A leading answer, two questions before one answer, an answer with search results only and one
    // referring to a note since deleted.
    addMessage(room, QStringLiteral("AI"), QStringLiteral("leading answer"), 1);
    addMessage(room, QStringLiteral("Human"), QStringLiteral("first question"), 2);
    addMessage(room, QStringLiteral("Human"), QStringLiteral("second question"), 3);
    addMessage(room, QStringLiteral("AI"), QStringLiteral("answer one"), 4,
               {{"search_result_urls", QJsonArray{QJsonObject{{"url", "https://a.example"}}}}});
    addMessage(room, QStringLiteral("Human"), QStringLiteral("third question"), 5);
    addMessage(room, QStringLiteral("AI"), QStringLiteral("answer two"), 6,
               {{"referenced_notes", QJsonArray{QJsonObject{{"id", gone}}, QJsonObject{{"id", kept}}}}});
    // Deleted before the screen is opened, so the stored answer still names an id that has no
    // note.
    wait(backend().from(QStringLiteral("notes")).remove().eq(QStringLiteral("id"), gone).execute());
    open();
    ASSERT_TRUE(roomsLoaded(1));
    clickRecent(QStringLiteral("Room"));
    // The six stored messages give entries 0 to 5 in the order of their numbers, so history[3] is
    // "answer one" and history[5] is "answer two".
    ASSERT_TRUE(opened(room, 6));

    const QList<ChatEntry>& history = screen->chatHistory();
    EXPECT_FALSE(history[0].isHuman());
    EXPECT_EQ(history[0].text, QStringLiteral("leading answer"));
    EXPECT_FALSE(history[0].urlData);
    ASSERT_TRUE(history[3].urlData);
    EXPECT_TRUE(history[3].urlData->referencedUrls.isEmpty());
    ASSERT_EQ(history[3].urlData->searchResultUrls.size(), 1);
    // The stored result has no title, which reads back as an empty string.
    EXPECT_EQ(history[3].urlData->searchResultUrls[0].title, QString());
    ASSERT_TRUE(history[5].noteData);
    // Two notes were referred to, and the deleted one, though listed first, is dropped.
    ASSERT_EQ(history[5].noteData->notes.size(), 1);
    EXPECT_EQ(history[5].noteData->notes[0].id, kept);
    EXPECT_TRUE(screen->messageList()->isVisible());

    // The history shows all six entries while the memory holds whole pairs: the leading answer has
    // no question and falls out, and of two questions in a row the later one is paired, so "first
    // question" is missing.
    const QList<QPair<QString, QString>> expected{
        {QStringLiteral("second question"), QStringLiteral("answer one")},
        {QStringLiteral("third question"), QStringLiteral("answer two")}};
    EXPECT_EQ(memoryPairs(), expected);
}

TEST_F(CommandScreenRoomsTest, ARoomWithoutMessagesOpensOntoTheWelcomeWithAnEmptyMemory) {
    const QString room = addRoom(QStringLiteral("Empty"), 1, true);
    const QString other = addRoom(QStringLiteral("Other"), 2);
    addMessage(other, QStringLiteral("Human"), QStringLiteral("q"), 1);
    addMessage(other, QStringLiteral("AI"), QStringLiteral("a"), 2);
    open();
    ASSERT_TRUE(roomsLoaded(2));
    // Opened first to give the history and the memory something that the empty room has to clear.
    clickRecent(QStringLiteral("Other"));
    ASSERT_TRUE(opened(other, 2));
    // The saved room is listed under "Saved" only.
    EXPECT_EQ(recentTitles(), QStringList{QStringLiteral("Other")});
    // The header unfolds the saved list, which has to be visible before its tile can be clicked.
    QTest::mouseClick(sidebar()->savedHeader(), Qt::LeftButton);
    QListView* saved = sidebar()->savedList();
    ASSERT_TRUE(saved->isVisible());
    QTest::mouseClick(saved->viewport(), Qt::LeftButton, {},
                      saved->visualRect(sidebar()->saved()->index(0)).center());
    ASSERT_TRUE(waitUntil([&] { return screen->currentChatId() == room; }));
    // An empty history looks the same before and after the messages are read, so the backend is
    // left to finish before the checks.
    settleBackend();
    EXPECT_TRUE(screen->chatHistory().isEmpty());
    EXPECT_TRUE(screen->welcomeView()->isVisible());
    EXPECT_TRUE(screen->memory()->messages().isEmpty());
    EXPECT_TRUE(screen->isChatSaved());
}

TEST_F(CommandScreenRoomsTest, ALaterOpeningStopsAnEarlierOne) {
    const QString first = addRoom(QStringLiteral("First"), 1);
    const QString second = addRoom(QStringLiteral("Second"), 2);
    addMessage(first, QStringLiteral("Human"), QStringLiteral("first q"), 1);
    addMessage(first, QStringLiteral("AI"), QStringLiteral("first a"), 2);
    addMessage(second, QStringLiteral("Human"), QStringLiteral("second q"), 1);
    addMessage(second, QStringLiteral("AI"), QStringLiteral("second a"), 2);
    open();
    ASSERT_TRUE(roomsLoaded(2));
    {
        // Both readings wait behind the gate, so the first is still underway when the second starts.
        WorkerGate gate(backend().transport());
        clickRecent(QStringLiteral("First"));
        clickRecent(QStringLiteral("Second"));
    }
    ASSERT_TRUE(opened(second, 2));
    // By now the second room is shown; the backend is left to finish so that a late result of the
    // first reading would have arrived and would show up in the checks.
    settleBackend();
    EXPECT_EQ(screen->currentChatId(), second);
    ASSERT_EQ(screen->chatHistory().size(), 2);
    EXPECT_EQ(screen->chatHistory()[0].text, QStringLiteral("second q"));
    EXPECT_EQ(memoryPairs(),
              (QList<QPair<QString, QString>>{{QStringLiteral("second q"), QStringLiteral("second a")}}));
}

TEST_F(CommandScreenRoomsTest, AFailedRoomLoadLeavesNoRoomOpenAndAnEmptyMemory) {
    const QString good = addRoom(QStringLiteral("Good"), 1);
    addMessage(good, QStringLiteral("Human"), QStringLiteral("q"), 1);
    addMessage(good, QStringLiteral("AI"), QStringLiteral("a"), 2);
    addRoom(QStringLiteral("Bad"), 2);
    open();
    ASSERT_TRUE(roomsLoaded(2));
    clickRecent(QStringLiteral("Good"));
    ASSERT_TRUE(opened(good, 2));

    // A trigger cannot refuse a SELECT, so the read is made to fail by moving the table to another
    // name.
    sql(QStringLiteral("ALTER TABLE llm_chat_messages RENAME TO llm_chat_messages_away"));
    clickRecent(QStringLiteral("Bad"));
    ASSERT_TRUE(waitUntil([&] { return bar() && bar()->text().startsWith(QStringLiteral("Error: ")); }));
    EXPECT_FALSE(screen->currentChatId());
    EXPECT_TRUE(screen->chatHistory().isEmpty());
    EXPECT_TRUE(screen->memory()->messages().isEmpty());
    EXPECT_EQ(screen->headerTitle(), QStringLiteral("New Chat"));
    sql(QStringLiteral("ALTER TABLE llm_chat_messages_away RENAME TO llm_chat_messages"));
}

struct MenuCase {
    const char* name;
    QPoint anchor;
    QPoint expected;
};

// The menu is 150 wide and sits 140 to the left of the anchor: 400 gives 260. From 991 it would
// start at 851 and end at 1001, past 1000, so it moves to 840; from 990 it ends at exactly 1000
// and stays at 850. Downwards, 681 + 120 = 801 passes 800 and raises it by 30 to 651, while 680
// stays. The corner case, 995 and 790, applies both.
class ChatRoomMenuPlacement : public ::testing::TestWithParam<MenuCase> {};

TEST_P(ChatRoomMenuPlacement, FollowsTheAnchorWithinTheOverlay) {
    EXPECT_EQ(chatRoomMenuPosition(GetParam().anchor, QSize(1000, 800)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Anchors, ChatRoomMenuPlacement,
                         ::testing::Values(MenuCase{"Inside", {400, 300}, {260, 300}},
                                           // left + 150 = 1001 passes the right edge: overlay width - 160.
                                           MenuCase{"NearTheRightEdge", {991, 300}, {840, 300}},
                                           MenuCase{"RightAtTheRightEdge", {990, 300}, {850, 300}},
                                           // anchor y + 120 = 801 passes the bottom: raised by 30.
                                           MenuCase{"NearTheBottom", {400, 681}, {260, 651}},
                                           MenuCase{"RightAtTheBottom", {400, 680}, {260, 680}},
                                           MenuCase{"InTheCorner", {995, 790}, {840, 760}}),
                         norv::test::CaseName());

TEST_F(CommandScreenRoomsTest, TheHandleOpensTheMenuBesideItsTileAndTheLayerClosesIt) {
    addRoom(QStringLiteral("Room"), 1);
    open();
    ASSERT_TRUE(roomsLoaded(1));
    openMenuOf(QStringLiteral("Room"));
    OverlayMenu* menu = screen->roomMenu()->findChild<OverlayMenu*>();
    ASSERT_TRUE(menu);
    QListView* list = sidebar()->recentsList();
    const QRect tile = list->visualRect(sidebar()->recents()->index(0));
    // The expected anchor lies 40 past the tile's right side and half way down it, in window
    // coordinates; the layer's size then gives the bounds.
    const QPoint anchor = list->viewport()->mapTo(screen->window(), tile.topLeft()) +
                          QPoint(tile.width() + 40, tile.height() / 2);
    EXPECT_EQ(menu->geometry().topLeft(), chatRoomMenuPosition(anchor, screen->roomMenu()->size()));
    EXPECT_EQ(menu->width(), 150);
    ASSERT_TRUE(menu->entry(QStringLiteral("이름 바꾸기")));
    ASSERT_TRUE(menu->entry(QStringLiteral("삭제하기")));
    // The tile was not opened by the press on its handle.
    EXPECT_FALSE(screen->currentChatId());

    // The screen lets go of the menu at once but the layer object may be deleted later; the
    // QPointer turns null when that has happened.
    QPointer<OverlayLayer> layer = screen->roomMenu();
    QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(screen->roomMenu());
    EXPECT_TRUE(waitUntil([&] { return !layer; }));
}

TEST_F(CommandScreenRoomsTest, RenameStoresTheEditedNameOrTheSameAndShowsAFailure) {
    const QString room = addRoom(QStringLiteral("Old name"), 1);
    open();
    ASSERT_TRUE(roomsLoaded(1));
    clickRecent(QStringLiteral("Old name"));
    ASSERT_TRUE(waitUntil([&] { return screen->currentChatId() == room; }));

    openMenuOf(QStringLiteral("Old name"));
    DarkDialog* dialog = chooseInMenu(QStringLiteral("이름 바꾸기"));
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(screen->roomMenu());
    EXPECT_EQ(dialog->title(), QStringLiteral("대화창 이름 변경"));
    QLineEdit* field = dialog->findChild<QLineEdit*>();
    ASSERT_TRUE(field);
    // The old name is not filled in, so an untouched field is an empty one; further down, saving
    // it like that keeps the title.
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(field->placeholderText(), QStringLiteral("새 이름을 입력하세요"));
    QTest::keyClicks(field, QStringLiteral("New name"));
    // A dialog may be deleted on closing, so a guarded pointer is used: gone and hidden both count
    // as closed.
    QPointer<DarkDialog> shown = dialog;
    QTest::mouseClick(dialog->button(QStringLiteral("저장")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !shown || !shown->isVisible(); }));
    ASSERT_TRUE(waitUntil([&] { return recentTitles() == QStringList{QStringLiteral("New name")}; }));
    EXPECT_EQ(screen->headerTitle(), QStringLiteral("New name"));

    // Saved untouched: the same title again.
    openMenuOf(QStringLiteral("New name"));
    dialog = chooseInMenu(QStringLiteral("이름 바꾸기"));
    ASSERT_TRUE(dialog);
    shown = dialog;
    QTest::mouseClick(dialog->button(QStringLiteral("저장")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !shown || !shown->isVisible(); }));
    EXPECT_EQ(roomTitle(), QStringLiteral("New name"));

    // A refused write is shown and the dialog stays.
    failWrites(QStringLiteral("UPDATE"), QStringLiteral("llm_chats"));
    openMenuOf(QStringLiteral("New name"));
    dialog = chooseInMenu(QStringLiteral("이름 바꾸기"));
    ASSERT_TRUE(dialog);
    QTest::keyClicks(dialog->findChild<QLineEdit*>(), QStringLiteral("Third"));
    // Kept to see when the failed write has ended: the button becomes usable again and the dialog
    // stays for another try.
    QPushButton* save = dialog->button(QStringLiteral("저장"));
    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_TRUE(
        waitUntil([&] { return bar() && bar()->text().contains(QStringLiteral("refused by the test")); }));
    ASSERT_TRUE(waitUntil([&] { return save->isEnabled(); }));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(roomTitle(), QStringLiteral("New name"));
    allowWrites(QStringLiteral("UPDATE"), QStringLiteral("llm_chats"));
}

TEST_F(CommandScreenRoomsTest, DeletingTheOpenRoomShowsTheWelcomeAndEmptiesTheMemory) {
    const QString room = addRoom(QStringLiteral("Doomed"), 1);
    addMessage(room, QStringLiteral("Human"), QStringLiteral("q"), 1);
    addMessage(room, QStringLiteral("AI"), QStringLiteral("a"), 2);
    open();
    ASSERT_TRUE(roomsLoaded(1));
    clickRecent(QStringLiteral("Doomed"));
    ASSERT_TRUE(opened(room, 2));

    // The first attempt is refused, which must leave both the dialog and the open room as they
    // are; the same dialog is then used again with the trigger dropped.
    failWrites(QStringLiteral("DELETE"), QStringLiteral("llm_chats"));
    openMenuOf(QStringLiteral("Doomed"));
    DarkDialog* dialog = chooseInMenu(QStringLiteral("삭제하기"));
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->title(), QStringLiteral("대화 삭제"));
    EXPECT_EQ(dialog->text(), QStringLiteral("정말로 이 대화를 삭제하시겠습니까?"));
    QPushButton* remove = dialog->button(QStringLiteral("삭제"));
    QTest::mouseClick(remove, Qt::LeftButton);
    ASSERT_TRUE(
        waitUntil([&] { return bar() && bar()->text().contains(QStringLiteral("refused by the test")); }));
    ASSERT_TRUE(waitUntil([&] { return remove->isEnabled(); }));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(screen->currentChatId(), room);

    allowWrites(QStringLiteral("DELETE"), QStringLiteral("llm_chats"));
    QPointer<DarkDialog> shown = dialog;
    QTest::mouseClick(remove, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !screen->currentChatId(); }));
    EXPECT_TRUE(!shown || !shown->isVisible());
    EXPECT_TRUE(screen->chatHistory().isEmpty());
    EXPECT_TRUE(screen->welcomeView()->isVisible());
    EXPECT_EQ(screen->headerTitle(), QStringLiteral("New Chat"));
    EXPECT_TRUE(screen->memory()->messages().isEmpty());
    ASSERT_TRUE(roomsLoaded(0));
}

TEST_F(CommandScreenRoomsTest, TheStarSavesTheOpenRoomAndAFailureKeepsIt) {
    const QString room = addRoom(QStringLiteral("Room"), 1);
    open();
    ASSERT_TRUE(roomsLoaded(1));
    // With no room open the star does nothing.
    QTest::mouseClick(screen->starButton(), Qt::LeftButton);
    // Nothing is expected to change, so there is no condition to poll for; a request started by
    // the click would be finished here.
    settleBackend();
    EXPECT_FALSE(screen->isChatSaved());

    clickRecent(QStringLiteral("Room"));
    ASSERT_TRUE(waitUntil([&] { return screen->currentChatId() == room; }));
    EXPECT_EQ(screen->starButton()->toolTip(), QStringLiteral("저장하기"));
    QTest::mouseClick(screen->starButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return screen->isChatSaved(); }));
    ASSERT_TRUE(waitUntil([&] { return sidebar()->saved()->rowCount() == 1; }));
    EXPECT_TRUE(recentTitles().isEmpty());

    // The room is saved at this point, so the refused click is an attempt to unstar it and the
    // flag has to stay set.
    failWrites(QStringLiteral("UPDATE"), QStringLiteral("llm_chats"));
    QTest::mouseClick(screen->starButton(), Qt::LeftButton);
    ASSERT_TRUE(
        waitUntil([&] { return bar() && bar()->text().contains(QStringLiteral("refused by the test")); }));
    EXPECT_TRUE(screen->isChatSaved());
    allowWrites(QStringLiteral("UPDATE"), QStringLiteral("llm_chats"));

    // Unstarring moves it back to "Recents".
    QTest::mouseClick(screen->starButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !screen->isChatSaved(); }));
    ASSERT_TRUE(waitUntil([&] { return recentTitles() == QStringList{QStringLiteral("Room")}; }));
}

// Six rooms, five ticked, two of them refused by the trigger: the report says 3 deleted and 2
// failed, and 6 - 3 = 3 rooms remain. The retry takes the 2 that failed, which leaves the unticked
// one.
TEST_F(CommandScreenRoomsTest, MultiDeleteReportsAfterTheDeletionsAndRetriesOnlyTheFailures) {
    QStringList ids;
    for (const QString& title : {QStringLiteral("a"), QStringLiteral("keep b"), QStringLiteral("c"),
                                 QStringLiteral("keep d"), QStringLiteral("e"), QStringLiteral("untouched")})
        ids.append(addRoom(title, int(ids.size()) + 1));
    open();
    ASSERT_TRUE(roomsLoaded(6));
    QToolButton* button = sidebar()->multiSelectButton();
    EXPECT_EQ(button->toolTip(), QStringLiteral("선택하기"));
    // The same button enters the mode, shows the count of ticked rooms in its text and, on the
    // next click, asks whether to delete them.
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(screen->isMultiSelectMode());
    EXPECT_EQ(button->toolTip(), QStringLiteral("선택 취소"));
    for (const QString& title : {QStringLiteral("a"), QStringLiteral("keep b"), QStringLiteral("c"),
                                 QStringLiteral("keep d"), QStringLiteral("e")})
        clickRecent(title);
    EXPECT_EQ(screen->selectedChatRoomIds().size(), 5);
    EXPECT_EQ(button->text(), QStringLiteral("삭제 (5)"));
    // Tapping a ticked tile unticks it.
    clickRecent(QStringLiteral("e"));
    EXPECT_EQ(button->text(), QStringLiteral("삭제 (4)"));
    clickRecent(QStringLiteral("e"));
    // In this mode a click ticks a tile and does not open its room.
    EXPECT_FALSE(screen->currentChatId());

    failWrites(QStringLiteral("DELETE"), QStringLiteral("llm_chats"),
               QStringLiteral("old.title LIKE 'keep%'"));
    QTest::mouseClick(button, Qt::LeftButton);
    DarkDialog* dialog = nullptr;
    for (DarkDialog* shown : screen->findChildren<DarkDialog*>())
        if (shown->isVisible()) dialog = shown;
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->text(), QStringLiteral("선택된 5개의 대화를 삭제하시겠습니까?"));
    QTest::mouseClick(dialog->button(QStringLiteral("삭제")), Qt::LeftButton);
    // The mode ends and the ticks are cleared as soon as the dialog is confirmed, without waiting
    // for the deletions.
    EXPECT_FALSE(screen->isMultiSelectMode());
    EXPECT_TRUE(screen->selectedChatRoomIds().isEmpty());

    // Reported once they have all finished, with what went and what did not.
    ASSERT_TRUE(waitUntil([&] { return bar() && bar()->actionButton(); }));
    EXPECT_EQ(bar()->text(), QStringLiteral("3개의 대화가 삭제되었습니다. 2개의 대화 삭제에 실패했습니다"));
    // The report with a retry button stays a second longer than the one without.
    EXPECT_EQ(bar()->duration(), std::chrono::seconds(3));
    EXPECT_EQ(bar()->actionButton()->text(), QStringLiteral("재시도"));
    ASSERT_TRUE(roomsLoaded(3));
    EXPECT_EQ(recentTitles(),
              (QStringList{QStringLiteral("keep b"), QStringLiteral("keep d"), QStringLiteral("untouched")}));

    // The retry deletes only those two.
    allowWrites(QStringLiteral("DELETE"), QStringLiteral("llm_chats"));
    QTest::mouseClick(bar()->actionButton(), Qt::LeftButton);
    // Waits for the full text, because the earlier report with its own wording may still be the
    // current bar.
    ASSERT_TRUE(
        waitUntil([&] { return bar() && bar()->text() == QStringLiteral("2개의 대화가 삭제되었습니다"); }));
    EXPECT_EQ(bar()->duration(), std::chrono::seconds(2));
    EXPECT_FALSE(bar()->actionButton());
    ASSERT_TRUE(roomsLoaded(1));
    EXPECT_EQ(recentTitles(), QStringList{QStringLiteral("untouched")});
}

TEST_F(CommandScreenRoomsTest, MultiDeleteOfTheOpenRoomEmptiesTheConversation) {
    const QString room = addRoom(QStringLiteral("Open"), 1);
    addMessage(room, QStringLiteral("Human"), QStringLiteral("q"), 1);
    addMessage(room, QStringLiteral("AI"), QStringLiteral("a"), 2);
    open();
    ASSERT_TRUE(roomsLoaded(1));
    clickRecent(QStringLiteral("Open"));
    ASSERT_TRUE(opened(room, 2));
    QTest::mouseClick(sidebar()->multiSelectButton(), Qt::LeftButton);
    clickRecent(QStringLiteral("Open"));
    QTest::mouseClick(sidebar()->multiSelectButton(), Qt::LeftButton);
    DarkDialog* dialog = nullptr;
    for (DarkDialog* shown : screen->findChildren<DarkDialog*>())
        if (shown->isVisible()) dialog = shown;
    ASSERT_TRUE(dialog);
    QTest::mouseClick(dialog->button(QStringLiteral("삭제")), Qt::LeftButton);
    // Checked without a wait: the open room is let go of on confirming, and the report of the
    // deletion is waited for afterwards.
    EXPECT_FALSE(screen->currentChatId());
    EXPECT_TRUE(screen->chatHistory().isEmpty());
    EXPECT_TRUE(screen->memory()->messages().isEmpty());
    ASSERT_TRUE(
        waitUntil([&] { return bar() && bar()->text() == QStringLiteral("1개의 대화가 삭제되었습니다"); }));
}

TEST_F(CommandScreenRoomsTest, DraggingTheDividerKeepsTheSidebarBetween200And400) {
    open();
    EXPECT_EQ(screen->sidebarWidth(), 200);
    EXPECT_EQ(screen->sidebar()->width(), 200);
    EXPECT_EQ(screen->divider()->width(), 2);
    EXPECT_EQ(screen->divider()->cursor().shape(), Qt::SplitHCursor);
    QWidget* divider = screen->divider();
    const QPoint middle = divider->rect().center();
    // A drag of 150 from the starting width of 200 gives 350. The offset of 400 would pass 400 and
    // is held there, and -600 would go below 200 and is held at 200.
    QTest::mousePress(divider, Qt::LeftButton, {}, middle);
    QTest::mouseMove(divider, middle + QPoint(150, 0));
    EXPECT_EQ(screen->sidebarWidth(), 350);
    QTest::mouseMove(divider, middle + QPoint(400, 0));
    EXPECT_EQ(screen->sidebarWidth(), 400);
    QTest::mouseMove(divider, middle + QPoint(-600, 0));
    EXPECT_EQ(screen->sidebarWidth(), 200);
    QTest::mouseRelease(divider, Qt::LeftButton, {}, middle + QPoint(-600, 0));
}

}  // namespace
}  // namespace app::test
