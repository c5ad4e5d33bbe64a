/*
 * Checks how the note editor reacts to Enter in lists, to toolbar choices, to selection changes
 * and to scrolling. Most tests drive the real controller and widgets through the fixture's open(),
 * then compare the document, the screen state and the visible widgets; the toolbar's placement is
 * also checked as a plain function. Tests of the toolbar's delay swap in a fake clock before
 * open(), so that timers advance only by the amounts given.
 */
#include "app/features/notes/views/note_screen/editor/note_editor_frame.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <memory>
#include <optional>

#include "app/features/notes/views/note_screen/editor/note_header_row.h"
#include "app/features/notes/views/note_screen/editor/selection_toolbar.h"
#include "app/features/notes/views/note_screen/note_screen.h"
#include "platform/async/fake_clock.h"
#include "platform/richtext/controller.h"
#include "platform/richtext/document.h"
#include "platform/richtext/view/rich_text_editor.h"
#include "tests/app/notes/note_editor_fixture.h"
#include "tests/support/console_capture.h"
#include "tests/support/qt_printers.h"

namespace app::test {
namespace {

namespace rt = norv::richtext;
using namespace std::chrono_literals;

// Leaves "attributes" out when there are none, so that an expected operation equals the document's
// JSON, where an extra empty object would count as a difference.
QJsonObject op(const QString& insert, QJsonObject attributes = {}) {
    QJsonObject result{{"insert", insert}};
    if (!attributes.isEmpty()) result.insert(QStringLiteral("attributes"), attributes);
    return result;
}
// Compact JSON makes a failed comparison readable, and QJsonObject keeps its keys sorted, so equal
// operations give equal text.
QString text(const QJsonArray& ops) {
    return QString::fromUtf8(QJsonDocument(ops).toJson(QJsonDocument::Compact));
}
const QJsonObject kBullet{{"list", "bullet"}};
const QJsonObject kOrdered{{"list", "ordered"}};

class NoteEditorFrameTest : public NoteEditorFixture {
protected:
    void TearDown() override {
        // The screen's timers go before the clock they were set on.
        screen.reset();
        // The base resets the screen too; by then the pointer is empty and that does nothing.
        NoteEditorFixture::TearDown();
    }

    SelectionToolbar* toolbar() const { return screen->editorFrame()->toolbar(); }

    norv::FakeClock clock;
    // Empty until a test emplaces it, which has to come before open() so that the screen's timers
    // are set on the fake clock. Declared after the clock it refers to, so it is destroyed first.
    std::optional<norv::ScopedClock> useClock;
};

// One press of Enter: the document and caret before it, the same after it, and whether two console
// messages appear, which show how far the handling of the next line went.
struct EnterCase {
    const char* what;
    QJsonArray before;
    qsizetype caret;
    bool readOnly;
    QJsonArray after;
    qsizetype caretAfter;
    bool checksNextLine;
    bool nextLineDiffers;
};

TEST_F(NoteEditorFrameTest, EnterOnAnEmptyListItemEndsTheList) {
    open();
    // Positions count the line breaks: in "a", break, break, "b", position 2 is the empty second
    // item. Two rows expect the document they began with; the missing next-line message tells the
    // read-only one from the empty item inside a list.
    const EnterCase cases[] = {
        {"empty last item of a list before a plain line: list gone, one line break less",
         {op("a"), op("\n", kBullet), op("\n", kBullet), op("b\n")},
         2,
         false,
         {op("a"), op("\n", kBullet), op("b\n")},
         2,
         true,
         false},
        {"empty item at the very start works the same",
         {op("\n", kBullet), op("x\n")},
         0,
         false,
         {op("x\n")},
         0,
         true,
         false},
        {"empty last line of the document: the final break stays",
         {op("a"), op("\n", kBullet), op("\n", kBullet)},
         2,
         false,
         {op("a"), op("\n", kBullet), op("\n")},
         2,
         false,
         false},
        {"a next line in another list keeps its break",
         {op("\n", kBullet), op("x"), op("\n", kOrdered)},
         0,
         false,
         {op("\nx"), op("\n", kOrdered)},
         0,
         true,
         true},
        {"an empty item inside a list leaves one empty item",
         {op("a"), op("\n", kBullet), op("\n", kBullet), op("b"), op("\n", kBullet)},
         2,
         false,
         {op("a"), op("\n", kBullet), op("\n", kBullet), op("b"), op("\n", kBullet)},
         2,
         true,
         false},
        {"an empty line without a list: only the editor's own break",
         {op("a\n\nb\n")},
         2,
         false,
         {op("a\n\n\nb\n")},
         3,
         false,
         false},
        {"a list item with text: only the editor's own break",
         {op("a"), op("\n", kBullet)},
         1,
         false,
         {op("a"), op("\n", kBullet), op("\n", kBullet)},
         2,
         false,
         false},
        {"a read-only note does not change",
         {op("a"), op("\n", kBullet), op("\n", kBullet), op("b\n")},
         2,
         true,
         {op("a"), op("\n", kBullet), op("\n", kBullet), op("b\n")},
         2,
         false,
         false},
    };
    for (const EnterCase& c : cases) {
        SCOPED_TRACE(c.what);
        setContent(c.before, rt::TextSelection::collapsed(c.caret));
        // Has to follow setContent(), which makes the note editable again.
        controller()->setReadOnly(c.readOnly);
        // A new capture for each row, started after the content is set, so it holds the messages
        // of this key press and not those of an earlier row.
        norv::test::ConsoleCapture console;
        QTest::keyClick(editor()->textArea(), Qt::Key_Return);
        ASSERT_TRUE(flushEvents());
        // The expected operations go through Document as well, so both sides are in the same
        // normal form and a row may split its text as it likes.
        EXPECT_EQ(text(controller()->document().toJson()), text(rt::Document::fromJson(c.after).toJson()));
        EXPECT_EQ(controller()->selection(), rt::TextSelection::collapsed(c.caretAfter));
        // Matched on the message's literal text up to the position, so rewording the log in the
        // editor means changing it here as well.
        EXPECT_EQ(console.contains(QStringLiteral("🔍 다음 줄의 리스트 속성 확인: 위치 ")), c.checksNextLine);
        EXPECT_EQ(console.contains(QStringLiteral("🔍 다음 줄의 리스트 속성이 다름: bullet -> ordered")),
                  c.nextLineDiffers);
    }

    // An auto-repeated Enter is left to the editor alone.
    setContent({op("a"), op("\n", kBullet), op("\n", kBullet), op("b\n")}, rt::TextSelection::collapsed(2));
    // The last argument marks the event as auto-repeat. From the same start as the first row, the
    // empty item loses its list but its line break stays, so the result is one break longer.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
    QApplication::sendEvent(editor()->textArea(), &repeat);
    ASSERT_TRUE(flushEvents());
    EXPECT_EQ(text(controller()->document().toJson()),
              text(QJsonArray{op("a"), op("\n", kBullet), op("\nb\n")}));
}

TEST_F(NoteEditorFrameTest, ToolbarControlsFormatTheSelection) {
    open({op("hello world"), op("\n", {{"header", 4}})});
    SelectionToolbar* bar = toolbar();
    // Selects "hello". The direct refresh brings the controls up to date without waiting for the
    // toolbar's delay.
    controller()->updateSelection({0, 5});
    bar->refresh();
    const auto lineAttributes = [&] { return controller()->document().line(0).attributes.toJsonObject(); };
    // Emits activated() because setting the index in code does not send it; it stands for a user's
    // pick. Entries are found by their data, not their label, and a value that is not there fails
    // before anything is emitted.
    const auto choose = [](QComboBox* box, const QString& value) {
        const int index = box->findData(value);
        ASSERT_GE(index, 0);
        Q_EMIT box->activated(index);
    };

    // Heading 4 shows as Normal; choosing Normal removes it; the three headings apply their level.
    EXPECT_EQ(screen->editorFrame()->getCurrentHeaderValue(), QStringLiteral("normal"));
    EXPECT_EQ(bar->headerBox()->currentData().toString(), QStringLiteral("normal"));
    choose(bar->headerBox(), QStringLiteral("normal"));
    EXPECT_EQ(lineAttributes(), QJsonObject());
    struct HeaderCase {
        const char* value;
        int level;
    };
    // Each level is chosen over the one before it, and the comparison covers all the line's
    // attributes, so a leftover from the previous choice would fail.
    for (const HeaderCase& c : {HeaderCase{"h2", 2}, HeaderCase{"h1", 1}, HeaderCase{"h3", 3}}) {
        SCOPED_TRACE(c.value);
        choose(bar->headerBox(), QString::fromLatin1(c.value));
        EXPECT_EQ(lineAttributes(), (QJsonObject{{"header", c.level}}));
        EXPECT_EQ(bar->headerBox()->currentData().toString(), QString::fromLatin1(c.value));
    }
    // Clears the line's attributes, so that the checks below can expect the text and its break in
    // one operation.
    choose(bar->headerBox(), QStringLiteral("normal"));
    EXPECT_EQ(lineAttributes(), QJsonObject());

    // Bold, italic and underline each toggle on the selection, shown checked while present.
    struct InlineCase {
        QToolButton* button;
        const char* key;
    };
    for (const InlineCase& c :
         {InlineCase{bar->boldButton(), "bold"}, InlineCase{bar->italicButton(), "italic"},
          InlineCase{bar->underlineButton(), "underline"}}) {
        SCOPED_TRACE(c.key);
        const QString key = QString::fromLatin1(c.key);
        EXPECT_FALSE(c.button->isChecked());
        QTest::mouseClick(c.button, Qt::LeftButton);
        // Comparing the whole document also shows that the format stops at the selection's end and
        // leaves " world" alone.
        EXPECT_EQ(controller()->document().toJson(),
                  (QJsonArray{op("hello", {{key, true}}), op(" world\n")}));
        EXPECT_TRUE(c.button->isChecked());
        QTest::mouseClick(c.button, Qt::LeftButton);
        EXPECT_EQ(controller()->document().toJson(), (QJsonArray{op("hello world\n")}));
        EXPECT_FALSE(c.button->isChecked());
    }

    // Alignment shows left until set; every choice, left included, is written.
    EXPECT_EQ(screen->editorFrame()->getSelectedAlignment(), QStringLiteral("left"));
    // Left comes last, set over justify, to show that it is written as a value and does not just
    // remove the attribute.
    for (const char* value : {"center", "right", "justify", "left"}) {
        SCOPED_TRACE(value);
        choose(bar->alignBox(), QString::fromLatin1(value));
        EXPECT_EQ(lineAttributes(), (QJsonObject{{"align", QString::fromLatin1(value)}}));
        EXPECT_EQ(bar->alignBox()->currentData().toString(), QString::fromLatin1(value));
    }
    EXPECT_EQ(bar->colorButton()->toolTip(), QStringLiteral("텍스트 및 배경 색상"));
}

// The rows bear out this rule: x is the anchor less 480, y is the anchor less 110 near the top or
// 200 lower down, both kept inside the window. Anchor (600, 150) gives (120, 40). For x = 1500 the
// 1020 is cut to 1200 - 720 = 480.
TEST(SelectionToolbarPlacement, StandsAboveTheAnchorInsideTheWindow) {
    struct Case {
        const char* what;
        QPointF anchor;
        QSize window;
        QPoint expected;
    };
    const QSize window(1200, 800);
    const Case cases[] = {
        {"near the top: 110 above", {600, 150}, window, {120, 40}},
        {"lower down: 200 above", {600, 250}, window, {120, 50}},
        {"at the top edge", {600, 50}, window, {120, 0}},
        {"far left", {300, 400}, window, {0, 200}},
        {"far right stops at width - 720", {1500, 400}, window, {480, 200}},
        {"far down stops at height - 200", {600, 1000}, window, {120, 600}},
        {"a window smaller than the room pins the corner", {600, 400}, QSize(500, 150), {0, 0}},
    };
    // In the smallest window the upper limits fall below zero, 500 - 720 = -220 and 150 - 200 =
    // -50, so the lower limit of 0 has to win over them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(selectionToolbarPosition(c.anchor, c.window), c.expected);
    }
}

TEST_F(NoteEditorFrameTest, TheToolbarFollowsTheSelectionAfterFiftyMilliseconds) {
    // Before open(), or the screen would set its timers on the real clock and advance() would not
    // move them.
    useClock.emplace(clock);
    NoteEditorFrame& frame = open();
    NoteScreenState& s = state();
    // Asks for both the state's flag and the widget, so a toolbar that is out of step with its
    // state counts as not shown.
    const auto shown = [&] { return s.showSelectionToolbar && toolbar()->isVisible(); };
    ASSERT_FALSE(shown());

    // A selection shows the toolbar once it has stood for 50 ms.
    controller()->updateSelection({0, 5});
    // 49 ms and then 1 ms pin the delay from both sides: a shorter one fails here, a longer one at
    // the next check.
    clock.advance(49ms);
    EXPECT_FALSE(shown());
    clock.advance(1ms);
    EXPECT_TRUE(shown());
    EXPECT_TRUE(s.selectionInProgress);

    // Collapsing hides it 50 ms later; a selection made again before then keeps it.
    controller()->updateSelection(rt::TextSelection::collapsed(2));
    clock.advance(30ms);
    controller()->updateSelection({1, 4});
    // Now 60 ms after the collapse but 30 ms after the new selection. Had the first delay kept
    // running, the toolbar would be hidden by now.
    clock.advance(30ms);
    EXPECT_TRUE(shown());
    controller()->updateSelection(rt::TextSelection::collapsed(2));
    clock.advance(50ms);
    EXPECT_FALSE(shown());
    EXPECT_FALSE(s.selectionInProgress);

    // A newer change restarts the delay; a selection undone within it never shows the toolbar.
    controller()->updateSelection({0, 3});
    clock.advance(30ms);
    controller()->updateSelection({0, 4});
    // 60 ms since the first change, 30 ms since the second; the 20 ms that follow complete the
    // second change's 50.
    clock.advance(30ms);
    EXPECT_FALSE(shown());
    clock.advance(20ms);
    EXPECT_TRUE(shown());
    // Hides the toolbar first, so that the short-lived selection below starts from a hidden one.
    controller()->updateSelection(rt::TextSelection::collapsed(0));
    clock.advance(50ms);
    controller()->updateSelection({0, 3});
    clock.advance(20ms);
    controller()->updateSelection(rt::TextSelection::collapsed(0));
    // Twice the delay, so that neither the undone selection nor the collapse after it has anything
    // left to run.
    clock.advance(100ms);
    EXPECT_FALSE(shown());

    // The delay also closes an open slash menu and the item picker.
    s.showSlashMenu = s.slashMenuAbove = s.slashAtLineStart = s.showItemDropdown = true;
    // The flags above were set straight on the state, so it is the delay set off by this selection
    // that has to clear them.
    controller()->updateSelection({0, 5});
    clock.advance(50ms);
    EXPECT_TRUE(shown());
    EXPECT_FALSE(s.showSlashMenu || s.slashMenuAbove || s.slashAtLineStart || s.showItemDropdown);

    // Another note's document in place: the toolbar follows its collapsed selection after the delay.
    // (Choosing the open note again, or a link to it, keeps its editor.)
    wait(s.navigateToNote(addNote(QStringLiteral("second"))));
    // Changing notes does not hide the toolbar by itself; it stays until the delay has run on the
    // new document's collapsed selection.
    EXPECT_TRUE(shown());
    clock.advance(50ms);
    EXPECT_FALSE(shown());
    controller()->setReadOnly(false);
    controller()->updateSelection({0, 5});
    clock.advance(50ms);
    EXPECT_TRUE(shown());

    // Resetting hides it at once and forgets a pending delay.
    controller()->updateSelection(rt::TextSelection::collapsed(1));
    // The first reset meets a visible toolbar with a hide pending, the second a hidden one with a
    // show pending. Both the state and the timer have to be cleared.
    frame.resetInlineSelectionState();
    EXPECT_FALSE(shown());
    controller()->updateSelection({0, 5});
    frame.resetInlineSelectionState();
    clock.advance(100ms);
    EXPECT_FALSE(shown());
    EXPECT_FALSE(s.selectionTimer.isActive());
}

TEST_F(NoteEditorFrameTest, AMouseSelectionShowsTheToolbarAtOnceAboveItsStart) {
    useClock.emplace(clock);
    // The 80 extra lines make the text taller than the 800 pixel window, so that the scroll bar
    // has room to move further down.
    open({op(QStringLiteral("first line\nsecond line of the note\n") +
             QStringLiteral("more\n").repeated(80))});
    NoteScreenState& s = state();
    editor()->setFocus();
    // A press-drag-release over the second line, as the user selects.
    auto* area = qobject_cast<QAbstractScrollArea*>(editor()->textArea());
    ASSERT_NE(area, nullptr);
    QWidget* viewport = area->viewport();
    // Position 11 is the first letter of the second line, after ten characters and a break; 17 is
    // the space behind "second". The rectangles are in the text area's coordinates while the mouse
    // events go to its viewport, hence the mapping.
    const QPoint from = viewport->mapFrom(area, editor()->characterRect(11).center());
    const QPoint to = viewport->mapFrom(area, editor()->characterRect(17).center());
    QTest::mousePress(viewport, Qt::LeftButton, {}, from);
    // Built by hand so that the left button counts as held during the move, which is what makes it
    // a drag.
    QMouseEvent move(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    // The drag must have selected something before the release, or the release would have nothing
    // to show the toolbar for.
    ASSERT_FALSE(controller()->selection().isCollapsed());
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
    // The clock has not been advanced, so this comes from the release itself and not from the 50
    // ms delay.
    EXPECT_TRUE(s.showSelectionToolbar);
    EXPECT_FALSE(s.selectionInProgress);
    ASSERT_TRUE(flushEvents());
    // Anchored at the selection's first end, placed by the rule, and no delay left to undo it.
    const std::vector<QPoint> ends = editor()->selectionEndpointsInWindow();
    ASSERT_FALSE(ends.empty());
    EXPECT_EQ(s.selectionToolbarOffset, QPointF(ends.front()));
    EXPECT_TRUE(toolbar()->isVisible());
    EXPECT_EQ(toolbar()->pos(), selectionToolbarPosition(s.selectionToolbarOffset, screen->window()->size()));
    // Well past the delay: the selection changes made during the drag must not leave a timer that
    // hides the toolbar again.
    clock.advance(100ms);
    EXPECT_TRUE(s.showSelectionToolbar);

    // Scrolling moves the anchor with the text while the toolbar shows, and not once it is hidden.
    const QPointF before = s.selectionToolbarOffset;
    // Scrolling down moves the text up, so the anchor's y gets smaller while it stays on the
    // selection's first end.
    editor()->verticalScrollBar()->setValue(40);
    EXPECT_EQ(s.selectionToolbarOffset, QPointF(editor()->selectionEndpointsInWindow().front()));
    EXPECT_LT(s.selectionToolbarOffset.y(), before.y());
    screen->editorFrame()->resetInlineSelectionState();
    const QPointF hidden = s.selectionToolbarOffset;
    editor()->verticalScrollBar()->setValue(0);
    // Scrolled back to the top with the toolbar hidden: the stored anchor keeps its last value,
    // though the text has moved.
    EXPECT_EQ(s.selectionToolbarOffset, hidden);

    // Placing follows the anchor: a new anchor moves the toolbar by the rule.
    s.update(NoteScreenState::Toolbar, [&] { s.showSelectionToolbar = true; });
    s.update(NoteScreenState::Toolbar, [&] { s.selectionToolbarOffset = QPointF(700, 260); });
    // By the placement rule 700 - 480 = 220 and 260 - 200 = 60, both within the limits of the 1200
    // by 800 window.
    EXPECT_EQ(toolbar()->pos(), QPoint(220, 60));
}

TEST_F(NoteEditorFrameTest, TheHeaderRowStandsOverTheOpenNoteOnly) {
    NoteEditorFrame& frame = open();
    EXPECT_TRUE(frame.headerRow()->isVisible());
    // The editor keeps its margins; the header stands 20 below the top of the column.
    EXPECT_EQ(frame.headerRow()->y(), NoteEditorFrame::kTopGap);
    EXPECT_EQ(frame.editor()->settings().padding, QMargins(100, 20, 100, 100));
    // There is one note, so index 5 selects none. Going through update() with the Selection part
    // is what lets the frame hear of the change.
    state().update(NoteScreenState::Selection, [&] { state().selectedNoteIndex = 5; });
    EXPECT_FALSE(frame.headerRow()->isVisible());
}

}  // namespace
}  // namespace app::test
