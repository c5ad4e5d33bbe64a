/*
 * Tests the note editor's slash menu, its space-triggered shortcuts and the grey hints that block
 * commands leave behind. Expected documents are written as lists of insert operations and compared
 * as compact JSON after passing through the document class. The shortcut cases type into an editor
 * of their own, while the menu and hint cases drive the screen's state object and check the
 * controller's text and caret, the state's flags and the menu widget against each other. Cases in
 * one test share that state, so content and caret are set before a menu is opened or a hint check
 * is run. The two guard flags and the skip flag decide whether a hint check acts, and several
 * tests set them by hand to isolate one step.
 */
#include <QApplication>
#include <QDialog>
#include <QEnterEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>
#include <memory>

#include "app/features/notes/views/note_screen/editor/note_editor_frame.h"
#include "app/features/notes/views/note_screen/editor/slash_command_menu.h"
#include "app/features/notes/views/note_screen/editor/slash_commands.h"
#include "app/features/notes/views/note_screen/note_screen.h"
#include "platform/richtext/controller.h"
#include "platform/richtext/document.h"
#include "platform/richtext/view/rich_text_editor.h"
#include "tests/app/notes/note_editor_fixture.h"
#include "tests/support/qt_printers.h"
#include "tests/support/typing.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

namespace rt = norv::richtext;

// The insert is a JSON value rather than a string because embeds such as the rule are objects.
// Empty attributes are left out altogether, so a plain run has no "attributes" key.
QJsonObject slashOp(const QJsonValue& insert, QJsonObject attributes = {}) {
    QJsonObject result{{"insert", insert}};
    if (!attributes.isEmpty()) result.insert(QStringLiteral("attributes"), attributes);
    return result;
}
// The grey hint as a run.
QJsonObject hintOp(const QString& text) {
    // Both attributes matter for comparison, but it is the boolean true under "placeholder" that
    // marks a hint: the collecting test below shows that the string "yes" does not count.
    return slashOp(text, {{"color", "#9E9E9E"}, {"placeholder", true}});
}
// The compact form makes two lists comparable as single strings, and a failed check prints both in
// full. QJsonObject keeps its keys sorted, so the order in which attributes are written in a case
// has no effect.
QString slashJson(const QJsonArray& ops) {
    return QString::fromUtf8(QJsonDocument(ops).toJson(QJsonDocument::Compact));
}
// A document's operation list in its normal form, for comparing with one written by hand.
QString normalised(const QJsonArray& ops) {
    // Reading the list into a document and writing it out again gives the expected side the same
    // splitting and joining of runs as the actual side, so a case may be written in whatever
    // pieces read best.
    return slashJson(rt::Document::fromJson(ops).toJson());
}

// --- Space shortcuts, typed into a real editor with the note editor's settings ---

struct ShortcutCase {
    const char* what;
    QJsonArray before;
    // Position before the space is pressed, so the space lands right after the prefix when it
    // equals the prefix length.
    qsizetype caret;
    QString typedAfter;  // typed after the space, to show the style set for the text typed next
    QJsonArray after;
    // Position once typedAfter has been typed too, not just after the space.
    qsizetype caretAfter;
};

// A shortcut that applies removes its prefix, takes the space and puts the block style on the line
// break. For "##" the caret goes from 2 to 0 and the remaining "\n" carries header 2. One that
// does not apply leaves the text and adds the space, so "#x" with the caret at 2 becomes "#x "
// with the caret at 3.
TEST(NoteSpaceShortcuts, TurnPrefixesIntoBlocksWhenSpaceIsPressed) {
    const QJsonObject h1{{"header", 1}};
    // Positions count from the start of the document, not of the line. In "Title\n#\n" the "#"
    // sits at 6 with the caret at 7; removing it puts the caret at 6. A rule counts as one
    // position, which is why "---" ends with the caret at 1. In the italic case the caret stays at
    // 3 after the swallowed space and the typed "x" moves it to 4.
    const ShortcutCase cases[] = {
        {"# on an empty line: level-1 heading, no space", {slashOp("#\n")}, 1, {}, {slashOp("\n", h1)}, 0},
        {"##", {slashOp("##\n")}, 2, {}, {slashOp("\n", {{"header", 2}})}, 0},
        {"###", {slashOp("###\n")}, 3, {}, {slashOp("\n", {{"header", 3}})}, 0},
        {"####: level 4", {slashOp("####\n")}, 4, {}, {slashOp("\n", {{"header", 4}})}, 0},
        {"#####", {slashOp("#####\n")}, 5, {}, {slashOp("\n", {{"header", 5}})}, 0},
        {"#x then space changes nothing", {slashOp("#x\n")}, 2, {}, {slashOp("#x \n")}, 3},
        {"- gives a bullet item", {slashOp("-\n")}, 1, {}, {slashOp("\n", {{"list", "bullet"}})}, 0},
        {"> gives a quote", {slashOp(">\n")}, 1, {}, {slashOp("\n", {{"blockquote", true}})}, 0},
        {"[] gives a check-box item", {slashOp("[]\n")}, 2, {}, {slashOp("\n", {{"list", "unchecked"}})}, 0},
        {"three back-quotes give a code block",
         {slashOp("```\n")},
         3,
         {},
         {slashOp("\n", {{"code-block", true}})},
         0},
        {"three back-quotes and a language name give none",
         {slashOp("```py\n")},
         5,
         {},
         {slashOp("```py \n")},
         6},
        {"* at the line start gives a bullet item",
         {slashOp("*\n")},
         1,
         {},
         {slashOp("\n", {{"list", "bullet"}})},
         0},
        {"* apart from the caret: the text typed next is italic, the space is taken",
         {slashOp("*", {{"bold", true}}), slashOp("ab\n")},
         3,
         "x",
         {slashOp("*", {{"bold", true}}), slashOp("ab"), slashOp("x", {{"italic", true}}), slashOp("\n")},
         4},
        {"** sets bold for the text typed next",
         {slashOp("**\n")},
         2,
         "b",
         {slashOp("b", {{"bold", true}}), slashOp("\n")},
         1},
        {"1. gives a numbered item", {slashOp("1.\n")}, 2, {}, {slashOp("\n", {{"list", "ordered"}})}, 0},
        {"--- gives a rule with the caret after it",
         {slashOp("---\n")},
         3,
         {},
         {slashOp(QJsonObject{{"hr", ""}}), slashOp("\n")},
         1},
        {"a second line turns alone",
         {slashOp("Title\n#\n")},
         7,
         {},
         {slashOp("Title\n"), slashOp("\n", h1)},
         6},
        {"a caret before the prefix types the space", {slashOp("#\n")}, 0, {}, {slashOp(" #\n")}, 1},
    };
    for (const ShortcutCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new controller, so a style set for the next typed text, as "**" does,
        // cannot leak into the following case.
        rt::RichTextController controller(rt::Document::fromJson(c.before),
                                          rt::TextSelection::collapsed(c.caret));
        // Declared after the controller so that it is destroyed first: it holds a pointer to the
        // controller, which must outlive it.
        rt::RichTextEditor editor(&controller, noteEditorSettings());
        editor.resize(600, 300);
        editor.show();
        // The key goes to the text area as a real key event, so the shortcut is reached the way a
        // user reaches it and not by calling it.
        QTest::keyClick(editor.textArea(), Qt::Key_Space);
        norv::test::typeText(editor.textArea(), c.typedAfter);
        EXPECT_EQ(slashJson(controller.document().toJson()), normalised(c.after));
        EXPECT_EQ(controller.selection(), rt::TextSelection::collapsed(c.caretAfter));
    }
}

// Compares the complete list in one go, so an added, missing or moved trigger fails even if the
// typing cases above still pass.
TEST(NoteSpaceShortcuts, AreThirteenInTheirOrder) {
    QStringList triggers;
    for (const rt::SpaceShortcut& shortcut : noteSpaceShortcuts()) triggers.append(shortcut.trigger);
    EXPECT_EQ(triggers, (QStringList{"#", "##", "###", "####", "#####", "-", ">", "[]", "```", "*", "**",
                                     "1.", "---"}));
}

// --- Placement ---

TEST(SlashMenuPlacement, StandsAboveOrBelowTheAnchorWithinTheWindow) {
    struct Case {
        const char* what;
        QPointF offset;
        bool above;
        QSize window;
        QPoint expected;
    };
    // The raw point is x - 150 with y + 10 below or y - 380 above, then held inside the window.
    // For (400, 700) below, y would be 710 but is limited to 800 - 400 = 400; for x = 1200, 1050
    // is limited to 1300 - 600 = 700. In the 300 by 300 window those limits are negative, -100 and
    // -300, and the lower bound of 0 must win.
    const Case cases[] = {
        {"below: 10 under the anchor, 150 to its left", {400, 200}, false, {1300, 800}, {250, 210}},
        {"above: 380 over the anchor", {400, 600}, true, {1300, 800}, {250, 220}},
        {"above, near the top: at 0", {400, 100}, true, {1300, 800}, {250, 0}},
        {"below, near the bottom: the window less 400", {400, 700}, false, {1300, 800}, {250, 400}},
        {"near the left edge: at 0", {100, 200}, false, {1300, 800}, {0, 210}},
        {"far right: the window width less 600", {1200, 200}, false, {1300, 800}, {700, 210}},
        {"a window smaller than the menu's room: top-left corner", {200, 200}, false, {300, 300}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(slashMenuPosition(c.offset, c.above, c.window), c.expected);
    }
}

// --- The menu on the note screen ---

class SlashMenuTest : public NoteEditorFixture {
protected:
    // Puts `content` in the editor with the caret at `caret` and opens the menu as typing "/" there would.
    void typedSlash(const QJsonArray& content, qsizetype caret, bool atLineStart) {
        // Content and caret come first because the menu takes its anchor from the caret. The "/"
        // has to be part of the content: nothing is typed here, and atLineStart is passed on as
        // given, not worked out from the text.
        setContent(content, rt::TextSelection::collapsed(caret));
        state().showSlashCommandMenu(atLineStart);
    }

    SlashCommandMenu* menu() const { return screen->editorFrame()->slashMenu(); }
};

struct SlashCommandCase {
    const char* command;
    QJsonArray before;
    qsizetype caret;
    // Decides where the block goes: true turns the caret's own line into the block, false starts a
    // new line for it.
    bool atLineStart;
    QJsonArray after;
    qsizetype caretAfter;
};

// The "/" before the caret is removed, then the hint goes in and the caret stands at the hint's
// start, not its end. For "abc/\n" with the caret at 4, removal leaves the caret at 3 and a new
// line break moves the hint to 4. For "x\n/\n" at the line start no break is added, so the hint
// begins at 2, where the "/" was.
TEST_F(SlashMenuTest, BlockCommandsMakeTheirBlockWithAGreyHint) {
    open();
    const SlashCommandCase cases[] = {
        {"h1", {slashOp("/\n")}, 1, true, {hintOp("제목 1"), slashOp("\n", {{"header", 1}})}, 0},
        {"h2", {slashOp("/\n")}, 1, true, {hintOp("제목 2"), slashOp("\n", {{"header", 2}})}, 0},
        {"h3", {slashOp("/\n")}, 1, true, {hintOp("제목 3"), slashOp("\n", {{"header", 3}})}, 0},
        {"bullet",
         {slashOp("abc/\n")},
         4,
         false,
         {slashOp("abc\n"), hintOp("리스트 항목"), slashOp("\n", {{"list", "bullet"}})},
         4},
        {"numbered",
         {slashOp("x\n/\n")},
         3,
         true,
         {slashOp("x\n"), hintOp("번호 목록"), slashOp("\n", {{"list", "ordered"}})},
         2},
        {"checkbox",
         {slashOp("/\n")},
         1,
         true,
         {hintOp("(할 일)"), slashOp("\n", {{"list", "unchecked"}})},
         0},
        {"quote",
         {slashOp("say/\n")},
         4,
         false,
         {slashOp("say\n"), hintOp("인용문을 입력하세요"), slashOp("\n", {{"blockquote", true}})},
         4},
        {"code",
         {slashOp("/\nafter\n")},
         1,
         true,
         {hintOp("코드를 입력하세요"), slashOp("\n", {{"code-block", true}}), slashOp("after\n")},
         0},
        // The caret moved away from the "/" meanwhile: that text stays, the block and hint go to the caret.
        {"h2",
         {slashOp("/ab\n")},
         3,
         true,
         {slashOp("/ab"), hintOp("제목 2"), slashOp("\n", {{"header", 2}})},
         3},
        // A text outside the list only closes the menu.
        {"h9", {slashOp("a/\n")}, 2, false, {slashOp("a/\n")}, 2},
    };
    for (const SlashCommandCase& c : cases) {
        // The text is part of the trace because "h2" occurs twice and the command alone would not
        // tell the two cases apart.
        SCOPED_TRACE(std::string(c.command) + " on " + slashJson(c.before).toStdString());
        typedSlash(c.before, c.caret, c.atLineStart);
        // Without this the checks further down that the menu is closed would also pass for a menu
        // that had never opened.
        ASSERT_TRUE(state().showSlashMenu);
        wait(state().applySlashCommand(QString::fromLatin1(c.command)));
        EXPECT_EQ(slashJson(controller()->document().toJson()), normalised(c.after));
        EXPECT_EQ(controller()->selection(), rt::TextSelection::collapsed(c.caretAfter));
        EXPECT_FALSE(state().showSlashMenu);
        EXPECT_FALSE(state().slashMenuAbove);
        EXPECT_FALSE(state().slashAtLineStart);
        EXPECT_TRUE(menu()->isHidden());
        // The first check after inserting a hint leaves it; the guards are down again.
        EXPECT_FALSE(state().isInsertingPlaceholder);
        EXPECT_FALSE(state().isRemovingPlaceholder);
    }
}

// These commands insert no block themselves. The caret after the command shows the position handed
// on: for "ab/\n" it goes from 3 to 2, and where no "/" precedes the caret it stays put.
TEST_F(SlashMenuTest, ActionCommandsTakeTheSlashAwayAndHandOnItsPosition) {
    open();
    const SlashCommandCase cases[] = {
        {"image", {slashOp("ab/\n")}, 3, false, {slashOp("ab\n")}, 2},
        {"link", {slashOp("/\n")}, 1, true, {slashOp("\n")}, 0},
        {"notelink", {slashOp("x\n/\n")}, 3, true, {slashOp("x\n\n")}, 2},
        // No "/" before the caret: the text stays and the caret's position is handed on.
        {"link", {slashOp("ab\n")}, 2, false, {slashOp("ab\n")}, 2},
    };
    // The commands open the real link dialog and item picker: each is closed without a choice once shown.
    QTimer closer;
    // Dialogs are searched for among the screen's descendants, so one opened with another parent
    // would not be found and would stay open. Rejecting is the path without a choice, which keeps
    // the document free of a link or image.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QDialog* dialog : screen->findChildren<QDialog*>())
            if (dialog->isVisible()) dialog->reject();
    });
    // The timer must be running before the first command, because its ticks have to arrive while
    // that command is being waited for.
    closer.start(10);
    for (const SlashCommandCase& c : cases) {
        SCOPED_TRACE(c.command);
        typedSlash(c.before, c.caret, c.atLineStart);
        wait(state().applySlashCommand(QString::fromLatin1(c.command)));
        EXPECT_EQ(slashJson(controller()->document().toJson()), normalised(c.after));
        EXPECT_EQ(controller()->selection(), rt::TextSelection::collapsed(c.caretAfter));
        EXPECT_FALSE(state().showSlashMenu);
        EXPECT_FALSE(state().slashAtLineStart);
        // No hint is inserted by these commands, so no line may be recorded as holding one.
        EXPECT_TRUE(state().placeholderLines.isEmpty());
    }
    // The timer is still ticking here, so a dialog that appears late is closed as well before the
    // test lets go of the screen.
    EXPECT_TRUE(waitUntil([&] {
        for (QDialog* dialog : screen->findChildren<QDialog*>())
            if (dialog->isVisible()) return false;
        return true;
    }));
}

TEST_F(SlashMenuTest, KeysMoveTheHighlightRoundAndEnterOrEscapeEndTheMenu) {
    open();
    // Qt gives a widget keyboard focus only in the active window, and the focus checks below
    // depend on that.
    screen->activateWindow();
    typedSlash({slashOp("/\n")}, 1, true);
    ASSERT_TRUE(waitUntil([&] { return menu()->isVisible() && menu()->hasFocus(); }));
    EXPECT_EQ(state().slashMenuIndex, 0);
    // Reads the highlight from the row widgets, so the checks cover what is displayed as well as
    // the index in the state. It gives an empty string when no row is selected.
    const auto highlighted = [&] {
        for (SlashCommandItem* row : menu()->rows())
            if (row->isSelected()) return row->title();
        return QString();
    };
    EXPECT_EQ(highlighted(), QStringLiteral("Heading 1"));

    // Up from the first row wraps to the last; down from the last back to the first.
    QTest::keyClick(menu(), Qt::Key_Up);
    // With eleven rows the step up from index 0 lands on 10, and the step down from there returns
    // to 0. Two more steps down then reach index 2, the third heading.
    EXPECT_EQ(state().slashMenuIndex, 10);
    EXPECT_EQ(highlighted(), QStringLiteral("Code Block"));
    QTest::keyClick(menu(), Qt::Key_Down);
    EXPECT_EQ(highlighted(), QStringLiteral("Heading 1"));
    QTest::keyClick(menu(), Qt::Key_Down);
    QTest::keyClick(menu(), Qt::Key_Down);
    EXPECT_EQ(highlighted(), QStringLiteral("Heading 3"));

    // Repeats, releases and other keys are not the menu's.
    const QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, QString(), true);
    const QKeyEvent release(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);
    const QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    // False tells the caller that the key was not taken. The repeat is a Down press with the
    // auto-repeat flag set, so holding the key does not run through the rows; the index staying at
    // 2 confirms that none of the three had an effect.
    EXPECT_FALSE(state().handleSlashCommandKeyEvent(repeat));
    EXPECT_FALSE(state().handleSlashCommandKeyEvent(release));
    EXPECT_FALSE(state().handleSlashCommandKeyEvent(letter));
    EXPECT_EQ(state().slashMenuIndex, 2);

    // Escape: the menu goes, the "/" stays, the editor has the focus again.
    QTest::keyClick(menu(), Qt::Key_Escape);
    EXPECT_FALSE(state().showSlashMenu);
    EXPECT_TRUE(menu()->isHidden());
    EXPECT_EQ(controller()->document().toPlainText(), QStringLiteral("/\n"));
    EXPECT_TRUE(waitUntil([&] { return editor()->textArea()->hasFocus(); }));
    // A closed menu takes no keys.
    const QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    EXPECT_FALSE(state().handleSlashCommandKeyEvent(down));

    // Enter applies the highlighted row: the third row, Heading 3.
    typedSlash({slashOp("/\n")}, 1, true);
    ASSERT_TRUE(waitUntil([&] { return menu()->hasFocus(); }));
    // Two steps reach the third row only if opening the menu again puts the highlight back at 0.
    // The earlier part closed it at index 2, and carrying on from there would run the fifth row.
    QTest::keyClick(menu(), Qt::Key_Down);
    QTest::keyClick(menu(), Qt::Key_Down);
    QTest::keyClick(menu(), Qt::Key_Return);
    // Compared without waiting, so the block and its hint must be in the document by the time the
    // key event returns. Only the focus change is given time.
    EXPECT_EQ(slashJson(controller()->document().toJson()),
              normalised({hintOp("제목 3"), slashOp("\n", {{"header", 3}})}));
    EXPECT_TRUE(waitUntil([&] { return editor()->textArea()->hasFocus(); }));
}

TEST_F(SlashMenuTest, TypingTheMenuDoesNotTakeClosesItAndStaysInTheText) {
    open();
    screen->activateWindow();
    const struct {
        const char* what;
        // Takes the widget as an argument because the key has to go to whatever has the focus when
        // the case runs.
        std::function<void(QWidget*)> press;
        QString text;
    } cases[] = {
        {"a letter", [](QWidget* to) { QTest::keyClick(to, Qt::Key_H, Qt::NoModifier); }, "ab/h\n"},
        {"a capital", [](QWidget* to) { QTest::keyClicks(to, QStringLiteral("H")); }, "ab/H\n"},
        {"a blank", [](QWidget* to) { QTest::keyClick(to, Qt::Key_Space); }, "ab/ \n"},
        {"Backspace", [](QWidget* to) { QTest::keyClick(to, Qt::Key_Backspace); }, "ab\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        typedSlash({slashOp("ab/\n")}, 3, false);
        ASSERT_TRUE(waitUntil([&] { return menu()->isVisible() && menu()->hasFocus(); }));
        // A modifier alone waits for its key.
        QTest::keyPress(menu(), Qt::Key_Shift);
        EXPECT_TRUE(state().showSlashMenu);
        // The focus is still on the menu here, so this checks that the menu closes itself and
        // hands the key on to the editor. The results are read at once, without an event loop in
        // between.
        c.press(QApplication::focusWidget());
        EXPECT_FALSE(state().showSlashMenu);
        EXPECT_TRUE(menu()->isHidden());
        EXPECT_EQ(controller()->document().toPlainText(), c.text);
        EXPECT_TRUE(editor()->textArea()->hasFocus());
        // What follows is typed on.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("x"));
        // chopped(1) cuts the closing line break so that the "x" can go before it: "ab/h\n"
        // becomes "ab/hx\n".
        EXPECT_EQ(controller()->document().toPlainText(), c.text.chopped(1) + QStringLiteral("x\n"));
    }
}

TEST_F(SlashMenuTest, AMovingPointerHighlightsARowAndAClickRunsIt) {
    open();
    typedSlash({slashOp("abc/\n")}, 4, false);
    ASSERT_TRUE(waitUntil([&] { return menu()->isVisible(); }));
    // Index 6 is the bullet row, as the document after the click confirms. Reordering the menu
    // means changing this index.
    SlashCommandItem* bullet = menu()->rows()[6];
    // The menu appearing under a resting pointer leaves the highlight on the first row.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    // The event is sent straight to the row, so the result does not depend on where the real
    // pointer is. Entering alone must not select; the move to (6, 6) afterwards is what does.
    QApplication::sendEvent(bullet, &enter);
    EXPECT_EQ(state().slashMenuIndex, 0);
    EXPECT_TRUE(menu()->rows()[0]->isSelected());
    QTest::mouseMove(bullet, QPoint(6, 6));
    ASSERT_TRUE(waitUntil([&] { return state().slashMenuIndex == 6; }));
    EXPECT_TRUE(bullet->isSelected());
    EXPECT_FALSE(menu()->rows()[0]->isSelected());
    QTest::mouseClick(bullet, Qt::LeftButton);
    EXPECT_EQ(slashJson(controller()->document().toJson()),
              normalised({slashOp("abc\n"), hintOp("리스트 항목"), slashOp("\n", {{"list", "bullet"}})}));
    EXPECT_TRUE(menu()->isHidden());
}

TEST_F(SlashMenuTest, TheMenuOpensAboveACaretInTheLowerHalfOfTheWindow) {
    open();
    // A caret on the first line: below it. A caret far down: above it.
    QString many;
    for (int i = 0; i < 30; ++i) many += QStringLiteral("line %1\n").arg(i);
    setContent({slashOp(many)}, rt::TextSelection::collapsed(1));
    // The caret rectangle is null until the text has been laid out, and an anchor taken from it
    // before then would be meaningless.
    ASSERT_TRUE(waitUntil([&] { return !editor()->caretRect().isNull(); }));
    // Computes the anchor independently of the menu code: the bottom-left corner of the caret,
    // mapped from the text area to the window and from there to the screen widget. Events are
    // flushed after moving the caret so that the rectangle belongs to the new position.
    const auto anchorFor = [&](qsizetype caret) {
        controller()->updateSelection(rt::TextSelection::collapsed(caret));
        flushEvents();
        const QRect rect = editor()->caretRect();
        return QPointF(screen->mapFrom(screen->window(),
                                       editor()->textArea()->mapTo(screen->window(), rect.bottomLeft())));
    };
    struct Case {
        const char* what;
        qsizetype caret;
        bool above;
    };
    const qsizetype lowLine = many.indexOf(QStringLiteral("line 17"));
    for (const Case& c : {Case{"upper half", 1, false}, Case{"lower half", lowLine, true}}) {
        SCOPED_TRACE(c.what);
        const QPointF anchor = anchorFor(c.caret);
        // Guards the premise of the case, since the caret's height depends on the fixture's window
        // and font. An anchor exactly at half the height counts as the lower half.
        ASSERT_EQ(anchor.y() >= screen->window()->height() / 2.0, c.above) << anchor.y();
        state().showSlashCommandMenu(true);
        EXPECT_EQ(state().slashMenuOffset, anchor);
        EXPECT_EQ(state().slashMenuAbove, c.above);
        EXPECT_EQ(menu()->pos(), slashMenuPosition(anchor, c.above, screen->window()->size()));
        EXPECT_EQ(menu()->width(), 250);
        // Closes the menu so that the next case opens it afresh at its own caret.
        QTest::keyClick(menu(), Qt::Key_Escape);
    }

    // Without a shown screen the anchor is the caret's corner moved by 16 each way, below it.
    screen->hide();
    state().showSlashCommandMenu(true);
    const QRect rect = editor()->caretRect();
    EXPECT_EQ(state().slashMenuOffset, QPointF(rect.bottomLeft()) + QPointF(16, 16));
    EXPECT_FALSE(state().slashMenuAbove);
}

// The frame's selection delay closes an open menu.
TEST_F(SlashMenuTest, ASelectionClosesTheMenu) {
    open();
    typedSlash({slashOp("abc/\n")}, 4, false);
    // Three characters are selected, unlike the collapsed selection that opened the menu.
    controller()->updateSelection({0, 3});
    EXPECT_TRUE(waitUntil([&] { return !state().showSlashMenu && menu()->isHidden(); }));
}

// --- The placeholder check ---

struct HintCheckCase {
    const char* what;
    rt::TextSelection selection;
    bool removed;
};

// The hint covers 6 to 9 and its line break is at 10. Positions 6 to 11 count as touching it, and
// 12 is the first that does not. For a selection the end is what matters: 2 to 7 ends inside the
// hint and removes it.
TEST_F(SlashMenuTest, TheCaretTouchingAHintRemovesItWhole) {
    open();
    // "Title\n" then the hint alone on its line (6..10, its break at 10), then "next\n" from 11.
    const HintCheckCase cases[] = {
        {"caret inside", rt::TextSelection::collapsed(8), true},
        {"caret at its start", rt::TextSelection::collapsed(6), true},
        {"caret at its end", rt::TextSelection::collapsed(10), true},
        {"click at the start of the next line (one past the end)", rt::TextSelection::collapsed(11), true},
        {"a selection ending in it", {2, 7}, true},
        {"caret in the title", rt::TextSelection::collapsed(3), false},
        {"caret two past its end", rt::TextSelection::collapsed(12), false},
    };
    for (const HintCheckCase& c : cases) {
        SCOPED_TRACE(c.what);
        setContent({slashOp("Title\n\nnext\n")}, rt::TextSelection::collapsed(6));
        // The state is shared by the cases, so a check is run on the document without a hint
        // before the insertion that the case is about.
        state().handleSlashPlaceholderInteraction();
        ASSERT_TRUE(state().insertSlashPlaceholder(6, QStringLiteral("h1")));
        EXPECT_EQ(controller()->document().toPlainText(), QStringLiteral("Title\n제목 1\nnext\n"));
        // This caret position is itself one that removes a hint, as the second case shows. Without
        // the skipped check the hint would vanish as soon as it was inserted.
        EXPECT_EQ(controller()->selection(), rt::TextSelection::collapsed(6));
        EXPECT_EQ(state().placeholderLines, QSet<qint64>{6});
        // The first check after the insertion does nothing, even with the caret on the hint.
        EXPECT_TRUE(state().skipNextPlaceholderCheck);
        state().handleSlashPlaceholderInteraction();
        EXPECT_FALSE(state().skipNextPlaceholderCheck);
        EXPECT_EQ(controller()->document().toPlainText(), QStringLiteral("Title\n제목 1\nnext\n"));

        controller()->updateSelection(c.selection);
        state().handleSlashPlaceholderInteraction();
        EXPECT_EQ(controller()->document().toPlainText(),
                  c.removed ? QStringLiteral("Title\n\nnext\n") : QStringLiteral("Title\n제목 1\nnext\n"));
        if (c.removed) {
            // Removal puts the caret where the hint began, whatever the selection was: 8, 11 and
            // the range 2 to 7 all end up collapsed at 6.
            EXPECT_EQ(controller()->selection(), rt::TextSelection::collapsed(6));
            EXPECT_TRUE(state().placeholderLines.isEmpty());
        } else {
            EXPECT_EQ(state().placeholderLines, QSet<qint64>{6});
        }
    }
}

TEST_F(SlashMenuTest, TextWrittenAfterAHintOnItsLineRemovesIt) {
    open();
    // The hint is at 6 to 9, the "x" at 10 and the caret at 14, inside "second". The caret is
    // clear of the hint, so it is the "x" on the hint's line that causes the removal. The caret
    // then goes to 6, the hint's start, and not to 14 - 4.
    setContent({slashOp("Title\n"), hintOp("제목 1"), slashOp("x\nsecond\n")},
               rt::TextSelection::collapsed(14));
    state().handleSlashPlaceholderInteraction();
    EXPECT_EQ(controller()->document().toPlainText(), QStringLiteral("Title\nx\nsecond\n"));
    EXPECT_EQ(controller()->selection(), rt::TextSelection::collapsed(6));

    // Two hints with text after each: only the first goes per check. The document is put in place with the
    // check held off, so that only the one below runs.
    state().isRemovingPlaceholder = true;
    // The hints are at 0 and 3 and the caret at 8 is in "xyz", so neither is touched by the caret.
    // Removing the first shifts the second from 3 to 2, which is why its old offset could not be
    // reused in the same pass.
    setContent({hintOp("a"), slashOp("1\n"), hintOp("b"), slashOp("2\nxyz\n")},
               rt::TextSelection::collapsed(8));
    state().isRemovingPlaceholder = false;
    state().handleSlashPlaceholderInteraction();
    EXPECT_EQ(controller()->document().toPlainText(), QStringLiteral("1\nb2\nxyz\n"));
}

TEST_F(SlashMenuTest, PlaceholdersAreCollectedAtTheirPositionsAsShown) {
    const rt::Delta delta = rt::Delta::fromJson(
        QJsonArray{slashOp("ab"), hintOp("제목 1"), slashOp(QJsonObject{{"hr", ""}}), slashOp("c\n"),
                   slashOp("not a hint", {{"placeholder", "yes"}}), hintOp("z"), slashOp("\n")});
    const QList<SlashPlaceholderInfo> found = NoteScreenState::collectSlashPlaceholdersFromDelta(delta);
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0].offset, 2);
    EXPECT_EQ(found[0].text, QStringLiteral("제목 1"));
    EXPECT_EQ(found[0].attributes.value(QStringLiteral("color")), QJsonValue(QStringLiteral("#9E9E9E")));
    // The sum is "ab", the first hint, the rule as one position, "c\n" and the ten characters of
    // "not a hint", giving 19. Text that is not collected still has to be counted.
    EXPECT_EQ(found[1].offset, 2 + 4 + 1 + 2 + 10);
    EXPECT_EQ(found[1].text, QStringLiteral("z"));
}

// What the screen knows of the hints after each edit is what reading the whole document finds.
TEST_F(SlashMenuTest, TheHintsFollowEveryEditAsAWholeReadingFindsThem) {
    open();
    // Reads the whole document afresh and compares it entry by entry with the list kept up to date
    // through the edits. A failed size check leaves only this lambda, before an index could run
    // past the shorter list, and the remaining edits still run.
    const auto expectAsRead = [this](const char* after) {
        SCOPED_TRACE(after);
        const QList<SlashPlaceholderInfo> read =
            NoteScreenState::collectSlashPlaceholdersFromDelta(controller()->document().toDelta());
        const QList<SlashPlaceholderInfo>& followed = state().slashPlaceholders();
        ASSERT_EQ(followed.size(), read.size());
        for (qsizetype i = 0; i < read.size(); ++i) {
            EXPECT_EQ(followed[i].offset, read[i].offset);
            EXPECT_EQ(followed[i].text, read[i].text);
            EXPECT_EQ(followed[i].attributes, read[i].attributes);
        }
    };
    // The check that removes hints the caret touches is held off: only the following is looked at.
    state().isRemovingPlaceholder = true;
    // "ab" (0..2), hint "제목" (2..4), "cd\n", "x" (7), hint "z" (8), "\n", "tail\n".
    setContent({slashOp("ab"), hintOp("제목"), slashOp("cd\nx"), hintOp("z"), slashOp("\ntail\n")});
    expectAsRead("the document put in place");
    EXPECT_EQ(state().slashPlaceholders().size(), 2);
    // Each edit works on the result of the one before, so the offsets below depend on this order.
    // The first hint starts at 4 after this edit, at 5 after the "<", and the ">" at 7 lands
    // exactly at its end.
    controller()->replaceText(0, 0, QStringLiteral("12"));
    expectAsRead("text typed before both");
    controller()->replaceText(4, 0, QStringLiteral("<"));
    expectAsRead("text typed right before the first, plain");
    controller()->replaceText(7, 0, QStringLiteral(">"));
    expectAsRead("text typed right after the first: it takes the hint's style and joins it");
    controller()->replaceText(6, 0, QStringLiteral("_"), rt::TextSelection::collapsed(0));
    expectAsRead("text typed inside the first");
    controller()->replaceText(15, 0, QStringLiteral("\n"));
    expectAsRead("a line break after the second");
    controller()->replaceText(0, 3, QString());
    expectAsRead("text deleted before both");
    controller()->replaceText(1, 1, QString());
    expectAsRead("the character before the first deleted");
    controller()->formatText(0, 1, rt::Attribute::bold());
    expectAsRead("text before the first made bold");
    // At this point the first hint covers 1 to 4, so making 2 and 3 bold gives its middle other
    // attributes than its two ends.
    controller()->formatText(2, 2, rt::Attribute::bold());
    expectAsRead("part of the first made bold");
    controller()->formatText(0, controller()->document().length(), rt::Attribute::header(2));
    expectAsRead("every line made a heading");
    controller()->undo();
    expectAsRead("undone");
    controller()->redo();
    expectAsRead("redone");
    // One before the length is the place just in front of the closing line break.
    controller()->replaceText(controller()->document().length() - 1, 0, QStringLiteral("end"));
    expectAsRead("text typed at the end");
    ASSERT_TRUE(state().insertSlashPlaceholder(0, QStringLiteral("quote")));
    expectAsRead("a hint inserted at the start");
    // The range runs from 1 up to the length minus 2, so the first character and the last two
    // remain.
    controller()->replaceText(1, controller()->document().length() - 3, QString());
    expectAsRead("all but the ends deleted");
    // A line break with a hint's attributes joins it to the hint on the next line, as in the operation list;
    // an embed parts two hints.
    setContent({hintOp("a"), slashOp("\n", {{"color", "#9E9E9E"}, {"placeholder", true}}), hintOp("b"),
                slashOp(QJsonObject{{"hr", ""}}), hintOp("c"), slashOp("\n")});
    expectAsRead("a hint going on over a line break, another after an embed");
    EXPECT_EQ(state().slashPlaceholders().size(), 2);
    state().isRemovingPlaceholder = false;
}

TEST_F(SlashMenuTest, TheLineRecordForgetsLinesWithoutHints) {
    open();
    setContent({slashOp("one\ntwo\nthree\n")});
    state().applyPlaceholderLineAttributeForOffset(5);
    state().applyPlaceholderLineAttributeForOffset(9);
    state().applyPlaceholderLineAttributeForOffset(100);  // no line holds it
    EXPECT_EQ(state().placeholderLines, (QSet<qint64>{4, 8}));
    state().clearPlaceholderLineAttributeForOffset(6);
    EXPECT_EQ(state().placeholderLines, QSet<qint64>{8});

    // A line still there but without a hint is forgotten, and the next check is skipped once.
    state().placeholderLines = {0, 8, 500};
    state().skipNextPlaceholderCheck = false;
    state().cleanupPlaceholderLineAttributes({SlashPlaceholderInfo{9, QStringLiteral("h"), {}}});
    EXPECT_EQ(state().placeholderLines, QSet<qint64>{8});
    EXPECT_TRUE(state().skipNextPlaceholderCheck);
    // Only lines gone altogether: nothing skipped.
    state().placeholderLines = {500};
    // Put back by hand because the first half left it true, which would hide whether the second
    // cleanup sets it.
    state().skipNextPlaceholderCheck = false;
    state().cleanupPlaceholderLineAttributes({});
    EXPECT_TRUE(state().placeholderLines.isEmpty());
    EXPECT_FALSE(state().skipNextPlaceholderCheck);
}

TEST_F(SlashMenuTest, AFailedEditLeavesNoGuardUp) {
    open();
    // The content goes in before the listener is added, so that the failure first strikes in the
    // calls being tested.
    setContent({slashOp("ab\n")});
    // A listener that fails inside the edit: the guard is down when the failure arrives.
    const auto failing = controller()->addListener([] { throw std::runtime_error("listener failed"); });
    // The exception has to reach the caller, and the flag must still be lowered on the way out. A
    // flag left up would outlast the failed call, since the state object lives on. The same is
    // asked of reinserting and of removing, whose guard would otherwise hold off later hint
    // checks.
    EXPECT_THROW(state().insertSlashPlaceholder(1, QStringLiteral("quote")), std::runtime_error);
    EXPECT_FALSE(state().isInsertingPlaceholder);
    EXPECT_THROW(state().reinsertSlashPlaceholders({SlashPlaceholderInfo{0, QStringLiteral("x"), {}}}),
                 std::runtime_error);
    EXPECT_FALSE(state().isInsertingPlaceholder);
    EXPECT_THROW(state().removePlaceholderRange(SlashPlaceholderInfo{0, QStringLiteral("a"), {}}),
                 std::runtime_error);
    EXPECT_FALSE(state().isRemovingPlaceholder);
    // Taken off so that nothing done to the controller after this point runs into the throwing
    // listener.
    controller()->removeListener(failing);
}

}  // namespace
}  // namespace app::test
