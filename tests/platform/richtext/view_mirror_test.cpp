/*
 * Checks that the QTextDocument an editor shows, its mirror, follows the controller's document
 * through edits, long builds and changes of visibility. The main tool is a comparison: the mirror
 * after some edits is written out as text and set against that of a new editor opened on the same
 * document. Tests of long documents change the controller while a build is running and wait for it
 * to end before comparing. The layout tests instead read line counts and block boxes, where a line
 * count of 0 means that Qt has not laid the block out yet.
 */
#include <QAbstractTextDocumentLayout>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTextList>

#include "tests/platform/richtext/view_test_support.h"
#include "tests/support/case_name.h"
#include "tests/support/wait.h"

namespace norv::richtext::test {
namespace {

// Everything the mirror shows, block by block and fragment by fragment.
QStringList snapshot(QTextDocument* doc) {
    QStringList lines;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat format = block.blockFormat();
        // These are the block properties the comparison can see. One left out here could differ
        // between the two mirrors without any test noticing.
        QString line = QStringLiteral("block lh=%1 top=%2 left=%3 align=%4 marker=%5 indent=%6 dir=%7")
                           .arg(format.lineHeight())
                           .arg(format.topMargin())
                           .arg(format.leftMargin())
                           .arg(int(format.alignment()))
                           .arg(int(format.marker()))
                           .arg(format.indent())
                           .arg(int(block.textDirection()));
        if (QTextList* list = block.textList()) {
            // Two neighbouring lists can have equal formats and still be separate QTextList
            // objects. Comparing the objects tells one list of three items from three lists of
            // one.
            const bool sharesPrevious = block.previous().isValid() && block.previous().textList() == list;
            line += QStringLiteral(" list style=%1 indent=%2 item=%3 joined=%4")
                        .arg(int(list->format().style()))
                        .arg(list->format().indent())
                        .arg(list->itemNumber(block))
                        .arg(sharesPrevious);
        }
        lines << line;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat f = fragment.charFormat();
            // The two spaces and the quote at the start mark a fragment line, and merge relies on
            // them; block lines start with "block". The object type at the end is 0 for plain
            // text.
            lines << QStringLiteral("  '%1' w=%2 px=%3 fg=%4 bg=%5 i=%6 u=%7 s=%8 obj=%9")
                         .arg(fragment.text())
                         .arg(f.fontWeight())
                         .arg(f.property(QTextFormat::FontPixelSize).toInt())
                         .arg(f.foreground().color().name())
                         .arg(f.background().style() == Qt::NoBrush ? QStringLiteral("-")
                                                                    : f.background().color().name())
                         .arg(f.fontItalic())
                         .arg(f.fontUnderline())
                         .arg(f.fontStrikeOut())
                         .arg(f.objectType());
        }
    }
    return lines;
}

class MirrorTest : public EditorFixture {
protected:
    // The incremental mirror must equal one built from scratch.
    void expectSameAsRebuilt(const char* step) {
        // The second controller starts from the document as it is now, with none of the edits that
        // led there. It is declared before the editor that points to it, so it is destroyed after
        // it.
        RichTextController fresh(controller->document());
        RichTextEditor rebuilt(&fresh);
        // A long document is built over time, and its mirror holds just the opening lines until
        // then. A timeout ends this helper, not the test that called it.
        ASSERT_TRUE(norv::test::waitUntil([&] { return !rebuilt.isBuildingDocument(); })) << step;
        QStringList a = snapshot(mirror());
        QStringList b = snapshot(qobject_cast<QTextEdit*>(rebuilt.textArea())->document());
        // Fragment boundaries may differ where equal formats touch; compare merged text per format.
        EXPECT_EQ(merge(a), merge(b)) << step;
        expectInStep();
    }
    // Joins neighbouring fragments of equal format: "  'ab' w=400 …" followed by "  'c' w=400 …"
    // becomes "  'abc' w=400 …". A block line between two fragments keeps them apart, so text is
    // not joined across blocks.
    static QString merge(const QStringList& lines) {
        QStringList merged;
        for (const QString& line : lines) {
            if (line.startsWith(QLatin1String("  '")) && !merged.isEmpty() &&
                merged.last().startsWith(QLatin1String("  '"))) {
                // The format part contains no quote, so the last quote in the line ends the text
                // even when the text has quotes of its own.
                const QString format = line.mid(line.lastIndexOf(QLatin1Char('\'')) + 1);
                const QString& last = merged.last();
                // Fragments with an object type stay on lines of their own, so the number of lines
                // still shows how many there are.
                if (last.mid(last.lastIndexOf(QLatin1Char('\'')) + 1) == format &&
                    format.endsWith(QLatin1String("obj=0"))) {
                    // The text starts after the three characters of the prefix and ends before the
                    // closing quote, hence the 3 taken off the length.
                    const QString text = line.mid(3, line.lastIndexOf(QLatin1Char('\'')) - 3);
                    merged.last() =
                        last.left(last.lastIndexOf(QLatin1Char('\''))) + text + QLatin1Char('\'') + format;
                    continue;
                }
            }
            merged << line;
        }
        return merged.join(QLatin1Char('\n'));
    }
};

// One edit to try on a mirror: the document to start from and a function that changes it through
// the controller, as a program would. The name tells which case failed.
struct ChangeCase {
    const char* name;
    Delta start;
    std::function<void(RichTextController&)> edit;
};

// GoogleTest finds this overload by the argument's type and prints the name in place of the raw
// bytes of the struct.
void PrintTo(const ChangeCase& c, std::ostream* out) {
    *out << c.name;
}

class MirrorChangeTest : public MirrorTest, public ::testing::WithParamInterface<ChangeCase> {};

// Three bullet items and a plain line. The list attribute sits on each line break, not on the
// text. Positions the cases use: "one" is 0 to 2, its break 3, "two" 4 to 6, its break 7, "three"
// 8 to 12, its break 13.
Delta listDoc() {
    return Delta()
        .insert("one")
        .insert("\n", attrs(keys::list, list_values::bullet))
        .insert("two")
        .insert("\n", attrs(keys::list, list_values::bullet))
        .insert("three")
        .insert("\n", attrs(keys::list, list_values::bullet))
        .insert("after\n");
}

// The editor opens on the starting text first, so the edit reaches a mirror that already exists
// and has to be changed in place.
TEST_P(MirrorChangeTest, FollowsLikeARebuild) {
    open(Document(GetParam().start));
    GetParam().edit(*controller);
    expectSameAsRebuilt(GetParam().name);
}

// The cases aim at places where a change in one line affects its neighbours: lists that split or
// join, headings that merge with a paragraph, formats that overlap. A formatText with length 0
// changes the line that holds the position.
INSTANTIATE_TEST_SUITE_P(
    Changes, MirrorChangeTest,
    ::testing::Values(ChangeCase{"HeaderOnALine", Delta().insert("a\nb\n"),
                                 [](RichTextController& c) { c.formatText(2, 0, Attribute::header(2)); }},
                      ChangeCase{"EnterInAHeading",
                                 Delta().insert("Title").insert("\n", attrs(keys::header, 1)),
                                 [](RichTextController& c) { c.replaceText(2, 0, QStringLiteral("\n")); }},
                      ChangeCase{
                          "JoinHeadingWithParagraph",
                          Delta().insert("Title").insert("\n", attrs(keys::header, 1)).insert("body\n"),
                          [](RichTextController& c) { c.replaceText(5, 1, QString()); }},
                      ChangeCase{"SplitAList", listDoc(),
                                 [](RichTextController& c) {
                                     // Position 5 is inside "two". With the middle item gone,
                                     // "one" and "three" no longer belong to one list.
                                     c.formatText(5, 0, Attribute::list(list_values::bullet).unset());
                                 }},
                      ChangeCase{"JoinTwoLists", listDoc(),
                                 [](RichTextController& c) {
                                     // Splitting first and joining afterwards must end in one
                                     // shared list again, as in a document that was never split.
                                     // The joined flag of the snapshot would show two lists left
                                     // side by side.
                                     c.formatText(5, 0, Attribute::list(list_values::bullet).unset());
                                     c.formatText(5, 0, Attribute::list(list_values::bullet));
                                 }},
                      ChangeCase{"FirstItemBecomesOrdered", listDoc(),
                                 [](RichTextController& c) {
                                     // The first item leaves a list whose other two items stay
                                     // bullets, so the mirror ends with two lists of different
                                     // styles that touch.
                                     c.formatText(0, 0, Attribute::list(list_values::ordered));
                                 }},
                      ChangeCase{"IndentAnItem", listDoc(),
                                 [](RichTextController& c) { c.formatText(5, 0, Attribute::indent(1)); }},
                      ChangeCase{"DeleteAcrossItems", listDoc(),
                                 [](RichTextController& c) { c.replaceText(2, 6, QString()); }},
                      ChangeCase{
                          "PasteLinesIntoAList", listDoc(),
                          [](RichTextController& c) { c.replaceText(4, 0, QStringLiteral("x\ny\nz")); }},
                      ChangeCase{"CheckList",
                                 Delta()
                                     .insert("a")
                                     .insert("\n", attrs(keys::list, list_values::unchecked))
                                     .insert("b\n"),
                                 [](RichTextController& c) {
                                     // Position 2 is "b", a plain line that becomes a checked
                                     // item. Then "a" goes from unchecked to checked, so both
                                     // lines end in the same state by different routes.
                                     c.formatText(2, 0, Attribute::list(list_values::checked));
                                     c.formatText(0, 0, Attribute::list(list_values::checked));
                                 }},
                      ChangeCase{"ColorsAndMarks", Delta().insert("some words here\n"),
                                 [](RichTextController& c) {
                                     // The ranges overlap on purpose: color covers 0 to 3,
                                     // background 2 to 7, italic 5 to 9, strike 1 to 10 and the
                                     // link 3 to 5. The text is cut into many fragments, and each
                                     // has to keep what the earlier calls gave it.
                                     c.formatText(0, 4, Attribute::color(QStringLiteral("#00ff00")));
                                     c.formatText(2, 6, Attribute::background(QStringLiteral("#123456")));
                                     c.formatText(5, 5, Attribute::italic());
                                     c.formatText(1, 10, Attribute::strike());
                                     c.formatText(3, 3,
                                                  Attribute::link(QStringLiteral("https://example.org")));
                                 }},
                      ChangeCase{"QuoteAndCode", Delta().insert("a\nb\nc\n"),
                                 [](RichTextController& c) {
                                     // The range starts in "a" and ends in "b", so it touches two
                                     // lines. Position 4 is "c", and the last call adds an
                                     // alignment to a line that is already a quote.
                                     c.formatText(0, 3, Attribute::blockquote());
                                     c.formatText(4, 0, Attribute::codeBlock());
                                     c.formatText(0, 0, Attribute::align(QStringLiteral("right")));
                                 }},
                      ChangeCase{"EmbedsInAndOut", Delta().insert("ab\n"),
                                 [](RichTextController& c) {
                                     // "ab" becomes a, hr, b and then x, a, hr, b. Position 2 is
                                     // therefore the first embed again, and removing it leaves the
                                     // second one in place.
                                     c.replaceText(1, 0, Embed{"hr", ""});
                                     c.replaceText(0, 0, Embed{"x", 1});
                                     c.replaceText(2, 1, QString());
                                 }},
                      ChangeCase{"ComposeSeveralOps", Delta().insert("abc\ndef\n"),
                                 [](RichTextController& c) {
                                     // On "abc\ndef\n" this keeps "a", drops "b", inserts "X\nY",
                                     // makes the retained "c" and its line break a header, and
                                     // puts "Z" before "def". The text ends as "aX\nYc\nZdef\n",
                                     // all from one change.
                                     c.compose(Delta()
                                                   .retain(1)
                                                   .remove(1)
                                                   .insert("X\nY", attrs(keys::bold, true))
                                                   .retain(2, attrs(keys::header, 3))
                                                   .insert("Z"));
                                 }}),
    norv::test::CaseName());

TEST_F(MirrorTest, RandomEditsStayInStep) {
    open(Document(Delta().insert("start\n")));
    // The fixed seed gives the same series of edits on each run, so a failing step can be reached
    // again.
    QRandomGenerator random(42);
    const std::vector<Attribute> formats{Attribute::bold(),
                                         Attribute::header(1),
                                         Attribute::list(list_values::bullet),
                                         Attribute::list(list_values::ordered),
                                         Attribute::blockquote(),
                                         Attribute::codeBlock(),
                                         Attribute::color(QStringLiteral("#aa0000")),
                                         Attribute::list(list_values::bullet).unset(),
                                         Attribute::header(1).unset()};
    const QStringList texts{"a", "xy\n", "\n", "lorem ipsum", "\nq\n"};
    for (int step = 0; step < 300; ++step) {
        const qsizetype length = controller->document().length();
        const qsizetype at = random.bounded(int(length));
        // The span stops before the last line break, which these edits therefore do not remove.
        // With length 6 and at 4 it is at most 1, with at 5 it is 0. The length stays at least 1,
        // so the next draw of a position has a valid range.
        const qsizetype span = std::min<qsizetype>(random.bounded(6), length - 1 - at);
        switch (random.bounded(4)) {
            case 0:
                controller->replaceText(at, 0, texts[random.bounded(int(texts.size()))]);
                break;
            case 1:
                controller->replaceText(at, span, QString());
                break;
            case 2:
                controller->formatText(at, span, formats[random.bounded(int(formats.size()))]);
                break;
            case 3:
                controller->replaceText(at, 0, Embed{"hr", ""});
                break;
        }
        // The full comparison opens a second editor, so it runs on every 25th step. The cheaper
        // comparison of texts runs on each step and names the first one that goes wrong.
        if (step % 25 == 0) expectSameAsRebuilt(QByteArray::number(step).constData());
        ASSERT_EQ(mirrorText(), modelText()) << step;
    }
    expectSameAsRebuilt("end");
}

TEST_F(MirrorTest, StylesFollowTheSettings) {
    EditorSettings settings;
    // Called with an attribute's key and value. What the returned style leaves unset does not
    // change the text, so an empty style means that the attribute has no special look.
    settings.styleRule = [](const QString& key, const QJsonValue& value) {
        TextStyle style;
        if (key == keys::list && value == list_values::checked) {
            style.color = QColor(0x80, 0x80, 0x80);
            style.strikeOut = true;
        }
        if (key == QLatin1String("tag")) style.weight = 600;
        return style;
    };
    open(Document(Delta()
                      .insert("done", attrs(keys::bold, true))
                      .insert("\n", attrs(keys::list, list_values::checked))
                      .insert("#tag", attrs(QStringLiteral("tag"), QStringLiteral("#tag")))
                      .insert(" bad", attrs(keys::color, QStringLiteral("nonsense")))
                      .insert("\n")),
         std::move(settings));
    struct Expect {
        int position;
        int weight;
        QColor color;
        bool strike;
    };
    // Position 0 is in "done": it takes its weight from bold, and its gray and strike from the
    // rule on its line's checked attribute. Position 5 starts "#tag", styled by the rule alone.
    // Position 10 is in " bad", whose color cannot be parsed, so it keeps the default black and
    // the normal weight.
    for (const Expect& e :
         {Expect{0, 700, QColor(0x80, 0x80, 0x80), true}, Expect{5, 600, QColor(0, 0, 0), false},
          Expect{10, 400, QColor(0, 0, 0), false}}) {
        const QTextCharFormat format = mirrorFormatAt(e.position);
        EXPECT_EQ(format.fontWeight(), e.weight) << e.position;
        EXPECT_EQ(format.foreground().color(), e.color) << e.position;
        EXPECT_EQ(format.fontStrikeOut(), e.strike) << e.position;
    }
}

TEST(DefaultStylesTest, StandardValues) {
    const DefaultStyles styles = DefaultStyles::standard();
    EXPECT_EQ(styles.paragraph.text.fontSize, 16);
    EXPECT_EQ(styles.paragraph.text.color, QColor(0, 0, 0));
    EXPECT_DOUBLE_EQ(styles.paragraph.lineHeight, 1.4);
    EXPECT_EQ(styles.bold.weight, 700);
    const qreal sizes[5] = {32, 24, 20, 18, 16};
    // Index 0 is header level 1, so level 2 has size 24, as the block format test below expects in
    // the mirror.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(styles.headers[i].text.fontSize, sizes[i]) << i;
    // The style's fields are optional. Taking false for an unset one makes a missing default fail
    // the test.
    EXPECT_TRUE(styles.link.underline.value_or(false));
    EXPECT_EQ(styles.link.color->blue() > styles.link.color->red(), true);
    EXPECT_TRUE(styles.strike.strikeOut.value_or(false));

    TextStyle base;
    base.weight = 400;
    base.italic = true;
    TextStyle over;
    over.weight = 700;
    // What the argument sets wins, and what it leaves unset stays as in the base: weight goes from
    // 400 to 700, while italic is kept.
    const TextStyle merged = base.mergedWith(over);
    EXPECT_EQ(merged.weight, 700);
    EXPECT_EQ(merged.italic, true);
    EXPECT_TRUE(TextStyle().isEmpty());
    EXPECT_FALSE(over.isEmpty());
}

TEST_F(MirrorTest, BlockFormatsCarryHeightIndentAndAlignment) {
    open(Document(Delta().insert("h").insert("\n", attrs(keys::header, 2)).insert("p").insert("\n", [] {
        Attributes a;
        a.insert(keys::indent, 2);
        a.insert(keys::align, QStringLiteral("center"));
        return a;
    }())));
    const QTextBlock heading = mirror()->firstBlock();
    EXPECT_EQ(mirrorFormatAt(0).property(QTextFormat::FontPixelSize).toInt(), 24);
    EXPECT_EQ(heading.blockFormat().lineHeightType(), int(QTextBlockFormat::ProportionalHeight));
    const QTextBlock paragraph = heading.next();
    // Each level of indent adds 24 to the left margin, so level 2 gives 48.
    EXPECT_EQ(paragraph.blockFormat().leftMargin(), 2 * 24);
    // The mask drops any vertical flags, so just the horizontal alignment is compared.
    EXPECT_EQ(paragraph.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    // Proportional line height is counted in percent, so the style's factor of 1.4 arrives as 140.
    EXPECT_DOUBLE_EQ(paragraph.blockFormat().lineHeight(), 140);
    // The paragraph's text has the attributes of the heading's (none) and the size of its own line.
    EXPECT_EQ(mirrorFormatAt(2).property(QTextFormat::FontPixelSize).toInt(), 16);
}

TEST_F(MirrorTest, TheBlockAtAHeightIsTheFirstReachingBelowIt) {
    // Lines of several heights, with the gaps their margins leave, some wrapped over several rows.
    Delta delta;
    for (int i = 0; i < 60; ++i) {
        delta.insert(i % 7 == 3 ? QStringLiteral("a long line that wraps ").repeated(6)
                                : QStringLiteral("line"));
        delta.insert("\n", i % 5 == 0 ? attrs(keys::header, 1 + i % 3) : Attributes());
    }
    open(Document(delta));
    const QAbstractTextDocumentLayout* layout = mirror()->documentLayout();
    const qreal height = mirror()->size().height();
    // The scan starts above the text and ends below it, so heights outside the document are tested
    // too: the first block answers above, the last one below. The starting blocks tried for each
    // height include 60 and 500, numbers that a text of 60 lines does not have.
    for (qreal y = -5; y < height + 5; y += 1.5) {
        // The same found one block after another from the top.
        QTextBlock expected = mirror()->firstBlock();
        // A bottom edge exactly at y counts as above it, so the search moves on to the next block.
        while (expected.next().isValid() && layout->blockBoundingRect(expected).bottom() <= y)
            expected = expected.next();
        // A height in the gap between two blocks belongs to the upper one. With blocks from 10 to
        // 30 and from 34 to 50, y = 32 first moves on to the second block, whose top lies below y,
        // and then steps back to the first.
        if (expected.previous().isValid() && layout->blockBoundingRect(expected).top() > y)
            expected = expected.previous();
        // Whichever block the search starts from.
        for (const int near : {0, 1, 17, 30, 59, 60, 500})
            EXPECT_EQ(DocumentMirror::blockAt(mirror(), y, near).blockNumber(), expected.blockNumber())
                << y << " from " << near;
    }
}

TEST_F(MirrorTest, EveryBlockCarriesTheDirectionOfItsText) {
    const QString hebrew = QStringLiteral("\u05E9\u05DC\u05D5\u05DD");
    const QString arabic = QStringLiteral("\u0645\u0631\u062D\u0628\u0627");
    open(Document(
        Delta().insert(QStringLiteral("12 ") + hebrew + QStringLiteral(" text\n\n- ") + arabic + "\n")));
    // Returns the directions from top to bottom and checks on the way that each block has an
    // explicit direction in its format, with none left for Qt to work out.
    const auto directions = [this] {
        QList<int> all;
        for (QTextBlock block = mirror()->begin(); block.isValid(); block = block.next()) {
            EXPECT_NE(block.blockFormat().layoutDirection(), Qt::LayoutDirectionAuto) << block.blockNumber();
            all << int(block.textDirection());
        }
        return all;
    };
    // The first letter with a direction decides, so the digits and the hyphen in front are passed
    // over. The empty line counts as left to right, although the line above it runs the other way.
    EXPECT_EQ(directions(), (QList<int>{Qt::RightToLeft, Qt::LeftToRight, Qt::RightToLeft}));
    struct Step {
        const char* name;
        qsizetype at;
        qsizetype removed;
        QString text;
        QList<int> expected;
    };
    // The steps build on each other, so each position counts the text left by the step before. The
    // first line has 8 characters besides the Hebrew word, plus its break, so the empty line is at
    // 9 + 4 = 13. After the Arabic word of 5 letters goes in there, the letters of the third line
    // start at 13 + 1 + 5 + 2 = 21.
    const QList<Step> steps = {
        {"a left-to-right letter before the first right-to-left one",
         0,
         0,
         QStringLiteral("a"),
         {Qt::LeftToRight, Qt::LeftToRight, Qt::RightToLeft}},
        {"and gone again", 0, 1, QString(), {Qt::RightToLeft, Qt::LeftToRight, Qt::RightToLeft}},
        {"typed into the empty line",
         9 + hebrew.size(),
         0,
         arabic,
         {Qt::RightToLeft, Qt::RightToLeft, Qt::RightToLeft}},
        {"the line split before its letters",
         9 + hebrew.size() + 1 + arabic.size() + 2,
         0,
         QStringLiteral("x\n"),
         {Qt::RightToLeft, Qt::RightToLeft, Qt::LeftToRight, Qt::RightToLeft}},
    };
    for (const Step& step : steps) {
        controller->replaceText(step.at, step.removed, step.text);
        EXPECT_EQ(directions(), step.expected) << step.name;
        // The snapshot includes the direction, so this also shows that a mirror built from scratch
        // reads the same direction from the text.
        expectSameAsRebuilt(step.name);
    }
}

// Characters outside the first plane are two UTF-16 units: a line's direction is read from both halves.
TEST_F(MirrorTest, TheDirectionOfALineIsReadFromCharactersOfEveryPlane) {
    // The length 2 counts code points; the resulting string holds four UTF-16 units. Reading one
    // unit at a time would find lone surrogates, which have no direction of their own. The space
    // and digit after them do not decide it either.
    const QString adlam = QString::fromUcs4(U"\U0001E900\U0001E901", 2);
    open(Document(Delta().insert(adlam + QStringLiteral(" 1\n"))));
    EXPECT_EQ(mirror()->firstBlock().blockFormat().layoutDirection(), Qt::RightToLeft);
}

TEST_F(MirrorTest, FindingTheBlockAtAHeightLaysOutNoTextFarBelowIt) {
    // Qt lays a long text out a piece at a time, down to the blocks whose boxes are asked for.
    Delta delta;
    for (int i = 0; i < 6000; ++i) delta.insert(QStringLiteral("line %1 of a long note\n").arg(i));
    open(Document(delta));
    const QTextBlock middle = mirror()->findBlockByNumber(3000);
    // If the middle were laid out already, the later checks for 0 lines could not tell what the
    // search did.
    ASSERT_EQ(middle.layout()->lineCount(), 0) << "the text was laid out before the search";
    const QTextBlock top = DocumentMirror::blockAt(mirror(), 30);
    // A height of 30 is within the first few lines, so an answer further down would be wrong.
    EXPECT_LE(top.blockNumber(), 3);
    EXPECT_EQ(middle.layout()->lineCount(), 0);
    // From the block found last, a block further down is found without laying out the rest either.
    const qreal y = mirror()->documentLayout()->blockBoundingRect(mirror()->findBlockByNumber(200)).top() + 1;
    // The height is one pixel inside block 200. Asking for that block's box has laid the text out
    // as far as there, still well short of block 3000.
    EXPECT_EQ(DocumentMirror::blockAt(mirror(), y, top.blockNumber()).blockNumber(), 200);
    EXPECT_EQ(middle.layout()->lineCount(), 0);
}

TEST_F(MirrorTest, ADocumentGivenWhileHiddenIsLaidOutOnlyInTheWidthItShowsIn) {
    open();
    // Shown narrow once, then hidden: the page still has the narrow width.
    editor->resize(60, 320);
    // The narrow size has to take effect before the editor is hidden, or there would be no old
    // width for the next document to be laid out in by mistake.
    QApplication::processEvents();
    editor->hide();
    editor->resize(480, 320);
    Delta delta;
    for (int i = 0; i < 300; ++i)
        delta.insert(QStringLiteral("line %1 of a note opened while hidden\n").arg(i));
    auto next = std::make_unique<RichTextController>(Document(delta));
    // The editor moves to the new controller before the old one is destroyed by the assignment
    // below, so it does not point to a dead controller in between.
    editor->setController(next.get());
    controller = std::move(next);
    expectInStep();
    // Nothing is laid out in the width it had: every line would wrap many times there, and Qt keeps room
    // for that many rows in each line's layout once it is laid out again.
    EXPECT_EQ(mirror()->findBlockByNumber(150).layout()->lineCount(), 0);
    EXPECT_EQ(mirror()->lastBlock().previous().layout()->lineCount(), 0);

    editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
    QApplication::processEvents();
    EXPECT_EQ(mirror()->pageSize().width(), viewport()->width());
    const QTextBlock last = mirror()->lastBlock().previous();
    // Asking for the box of a block near the end makes Qt lay the text out down to it, which gives
    // the line count below something to count.
    EXPECT_FALSE(mirror()->documentLayout()->blockBoundingRect(last).isEmpty());
    // One row shows that the line was laid out in the wide page; at the narrow width it would have
    // wrapped.
    EXPECT_EQ(last.layout()->lineCount(), 1);
}

// A long document: headers, bold runs and a bullet list, past the length that is built on a worker.
Document longDocument(const QString& word) {
    Delta delta;
    // Counts characters, not lines, since the length decides how a document is built. The given
    // word is in each line, so a test can tell one long document from another.
    for (int i = 0; delta.length() < 130'000; ++i) {
        delta.insert(QStringLiteral("bold %1 ").arg(i), attrs(QStringLiteral("bold"), true));
        delta.insert(
            QStringLiteral("line %1 of a long note, the %2 one, long enough to wrap").arg(i).arg(word));
        // Headers are checked first, so a line that fits both rules, such as 70, becomes a header
        // and not a bullet. Bullets fall on 7, 14, 21 and so on.
        if (i % 10 == 0)
            delta.insert(QStringLiteral("\n"), attrs(QStringLiteral("header"), 2));
        else if (i % 7 == 0)
            delta.insert(QStringLiteral("\n"), attrs(QStringLiteral("list"), QStringLiteral("bullet")));
        else
            delta.insert(QStringLiteral("\n"));
    }
    return Document(delta);
}

// A long document is built on a worker: meanwhile the editor shows its opening lines and takes no edits; what
// the document became meanwhile shows once it is in, the same as a mirror built at once, and it is edited as
// any other.
TEST_F(MirrorTest, ALongDocumentIsBuiltAsideAndShownWithWhatChangedMeanwhile) {
    open(Document(Delta().insert(QStringLiteral("a short note before\n"))));
    controller->setDocument(longDocument(QStringLiteral("first")));
    // The build has to be still running here, or what follows would test an ordinary edit. No
    // events are processed between giving the document and this check.
    ASSERT_TRUE(editor->isBuildingDocument());
    // Its opening lines show meanwhile, nothing of the note before.
    EXPECT_TRUE(mirrorText().startsWith(QStringLiteral("bold 0 line 0 of a long note, the first one")));
    // Less than a quarter of the text proves that the mirror holds an opening part and not the
    // finished document.
    EXPECT_LT(mirrorText().size(), modelText().size() / 4);
    EXPECT_FALSE(mirrorText().contains(QStringLiteral("before")));
    QTest::keyClicks(area(), "typed while building");
    EXPECT_FALSE(modelText().contains(QStringLiteral("typed while building")));
    // Changed meanwhile: by a program, and then replaced by another long document altogether.
    controller->replaceText(0, 0, QStringLiteral("inserted while building "));
    // This replaces the document whose build is running, along with the text just inserted into
    // it. The result of the first build must not show up in the end.
    controller->setDocument(longDocument(QStringLiteral("second")));
    controller->replaceText(0, 0, QStringLiteral("then this "));
    // After "then this " went in at the start, 5 to 9 is the word "this". The selection is made
    // while most of the text is not in the mirror yet, and it has to be there once the build ends.
    select(5, 9);
    ASSERT_TRUE(norv::test::waitUntil([&] { return !editor->isBuildingDocument(); }));
    expectInStep();
    EXPECT_TRUE(
        mirrorText().startsWith(QStringLiteral("then this bold 0 line 0 of a long note, the second one")));
    EXPECT_EQ(area()->textCursor().anchor(), 5);
    EXPECT_EQ(area()->textCursor().position(), 9);
    expectSameAsRebuilt("built aside");

    // Once in, it is an editor as any other: typing replaces the selection.
    area()->setFocus();
    QTest::keyClicks(area(), "X");
    // The typed letter takes the place of "this", which shows that the restored selection is the
    // one edits act on.
    EXPECT_TRUE(modelText().startsWith(QStringLiteral("then X bold 0 ")));
    expectInStep();
}

// A long document offered with a copy of it made elsewhere is built from that copy; what changed while it was
// built shows once it is in, the same as a mirror built at once.
TEST_F(MirrorTest, ALongDocumentOfferedWithACopyIsShownWithWhatChangedMeanwhile) {
    open(Document(Delta().insert(QStringLiteral("a short note before\n"))));
    auto next = std::make_unique<RichTextController>(longDocument(QStringLiteral("offered")));
    // The copy is const and held by a shared pointer, so a build can go on reading it while the
    // controller's own document changes. It is offered before the editor takes the controller and
    // starts building.
    next->offerSnapshot(std::make_shared<const Document>(next->document()));
    editor->setController(next.get());
    controller = std::move(next);
    ASSERT_TRUE(editor->isBuildingDocument());
    EXPECT_TRUE(mirrorText().startsWith(QStringLiteral("bold 0 line 0 of a long note, the offered one")));
    // From here on the controller's document differs from the copy in both text and format. The
    // final comparison sees the italic too, since the snapshot records it.
    controller->replaceText(0, 0, QStringLiteral("typed meanwhile "));
    controller->formatText(0, 5, Attribute::italic());
    ASSERT_TRUE(norv::test::waitUntil([&] { return !editor->isBuildingDocument(); }));
    EXPECT_TRUE(mirrorText().startsWith(QStringLiteral("typed meanwhile bold 0 line 0 of a long note")));
    expectSameAsRebuilt("offered copy");
}

// A controller that goes while its long document is being built, changed just before, leaves the editor
// idle with nothing to build.
TEST_F(MirrorTest, AControllerGoneWhileItsDocumentIsBuiltLeavesTheEditorIdle) {
    open(Document(Delta().insert(QStringLiteral("a short note before\n"))));
    controller->setDocument(longDocument(QStringLiteral("gone")));
    ASSERT_TRUE(editor->isBuildingDocument());
    controller->replaceText(0, 0, QStringLiteral("changed "));
    // The controller is destroyed while the editor still exists and is building from its document,
    // the reverse of the usual order. The editor has to let go of it without being told.
    controller.reset();
    EXPECT_TRUE(norv::test::waitUntil([&] { return !editor->isBuildingDocument(); }));
    EXPECT_EQ(editor->controller(), nullptr);
}

// Qt lays a long text out in steps after it shows; the editor takes them in slices, and once the last line
// is laid out the scroll bar reaches the end of the text.
TEST_F(MirrorTest, ALongTextIsLaidOutToItsEndAndTheScrollBarReachesIt) {
    Delta delta;
    for (int i = 0; delta.length() < 400'000; ++i)
        delta.insert(
            QStringLiteral("line %1 of a long note that is laid out in slices after it shows\n").arg(i));
    open(Document(delta));
    const QTextBlock last = mirror()->lastBlock();
    // The handle follows the block itself, so its line count rises above 0 once the layout has
    // come that far. The test waits and does not ask for the box, which would force the layout at
    // once.
    ASSERT_TRUE(norv::test::waitUntil([&] { return last.layout()->lineCount() > 0; }));
    const qreal height = mirror()->documentLayout()->blockBoundingRect(last).bottom();
    // At the far end the scroll bar's value is about the text's height less the viewport's. The 50
    // pixels allow for margins.
    ASSERT_TRUE(norv::test::waitUntil(
        [&] { return area()->verticalScrollBar()->maximum() >= int(height) - viewport()->height() - 50; }));
    area()->verticalScrollBar()->setValue(area()->verticalScrollBar()->maximum());
    QApplication::processEvents();
    // Scrolled to the end, the last lines are in view.
    EXPECT_GE(area()->cursorForPosition(QPoint(10, viewport()->height() - 40)).block().blockNumber(),
              mirror()->blockCount() - 2);
}

// A text area given a document while hidden lays it out once as it shows, in the width it shows in (a text
// short enough for no scroll bar to come and narrow it).
TEST_F(MirrorTest, ADocumentGivenWhileHiddenIsLaidOutOnceAsItShows) {
    // The editor is made by hand as a child of another widget, so it can stay hidden while the
    // window around it is already on screen.
    auto parent = std::make_unique<QWidget>();
    parent->resize(480, 320);
    Delta delta;
    for (int i = 0; i < 5; ++i) delta.insert(QStringLiteral("line %1 of a note given while hidden\n").arg(i));
    controller = std::make_unique<RichTextController>(Document(delta));
    editor = std::make_unique<RichTextEditor>(controller.get());
    editor->setParent(parent.get());
    editor->resize(400, 300);
    // A child hidden explicitly stays hidden when its parent is shown. Without this the editor
    // would appear together with the parent, before the counting starts.
    editor->hide();
    parent->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(parent.get()));
    // Each layout of the whole text asks for a repaint of everything.
    int wholeLayouts = 0;
    // Connected before the editor is shown and after the parent is, so the count covers just the
    // layouts that showing the editor brings.
    QObject::connect(mirror()->documentLayout(), &QAbstractTextDocumentLayout::update,
                     [&](const QRectF& rect) {
                         // A limit on the height, not an exact value, tells the practically
                         // endless rectangle of a full repaint from one around a few changed
                         // lines.
                         if (rect.height() >= INT_MAX / 2) ++wholeLayouts;
                     });
    editor->show();
    QApplication::processEvents();
    EXPECT_EQ(mirror()->pageSize().width(), viewport()->width());
    EXPECT_EQ(mirror()->firstBlock().layout()->lineCount(), 1);
    // Two would mean that the text was laid out in an old width first and then again in the final
    // one; none would mean that it was not laid out on showing.
    EXPECT_EQ(wholeLayouts, 1);
    // The editor goes before the widget it was shown in.
    editor.reset();
}

TEST_F(MirrorTest, ADocumentShownAgainInTheSameWidthIsLaidOut) {
    open();
    editor->hide();
    auto next = std::make_unique<RichTextController>(Document(Delta().insert(QStringLiteral("a line\n"))));
    editor->setController(next.get());
    controller = std::move(next);
    // Shown in the width it had: QTextEdit sees no new width, the page comes back all the same.
    editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
    QApplication::processEvents();
    // No resize brings the page width back here, so showing the editor has to restore it.
    EXPECT_EQ(mirror()->pageSize().width(), viewport()->width());
    EXPECT_FALSE(mirror()->documentLayout()->blockBoundingRect(mirror()->firstBlock()).isEmpty());
    EXPECT_EQ(mirror()->firstBlock().layout()->lineCount(), 1);
}

}  // namespace
}  // namespace norv::richtext::test
