// The chat screen with the knowledge-spaces views the application gives it: the real space picker and the
// side panels, through the side-panel seam.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "app/command_panels_bridge.h"
#include "app/features/command/view_models/spaces_view_model.h"
#include "app/features/command/views/chat/chat_message_list.h"
#include "app/features/command/views/command_screen/chat_room_sidebar.h"
#include "app/features/command/views/spaces/side_panels.h"
#include "app/features/command/views/spaces/space_screen_dialog.h"
#include "app/features/command/views/spaces/url_references_panel.h"
#include "app/space_notes_bridge.h"
#include "tests/app/command/command_screen_fixture.h"
#include "tests/app/command/space_rows.h"

namespace app::test {
namespace {

// Drives the screen with the panels from makeCommandSidePanels, so clicks pass through the real
// dialog and panels and their effect is read back from the screen's modes, chosen ids and side
// slots. Rows are added before the screen opens, and picks, deletions and dismissals are waited
// for because they take effect through the event loop.
class CommandScreenSpacesTest : public CommandScreenTest {
protected:
    // Clicks the space icon and gives the picker it opened once its cards are listed.
    SpaceScreenDialog* openPicker(const QString& listedId) {
        QTest::mouseClick(screen->spaceIcon(), Qt::LeftButton);
        SpaceScreenDialog* picker = nullptr;
        // The dialog is looked up again on each poll, since it may not exist yet right after the
        // click. EXPECT is used because ASSERT can't return from a function with a result. On a
        // timeout the last lookup is returned, which may be null, so callers check the pointer
        // before using it.
        EXPECT_TRUE(waitUntil([&] {
            picker = screen->findChild<SpaceScreenDialog*>();
            return picker && picker->isVisible() && picker->cards()->rowOf(listedId) >= 0;
        }));
        return picker;
    }
};

TEST_F(CommandScreenSpacesTest, TheSpacesTickedInThePickerTurnSpaceModeOn) {
    const QString law = addSpaceRow(ann, QStringLiteral("law"), QStringLiteral("public"));
    const QString tax = addSpaceRow(ann, QStringLiteral("tax"), QStringLiteral("private"));
    open(makeCommandSidePanels());
    EXPECT_TRUE(screen->spaceIcon()->isVisibleTo(screen.get()));
    SpaceScreenDialog* picker = openPicker(tax);
    ASSERT_TRUE(picker);
    EXPECT_TRUE(picker->isModal());
    // Ticked in the opposite order to their creation: tax, then law. The ids expected further down
    // keep this order, which shows that the choice follows the ticks and not the rows.
    picker->toggle(tax);
    picker->toggle(law);
    EXPECT_TRUE(picker->useButton()->isVisible());
    QTest::mouseClick(picker->useButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return screen->isSpaceSearchMode(); }));
    EXPECT_EQ(screen->activeSpaceIds(), (QStringList{tax, law}));
    // Space, web and note search exclude one another here, so turning one on must leave the other
    // two off.
    EXPECT_FALSE(screen->isWebSearchMode());
    EXPECT_FALSE(screen->isNoteSearchMode());
    EXPECT_EQ(snackText(), QStringLiteral("2개의 Space가 선택되었습니다"));
    // The space files panel lists the chosen spaces beside the chat.
    auto* files = qobject_cast<SpaceFilesPanel*>(screen->spaceFilesSlot()->content());
    ASSERT_TRUE(files);
    EXPECT_EQ(files->spaceIds(), (QStringList{tax, law}));
    EXPECT_GT(screen->spaceFilesSlot()->targetWidth(), 0);

    // A later picker starts empty; what the screen was handed stays.
    SpaceScreenDialog again(makeSpaceNotesAccess(), screen.get());
    EXPECT_TRUE(selectedSpaceIds().isEmpty());
    EXPECT_EQ(screen->activeSpaceIds(), (QStringList{tax, law}));

    // The icon again leaves space mode.
    QTest::mouseClick(screen->spaceIcon(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !screen->isSpaceSearchMode(); }));
}

// A chosen space that is deleted leaves the choice, and the last one leaves space mode with it.
TEST_F(CommandScreenSpacesTest, DeletingTheChosenSpacesLeavesSpaceModeWithTheLast) {
    const QString law = addSpaceRow(ann, QStringLiteral("law"), QStringLiteral("public"));
    const QString tax = addSpaceRow(ann, QStringLiteral("tax"), QStringLiteral("private"));
    open(makeCommandSidePanels());
    SpaceScreenDialog* picker = openPicker(tax);
    ASSERT_TRUE(picker);
    picker->toggle(tax);
    picker->toggle(law);
    QTest::mouseClick(picker->useButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return screen->isSpaceSearchMode(); }));
    // Waits until the dialog is gone, so the deletions below act on the choice held by the screen
    // and not on a picker that is still open. The picker pointer must not be used after this.
    ASSERT_TRUE(waitUntil([&] { return !screen->findChild<SpaceScreenDialog*>(); }));

    // Deleted through the provider, as another view would do it, without telling the screen.
    // Removing tax first leaves [law], so the mode must survive this deletion and end only with
    // the next one.
    wait(norv::container().notifier(spacesProvider).deleteSpace(tax));
    ASSERT_TRUE(waitUntil([&] { return screen->activeSpaceIds() == QStringList{law}; }));
    EXPECT_TRUE(screen->isSpaceSearchMode());
    auto* files = qobject_cast<SpaceFilesPanel*>(screen->spaceFilesSlot()->content());
    ASSERT_TRUE(files);
    // The open panel has to follow the shortened choice as well, not just the screen's own list.
    EXPECT_EQ(files->spaceIds(), QStringList{law});

    wait(norv::container().notifier(spacesProvider).deleteSpace(law));
    // Once the choice is empty the mode, the panel and its slot all have to go: no content and a
    // target width of 0. Web search doesn't come back by itself, so no search mode is left on.
    ASSERT_TRUE(waitUntil([&] { return !screen->isSpaceSearchMode(); }));
    EXPECT_TRUE(screen->activeSpaceIds().isEmpty());
    EXPECT_FALSE(screen->showSpaceFilesPanel());
    EXPECT_EQ(screen->spaceFilesSlot()->content(), nullptr);
    EXPECT_EQ(screen->spaceFilesSlot()->targetWidth(), 0);
    EXPECT_FALSE(screen->isWebSearchMode());
    EXPECT_FALSE(screen->isNoteSearchMode());
}

TEST_F(CommandScreenSpacesTest, ADismissedPickerLeavesTheModesAsTheyWere) {
    const QString law = addSpaceRow(ann, QStringLiteral("law"), QStringLiteral("public"));
    open(makeCommandSidePanels());
    SpaceScreenDialog* picker = openPicker(law);
    ASSERT_TRUE(picker);
    // Ticks a space before rejecting, so the test covers a selection that was made but never
    // confirmed with the use button.
    picker->toggle(law);
    picker->reject();
    ASSERT_TRUE(waitUntil([&] { return !screen->findChild<SpaceScreenDialog*>(); }));
    // The dialog being gone doesn't prove that the code waiting for its result has run. Handling
    // the pending events first gives a wrong mode change the chance to show before the checks.
    flushEvents();
    EXPECT_FALSE(screen->isSpaceSearchMode());
    // Web search is the mode the screen opens with, so finding it still on shows that the
    // dismissed picker changed nothing.
    EXPECT_TRUE(screen->isWebSearchMode());
    EXPECT_TRUE(screen->activeSpaceIds().isEmpty());
}

TEST_F(CommandScreenSpacesTest, AnAnswersSourcesOpenTheUrlPanelWhichItsCloseButtonShuts) {
    const QString room = addRoom(QStringLiteral("Sourced"));
    addMessage(room, QStringLiteral("Human"), QStringLiteral("Where?"), 1);
    // The source is stored with the answer's row, so the panel is filled from what the room loads
    // and no search has to run in this test.
    addMessage(room, QStringLiteral("AI"), QStringLiteral("There."), 2,
               {{"search_result_urls",
                 QJsonArray{QJsonObject{{"url", "https://a.example/page"}, {"title", "A page"}}}}});
    open(makeCommandSidePanels());
    ASSERT_TRUE(waitUntil([&] { return screen->sidebar()->recents()->rowCount() == 1; }));
    screen->_onChatRoomSelected(room);
    ASSERT_TRUE(waitUntil([&] { return screen->chatHistory().size() == 2; }));
    // Emitting the signal stands in for a click on the chip. The panel is read on the next line
    // without waiting, so the screen has to open it directly in its handler.
    emit screen->messageList()->sourceChipClicked(1);
    auto* panel = qobject_cast<UrlReferencesPanel*>(screen->urlPanel());
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->title(), QStringLiteral("참고문헌"));
    // The only source is found at row 1 of the model, not at row 0.
    EXPECT_EQ(panel->model()->data(panel->model()->index(1), UrlReferenceModel::UrlRole).toString(),
              QStringLiteral("https://a.example/page"));
    QTest::mouseClick(panel->closeButton(), Qt::LeftButton);
    // Closing must clear both the flag and the panel pointer. Neither is waited for, so the screen
    // has to update them while it handles the click.
    EXPECT_FALSE(screen->showUrlPanel());
    EXPECT_FALSE(screen->urlPanel());
}

TEST_F(CommandScreenSpacesTest, CollapsingTheWebContentPanelKeepsItsListAndSelection) {
    open(makeCommandSidePanels());
    QTest::mouseClick(screen->webIcon(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return screen->showWebContentPanel(); }));
    auto* panel = qobject_cast<WebContentPanel*>(screen->webContentSlot()->content());
    ASSERT_TRUE(panel);
    // The panel loads its content after it appears in the slot, so results are added only once
    // that content is shown.
    ASSERT_TRUE(waitUntil([&] { return panel->isContentShown(); }));
    // A page that cannot be fetched stays listed.
    const WebSearchResult result{
        QStringLiteral("Unreachable"), QStringLiteral("http://127.0.0.1:9/page"), {}};
    // Waits for the whole add, including the failed fetch, so that the result is in the list
    // before it is ticked.
    wait(panel->addSearchResults({result}));
    panel->setResultTicked(result, true);

    QTest::mouseClick(panel->collapseButton(), Qt::LeftButton);
    EXPECT_TRUE(panel->isCollapsed());
    // Collapsing narrows the slot but keeps the panel in it. The expected width is computed from
    // the current window width, so the check doesn't depend on a fixed window size.
    EXPECT_EQ(screen->webContentSlot()->targetWidth(), sideSlotWidth(screen->window()->width(), true, true));
    QTest::mouseClick(panel->expandButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return panel->isContentShown(); }));
    // The same panel object has to be in the slot after expanding. A newly built one could show
    // the same page but would have lost the added result and its tick.
    EXPECT_EQ(screen->webContentSlot()->content(), panel);
    EXPECT_EQ(panel->addedResults(), QList<WebSearchResult>{result});
    EXPECT_EQ(panel->selection(), QList<WebSearchResult>{result});
    EXPECT_FALSE(panel->emptyState()->isVisible());
    // The number on the delete button counts the ticked results, so "(1)" confirms that the tick
    // is also reflected in the rebuilt view.
    EXPECT_EQ(panel->deleteButton()->text(), QStringLiteral("삭제 (1)"));
}

}  // namespace
}  // namespace app::test
