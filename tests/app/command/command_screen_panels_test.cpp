/*
 * Checks the panels beside the chat: how wide their slots are and which user actions fill, narrow,
 * hide or empty them. The tests hand the screen a set of builder callbacks that make plain push
 * buttons; a button's text records the arguments it was built from, and clicking it runs the
 * callback the screen passed in. Counters on the fixture tell a rebuilt panel from one that was
 * kept. Slot widths change over time, so the tests poll until a slot has reached its width.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPromise>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include "app/common/services/web_content_notifier.h"
#include "app/features/command/views/chat/chat_message_list.h"
#include "app/features/command/views/command_screen/chat_room_sidebar.h"
#include "tests/app/command/command_screen_fixture.h"
#include "tests/support/case_name.h"

namespace app::test {
namespace {

struct SlotCase {
    const char* name;
    int window;
    int collapsed;
    int expanded;
};

// The rows agree with 5% of the window held within 20 to 60 when collapsed, and 20% held within 50
// to 400 when expanded. At 1000 both are unclamped, 50 and 200; at 2500 the shares 125 and 500 are
// cut to 60 and 400; at 100 the shares 5 and 20 are raised to 20 and 50.
class SideSlotWidths : public ::testing::TestWithParam<SlotCase> {};

TEST_P(SideSlotWidths, FollowTheWindowWithinTheirBounds) {
    const SlotCase& c = GetParam();
    EXPECT_EQ(sideSlotWidth(c.window, true, true), c.collapsed);
    EXPECT_EQ(sideSlotWidth(c.window, true, false), c.expanded);
    // A slot that is not shown takes no width, whether or not it is collapsed.
    EXPECT_EQ(sideSlotWidth(c.window, false, true), 0);
    EXPECT_EQ(sideSlotWidth(c.window, false, false), 0);
}

INSTANTIATE_TEST_SUITE_P(Windows, SideSlotWidths,
                         ::testing::Values(SlotCase{"Narrow300", 300, 20, 60},
                                           SlotCase{"Middle1000", 1000, 50, 200},
                                           SlotCase{"Wide2500", 2500, 60, 400},
                                           SlotCase{"Tiny100", 100, 20, 50},
                                           SlotCase{"Exactly1200", 1200, 60, 240}),
                         norv::test::CaseName());

// A panel the tests build: a label saying what it was given, and buttons for its callbacks.
struct BuiltPanel {
    QString given;
    std::function<void()> callback;
};

class CommandScreenPanelsTest : public CommandScreenTest {
protected:
    // The callbacks reach this fixture's counters and nextPick through the captured pointer, so
    // the screen using them must not outlive the test object.
    CommandSidePanels seam() {
        CommandSidePanels panels;
        // An empty nextPick plays a dismissed picker. The opening is counted before the pick is
        // returned, so a test can wait for the count and then check that nothing changed.
        panels.pickSpaces = [this](QWidget*) -> QCoro::Task<std::optional<QStringList>> {
            ++pickerOpenings;
            co_return nextPick;
        };
        panels.urlReferences = [this](const ChatResponse& links, std::function<void()> close) {
            return panel(QStringLiteral("links:") + QString::number(links.referencedUrls.size()), close);
        };
        panels.noteReferences = [this](const QList<NoteReference>& notes, std::function<void()> close) {
            return panel(QStringLiteral("notes:") + QString::number(notes.size()), close);
        };
        panels.spaceFiles = [this](const QStringList& ids, bool collapsed, std::function<void()> toggle) {
            return panel(QStringLiteral("spaces:") + ids.join(u',') + (collapsed ? "|narrow" : "|wide"),
                         toggle);
        };
        panels.webContent = [this](bool collapsed, std::function<void()> toggle) {
            return panel(QStringLiteral("web:") + (collapsed ? "narrow" : "wide"), toggle);
        };
        // Changes the last word of the existing button's text instead of building a new one. The
        // pattern is anchored at the end, so "spaces:s1,s2|wide" becomes "spaces:s1,s2|narrow" and
        // the ids are left alone.
        panels.setCollapsed = [](QWidget* panel, bool collapsed) {
            auto* button = qobject_cast<QPushButton*>(panel);
            QString text = button->text();
            text.replace(QRegularExpression(QStringLiteral("(narrow|wide)$")), collapsed ? "narrow" : "wide");
            button->setText(text);
        };
        return panels;
    }

    // The button is returned without a parent, so the receiver has to take it over. Using it as
    // the connection's context ends the connection with it, and the lambda keeps its own copy of
    // the callback.
    QWidget* panel(const QString& given, std::function<void()> callback) {
        ++builds;
        auto* widget = new QPushButton(given);
        QObject::connect(widget, &QPushButton::clicked, widget, [callback] { callback(); });
        return widget;
    }

    // Gives an empty string for an empty slot, since qobject_cast of null is null.
    static QString given(QWidget* panel) {
        auto* button = qobject_cast<QPushButton*>(panel);
        return button ? button->text() : QString();
    }

    bool settledAt(SidePanelSlot* slot, int width) {
        return waitUntil([&] { return slot->width() == width; });
    }

    // QRect::right() is the last column inside the rectangle, hence the extra 1: an input at x 100
    // and 800 wide in a 1000-wide area has right 899 and a gap of 100.
    int inputRightGap() {
        QWidget* input = screen->inputArea();
        return screen->mainArea()->width() - input->geometry().right() - 1;
    }

    std::optional<QStringList> nextPick;
    int pickerOpenings = 0;
    int builds = 0;
};

TEST_F(CommandScreenPanelsTest, WithoutThePiecesTheControlsAreHiddenAndTheSlotsEmpty) {
    open();
    EXPECT_FALSE(screen->spaceIcon()->isVisible());
    EXPECT_FALSE(screen->sidebar()->spacesButton()->isVisible());
    // General mode would show the web content panel; with no builder its slot stays empty and narrow.
    QTest::mouseClick(screen->webIcon(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !screen->isWebSearchMode(); }));
    EXPECT_TRUE(screen->showWebContentPanel());
    EXPECT_EQ(screen->webContentSlot()->width(), 0);
    EXPECT_FALSE(screen->webContentSlot()->content());
    // A tenth of the window on either side, cut to whole pixels: 120 at a width of 1200.
    const int inset = int(0.1 * screen->window()->width());
    EXPECT_EQ(screen->inputArea()->x(), inset);
    EXPECT_EQ(inputRightGap(), inset);
}

TEST_F(CommandScreenPanelsTest, ChoosingSpacesTurnsSpaceModeOnAndOpensTheFilesPanel) {
    open(seam());
    EXPECT_TRUE(screen->spaceIcon()->isVisible());
    EXPECT_TRUE(screen->sidebar()->spacesButton()->isVisible());
    EXPECT_EQ(screen->spaceIcon()->toolTip(), QStringLiteral("Space 검색 활성화"));
    norv::container()
        .notifier(webContentProvider)
        .addWebContent(WebPageContent{QStringLiteral("https://a.example"), QStringLiteral("A"), {}, {}});

    // Dismissed: nothing changes.
    QTest::mouseClick(screen->spaceIcon(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return pickerOpenings == 1; }));
    // Gives a late reaction to the dismissed pick the chance to run before the unchanged modes are
    // checked.
    flushEvents();
    EXPECT_FALSE(screen->isSpaceSearchMode());
    EXPECT_TRUE(screen->isWebSearchMode());

    nextPick = QStringList{QStringLiteral("s1"), QStringLiteral("s2")};
    QTest::mouseClick(screen->spaceIcon(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return screen->isSpaceSearchMode(); }));
    EXPECT_FALSE(screen->isWebSearchMode());
    EXPECT_FALSE(screen->isNoteSearchMode());
    EXPECT_EQ(screen->activeSpaceIds(), (QStringList{QStringLiteral("s1"), QStringLiteral("s2")}));
    EXPECT_EQ(SnackBar::current(screen->window())->text(), QStringLiteral("2개의 Space가 선택되었습니다"));
    EXPECT_EQ(screen->spaceIcon()->toolTip(), QStringLiteral("일반 모드로 전환"));
    // The pages chosen as web context stay; the web content panel is hidden.
    EXPECT_EQ(norv::container().read(webContentProvider).size(), 1);
    EXPECT_FALSE(screen->showWebContentPanel());

    EXPECT_EQ(given(screen->spaceFilesSlot()->content()), QStringLiteral("spaces:s1,s2|wide"));
    const int expanded = sideSlotWidth(screen->window()->width(), true, false);
    // The target is set at once while the real width may still be on its way, so the two are
    // checked separately.
    EXPECT_EQ(screen->spaceFilesSlot()->targetWidth(), expanded);
    ASSERT_TRUE(settledAt(screen->spaceFilesSlot(), expanded));
    // The input area's right edge moved left by the slot.
    EXPECT_EQ(inputRightGap(), int(0.1 * screen->window()->width()) + expanded);

    // The panel's toggle narrows its slot; the panel itself stays, told that it is collapsed.
    QWidget* built = screen->spaceFilesSlot()->content();
    // Remembered so that an unchanged count, together with the same widget pointer, proves that
    // toggling did not rebuild the panel.
    const int buildsBefore = builds;
    QTest::mouseClick(qobject_cast<QPushButton*>(built), Qt::LeftButton);
    const int collapsed = sideSlotWidth(screen->window()->width(), true, true);
    ASSERT_TRUE(waitUntil([&] { return given(screen->spaceFilesSlot()->content()).endsWith("|narrow"); }));
    ASSERT_TRUE(settledAt(screen->spaceFilesSlot(), collapsed));
    QTest::mouseClick(qobject_cast<QPushButton*>(built), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return given(screen->spaceFilesSlot()->content()).endsWith("|wide"); }));
    ASSERT_TRUE(settledAt(screen->spaceFilesSlot(), expanded));
    EXPECT_EQ(screen->spaceFilesSlot()->content(), built);
    EXPECT_EQ(builds, buildsBefore);

    // The screen keeps its own copy; a later dismissed picker leaves it.
    nextPick.reset();
    QTest::mouseClick(screen->sidebar()->spacesButton(), Qt::LeftButton);
    // Third opening: one dismissed, one with a pick, and this one from the sidebar.
    ASSERT_TRUE(waitUntil([&] { return pickerOpenings == 3; }));
    flushEvents();
    EXPECT_EQ(screen->activeSpaceIds().size(), 2);

    // The space icon turns space mode off into general mode, with the web content panel shown and the pages
    // emptied.
    QTest::mouseClick(screen->spaceIcon(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !screen->isSpaceSearchMode(); }));
    EXPECT_FALSE(screen->isWebSearchMode());
    EXPECT_TRUE(norv::container().read(webContentProvider).isEmpty());
    ASSERT_TRUE(settledAt(screen->spaceFilesSlot(), 0));
    EXPECT_FALSE(screen->spaceFilesSlot()->content());
    EXPECT_TRUE(screen->showWebContentPanel());
    EXPECT_EQ(given(screen->webContentSlot()->content()), QStringLiteral("web:wide"));
    ASSERT_TRUE(settledAt(screen->webContentSlot(), expanded));
}

TEST_F(CommandScreenPanelsTest, ASourceChipOpensItsPanelAndHidesTheWebContentPanelUntilTheNextModeChange) {
    open(seam());
    // Leaves web search for general mode, where the web content panel is shown and the provider
    // answers the question asked below.
    QTest::mouseClick(screen->webIcon(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return screen->showWebContentPanel(); }));
    ASSERT_TRUE(screen->webContentSlot()->content());

    provider.pieces = {QStringLiteral("answer")};
    ask(QStringLiteral("q"));
    ASSERT_TRUE(answered());
    // A source chip as the web answers have it.
    ChatResponse links{{UrlInfo{QStringLiteral("A"), QStringLiteral("https://a.example"), {}}}, {}};
    // Called directly with a single link, so the panel reads "links:1" without a web answer having
    // to be produced.
    screen->openUrlPanel(links);
    EXPECT_TRUE(screen->showUrlPanel());
    EXPECT_EQ(given(screen->urlPanel()), QStringLiteral("links:1"));
    EXPECT_EQ(screen->urlPanel()->width(), 300);
    EXPECT_FALSE(screen->showWebContentPanel());
    ASSERT_TRUE(settledAt(screen->webContentSlot(), 0));

    // Its close callback hides it; the web content panel stays hidden until a mode changes.
    QTest::mouseClick(qobject_cast<QPushButton*>(screen->urlPanel()), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !screen->urlPanel(); }));
    EXPECT_FALSE(screen->showWebContentPanel());
    // Note mode is the mode change that brings the web content panel back.
    QTest::mouseClick(screen->noteIcon(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return screen->isNoteSearchMode(); }));
    EXPECT_TRUE(screen->showWebContentPanel());
}

}  // namespace
}  // namespace app::test
