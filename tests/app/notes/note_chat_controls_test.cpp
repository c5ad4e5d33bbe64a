// The note chat panel's mind-map action and its space toggle with the application's real space picker.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "app/command_panels_bridge.h"
#include "app/common/services/model_dropdown.h"
#include "app/features/command/views/chat/chat_message_list.h"
#include "app/features/command/views/spaces/space_screen_dialog.h"
#include "app/space_notes_bridge.h"
#include "tests/app/command/space_rows.h"
#include "tests/app/notes/note_chat_panel_fixture.h"
#include "tests/app/shared/blocked_home.h"
#include "tests/support/console_capture.h"

namespace app::test {
namespace {

// Adds three helpers to the panel fixture: one opens the panel with real services, one counts
// mind-map requests, one brings up the space picker. The tests act through signals and mouse
// clicks, then poll with waitUntil(), because the provider, the backend and the picker all answer
// through the event loop. A test uses either open() or openWithPicker() before it touches the
// panel.
class NoteChatControlsTest : public NoteChatPanelTest {
protected:
    // The panel with the application's space picker and note reads.
    void openWithPicker() {
        // Both contexts are empty, so the panel starts with neither note nor PDF. The base class's
        // open() passes no services, which is why this test class needs its own way in.
        panel = std::make_unique<NoteChatPanel>(
            std::nullopt, std::nullopt,
            NoteChatServices{makeCommandSidePanels().pickSpaces, makeSpaceNotesAccess()});
        panel->resize(450, 800);
        panel->show();
        // A fatal assertion in a helper returns from the helper only, so the test that called it
        // goes on after a failure here.
        ASSERT_TRUE(waitUntil([&] { return panel->isStarted(); }));
    }

    // The restructuring requests of mind maps the provider has been sent.
    qsizetype mindmapRequests() const {
        // Counts by exclusion: whatever is neither a stream nor a keyword request is taken for a
        // mind map. The tests therefore compare with a count taken beforehand and not with a fixed
        // number.
        qsizetype count = 0;
        for (const auto& request : provider.server.requests())
            if (!FakeProvider::isStream(request) && !FakeProvider::isKeywordRequest(request)) ++count;
        return count;
    }

    // Clicks the space toggle and gives the picker it opened once `listedId` is among its cards.
    SpaceScreenDialog* openPicker(const QString& listedId) {
        // The picker is searched for among the panel's children. Its being visible is not enough,
        // since the callers go on to tick cards, so the wait also asks for the card of `listedId`.
        QTest::mouseClick(panel->inputBar()->spaceToggle(), Qt::LeftButton);
        SpaceScreenDialog* picker = nullptr;
        // The lambda sets `picker` anew at each poll. After a timeout it holds what the last poll
        // found, which is null or a dialog without the card, and the failure is recorded here.
        EXPECT_TRUE(waitUntil([&] {
            picker = panel->findChild<SpaceScreenDialog*>();
            return picker && picker->isVisible() && picker->cards()->rowOf(listedId) >= 0;
        }));
        return picker;
    }
};

TEST_F(NoteChatControlsTest, OneMindMapIsMadeAtATimeAndItsFailureIsShown) {
    const BlockedHome home;
    open();
    // With web mode off the questions go to the fake model provider, whose requests this test
    // counts.
    webOff();
    ask(QStringLiteral("first"));
    ask(QStringLiteral("second"));
    // Two exchanges give question 0, answer 1, question 2 and answer 3, so the indexes 1 and 3
    // used below both name answers.
    ASSERT_EQ(panel->chatHistory().size(), 4);
    // The reply to the mind map is held from here until releaseHeld(), which keeps the busy state
    // in place long enough to be checked.
    provider.holdOtherAnswers = true;
    const qsizetype before = mindmapRequests();

    emit panel->messageList()->mindmapRequested(1);
    ASSERT_TRUE(waitUntil([&] { return mindmapRequests() == before + 1; }));
    EXPECT_TRUE(panel->isGeneratingMindmap());
    EXPECT_TRUE(panel->messageList()->isMindmapBusy());
    // The other answer's button asks for nothing while the first mind map is being made.
    emit panel->messageList()->mindmapRequested(3);
    // Gives a second request the time to reach the provider. Without this the count could match
    // merely because nothing had run yet.
    settleBackend();
    EXPECT_EQ(mindmapRequests(), before + 1);

    provider.server.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return !panel->isGeneratingMindmap(); }));
    EXPECT_FALSE(panel->messageList()->isMindmapBusy());
    EXPECT_TRUE(snackText().startsWith(QStringLiteral("마인드맵 생성 오류: "))) << snackText().toStdString();
    // Still one above the start: the press that was ignored has not been queued to run after the
    // first one ended.
    EXPECT_EQ(mindmapRequests(), before + 1);
}

TEST_F(NoteChatControlsTest, AMindMapPressedAsThePanelGoesTouchesNothingGone) {
    const BlockedHome home;
    open();
    webOff();
    ask(QStringLiteral("first"));
    provider.holdOtherAnswers = true;
    const qsizetype before = mindmapRequests();
    emit panel->messageList()->mindmapRequested(1);
    ASSERT_TRUE(waitUntil([&] { return mindmapRequests() == before + 1; }));
    // Destroys the panel while its request is still unanswered. TearDown() resets the same pointer
    // again, which does nothing to a null one.
    panel.reset();
    // The capture begins after the panel is gone and before the reply is let go, so a line it
    // finds was written with no panel alive.
    const norv::test::ConsoleCapture console;
    provider.server.releaseHeld();
    // The service ends the request on its own, in a failure, with no panel to tell.
    EXPECT_TRUE(waitUntil(
        [&] { return console.lines().join(u'\n').contains(QStringLiteral("Markmap 생성 오류: ")); }));
    // Runs what is still queued, so that a late callback to the destroyed panel would show up
    // inside this test.
    EXPECT_TRUE(flushEvents());
}

TEST_F(NoteChatControlsTest, TheSpaceToggleTakesTheSpacesTickedInThePicker) {
    const QString law = addSpaceRow(ann, QStringLiteral("law"), QStringLiteral("public"));
    const QString tax = addSpaceRow(ann, QStringLiteral("tax"), QStringLiteral("private"));
    openWithPicker();
    // The starting state matters here: the checks below show web mode being turned off by the
    // choice of spaces.
    ASSERT_TRUE(panel->isWebSearchMode());

    SpaceScreenDialog* picker = openPicker(tax);
    ASSERT_TRUE(picker);
    // Ticked in the reverse of the order in which the rows were added. The expected list is tax,
    // law, so the ids follow the ticks and not the rows.
    picker->toggle(tax);
    picker->toggle(law);
    QTest::mouseClick(picker->useButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return panel->isSpaceSearchMode(); }));
    EXPECT_EQ(panel->activeSpaceIds(), (QStringList{tax, law}));
    EXPECT_FALSE(panel->isWebSearchMode());
    EXPECT_FALSE(panel->isNoteSearchMode());

    // Off again: the chosen ids stay.
    QTest::mouseClick(panel->inputBar()->spaceToggle(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !panel->isSpaceSearchMode(); }));
    EXPECT_EQ(panel->activeSpaceIds(), (QStringList{tax, law}));
    // Web mode was on before the picker was used, yet leaving space mode does not bring it back.
    EXPECT_FALSE(panel->isWebSearchMode());

    // On again: the picker shows again and its choice replaces the earlier one.
    picker = openPicker(law);
    ASSERT_TRUE(picker);
    // This also shows that the picker opens with nothing ticked. Had tax and law been ticked
    // already, toggling law would have removed it and left tax.
    picker->toggle(law);
    QTest::mouseClick(picker->useButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return panel->isSpaceSearchMode(); }));
    EXPECT_EQ(panel->activeSpaceIds(), (QStringList{law}));
}

TEST_F(NoteChatControlsTest, ADismissedPickerChangesNoMode) {
    const QString law = addSpaceRow(ann, QStringLiteral("law"), QStringLiteral("public"));
    openWithPicker();
    SpaceScreenDialog* picker = openPicker(law);
    ASSERT_TRUE(picker);
    picker->toggle(law);
    // A space is ticked but the use button is not pressed, so the tick must be lost with the
    // dialog.
    picker->reject();
    ASSERT_TRUE(waitUntil([&] { return !panel->findChild<SpaceScreenDialog*>(); }));
    // Lets whatever waited on the dialog finish before the modes are read; otherwise the checks
    // could pass too early.
    flushEvents();
    EXPECT_FALSE(panel->isSpaceSearchMode());
    EXPECT_TRUE(panel->isWebSearchMode());
    EXPECT_TRUE(panel->activeSpaceIds().isEmpty());
}

TEST_F(NoteChatControlsTest, WithoutAPickerTheSpaceToggleIsInert) {
    open();
    ASSERT_TRUE(panel->isWebSearchMode());
    // Called directly, because its result can be waited on. After a click that does nothing there
    // would be no event to wait for.
    wait(panel->_toggleSpaceSearchMode());
    EXPECT_FALSE(panel->isSpaceSearchMode());
    EXPECT_TRUE(panel->isWebSearchMode());
    EXPECT_FALSE(panel->findChild<SpaceScreenDialog*>());
}

TEST_F(NoteChatControlsTest, AFailedModelChangeKeepsTheModelThatAnswersAndSaysSo) {
    open();
    ASSERT_EQ(panel->selectedModel(), QStringLiteral("Qwen3"));
    // No key of that provider is stored: the change fails.
    const int failing = panel->modelDropdown()->findText(QStringLiteral("Claude-4-sonnet"));
    // findText() gives -1 for a text that is not listed. The test stops here then, since index -1
    // would clear the selection.
    ASSERT_GE(failing, 0);
    panel->modelDropdown()->setCurrentIndex(failing);
    // A Qt combo box emits activated() for a choice made by the user and not for
    // setCurrentIndex(), so the test emits it itself.
    emit panel->modelDropdown()->activated(failing);
    ASSERT_TRUE(waitUntil([&] { return !snackText().isEmpty(); }));
    EXPECT_EQ(panel->selectedModel(), QStringLiteral("Qwen3"));
    // The test moved the dropdown to the failing entry, so the panel must have moved it back for
    // this to hold.
    EXPECT_EQ(panel->modelDropdown()->currentText(), QStringLiteral("Qwen3"));
    EXPECT_TRUE(snackText().contains(QStringLiteral("Qwen3 모델이 계속 답합니다")));

    // A later choice that works is taken.
    const int working = panel->modelDropdown()->findText(QStringLiteral("OpenAI-4.1-mini"));
    ASSERT_GE(working, 0);
    panel->modelDropdown()->setCurrentIndex(working);
    emit panel->modelDropdown()->activated(working);
    // SetUp() stores a key for OpenAI, so this choice has what the earlier one lacked.
    ASSERT_TRUE(waitUntil([&] { return panel->selectedModel() == QStringLiteral("OpenAI-4.1-mini"); }));
}

}  // namespace
}  // namespace app::test
