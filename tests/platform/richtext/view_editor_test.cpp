/*
 * Drives the rich text editor through Qt key, input method, clipboard and paint events, and
 * compares the controller's document and selection with the QTextDocument that the text area
 * shows, called the mirror. A typical test opens a document, places the caret or selection with
 * select(), sends events to area(), then reads the model back and calls expectInStep(). Other
 * tests go the opposite way, changing the controller in code and looking at the mirror or the
 * painted region. Offsets count UTF-16 units, and the model's text ends in a line break even when
 * nothing has been typed.
 */
#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMimeData>
#include <QPaintEvent>
#include <QRegion>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtMath>
#include <functional>

#include "platform/richtext/view/editor_text_area.h"
#include "tests/platform/richtext/view_test_support.h"
#include "tests/support/case_name.h"
#include "tests/support/wait.h"

namespace norv::richtext::test {
namespace {

class EditorTest : public EditorFixture {};

Document doc(const Delta& delta) {
    return Document(delta);
}

TEST_F(EditorTest, TypedAsciiGoesToTheControllerAndShowsInTheMirror) {
    open();
    QTest::keyClicks(area(), "Hello, world");
    // The break at the end was there before typing, so twelve typed characters leave the caret at
    // 12, in front of the break rather than after it.
    EXPECT_EQ(modelText(), QStringLiteral("Hello, world\n"));
    EXPECT_EQ(controller->selection(), TextSelection::collapsed(12));
    expectInStep();
    EXPECT_EQ(area()->textCursor().position(), 12);
}

TEST_F(EditorTest, KoreanCompositionCommitsOnce) {
    open();
    // A null commit sends a preedit alone. The null check matters because the same helper also
    // sends events that commit text and start the next preedit together.
    auto send = [&](const QString& preedit, const QString& commit) {
        QInputMethodEvent event(preedit, {});
        if (!commit.isNull()) event.setCommitString(commit);
        QApplication::sendEvent(area(), &event);
    };
    send(QStringLiteral("ㅎ"), {});
    send(QStringLiteral("하"), {});
    send(QStringLiteral("한"), {});
    EXPECT_EQ(modelText(), QStringLiteral("\n")) << "a preedit is only shown";
    // The unfinished syllable lives only in the block's layout, so the model still holds nothing
    // but its break.
    EXPECT_EQ(area()->textCursor().block().layout()->preeditAreaText(), QStringLiteral("한"));
    // One event carries both the finished syllable and the start of the next: "한" must enter the
    // model at offset 0 while "ㄱ" becomes the new preedit behind it.
    send(QStringLiteral("ㄱ"), QStringLiteral("한"));
    send(QStringLiteral("그"), {});
    send(QStringLiteral("글"), {});
    // An empty preedit with a commit string ends the composition. The model must gain "글" once,
    // and the layout must drop the preedit, or the syllable would be seen twice.
    send(QString(), QStringLiteral("글"));
    EXPECT_EQ(modelText(), QStringLiteral("한글\n"));
    EXPECT_EQ(controller->selection(), TextSelection::collapsed(2));
    EXPECT_TRUE(area()->textCursor().block().layout()->preeditAreaText().isEmpty());
    expectInStep();
}

TEST_F(EditorTest, CompositionOverASelectionReplacesIt) {
    open(doc(Delta().insert("abcd\n")));
    select(1, 3);
    QInputMethodEvent preedit(QStringLiteral("ㄱ"), {});
    QApplication::sendEvent(area(), &preedit);
    // The selected "bc" goes as soon as the composition starts, before anything is committed. The
    // later commit then has no selection to replace and inserts at offset 1, giving "a가d".
    EXPECT_EQ(modelText(), QStringLiteral("ad\n"));
    QInputMethodEvent commit(QString(), {});
    commit.setCommitString(QStringLiteral("가"));
    QApplication::sendEvent(area(), &commit);
    EXPECT_EQ(modelText(), QStringLiteral("a가d\n"));
    expectInStep();
}

// One key press: the text and collapsed caret before it, and the text and caret expected
// afterwards. Both carets are offsets in UTF-16 units.
struct KeyCase {
    const char* name;
    QString text;
    qsizetype caret;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    QString expected;
    qsizetype caretAfter;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in
// failure messages instead of the raw bytes of the struct.
void PrintTo(const KeyCase& c, std::ostream* out) {
    *out << c.name;
}

class EditorKeyTest : public EditorFixture, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(EditorKeyTest, EditsThroughTheController) {
    const KeyCase& c = GetParam();
    open(doc(Delta().insert(c.text)));
    // Equal ends make a collapsed selection, so the key acts at a caret and not on a range.
    select(c.caret, c.caret);
    QTest::keyClick(area(), c.key, c.modifiers);
    EXPECT_EQ(modelText(), c.expected);
    EXPECT_EQ(controller->selection(), TextSelection::collapsed(c.caretAfter));
    expectInStep();
}

const QString kEmoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // two UTF-16 units

// In "a", emoji, "b\n" the emoji fills offsets 1 and 2. Backspace from 3 must therefore take both
// units and land on 1; taking one would leave half a surrogate pair. Ctrl+Backspace from 7 in "one
// two\n" takes offsets 4 to 6 and keeps the space, while Ctrl+Delete from 0 takes "one " together
// with its space.
INSTANTIATE_TEST_SUITE_P(
    Keys, EditorKeyTest,
    ::testing::Values(
        KeyCase{"EnterSplitsALine", "abcd\n", 2, Qt::Key_Return, Qt::NoModifier, "ab\ncd\n", 3},
        KeyCase{"BackspaceAtLineStartJoins", "ab\ncd\n", 3, Qt::Key_Backspace, Qt::NoModifier, "abcd\n", 2},
        KeyCase{"BackspaceRemovesOneCharacter", "abc\n", 2, Qt::Key_Backspace, Qt::NoModifier, "ac\n", 1},
        KeyCase{"BackspaceAtStartDoesNothing", "abc\n", 0, Qt::Key_Backspace, Qt::NoModifier, "abc\n", 0},
        KeyCase{"BackspaceRemovesASurrogatePair", "a" + kEmoji + "b\n", 3, Qt::Key_Backspace, Qt::NoModifier,
                "ab\n", 1},
        KeyCase{"DeleteJoinsWithTheNextLine", "ab\ncd\n", 2, Qt::Key_Delete, Qt::NoModifier, "abcd\n", 2},
        KeyCase{"DeleteRemovesASurrogatePair", "a" + kEmoji + "b\n", 1, Qt::Key_Delete, Qt::NoModifier,
                "ab\n", 1},
        KeyCase{"DeleteNeverTakesTheFinalBreak", "ab\n", 2, Qt::Key_Delete, Qt::NoModifier, "ab\n", 2},
        KeyCase{"CtrlBackspaceRemovesAWord", "one two\n", 7, Qt::Key_Backspace, Qt::ControlModifier, "one \n",
                4},
        KeyCase{"CtrlDeleteRemovesAWord", "one two\n", 0, Qt::Key_Delete, Qt::ControlModifier, "two\n", 0},
        KeyCase{"TabTypesATab", "ab\n", 1, Qt::Key_Tab, Qt::NoModifier, "a\tb\n", 2}),
    norv::test::CaseName());

TEST_F(EditorTest, BackspaceAfterAnEmbedDeletesIt) {
    open(doc(Delta().insert("a").insert(Embed{"hr", ""}).insert("b\n")));
    // An embed takes up one offset, here 1, so caret 2 stands right behind it.
    select(2, 2);
    QTest::keyClick(area(), Qt::Key_Backspace);
    EXPECT_EQ(modelText(), QStringLiteral("ab\n"));
    expectInStep();
    // The mirror holds an embed as an object replacement character; one left behind would keep an
    // empty slot on screen although the model no longer has the embed.
    EXPECT_EQ(mirror()->toPlainText().count(QChar::ObjectReplacementCharacter), 0);
}

TEST_F(EditorTest, ShiftArrowsSelectAndCtrlBMakesBold) {
    open(doc(Delta().insert("abcdef\n")));
    select(1, 1);
    QTest::keyClick(area(), Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(area(), Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(area(), Qt::Key_Right, Qt::ShiftModifier);
    // The first number is the end that stays put and the second the end that moves: three steps
    // right from 1 give {1, 4}, which covers "bcd".
    EXPECT_EQ(controller->selection(), (TextSelection{1, 4}));

    QTest::keyClick(area(), Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(controller->document().toDelta(),
              Delta().insert("a").insert("bcd", attrs(keys::bold, true)).insert("ef\n"));
    // 700 and 400 are Qt's bold and normal font weights. Position 2 lies within the bold range and
    // 0 outside it, so this also catches formatting that spreads over the whole line.
    EXPECT_EQ(mirrorFormatAt(2).fontWeight(), 700);
    EXPECT_EQ(mirrorFormatAt(0).fontWeight(), 400);
    EXPECT_EQ(controller->selection(), (TextSelection{1, 4})) << "formatting keeps the selection";

    QTest::keyClick(area(), Qt::Key_B, Qt::ControlModifier);
    // The expected delta is a single plain insert, so the second press must remove the attribute
    // altogether; storing it as false would not compare equal.
    EXPECT_EQ(controller->document().toDelta(), Delta().insert("abcdef\n")) << "a second Ctrl+B removes it";
    EXPECT_EQ(mirrorFormatAt(2).fontWeight(), 400);
}

TEST_F(EditorTest, InlineShortcutsToggleTheirMark) {
    const std::vector<std::pair<Qt::Key, QString>> cases{
        {Qt::Key_B, keys::bold}, {Qt::Key_I, keys::italic}, {Qt::Key_U, keys::underline}};
    for (const auto& [key, attribute] : cases) {
        // Each key gets a newly opened document, so a mark set by one shortcut cannot show up in
        // the delta expected for the next.
        open(doc(Delta().insert("abc\n")));
        select(0, 3);
        QTest::keyClick(area(), key, Qt::ControlModifier);
        // The selection ends at 3, before the line break, so the break stays in an insert of its
        // own without the mark.
        EXPECT_EQ(controller->document().toDelta(),
                  Delta().insert("abc", attrs(attribute, true)).insert("\n"))
            << attribute.toStdString();
    }
}

TEST_F(EditorTest, BackwardSelectionKeepsItsDirection) {
    open(doc(Delta().insert("abcdef\n")));
    select(4, 4);
    QTest::keyClick(area(), Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(area(), Qt::Key_Left, Qt::ShiftModifier);
    // The moving end may lie before the fixed one: two steps left from 4 give {4, 2}, not the
    // sorted {2, 4}. Sorting would make the next Shift+arrow extend from the wrong end.
    EXPECT_EQ(controller->selection(), (TextSelection{4, 2}));
    select(5, 1);
    // The same rule in the other direction: a backward selection set on the controller must reach
    // the text cursor with its anchor at 5 and its position at 1.
    EXPECT_EQ(area()->textCursor().anchor(), 5);
    EXPECT_EQ(area()->textCursor().position(), 1);
}

TEST_F(EditorTest, ReadOnlyRefusesEditsButSelects) {
    open(doc(Delta().insert("abc\n")));
    controller->setReadOnly(true);
    select(0, 0);
    QTest::keyClicks(area(), "xy");
    QTest::keyClick(area(), Qt::Key_Backspace);
    QTest::keyClick(area(), Qt::Key_Return);
    // Input method text arrives as a different event from key presses, so read-only mode has to be
    // checked on this path too.
    QInputMethodEvent ime(QString(), {});
    ime.setCommitString(QStringLiteral("한"));
    QApplication::sendEvent(area(), &ime);
    QMimeData paste;
    paste.setText(QStringLiteral("pasted"));
    QApplication::clipboard()->setMimeData(new QMimeData);
    // The clipboard must hold text here; with an empty one the document would stay unchanged even
    // if pasting were allowed.
    QApplication::clipboard()->setText(QStringLiteral("pasted"));
    QTest::keyClick(area(), Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(area(), Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(controller->document().toDelta(), Delta().insert("abc\n"));

    QTest::keyClick(area(), Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(area(), Qt::Key_Right, Qt::ShiftModifier);
    // The refused edits must also leave the caret at 0, since two Shift+Right presses are expected
    // to select exactly {0, 2}. Moving, selecting and copying still work in read-only mode.
    EXPECT_EQ(controller->selection(), (TextSelection{0, 2}));
    QTest::keyClick(area(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("ab"));

    // Typing must work again once the mode is switched off, on the same editor and without opening
    // it anew.
    controller->setReadOnly(false);
    select(3, 3);
    QTest::keyClicks(area(), "d");
    EXPECT_EQ(modelText(), QStringLiteral("abcd\n"));
}

TEST_F(EditorTest, SpaceShortcutFiresOnlyOnItsTrigger) {
    EditorSettings settings;
    int calls = 0;
    // The handler runs with the trigger still in the text. Typing "#" at offset 2 moves the caret
    // to 3, so it removes the one character at 2, puts the caret back on 2 and formats the now
    // empty line. Returning true takes the space, which is then not typed.
    settings.spaceShortcuts.push_back({"#", [&](RichTextController& c) {
                                           ++calls;
                                           const qsizetype caret = c.selection().start();
                                           c.replaceText(caret - 1, 1, QString(),
                                                         TextSelection::collapsed(caret - 1));
                                           c.formatSelection(Attribute::header(1));
                                           return true;
                                       }});
    // A second handler for the same trigger must not run once the first has returned true, so the
    // order of registration decides.
    settings.spaceShortcuts.push_back({"#", [&](RichTextController&) {
                                           ADD_FAILURE() << "the first handler took the space";
                                           return true;
                                       }});
    open(doc(Delta().insert("x\n\n")), std::move(settings));
    select(2, 2);
    QTest::keyClicks(area(), "#");
    QTest::keyClick(area(), Qt::Key_Space);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(controller->document().toDelta(), Delta().insert("x\n").insert("\n", attrs(keys::header, 1)));
    // The heading line has no characters to carry a format, so its size of 32 pixels is read from
    // the block's own character format.
    EXPECT_EQ(mirror()->lastBlock().charFormat().property(QTextFormat::FontPixelSize).toInt(), 32);

    QTest::keyClicks(area(), "a#");
    QTest::keyClick(area(), Qt::Key_Space);
    EXPECT_EQ(calls, 1) << "the line's first piece is \"a#\", not the trigger";
    EXPECT_EQ(modelText(), QStringLiteral("x\na# \n"));
    expectInStep();
}

TEST_F(EditorTest, DecliningShortcutTypesTheSpace) {
    EditorSettings settings;
    int calls = 0;
    // Returning false declines: the handler is called once, yet the space is typed as usual behind
    // the "-".
    settings.spaceShortcuts.push_back({"-", [&](RichTextController&) {
                                           ++calls;
                                           return false;
                                       }});
    open(Document(), std::move(settings));
    QTest::keyClicks(area(), "-");
    QTest::keyClick(area(), Qt::Key_Space);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(modelText(), QStringLiteral("- \n"));
}

TEST_F(EditorTest, CaretRectMovesRightAsTextIsTyped) {
    open();
    QRect previous = editor->caretRect();
    // Even an empty document needs a caret rectangle with an area, and it is the starting point
    // for the comparisons in the loop.
    ASSERT_FALSE(previous.isEmpty());
    for (const char* text : {"a", "bc", "def"}) {
        QTest::keyClicks(area(), text);
        const QRect rect = editor->caretRect();
        EXPECT_FALSE(rect.isEmpty());
        EXPECT_GT(rect.left(), previous.left()) << text;
        // All of the text fits on one line, so the caret may move right but not down.
        EXPECT_EQ(rect.top(), previous.top());
        previous = rect;
    }
    // The window version is the same point shifted by the text area's place in its window.
    EXPECT_EQ(editor->caretRectInWindow().topLeft(),
              editor->caretRect().topLeft() + area()->mapTo(editor->window(), QPoint(0, 0)));
    select(1, 4);
    const auto points = editor->selectionEndpoints();
    ASSERT_EQ(points.size(), 2u);
    EXPECT_LT(points[0].x(), points[1].x());
    // A round trip: the point given for the end of the selection, moved up two pixels, must hit
    // offset 4 again.
    EXPECT_EQ(editor->positionAt(points[1] - QPoint(0, 2)), 4);
    const QRect second = editor->characterRect(1);
    EXPECT_GT(second.width(), 0);
    // A quarter of the width left of the centre is in the character's left half, where the nearest
    // caret position is 1. A point in the right half would be nearer to 2.
    EXPECT_EQ(editor->positionAt(second.center() - QPoint(second.width() / 4, 0)), 1);
}

TEST_F(EditorTest, ChangesMadeInCodeShowInTheMirror) {
    open(doc(Delta().insert("hello\n")));
    // A listener answering the typed "!" the way an app would: by changing the document again.
    controller->addListener([&] {
        const QString text = controller->document().toPlainText();
        // The listener's own edits notify it again, so this condition must stop the recursion. The
        // comparison is case-sensitive: once the first edit has made the text "HELLO!", the nested
        // calls no longer match.
        if (text.startsWith(QLatin1String("hello!"))) {
            controller->replaceText(0, 5, QStringLiteral("HELLO"));
            controller->formatText(0, 5, Attribute::color(QStringLiteral("#ff0000")));
        }
    });
    select(5, 5);
    QTest::keyClicks(area(), "!");
    EXPECT_EQ(modelText(), QStringLiteral("HELLO!\n"));
    expectInStep();
    // The colour covers offsets 0 to 5, so position 2 is red, while the "!" that was being typed
    // when the listener ran keeps the default black.
    EXPECT_EQ(mirrorFormatAt(2).foreground().color(), QColor(0xff, 0, 0));
    EXPECT_EQ(mirrorFormatAt(5).foreground().color(), QColor(0, 0, 0));
}

TEST_F(EditorTest, SetDocumentRebuildsTheMirror) {
    open(doc(Delta().insert("old\n")));
    // Line attributes sit on the break that ends a line: the first break makes "Title" a heading
    // and the second makes "item" a bullet.
    controller->setDocument(doc(Delta()
                                    .insert("Title")
                                    .insert("\n", attrs(keys::header, 1))
                                    .insert("item")
                                    .insert("\n", attrs(keys::list, list_values::bullet))),
                            TextSelection::collapsed(2));
    expectInStep();
    EXPECT_EQ(mirrorFormatAt(0).property(QTextFormat::FontPixelSize).toInt(), 32);
    EXPECT_NE(mirror()->lastBlock().textList(), nullptr);
    EXPECT_EQ(area()->textCursor().position(), 2);
}

TEST_F(EditorTest, UndoAndRedoUseTheControllerHistory) {
    open();
    QTest::keyClicks(area(), "abc");
    controller->history().cutOff();
    // The three letters form one undo step, so a single Ctrl+Z leaves only the break.
    QTest::keyClick(area(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(modelText(), QStringLiteral("\n"));
    expectInStep();
    // Ctrl+Shift+Z and Ctrl+Y both redo; the undo between them puts back a step for the second
    // shortcut to redo.
    QTest::keyClick(area(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(modelText(), QStringLiteral("abc\n"));
    QTest::keyClick(area(), Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(area(), Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(modelText(), QStringLiteral("abc\n"));
    expectInStep();
}

TEST_F(EditorTest, KeyPressedIsEmittedBeforeHandling) {
    open();
    QString seenText;
    QObject::connect(editor.get(), &RichTextEditor::keyPressed, [&](QKeyEvent* event) {
        // The text is read while the signal is being delivered. Seeing only the break proves that
        // the key has not been applied yet; a signal sent afterwards would find "a\n".
        seenText = modelText();
        EXPECT_EQ(event->key(), Qt::Key_A);
    });
    QTest::keyClick(area(), Qt::Key_A);
    EXPECT_EQ(seenText, QStringLiteral("\n"));
    EXPECT_EQ(modelText(), QStringLiteral("a\n"));
}

TEST_F(EditorTest, CopyAndPasteKeepFormatting) {
    open(doc(Delta().insert("ab", attrs(keys::bold, true)).insert("c\n\n")));
    select(0, 3);
    QTest::keyClick(area(), Qt::Key_C, Qt::ControlModifier);
    const QMimeData* copied = QApplication::clipboard()->mimeData();
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->text(), QStringLiteral("abc"));
    // Plain text cannot carry the bold run, so the copied range is also put on the clipboard as a
    // delta under the editor's own format.
    EXPECT_TRUE(copied->hasFormat(QStringLiteral("application/x-norv-richtext-delta")));

    // In "abc\n\n" offset 4 is the empty second line. Pasting three characters there moves the
    // caret to 7, and the break already present ends the pasted line.
    select(4, 4);
    QTest::keyClick(area(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(controller->document().toDelta(), Delta()
                                                    .insert("ab", attrs(keys::bold, true))
                                                    .insert("c\n")
                                                    .insert("ab", attrs(keys::bold, true))
                                                    .insert("c\n"));
    EXPECT_EQ(controller->selection(), TextSelection::collapsed(7));
    expectInStep();

    // Setting plain text replaces the earlier delta on the clipboard. The "\r\n" must become a
    // single "\n", or the stray carriage return would make every later offset one too large.
    QApplication::clipboard()->setText(QStringLiteral("x\r\ny"));
    select(0, 3);
    QTest::keyClick(area(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(modelText(), QStringLiteral("x\ny\nabc\n"));
    expectInStep();
}

TEST_F(EditorTest, CutRemovesTheSelection) {
    open(doc(Delta().insert("abcd\n")));
    select(1, 3);
    QTest::keyClick(area(), Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(modelText(), QStringLiteral("ad\n"));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("bc"));
}

TEST_F(EditorTest, ContextMenuHasKoreanEntriesWiredToTheController) {
    open(doc(Delta().insert("abcd\n")));
    select(1, 3);
    auto* textArea = qobject_cast<EditorTextArea*>(editor->textArea());
    ASSERT_NE(textArea, nullptr);
    // The menu is created but not shown, so the test owns it and can trigger its actions without a
    // popup blocking the event loop.
    std::unique_ptr<QMenu> menu(textArea->createContextMenu());
    QStringList labels;
    for (QAction* action : menu->actions())
        if (!action->isSeparator()) labels << action->text();
    EXPECT_EQ(labels, (QStringList{"실행 취소", "다시 실행", "잘라내기", "복사", "붙여넣기", "모두 선택"}));
    auto trigger = [&](const QString& label) {
        for (QAction* action : menu->actions())
            if (action->text() == label) {
                EXPECT_TRUE(action->isEnabled()) << label.toStdString();
                action->trigger();
            }
    };
    trigger(QStringLiteral("잘라내기"));
    EXPECT_EQ(modelText(), QStringLiteral("ad\n"));
    // The menu is built anew after the cut, which gave the history a step, so the undo entry has
    // to be enabled now.
    menu.reset(textArea->createContextMenu());
    trigger(QStringLiteral("실행 취소"));
    EXPECT_EQ(modelText(), QStringLiteral("abcd\n"));
    trigger(QStringLiteral("모두 선택"));
    // Selecting all stops at 4, in front of the final break of "abcd\n".
    EXPECT_EQ(controller->selection(), (TextSelection{0, 4}));

    controller->setReadOnly(true);
    menu.reset(textArea->createContextMenu());
    for (QAction* action : menu->actions()) {
        // With read-only on, only copying and selecting everything may stay enabled, as neither
        // changes the document.
        const bool allowed =
            action->text() == QStringLiteral("복사") || action->text() == QStringLiteral("모두 선택");
        if (!action->isSeparator()) {
            EXPECT_EQ(action->isEnabled(), allowed) << action->text().toStdString();
        }
    }
}

TEST_F(EditorTest, PlaceholderIsDrawnOnlyWhileEmpty) {
    EditorSettings settings;
    settings.placeholder = QStringLiteral("여기에 입력");
    open(Document(), std::move(settings));
    // Renders the viewport and counts the pixels with a grey value below 220 in its top left 200
    // by 40 corner, where the first line is drawn. This relies on a background lighter than that.
    auto darkPixels = [&] {
        const QImage image = viewport()->grab().toImage();
        int count = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 200; ++x)
                if (qGray(image.pixel(x, y)) < 220) ++count;
        return count;
    };
    controller->setReadOnly(true);  // no caret in the picture
    EXPECT_GT(darkPixels(), 0);
    // A space makes the document non-empty but draws no ink, so a dark pixel found now could only
    // come from the placeholder. Read-only mode does not stop edits made through the controller in
    // code.
    controller->replaceText(0, 0, QStringLiteral(" "));
    EXPECT_EQ(darkPixels(), 0);
}

// Collects what the viewport is asked to paint.
class PaintRecorder : public QObject {
public:
    QRegion painted;

    // The pixels painted, each counted once.
    qsizetype paintedPixels() const {
        // The rectangles of a QRegion do not overlap, so adding their areas counts no pixel twice,
        // even where several paint events covered the same place.
        qsizetype pixels = 0;
        for (const QRect& rect : painted) pixels += qsizetype(rect.width()) * rect.height();
        return pixels;
    }

protected:
    // Adds each paint event's region to the total and returns false, so that the viewport still
    // gets the event and paints itself.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};

TEST_F(EditorTest, ChangesRepaintOnlyWhatTheyTouch) {
    Delta lines;
    for (int i = 0; i < 80; ++i) lines.insert(QStringLiteral("line %1\n").arg(i));
    struct Case {
        const char* name;
        std::function<void(RichTextController&)> edit;
        // The line whose top the repaint must reach up to (-1: only the edited line), and whether it must
        // reach the bottom of the viewport.
        int fromLine;
        bool toBottom;
    };
    // Line 5 starts at 5 * 7 = 35 ("line N\n" is 7 characters for N < 10).
    const std::vector<Case> cases{
        {"typed_letter", [](RichTextController& c) { c.replaceText(37, 0, QStringLiteral("x")); }, -1, false},
        {"deleted_letter", [](RichTextController& c) { c.replaceText(37, 1, QString()); }, -1, false},
        {"bold_word", [](RichTextController& c) { c.formatText(35, 4, Attribute::bold()); }, -1, false},
        {"line_break", [](RichTextController& c) { c.replaceText(37, 0, QStringLiteral("\n")); }, 4, true},
        {"code_line", [](RichTextController& c) { c.formatText(37, 0, Attribute::codeBlock()); }, 4, true},
    };
    for (const Case& c : cases) {
        open(doc(lines));
        controller->setReadOnly(true);  // no blinking caret
        // The first full paint must be over before the recorder is installed, or it would count as
        // part of the edit's repaint.
        ASSERT_TRUE(norv::test::flushEvents());
        PaintRecorder recorder;
        viewport()->installEventFilter(&recorder);
        c.edit(*controller);
        // Qt posts repaints to the event loop, so nothing is recorded when the edit returns.
        // Waiting for the first paint and then flushing also collects those that follow it.
        ASSERT_TRUE(norv::test::waitUntil([&] { return !recorder.painted.isEmpty(); })) << c.name;
        ASSERT_TRUE(norv::test::flushEvents());
        const QRect painted = recorder.painted.boundingRect();
        // cursorRect() gives viewport coordinates, as the recorded region does, so the two can be
        // compared directly.
        const QRect edited = area()->cursorRect(QTextCursor(mirror()->findBlockByNumber(5)));
        EXPECT_TRUE(painted.intersects(edited)) << c.name;
        if (c.fromLine >= 0) {
            const QRect above = area()->cursorRect(QTextCursor(mirror()->findBlockByNumber(c.fromLine)));
            EXPECT_LE(painted.top(), above.top()) << c.name;
        } else {
            // The edited line and the caret's old place, not the viewport.
            EXPECT_LT(recorder.paintedPixels(), qsizetype(viewport()->width()) * viewport()->height() / 4)
                << c.name;
        }
        if (c.toBottom) {
            // QRect::bottom() is the last row inside the rectangle, so a repaint down to the edge
            // ends at height - 1.
            EXPECT_GE(painted.bottom(), viewport()->height() - 1) << c.name;
        }
    }
}

// Qt lays a long document out again from the last of its check points (a few screenfuls apart)
// before an edit; a keystroke must repaint only the typed line on every line, those included.
TEST_F(EditorTest, TypingRepaintsOnlyTheTypedLineAnywhereInALongNote) {
    Delta lines;
    for (int i = 0; i < 200; ++i) lines.insert(QStringLiteral("%1번째 줄 of a long note\n").arg(i));
    open(doc(lines));
    controller->setReadOnly(true);  // no blinking caret
    QScrollBar* scroll = area()->verticalScrollBar();
    const QAbstractTextDocumentLayout* layout = mirror()->documentLayout();
    const qsizetype viewportArea = qsizetype(viewport()->width()) * viewport()->height();
    PaintRecorder recorder;
    viewport()->installEventFilter(&recorder);
    for (int line = 0; line < mirror()->blockCount(); ++line) {
        layout->documentSize();  // laid out to the end, as a note shown for a while is
        const QTextBlock block = mirror()->findBlockByNumber(line);
        // The typed line at the bottom of the viewport, where a repaint of everything above it shows.
        const QRectF box = layout->blockBoundingRect(block);
        // A scroll bar clamps its value to its range. For the first lines the result is negative
        // and becomes 0, so those lines stay near the top instead of reaching the bottom edge.
        scroll->setValue(qCeil(box.bottom()) - viewport()->height());
        ASSERT_TRUE(norv::test::flushEvents());
        // Scrolling has painted too; the record is emptied only after that is flushed, so that it
        // holds the repaint of the keystroke alone.
        recorder.painted = QRegion();
        // The block's position in the mirror serves as an offset in the controller's document,
        // which works only while both count alike. Two units in is still inside the line's text.
        const qsizetype at = block.position() + 2;
        controller->replaceText(at, 0, QStringLiteral("x"));
        ASSERT_TRUE(norv::test::waitUntil([&] { return !recorder.painted.isEmpty(); }));
        ASSERT_TRUE(norv::test::flushEvents());
        // The box is in document coordinates. Subtracting the scroll bar's actual value, not the
        // requested one, stays right where that value was clamped.
        const QRect typed = box.translated(0, -scroll->value()).toAlignedRect();
        EXPECT_TRUE(recorder.painted.boundingRect().intersects(typed)) << "line " << line;
        EXPECT_LT(recorder.paintedPixels(), viewportArea / 4) << "line " << line;
        // Takes the letter out again so that each line is tested on the same text. The repaint
        // this causes is flushed and dropped at the start of the next round.
        controller->replaceText(at, 1, QString());
    }
}

}  // namespace
}  // namespace norv::richtext::test
