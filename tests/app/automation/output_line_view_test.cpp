/*
 * Checks the store that splits a cell's output into rows, the view that draws those rows, and the
 * cell output widget built around that view. The store tests hold text, sizes and rows against
 * expected lists or against a second store filled in another way, since the cuts between pieces
 * must leave no trace. The view tests send mouse and key events to a window that is really shown.
 * Rows reach the view some time after they are appended, so these tests wait for a scroll bar or
 * the store's size to catch up before they check positions.
 */
#include "app/features/automation/views/output_line_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>

#include "app/features/automation/views/enhanced_code_cell_output.h"
#include "tests/support/case_name.h"
#include "tests/support/wait.h"

namespace app {
namespace {

using norv::test::waitUntil;

// Cases near the row cut are sized from the store's own constant, so they stay on the edge if the
// limit changes.
constexpr qsizetype kLimit = OutputLineStore::kRowLimit;

// Reads the rows as they are displayed, so a carriage return before a line feed is missing here
// although text() still has it.
QStringList shownRows(const OutputLineStore& store) {
    QStringList rows;
    for (qsizetype row = 0; row < store.rowCount(); ++row) rows << store.shownRow(row).toString();
    return rows;
}

// `rows` is what the joined pieces must give, whichever way they are cut; an empty `pieces` stands
// for a store that was never appended to.
struct RowCase {
    const char* name;
    QStringList pieces;
    QStringList rows;
};

class OutputRows : public ::testing::TestWithParam<RowCase> {};

// Fills three stores with the same text: in the case's pieces, in one go, and one QChar at a time.
// For "ab", "c\nd", "e" all three must hold "abc\nde" and show "abc" and "de".
TEST_P(OutputRows, AreTheSameHoweverTheTextIsCutIntoPieces) {
    const RowCase& c = GetParam();
    const QString whole = c.pieces.join(QString());
    OutputLineStore inPieces;
    for (const QString& piece : c.pieces) inPieces.append(piece);
    OutputLineStore atOnce;
    atOnce.append(whole);
    OutputLineStore byCharacter;
    // The hardest cut: "\r\n" and surrogate pairs arrive in halves. The view points at the loop
    // variable, so the store must have taken the character by the time append returns.
    for (QChar character : whole) byCharacter.append(QStringView(&character, 1));
    for (const OutputLineStore* store : {&inPieces, &atOnce, &byCharacter}) {
        EXPECT_EQ(store->text(), whole);
        EXPECT_EQ(store->size(), whole.size());
        EXPECT_EQ(shownRows(*store), c.rows);
    }
}

// A character that takes two QChars, needed to put a surrogate pair across the row limit.
const QString kFace = QString::fromUtf8("\xf0\x9f\x98\x80");

// In the long line case the pieces add up to 2 * kLimit + 1000 characters, hence two full rows and
// one of 1000. In the surrogate case only one place is left in the row after kLimit - 1 letters,
// so the row ends one short and the pair opens the next.
INSTANTIATE_TEST_SUITE_P(
    Pieces, OutputRows,
    ::testing::Values(
        RowCase{"no text is one empty row", {}, {""}},
        RowCase{"lines in one piece end in an empty row", {"a\nb\nc\n"}, {"a", "b", "c", ""}},
        RowCase{"a partial line goes on in the next piece", {"ab", "c\nd", "e"}, {"abc", "de"}},
        RowCase{"a carriage return before the line feed is not shown", {"x\r", "\ny\r\n"}, {"x", "y", ""}},
        RowCase{"Korean lines", {QString::fromUtf8("한"), QString::fromUtf8("글\n가")}, {"한글", "가"}},
        RowCase{"a line over the row limit is cut into rows",
                {QString(kLimit + 700, u'x'), QString(kLimit + 300, u'x'), "\nz"},
                {QString(kLimit, u'x'), QString(kLimit, u'x'), QString(1000, u'x'), "z"}},
        RowCase{"a line of just the row limit stays one row",
                {QString(kLimit, u'y') + "\n"},
                {QString(kLimit, u'y'), ""}},
        RowCase{"a surrogate pair at the cut stays whole",
                {QString(kLimit - 1, u'a') + kFace + "b"},
                {QString(kLimit - 1, u'a'), kFace + "b"}}),
    norv::test::CaseName());

// The text is at least three times kChunk long, and its lines differ in length, so line ends don't
// fall at regular distances. Every line must still come back whole as one row.
TEST(OutputStore, HoldsALongTextInChunksThatRowsNeverCross) {
    QString whole;
    QStringList lines;
    for (int i = 0; whole.size() < OutputLineStore::kChunk * 3; ++i) {
        const QString line = QStringLiteral("%1 한글 ").arg(i) + QString(i % 97, u'.');
        lines << line;
        whole += line + u'\n';
    }
    // The text ends in a line feed, which opens one more, empty row.
    lines << QString();
    OutputLineStore store;
    // Pieces of odd sizes, so lines and chunk ends fall anywhere in them.
    for (qsizetype at = 0; at < whole.size(); at += 4093)
        store.append(QStringView(whole).sliced(at, std::min<qsizetype>(4093, whole.size() - at)));
    EXPECT_EQ(store.text(), whole);
    EXPECT_EQ(shownRows(store), lines);
    EXPECT_TRUE(store.hasText());
    // The longest row is measured in characters, not in pixels.
    EXPECT_EQ(store.longestRow(),
              std::max_element(lines.begin(), lines.end(), [](const QString& a, const QString& b) {
                  return a.size() < b.size();
              })->size());
    // Each read is longer than kChunk, so it has to be joined from more than one stretch of that
    // size: from kChunk - 7 it runs to 2 * kChunk + 24. The last one ends at 3 * kChunk - 969,
    // still inside the text.
    for (const qsizetype from :
         {qsizetype(0), OutputLineStore::kChunk - 7, OutputLineStore::kChunk * 2 - 1000})
        EXPECT_EQ(store.mid(from, OutputLineStore::kChunk + 31),
                  whole.mid(from, OutputLineStore::kChunk + 31));
    // The position just past the last character is valid and belongs to the last row.
    EXPECT_EQ(store.rowAt(whole.size()), store.rowCount() - 1);
    EXPECT_EQ(store.rowAt(store.rowStart(5) + 1), 5);
}

// hasText() must turn true on the first visible character, even after earlier pieces of white
// space, and clear() must reset it. A cleared store has one empty row, like a new one.
TEST(OutputStore, KnowsWhenItHoldsMoreThanWhiteSpace) {
    OutputLineStore store;
    store.append(QStringLiteral(" \n\t"));
    EXPECT_FALSE(store.hasText());
    store.append(QStringLiteral("\n x"));
    EXPECT_TRUE(store.hasText());
    store.clear();
    EXPECT_FALSE(store.hasText());
    EXPECT_EQ(store.rowCount(), 1);
    EXPECT_TRUE(store.text().isEmpty());
}

// `size` is the number of QChars kept from the start of `text`.
struct TruncateCase {
    const char* name;
    QString text;
    qsizetype size;
};

class OutputTruncation : public ::testing::TestWithParam<TruncateCase> {};

// A new store given only the kept text serves as the model, so no expected rows are written out by
// hand. Both then get more text, which would reveal leftover state about the last row:
// "a\nb\n\n\n" cut to 3 keeps "a\nb", and the next piece must go on in that row as "bnext".
TEST_P(OutputTruncation, LeavesTheRowsOfTheKeptTextAsIfOnlyItHadBeenAppended) {
    const TruncateCase& c = GetParam();
    OutputLineStore store;
    for (qsizetype at = 0; at < c.text.size(); at += 3001) store.append(QStringView(c.text).mid(at, 3001));
    store.truncate(c.size);
    const QString kept = c.text.left(c.size);
    OutputLineStore fresh;
    fresh.append(kept);
    EXPECT_EQ(store.text(), kept);
    EXPECT_EQ(store.size(), kept.size());
    EXPECT_EQ(store.rowCount(), fresh.rowCount());
    EXPECT_EQ(shownRows(store), shownRows(fresh));
    EXPECT_EQ(store.hasText(), fresh.hasText());
    // It grows on from there like the fresh one.
    store.append(QStringLiteral("next\nrow"));
    fresh.append(QStringLiteral("next\nrow"));
    EXPECT_EQ(store.text(), fresh.text());
    EXPECT_EQ(shownRows(store), shownRows(fresh));
}

// Gives the same text for the same argument, which lets a case call it again to work out a size.
// The result ends in a line feed and may run past `atLeast` by part of a line.
QString manyLines(qsizetype atLeast) {
    QString text;
    for (int i = 0; text.size() < atLeast; ++i)
        text += QStringLiteral("%1 한글 ").arg(i) + QString(i % 89, u'.') + u'\n';
    return text;
}

// The sizes sit on both sides of an edge: 3 and 4 differ by the line feed after "b", kLimit and
// kLimit + 1 by the first character of a second row. "  \n\nxyz" cut to 4 loses its only visible
// text, so hasText() has to go back to false. The case over several chunks drops two chunks' worth
// of line feeds and the one that ended the last line.
INSTANTIATE_TEST_SUITE_P(
    Ends, OutputTruncation,
    ::testing::Values(
        TruncateCase{"line feeds at the end", "a\nb\n\n\n", 3},
        TruncateCase{"just after a line feed", "a\nb\n\n\n", 4},
        TruncateCase{"inside a row", "abc def\nghi", 5}, TruncateCase{"to nothing", " \n x", 0},
        TruncateCase{"white space left only", "  \n\nxyz", 4},
        TruncateCase{"at the cut of a long row", QString(2 * kLimit + 10, u'x'), kLimit},
        TruncateCase{"just past the cut of a long row", QString(2 * kLimit + 10, u'x'), kLimit + 1},
        TruncateCase{"white space over several chunks",
                     manyLines(OutputLineStore::kChunk) + QString(2 * OutputLineStore::kChunk, u'\n'),
                     manyLines(OutputLineStore::kChunk).size() - 1},
        TruncateCase{"in the middle of the third chunk", manyLines(3 * OutputLineStore::kChunk),
                     2 * OutputLineStore::kChunk + 777}),
    norv::test::CaseName());

// Each test gets a new view in a window of fixed size, small enough that a hundred lines or a long
// line overflow it.
class OutputView : public ::testing::Test {
protected:
    void SetUp() override {
        view.resize(320, 160);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    // Waits until what was appended is shown (the view shows new rows once a frame).
    bool shown() {
        // The vertical bar counts in rows: its maximum is the number of rows that don't fit, or 0
        // when all of them do.
        return waitUntil([&] {
            return view.verticalScrollBar()->maximum() ==
                   std::max<qsizetype>(0, view.store().rowCount() - view.visibleRows());
        });
    }

    // sendEvent delivers the event before it returns, so its effect can be checked at once.
    // `buttons` is what is held after the event: the left button for a press or a drag, none for a
    // release.
    void mouse(QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, view.viewport()->mapToGlobal(at), Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &event);
    }

    // A point in the middle of `row` (counted from the first in sight) at `x`.
    QPoint inRow(int row, int x) const { return QPoint(x, row * view.rowHeight() + view.rowHeight() / 2); }

    OutputLineView view;
};

// A hundred lines give 101 rows, the last one empty. The view follows new text only while it
// stands at the end; once scrolled to row 3 it must stay there.
TEST_F(OutputView, FollowsTheEndAsLinesArriveUnlessScrolledUp) {
    for (int i = 0; i < 100; ++i) view.appendText(QStringLiteral("line %1\n").arg(i));
    ASSERT_TRUE(shown());
    EXPECT_GT(view.verticalScrollBar()->maximum(), 0);
    EXPECT_TRUE(view.showsEnd());
    EXPECT_EQ(view.firstVisibleRow(), view.store().rowCount() - view.visibleRows());

    view.verticalScrollBar()->setValue(3);
    view.appendText(QStringLiteral("more\nand more\n"));
    ASSERT_TRUE(shown());
    EXPECT_EQ(view.firstVisibleRow(), 3);

    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    // A partial line, then its end: the row grows in place and the view stays at the end.
    view.appendText(QStringLiteral("par"));
    // The text so far ended in a line feed, so "par" starts a row, "tial" completes it and "last"
    // is left as the open last row.
    view.appendText(QStringLiteral("tial\nlast"));
    ASSERT_TRUE(shown());
    EXPECT_TRUE(view.showsEnd());
    EXPECT_EQ(view.store().shownRow(view.store().rowCount() - 2).toString(), "partial");
    EXPECT_EQ(view.store().shownRow(view.store().rowCount() - 1).toString(), "last");
}

TEST_F(OutputView, ALineWiderThanTheViewScrollsSideways) {
    view.appendText(QString(300, u'w'));
    // The width is taken up later than the append, so the bar has to be waited for.
    EXPECT_TRUE(waitUntil([&] { return view.horizontalScrollBar()->maximum() > 0; }));
    EXPECT_GE(view.horizontalScrollBar()->maximum(),
              300 * QFontMetricsF(view.font()).horizontalAdvance(u'w') - view.viewport()->width());
}

TEST_F(OutputView, ADraggedSelectionIsCopiedWithTheKeys) {
    view.appendText(QStringLiteral("alpha beta\ngamma delta\nrest\n"));
    ASSERT_TRUE(shown());
    mouse(QEvent::MouseButtonPress, inRow(0, 0), Qt::LeftButton);
    // Past the end of the second row: the selection takes all of it.
    mouse(QEvent::MouseMove, inRow(1, view.viewport()->width() - 2), Qt::LeftButton);
    // The selection ends with the second row's last character, without the line feed after it.
    mouse(QEvent::MouseButtonRelease, inRow(1, view.viewport()->width() - 2), Qt::NoButton);
    EXPECT_EQ(view.selectedText(), "alpha beta\ngamma delta");
    // Emptied first, so that the text found below can only come from the key press.
    QApplication::clipboard()->clear();
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "alpha beta\ngamma delta");

    // Select all, unlike the drag, also takes the final line feed.
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "alpha beta\ngamma delta\nrest\n");
}

TEST_F(OutputView, ADoubleClickSelectsAWord) {
    view.appendText(QStringLiteral("alpha beta_2, gamma\n"));
    ASSERT_TRUE(shown());
    // A point a few pixels past "alpha bet", so inside "beta_2". The underscore and the digit
    // belong to the word; the space and the comma end it.
    const int x = int(QFontMetricsF(view.font()).horizontalAdvance(QStringLiteral("alpha bet"))) + 4;
    mouse(QEvent::MouseButtonDblClick, inRow(0, x), Qt::LeftButton);
    EXPECT_EQ(view.selectedText(), "beta_2");
}

TEST_F(OutputView, ASelectionReachesRowsScrolledOutOfSight) {
    for (int i = 0; i < 50; ++i) view.appendText(QStringLiteral("row %1\n").arg(i));
    ASSERT_TRUE(shown());
    view.verticalScrollBar()->setValue(0);
    mouse(QEvent::MouseButtonPress, inRow(0, 0), Qt::LeftButton);
    // Dragged below the view: it scrolls a row a move.
    for (int i = 0; i < 10; ++i)
        mouse(QEvent::MouseMove, QPoint(0, view.viewport()->height() + 20), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, QPoint(0, view.viewport()->height() + 20), Qt::NoButton);
    // Ten moves below the edge, one row each, starting from row 0.
    EXPECT_EQ(view.firstVisibleRow(), 10);
    // The row under the bottom edge, which may be in sight only in part.
    const qsizetype lastRow = 10 + (view.viewport()->height() - 1) / view.rowHeight();
    // The pointer is at x = 0, so the selection stops at the start of the row under the bottom
    // edge and takes nothing of it. With a viewport 150 high and rows of 20, (150 - 1) / 20 is 7,
    // which makes it row 17.
    EXPECT_EQ(view.selectedText(), view.store().mid(0, view.store().rowStart(lastRow)));
}

// The piece is appended right after setCell, without a return to the event loop. shownText() must
// already have everything in order, while the body's store may still be filling.
TEST(CellOutputBacklog, PiecesStreamedWhileALongTextGoesInComeAfterIt) {
    QWidget window;
    auto* output = new EnhancedCodeCellOutput(std::nullopt, std::nullopt, 1, &window);
    window.show();
    QString text;
    for (int i = 0; i < 200000; ++i) text += QStringLiteral("line %1\n").arg(i);
    output->setCell(text, std::nullopt, 1);
    output->appendOutput(QStringLiteral("tail\n"));
    EXPECT_EQ(output->shownText(), text + "tail\n");
    // The 5 is the length of "tail\n".
    ASSERT_TRUE(waitUntil([&] { return output->body()->store().size() == text.size() + 5; }));
    EXPECT_EQ(output->body()->toPlainText(), text + "tail\n");
    EXPECT_TRUE(output->hasOutput());
    EXPECT_FALSE(output->hasError());
}

// When the final text is just the streamed text without its trailing white space, the body must be
// cut in place: no wait comes before these checks, and drawing it anew would lose the scroll place
// and the selection.
TEST(CellOutputEnd, TrimmingTheShownTextKeepsItsRowsScrollPlaceAndSelection) {
    QWidget window;
    auto* output = new EnhancedCodeCellOutput(std::nullopt, std::nullopt, 1, &window);
    output->resize(600, 250);
    window.resize(600, 250);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QString lines = manyLines(2 * OutputLineStore::kChunk);
    for (qsizetype at = 0; at < lines.size(); at += 5000) output->appendOutput(lines.mid(at, 5000));
    output->appendOutput(QStringLiteral("\n\n  \n"));
    OutputLineView* body = output->body();
    // The 5 is the length of the white space appended last.
    ASSERT_TRUE(waitUntil([&] { return body->store().size() == lines.size() + 5; }));
    body->verticalScrollBar()->setValue(40);
    body->select(100, 250);
    const QString selected = body->selectedText();

    // The run's end: the same text without its white space at the end.
    output->setCell(norv::python::ChunkedText(lines.trimmed()), std::nullopt, 1);
    EXPECT_EQ(body->toPlainText(), lines.trimmed());
    // Trimming removes the last line feed, and n - 1 line feeds separate n rows, so the count of
    // line feeds before trimming is the number of rows.
    EXPECT_EQ(body->store().rowCount(), lines.count(u'\n'));
    EXPECT_EQ(body->firstVisibleRow(), 40);
    EXPECT_EQ(body->selectedText(), selected);
    EXPECT_EQ(output->shownText(), lines.trimmed());

    // Another text is drawn anew.
    QString other = lines.trimmed();
    // Changes one character near the start and keeps the length, so comparing sizes alone would
    // not notice the new text.
    other[7] = u'#';
    output->setCell(norv::python::ChunkedText(other), std::nullopt, 1);
    EXPECT_FALSE(body->hasSelection());
    EXPECT_EQ(output->shownText(), other);
    ASSERT_TRUE(waitUntil([&] { return body->store().size() == other.size(); }));
    EXPECT_EQ(body->toPlainText(), other);
    // And so is the error in place of the output, even when the output was the same text.
    output->setCell(norv::python::ChunkedText(other), norv::python::ChunkedText(other), 1);
    // Output and error are equal here, so the switch has to be seen from the error being there,
    // not from a change of text.
    EXPECT_TRUE(output->hasError());
    EXPECT_EQ(output->title(), "Cell 1 Error");
}

}  // namespace
}  // namespace app
