/*
 * Exercises RichTextController from outside: typing, formatting, selection, snapshots, history and
 * listeners. Most tests build a controller from a small Delta, make a few calls, and compare the
 * document's delta, the selection and what was announced. Positions count characters, with one for
 * an embed and one for each line break, and the last caret position lies before the final break.
 * An edit emits its signals first and then runs the plain listeners once, which the event log and
 * the notification counters rely on. History groups edits by time, so the tests that count undo
 * steps run on a fake clock.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QSignalSpy>
#include <QStringList>
#include <functional>
#include <memory>

#include "platform/async/fake_clock.h"
#include "platform/richtext/controller.h"
#include "tests/support/case_name.h"
#include "tests/support/qt_printers.h"

namespace norv::richtext {

// Readable deltas and selections in failure messages.
inline void PrintTo(const Delta& delta, std::ostream* out) {
    *out << QJsonDocument(delta.toJson()).toJson(QJsonDocument::Compact).toStdString();
}
}  // namespace norv::richtext

// GoogleTest finds PrintTo through the namespace of the argument's type, so this overload must
// live where QJsonObject does. That is the global namespace unless Qt was built with its own, and
// the macros cover both cases.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QJsonObject& object, std::ostream* out) {
    *out << QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}
QT_END_NAMESPACE

namespace norv::richtext {

// Base and extent are printed as stored, not sorted, so a backward selection shows as [4, 1] and
// stays distinct from [1, 4].
inline void PrintTo(const TextSelection& selection, std::ostream* out) {
    *out << "[" << selection.baseOffset << ", " << selection.extentOffset << "]";
}

}  // namespace norv::richtext

namespace {

using namespace norv::richtext;
using namespace std::chrono_literals;

// Builds an attribute set in the order given. Null values are passed on like any other, because
// the style toggled for typing uses them to mean removal.
Attributes attrs(std::initializer_list<std::pair<QString, QJsonValue>> entries) {
    Attributes result;
    for (const auto& [key, value] : entries) result.insert(key, value);
    return result;
}

const Attributes kBold = attrs({{keys::bold, true}});
const Attributes kBullet = attrs({{keys::list, list_values::bullet}});
const Attributes kLink = attrs({{keys::link, QStringLiteral("https://a.example")}});

// Records views' signals and listener runs in the order they happen.
struct EventLog {
    QStringList events;

    // The connections hold a pointer to this log and have no context object, so they last as long
    // as the controller. The log must stay in place while the controller can still emit, and it
    // records only what happens after it was built.
    explicit EventLog(RichTextController& controller) {
        QObject::connect(&controller, &RichTextController::documentChanged,
                         [this](const Delta&, ChangeSource source) {
                             // Any source other than History is logged as local.
                             events << (source == ChangeSource::History ? QStringLiteral("doc:history")
                                                                        : QStringLiteral("doc:local"));
                         });
        QObject::connect(&controller, &RichTextController::selectionChanged, [this](const TextSelection& s) {
            // Written base first, so a caret at 6 gives "sel:6-6".
            events << QStringLiteral("sel:%1-%2").arg(s.baseOffset).arg(s.extentOffset);
        });
        QObject::connect(&controller, &RichTextController::documentReplaced,
                         [this] { events << QStringLiteral("replaced"); });
        // The flag is formatted as a number, which is why the expected logs contain "readonly:1"
        // and "readonly:0".
        QObject::connect(&controller, &RichTextController::readOnlyChanged,
                         [this](bool on) { events << QStringLiteral("readonly:%1").arg(on); });
    }
};

// ---------------------------------------------------------------------------------------------
// Typing: replaceText with text

struct TypingCase {
    // One replaceText call and its outcome. Index and length are passed on unchecked and may lie
    // past the end, since clamping is part of what is tested.
    const char* name;
    Delta initial;
    qsizetype index;
    qsizetype length;
    QString text;
    Delta expected;
    // Expected caret after the edit. It is not always index plus text length: Enter on the last
    // empty list item changes the line's format and leaves the caret where it was.
    qsizetype caret;
};

// Without this overload GoogleTest would print the parameter as raw bytes.
void PrintTo(const TypingCase& c, std::ostream* out) {
    *out << c.name;
}

class TypingTest : public ::testing::TestWithParam<TypingCase> {};

TEST_P(TypingTest, AppliesTheTypingRules) {
    const TypingCase& c = GetParam();
    RichTextController controller{Document(c.initial)};
    // No selection is given, so the caret checked below is the one the controller derives from the
    // edit.
    controller.replaceText(c.index, c.length, c.text);
    EXPECT_EQ(controller.document().toDelta(), c.expected);
    EXPECT_EQ(controller.selection(), TextSelection::collapsed(c.caret));
    // No inline attribute ever lands on a line break.
    for (qsizetype i = 0; i < controller.document().lineCount(); ++i)
        EXPECT_EQ(AttributeRegistry::inlineOnly(controller.document().line(i).attributes), Attributes())
            << "line " << i;
}

// Built from kBold and kLink during static initialization, which runs from top to bottom within a
// source file, so it has to stay below both.
const Attributes kBoldLink = composeAttributes(kBold, kLink);

// Indexes are caret positions in the initial text. In "enter_on_last_empty_bullet_exits_list" the
// text is "a\n\n" with both breaks bulleted; index 2 is the empty second item, so Enter removes
// its bullet, inserts nothing, and the caret stays at 2. With another bullet after it, the same
// key adds an item and the caret goes to 3. In "replacing_a_range_takes_style_before_it" the range
// 1 to 3 covers "bc", and "XY" takes the bold of the "a" before it.
INSTANTIATE_TEST_SUITE_P(
    Controller, TypingTest,
    ::testing::Values(
        TypingCase{"after_bold_text_is_bold", Delta().insert("ab", kBold).insert("cd\n"), 2, 0, "x",
                   Delta().insert("abx", kBold).insert("cd\n"), 3},
        TypingCase{"at_line_start_is_plain", Delta().insert("ab", kBold).insert("\n"), 0, 0, "x",
                   Delta().insert("x").insert("ab", kBold).insert("\n"), 1},
        TypingCase{"start_of_second_line_ignores_previous_line", Delta().insert("ab", kBold).insert("\ncd\n"),
                   3, 0, "x", Delta().insert("ab", kBold).insert("\nxcd\n"), 4},
        TypingCase{"inside_link_keeps_link", Delta().insert("a").insert("site", kBoldLink).insert("\n"), 3, 0,
                   "x", Delta().insert("a").insert("sixte", kBoldLink).insert("\n"), 4},
        TypingCase{"end_of_link_drops_only_link", Delta().insert("a").insert("site", kBoldLink).insert("\n"),
                   5, 0, "x", Delta().insert("a").insert("site", kBoldLink).insert("x", kBold).insert("\n"),
                   6},
        TypingCase{"before_other_link_drops_link",
                   Delta()
                       .insert("ab", kLink)
                       .insert("cd", attrs({{keys::link, QStringLiteral("https://b.example")}}))
                       .insert("\n"),
                   2, 0, "x",
                   Delta()
                       .insert("ab", kLink)
                       .insert("x")
                       .insert("cd", attrs({{keys::link, QStringLiteral("https://b.example")}}))
                       .insert("\n"),
                   3},
        TypingCase{"replacing_a_range_takes_style_before_it", Delta().insert("ab", kBold).insert("cd\n"), 1,
                   2, "XY", Delta().insert("aXY", kBold).insert("d\n"), 3},
        TypingCase{"after_embed_is_plain",
                   Delta().insert(Embed{"hr", ""}, attrs({{"width", 3}})).insert("\n"), 1, 0, "x",
                   Delta().insert(Embed{"hr", ""}, attrs({{"width", 3}})).insert("x\n"), 2},
        TypingCase{"pasted_lines_copy_block_and_inline_style",
                   Delta().insert("o", kBold).insert("ne").insert("\n", kBullet), 1, 0, "a\nb",
                   Delta()
                       .insert("oa", kBold)
                       .insert("\n", kBullet)
                       .insert("b", kBold)
                       .insert("ne")
                       .insert("\n", kBullet),
                   4},
        TypingCase{"enter_splits_list_item", Delta().insert("item").insert("\n", kBullet), 2, 0, "\n",
                   Delta().insert("it").insert("\n", kBullet).insert("em").insert("\n", kBullet), 3},
        TypingCase{"enter_at_heading_end_starts_plain_line",
                   Delta().insert("Title").insert("\n", attrs({{keys::header, 1}, {keys::align, "center"}})),
                   5, 0, "\n",
                   Delta()
                       .insert("Title")
                       .insert("\n", attrs({{keys::header, 1}, {keys::align, "center"}}))
                       .insert("\n", attrs({{keys::align, "center"}})),
                   6},
        TypingCase{"enter_inside_heading_splits_heading",
                   Delta().insert("Title").insert("\n", attrs({{keys::header, 2}})), 2, 0, "\n",
                   Delta()
                       .insert("Ti")
                       .insert("\n", attrs({{keys::header, 2}}))
                       .insert("tle")
                       .insert("\n", attrs({{keys::header, 2}})),
                   3},
        TypingCase{"enter_on_last_empty_bullet_exits_list",
                   Delta().insert("a").insert("\n", kBullet).insert("\n", kBullet), 2, 0, "\n",
                   Delta().insert("a").insert("\n", kBullet).insert("\n"), 2},
        TypingCase{"enter_on_empty_bullet_before_bullet_adds_item",
                   Delta().insert("a").insert("\n\n", kBullet).insert("b").insert("\n", kBullet), 2, 0, "\n",
                   Delta().insert("a").insert("\n\n\n", kBullet).insert("b").insert("\n", kBullet), 3},
        TypingCase{"enter_on_empty_bullet_before_ordered_exits",
                   Delta()
                       .insert("\n", kBullet)
                       .insert("b")
                       .insert("\n", attrs({{keys::list, list_values::ordered}})),
                   0, 0, "\n",
                   Delta().insert("\nb").insert("\n", attrs({{keys::list, list_values::ordered}})), 0},
        TypingCase{
            "enter_on_last_empty_quote_exits_quote",
            Delta().insert("q").insert("\n\n", attrs({{keys::blockquote, true}})).insert("after\n"), 2, 0,
            "\n", Delta().insert("q").insert("\n", attrs({{keys::blockquote, true}})).insert("\nafter\n"), 2},
        TypingCase{"enter_on_last_empty_code_line_exits_code",
                   Delta().insert("x=1").insert("\n\n", attrs({{keys::codeBlock, true}})), 4, 0, "\n",
                   Delta().insert("x=1").insert("\n", attrs({{keys::codeBlock, true}})).insert("\n"), 4},
        TypingCase{"enter_on_empty_plain_line_inserts_break", Delta().insert("a\n\n"), 2, 0, "\n",
                   Delta().insert("a\n\n\n"), 3},
        TypingCase{"clamped_past_the_end_keeps_final_break", Delta().insert("ab\n"), 1, 99, "",
                   Delta().insert("a\n"), 1},
        TypingCase{"index_past_the_end_types_before_final_break", Delta().insert("ab\n"), 50, 0, "c",
                   Delta().insert("abc\n"), 3}),
    norv::test::CaseName());

TEST(Controller, EmbedInsertCountsOneAndInheritsNothing) {
    RichTextController controller{Document(Delta().insert("ab", kBold).insert("\n"))};
    // Toggles italic for the next typed text, so the embed has two styles it could wrongly pick
    // up: this one and the bold around it.
    controller.formatText(1, 0, Attribute::italic());
    controller.replaceText(1, 0, Embed{"hr", ""});
    // One each for "a", the embed, "b" and the final break.
    EXPECT_EQ(controller.document().length(), 4);
    // Plain text shows an embed as the single character U+FFFC, which keeps its positions in step
    // with the document's.
    EXPECT_EQ(controller.document().toPlainText(), QStringLiteral("a\uFFFCb\n"));
    EXPECT_EQ(controller.document().toDelta(),
              Delta().insert("a", kBold).insert(Embed{"hr", ""}).insert("b", kBold).insert("\n"));
    EXPECT_EQ(controller.selection(), TextSelection::collapsed(2));
}

TEST(Controller, ReplaceTextUsesGivenSelectionClamped) {
    RichTextController controller{Document(Delta().insert("abc\n"))};
    // The given selection is clamped against the text after the edit. "xabc\n" has its last caret
    // position at 4, so 100 becomes 4; measured before the edit it would have been 3.
    controller.replaceText(0, 0, QStringLiteral("x"), TextSelection{0, 100});
    EXPECT_EQ(controller.selection(), (TextSelection{0, 4}));
}

// ---------------------------------------------------------------------------------------------
// Formatting

TEST(Controller, ZeroLengthInlineFormatStylesTheNextTypedTextUntilTheSelectionMoves) {
    // The caret stands right after the bold run, so text typed here would be bold if nothing were
    // toggled.
    RichTextController controller{Document(Delta().insert("ab", kBold).insert("\n")),
                                  TextSelection::collapsed(2)};
    int notified = 0;
    controller.addListener([&] { ++notified; });
    QSignalSpy changed(&controller, &RichTextController::documentChanged);

    // With a collapsed selection there is nothing to format, so italic is held for the next typed
    // text. The next call does the same through an explicit zero length.
    controller.formatSelection(Attribute::italic());
    controller.formatText(2, 0, Attribute::bold().unset());
    // Each toggle reaches the listeners, so a toolbar could refresh, but the document has not
    // changed and no documentChanged is emitted.
    EXPECT_EQ(notified, 2);
    EXPECT_EQ(changed.count(), 0);
    // Turning bold off is kept as a null rather than by leaving the key out. Without the null,
    // typing would inherit bold from the text before the caret.
    EXPECT_EQ(controller.toggledStyle(), attrs({{keys::italic, true}, {keys::bold, QJsonValue::Null}}));
    // Bold from the document is cancelled by the null and italic is added, so the reported style
    // has no null in it.
    EXPECT_EQ(controller.selectionStyle(), attrs({{keys::italic, true}}));

    // The caret moving along with typed text does not end the style: "y" comes out italic and not
    // bold as well, and joins "x" in one run.
    controller.replaceText(2, 0, QStringLiteral("x"));
    controller.replaceText(3, 0, QStringLiteral("y"));
    EXPECT_EQ(controller.document().toDelta(),
              Delta().insert("ab", kBold).insert("xy", attrs({{keys::italic, true}})).insert("\n"));

    // An explicit move drops the toggled style, so "z" typed between "a" and "b" takes the bold of
    // its neighbours again.
    controller.updateSelection(TextSelection::collapsed(1));
    EXPECT_EQ(controller.toggledStyle(), Attributes());
    controller.replaceText(1, 0, QStringLiteral("z"));
    EXPECT_EQ(controller.document().toDelta(),
              Delta().insert("azb", kBold).insert("xy", attrs({{keys::italic, true}})).insert("\n"));
}

// A range and the lines it should turn into headings. A collapsed range still formats the line it
// is in.
struct BlockFormatCase {
    const char* name;
    qsizetype index;
    qsizetype length;
    std::vector<bool> headed;  // per line of "one\ntwo\n\nfour\n"
};

void PrintTo(const BlockFormatCase& c, std::ostream* out) {
    *out << c.name;
}

class BlockFormatTest : public ::testing::TestWithParam<BlockFormatCase> {};

TEST_P(BlockFormatTest, FormatsEveryLineTheRangeTouches) {
    const BlockFormatCase& c = GetParam();
    // Positions 0 to 3 are "one" and its break, 4 to 7 "two", 8 the empty line and 9 to 13 "four".
    // The empty line starts out aligned right, so the test also shows that a header is added
    // beside other block attributes instead of replacing them.
    const Delta text =
        Delta().insert("one\ntwo\n").insert("\n", attrs({{keys::align, "right"}})).insert("four\n");
    RichTextController controller{Document(text)};
    controller.formatText(c.index, c.length, Attribute::header(2));
    const Document& doc = controller.document();
    // Stops the test here if the line count is off, because the loop below reads four lines by
    // index.
    ASSERT_EQ(doc.lineCount(), 4);
    EXPECT_EQ(doc.toPlainText(), QStringLiteral("one\ntwo\n\nfour\n"));
    for (qsizetype i = 0; i < 4; ++i) {
        Attributes expected = i == 2 ? attrs({{keys::align, "right"}}) : Attributes();
        if (c.headed[static_cast<size_t>(i)]) expected.insert(keys::header, 2);
        EXPECT_EQ(doc.line(i).attributes, expected) << "line " << i;
        // A block attribute belongs to the line alone; none of it may end up on the text inside.
        for (const Leaf& leaf : doc.line(i).leaves) EXPECT_EQ(leaf.attributes, Attributes()) << "line " << i;
    }
    // And back off again.
    controller.formatText(c.index, c.length, Attribute::header(2).unset());
    // Comparing with the whole original delta also proves that the right alignment outlived the
    // removal of the header.
    EXPECT_EQ(controller.document().toDelta(), text);
}

// The end of a range is exclusive. "ends_before_next_line" covers 0 to 3 and takes in the first
// break but not position 4, so only the first line changes, while "two_lines" covers 2 to 5 and
// reaches into the second.
INSTANTIATE_TEST_SUITE_P(
    Controller, BlockFormatTest,
    ::testing::Values(BlockFormatCase{"collapsed_line_start", 4, 0, {false, true, false, false}},
                      BlockFormatCase{"collapsed_mid_line", 6, 0, {false, true, false, false}},
                      BlockFormatCase{"collapsed_on_break", 3, 0, {true, false, false, false}},
                      BlockFormatCase{"collapsed_empty_line", 8, 0, {false, false, true, false}},
                      BlockFormatCase{"collapsed_last_line_end", 13, 0, {false, false, false, true}},
                      BlockFormatCase{"two_lines", 2, 4, {true, true, false, false}},
                      BlockFormatCase{"ends_before_next_line", 0, 4, {true, false, false, false}},
                      BlockFormatCase{"whole_document", 0, 14, {true, true, true, true}}),
    norv::test::CaseName());

// A range for one inline format. It may run past the end of the document.
struct InlineRangeCase {
    const char* name;
    qsizetype index;
    qsizetype length;
};

void PrintTo(const InlineRangeCase& c, std::ostream* out) {
    *out << c.name;
}

class InlineFormatTest : public ::testing::TestWithParam<InlineRangeCase> {};

// The text is "ab", an embed, an empty line and "cd", with breaks at 2, 4, 5 and 8. The test walks
// through every position and expects the color exactly on the characters and embeds inside the
// range.
TEST_P(InlineFormatTest, FormatsCharactersButNeverLineBreaks) {
    const InlineRangeCase& c = GetParam();
    const Delta text =
        Delta().insert("ab").insert("\n", kBullet).insert(Embed{"image", "p.png"}).insert("\n\ncd\n");
    RichTextController controller{Document(text)};
    controller.formatText(c.index, c.length, Attribute::color(QStringLiteral("#ff0000")));
    const Document& doc = controller.document();
    const QString plain = doc.toPlainText();
    ASSERT_EQ(plain, QStringLiteral("ab\n\uFFFC\n\ncd\n"));
    for (qsizetype p = 0; p < plain.size(); ++p) {
        const auto leaf = doc.leafAt(p);
        // A line break is part of its line and not a leaf, so leafAt has nothing to return for it,
        // even inside the formatted range.
        if (plain[p] == QLatin1Char('\n')) {
            EXPECT_FALSE(leaf.has_value()) << "position " << p;
            continue;
        }
        ASSERT_TRUE(leaf.has_value()) << "position " << p;
        // Half-open, like the range given to formatText. For index 6 and length 50 this holds for
        // "c" and "d" at 6 and 7, the only characters left to format.
        const bool inside = p >= c.index && p < c.index + c.length;
        EXPECT_EQ(leaf->node->attributes.contains(keys::color), inside) << "position " << p;
    }
    for (qsizetype i = 0; i < doc.lineCount(); ++i)
        EXPECT_EQ(doc.line(i).attributes, i == 0 ? kBullet : Attributes()) << "line " << i;

    // Removal goes by key: the color set above is cleared although this attribute was built from
    // another value.
    controller.formatText(c.index, c.length, Attribute::color(QString()).unset());
    EXPECT_EQ(controller.document().toDelta(), text);
}

// "across_lines" covers 1 to 7: "b", the embed, "cd" and the breaks between them, so it mixes
// everything that takes the color with what must not. "line_with_break" ends just after the
// bulleted break, whose bullet has to stay.
INSTANTIATE_TEST_SUITE_P(Controller, InlineFormatTest,
                         ::testing::Values(InlineRangeCase{"within_line", 0, 1},
                                           InlineRangeCase{"line_with_break", 0, 3},
                                           InlineRangeCase{"across_lines", 1, 7},
                                           InlineRangeCase{"embed_only", 3, 1},
                                           InlineRangeCase{"whole_document", 0, 9},
                                           InlineRangeCase{"past_the_end_clamped", 6, 50}),
                         norv::test::CaseName());

TEST(Controller, SelectionStyleMergesDocumentStyleAndToggledStyle) {
    RichTextController controller{
        Document(Delta()
                     .insert("ab", composeAttributes(kBold, attrs({{keys::italic, true}})))
                     .insert("c", kBold)
                     .insert("\n", kBullet))};
    controller.updateSelection({0, 3});
    // A range reports only what all of its text shares. "ab" is bold and italic but "c" is only
    // bold, so italic drops out; the bullet comes from the line.
    EXPECT_EQ(controller.selectionStyle(), composeAttributes(kBold, kBullet));
    controller.updateSelection(TextSelection::collapsed(2));
    // The second toggle must add to the first. If it replaced it, the null for bold would be lost
    // and bold would show up again in the style below.
    controller.formatSelection(Attribute::bold().unset());
    controller.formatSelection(Attribute::underline());
    EXPECT_EQ(controller.selectionStyle(),
              attrs({{keys::italic, true}, {keys::underline, true}, {keys::list, "bullet"}}));
}

// ---------------------------------------------------------------------------------------------
// Selection, document, read-only

struct ClampCase {
    // The selection passed in and the one the controller should hold afterwards. Base may be
    // greater than extent, and clamping must keep that direction.
    TextSelection given;
    TextSelection expected;
};

TEST(Controller, UpdateSelectionClampsAndIgnoresUnchangedSelections) {
    RichTextController controller{Document(Delta().insert("abcd\n")), TextSelection::collapsed(1)};
    int notified = 0;
    controller.addListener([&] { ++notified; });
    QSignalSpy selections(&controller, &RichTextController::selectionChanged);
    // The last caret position in "abcd\n" is 4. From the caret at 1 the rows bring a change, a
    // change, none, a change, a change and none, so 4 in all.
    const std::vector<ClampCase> cases{
        {{2, 3}, {2, 3}}, {{-5, 9}, {0, 4}}, {{0, 4}, {0, 4}},
        {{7, 7}, {4, 4}}, {{4, 1}, {4, 1}},  {{4, 1}, {4, 1}},
    };
    int expectedNotifications = 0;
    TextSelection previous = controller.selection();
    for (const ClampCase& c : cases) {
        controller.updateSelection(c.given);
        EXPECT_EQ(controller.selection(), c.expected);
        // Compared after clamping: a call notifies only if the selection it results in differs
        // from the one held before.
        if (c.expected != previous) ++expectedNotifications;
        EXPECT_EQ(notified, expectedNotifications);
        EXPECT_EQ(selections.count(), expectedNotifications);
        previous = c.expected;
    }
    // Pins the total to a fixed number, since the loop works out its expectations from the table
    // itself.
    EXPECT_EQ(expectedNotifications, 4);
}

TEST(Controller, SetDocumentForgetsHistoryAndToggledStyleAndClampsSelection) {
    RichTextController controller{Document(Delta().insert("hello\n"))};
    controller.replaceText(0, 0, QStringLiteral("x"));
    // A zero-length format on an inline attribute, so there is a toggled style for setDocument to
    // forget.
    controller.formatText(1, 0, Attribute::bold());
    ASSERT_TRUE(controller.hasUndo());
    // Connected after the edits above, so the log starts empty.
    EventLog log(controller);
    int notified = 0;
    controller.addListener([&] { ++notified; });

    // "hi\n" allows carets from 0 to 2, so the extent 40 becomes 2 while the base 1 stays.
    controller.setDocument(Document(Delta().insert("hi\n")), TextSelection{1, 40});
    EXPECT_EQ(controller.document().toPlainText(), QStringLiteral("hi\n"));
    EXPECT_FALSE(controller.hasUndo());
    EXPECT_FALSE(controller.hasRedo());
    EXPECT_EQ(controller.toggledStyle(), Attributes());
    EXPECT_EQ(controller.selection(), (TextSelection{1, 2}));
    // Views hear of the new document before the selection that refers to it, and no
    // documentChanged is sent because there is no delta to apply.
    EXPECT_EQ(log.events, QStringList({"replaced", "sel:1-2"}));
    EXPECT_EQ(notified, 1);

    // An empty document is only its final break, so 0 is the one caret position it has.
    controller.setDocument(Document());
    EXPECT_EQ(controller.selection(), TextSelection::collapsed(0));
    EXPECT_EQ(notified, 2);
}

// A snapshot is the document as it was when taken, whatever changes after; an offered one is handed out
// until the first change (a selection alone is none), then the snapshots are of the document again.
TEST(Controller, SnapshotsStayAsTakenAndAnOfferedOneServesUntilTheNextChange) {
    RichTextController controller{Document(Delta().insert("hello\n"))};
    const std::shared_ptr<const Document> taken = controller.snapshot();
    ASSERT_NE(taken, nullptr);
    // Compares contents; nothing here requires the snapshot to share anything with the live
    // document.
    EXPECT_TRUE(*taken == controller.document());
    controller.replaceText(0, 0, QStringLiteral("x"));
    EXPECT_EQ(taken->toPlainText(), QStringLiteral("hello\n"));
    EXPECT_EQ(controller.snapshot()->toPlainText(), QStringLiteral("xhello\n"));

    const auto offered = std::make_shared<const Document>(controller.document());
    controller.offerSnapshot(offered);
    // Pointer equality this time: the offered object itself is handed out, not a copy with the
    // same contents. It has to match the current document, as the copy made above does.
    EXPECT_EQ(controller.snapshot(), offered);
    controller.updateSelection(TextSelection{1, 3});
    // An empty delta changes nothing, so it must not cost the offered snapshot its place.
    controller.compose(Delta());
    EXPECT_EQ(controller.snapshot(), offered);
    // The rows share one controller and run in this order. The undo needs the edits above it to
    // have something to take back.
    const struct {
        const char* name;
        std::function<void()> change;
    } cases[] = {
        {"typing", [&] { controller.replaceText(0, 0, QStringLiteral("y")); }},
        {"formatting", [&] { controller.formatText(0, 2, Attribute::bold()); }},
        {"an undo", [&] { controller.undo(); }},
        {"a new document", [&] { controller.setDocument(Document(Delta().insert("new\n"))); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each change ends the previous offer, so every row makes a new one and then checks that
        // its own change ends it too.
        controller.offerSnapshot(std::make_shared<const Document>(controller.document()));
        const std::shared_ptr<const Document> before = controller.snapshot();
        c.change();
        const std::shared_ptr<const Document> after = controller.snapshot();
        // Had the offered snapshot stayed in use, both sides would be the same old document.
        EXPECT_FALSE(*after == *before);
        EXPECT_TRUE(*after == controller.document());
    }
}

TEST(Controller, ReadOnlyIsAFlagForViewsOnly) {
    RichTextController controller;
    EventLog log(controller);
    int notified = 0;
    controller.addListener([&] { ++notified; });
    controller.setReadOnly(true);
    // Setting the same value again is silent, which is why one notification is expected for two
    // calls.
    controller.setReadOnly(true);
    EXPECT_TRUE(controller.readOnly());
    EXPECT_EQ(notified, 1);
    // The edit goes through while the flag is on. Refusing input in read-only mode is left to the
    // views.
    controller.replaceText(0, 0, QStringLiteral("code"));
    EXPECT_EQ(controller.document().toPlainText(), QStringLiteral("code\n"));
    controller.setReadOnly(false);
    EXPECT_EQ(log.events, QStringList({"readonly:1", "doc:local", "sel:4-4", "readonly:0"}));
    // One for each change of the flag and one for the edit, although the edit emitted two signals.
    EXPECT_EQ(notified, 3);
}

// However many parts a change has, such as text, selection and history, listeners run once per
// public call, after all of it is in place. A call that inserts nothing still counts.
TEST(Controller, EachPublicCallNotifiesOnce) {
    const std::vector<std::pair<const char*, std::function<void(RichTextController&)>>> calls{
        {"replaceText", [](auto& c) { c.replaceText(1, 1, QStringLiteral("a\nb")); }},
        {"replaceText_nothing", [](auto& c) { c.replaceText(1, 0, QString()); }},
        {"formatText_inline", [](auto& c) { c.formatText(0, 5, Attribute::bold()); }},
        {"formatText_block", [](auto& c) { c.formatText(0, 9, Attribute::list(list_values::ordered)); }},
        {"formatText_toggle", [](auto& c) { c.formatText(0, 0, Attribute::bold()); }},
        {"formatSelection", [](auto& c) { c.formatSelection(Attribute::blockquote()); }},
        {"updateSelection",
         [](auto& c) {
             c.updateSelection({0, 3});
         }},
        {"setDocument", [](auto& c) { c.setDocument(Document()); }},
        {"setReadOnly", [](auto& c) { c.setReadOnly(true); }},
        {"compose", [](auto& c) { c.compose(Delta().retain(2).insert("zz")); }},
        {"undo", [](auto& c) { c.undo(); }},
        {"redo",
         [](auto& c) {
             // A redo needs an undo first, so this row makes two public calls and is the one
             // expected to notify twice.
             c.undo();
             c.redo();
         }},
    };
    for (const auto& [name, call] : calls) {
        RichTextController controller{Document(Delta().insert("one\ntwo\n"))};
        // Gives the undo and redo rows something to work on. The listener is added afterwards, so
        // this edit is not counted.
        controller.replaceText(0, 0, QStringLiteral("0"));
        int notified = 0;
        controller.addListener([&] { ++notified; });
        call(controller);
        // Compared as std::string because comparing the two char pointers would test addresses,
        // not text.
        const int expected = std::string(name) == "redo" ? 2 : 1;
        EXPECT_EQ(notified, expected) << name;
    }
}

TEST(Controller, ComposeKeepsTheSelectionInPlace) {
    RichTextController controller{Document(Delta().insert("abcdef\n")), TextSelection{2, 4}};
    std::vector<Delta> announced;
    QObject::connect(&controller, &RichTextController::documentChanged,
                     [&](const Delta& change, ChangeSource) { announced.push_back(change); });
    // Puts "XY" in front, keeps "abc", removes "de" and leaves "f".
    const Delta change = Delta().insert("XY").retain(3).remove(2);
    controller.compose(change);
    EXPECT_EQ(controller.document().toPlainText(), QStringLiteral("XYabcf\n"));
    // The base at 2 moves by the two inserted characters to 4. The extent at 4 lay between the
    // removed "d" and "e", so it falls back to where the removal starts, 3, and then moves by two
    // to 5.
    EXPECT_EQ(controller.selection(), (TextSelection{4, 5}));
    EXPECT_EQ(announced, std::vector<Delta>{change});
    ASSERT_TRUE(controller.hasUndo());
    controller.undo();
    EXPECT_EQ(controller.document().toPlainText(), QStringLiteral("abcdef\n"));
    // The old selection must come from the history step. Mapping 5 back through the inverse could
    // give 3 or 5, but not the original 4.
    EXPECT_EQ(controller.selection(), (TextSelection{2, 4}));
}

TEST(Controller, ComposeFromHistoryIsNotRecorded) {
    RichTextController controller{Document(Delta().insert("abc\n"))};
    // A change marked as coming from history is applied like any other but leaves no step, so
    // undoing a replayed change cannot pile up new steps.
    controller.compose(Delta().retain(1).remove(1), std::nullopt, ChangeSource::History);
    EXPECT_EQ(controller.document().toPlainText(), QStringLiteral("ac\n"));
    EXPECT_FALSE(controller.hasUndo());
}

TEST(Controller, ComposeThatDoesNotFitThrowsAndChangesNothing) {
    RichTextController controller{Document(Delta().insert("ab\n"))};
    // The document is 3 long and the retain asks for 10. The error must come before anything is
    // stored, so text and history are checked afterwards.
    EXPECT_THROW(controller.compose(Delta().retain(10).insert("x")), DeltaError);
    EXPECT_EQ(controller.document().toPlainText(), QStringLiteral("ab\n"));
    EXPECT_FALSE(controller.hasUndo());
}

// ---------------------------------------------------------------------------------------------
// Undo and redo

class ControllerHistoryTest : public ::testing::Test {
protected:
    // Must be declared before the scope below, which refers to it: members are built in this order
    // and destroyed in reverse.
    norv::FakeClock clock;
    norv::ScopedClock scoped{clock};
};

TEST_F(ControllerHistoryTest, GroupsQuickEditsAndRestoresSelections) {
    RichTextController controller;
    // Each wait is the gap since the previous edit. Gaps of 300 and 399 ms keep "abc" together,
    // though "c" comes 699 ms after "a", so the window runs from the last edit and not from the
    // first. Exactly 400 ms starts a new step with "d"; "e" joins it, and "f" after 5 s stands
    // alone.
    const std::vector<std::pair<QString, std::chrono::milliseconds>> typing{
        {"a", 0ms}, {"b", 300ms}, {"c", 399ms}, {"d", 400ms}, {"e", 100ms}, {"f", 5s}};
    for (const auto& [text, wait] : typing) {
        clock.advance(wait);
        // Types at the current caret, so the test also depends on each edit leaving the caret
        // behind its text.
        controller.replaceText(controller.selection().start(), 0, text);
    }
    ASSERT_EQ(controller.document().toPlainText(), QStringLiteral("abcdef\n"));

    EventLog log(controller);
    // One entry per step, newest first: "f", then "de", then "abc". Each brings back the caret
    // from before the first edit of its group.
    const std::vector<std::pair<QString, qsizetype>> undoSteps{{"abcde\n", 5}, {"abc\n", 3}, {"\n", 0}};
    for (const auto& [text, caret] : undoSteps) {
        ASSERT_TRUE(controller.hasUndo());
        controller.undo();
        EXPECT_EQ(controller.document().toPlainText(), text);
        EXPECT_EQ(controller.selection(), TextSelection::collapsed(caret));
    }
    EXPECT_FALSE(controller.hasUndo());
    // Views can tell an undo from typing by its source.
    EXPECT_EQ(log.events.first(), QStringLiteral("doc:history"));

    // The same steps forward, each with the caret as it was after the last edit of its group.
    const std::vector<std::pair<QString, qsizetype>> redoSteps{{"abc\n", 3}, {"abcde\n", 5}, {"abcdef\n", 6}};
    for (const auto& [text, caret] : redoSteps) {
        ASSERT_TRUE(controller.hasRedo());
        controller.redo();
        EXPECT_EQ(controller.document().toPlainText(), text);
        EXPECT_EQ(controller.selection(), TextSelection::collapsed(caret));
    }
    EXPECT_FALSE(controller.hasRedo());
}

TEST_F(ControllerHistoryTest, NewEditClearsRedoAndUndoStartsANewGroup) {
    RichTextController controller{Document(Delta().insert("ab\n"))};
    // The fake clock is never advanced in this test, so time alone would put both edits into one
    // group.
    controller.replaceText(2, 0, QStringLiteral("c"));
    controller.undo();
    ASSERT_TRUE(controller.hasRedo());
    controller.replaceText(2, 0, QStringLiteral("x"));  // at once: undo ended the group
    EXPECT_FALSE(controller.hasRedo());
    // Takes back only "x". Had it joined the undone group, the history would no longer match the
    // text.
    controller.undo();
    EXPECT_EQ(controller.document().toPlainText(), QStringLiteral("ab\n"));
    EXPECT_FALSE(controller.hasUndo());
}

TEST_F(ControllerHistoryTest, UndoRestoresFormattingAndSelectionBeforeIt) {
    const Delta text = Delta().insert("ab").insert("\n", kBullet).insert("cd\n");
    // The range 0 to 4 covers "ab", the bulleted break and "c", so bold lands on "ab" and "c" but
    // neither on the break nor on "d".
    RichTextController controller{Document(text), TextSelection{0, 4}};
    controller.formatSelection(Attribute::bold());
    // Longer than the grouping window, so the bold and the header become two separate steps.
    clock.advance(1s);
    // Moves the caret to the end of "cd" between the steps. The second undo must still return to
    // the range that was selected when bold was applied, not to this caret.
    controller.updateSelection(TextSelection::collapsed(5));
    controller.formatSelection(Attribute::header(1));
    controller.undo();
    controller.undo();
    EXPECT_EQ(controller.document().toDelta(), text);
    EXPECT_EQ(controller.selection(), (TextSelection{0, 4}));
    // A single redo brings back the bold but not the header, which shows that the two were
    // recorded apart.
    controller.redo();
    EXPECT_EQ(controller.document().toDelta(),
              Delta().insert("ab", kBold).insert("\n", kBullet).insert("c", kBold).insert("d\n"));
}

// Typing followed at once by formatting (a tag marker, say) is one step; its undo must remove both.
TEST_F(ControllerHistoryTest, TypingAndFormattingInOneGroupUndoTogether) {
    const Delta text = Delta().insert("a #t\n");
    RichTextController controller{Document(text)};
    // Typed at 4, right after "#t", which gives "a #tag\n".
    controller.replaceText(4, 0, QStringLiteral("ag"));
    clock.advance(10ms);
    // Covers 2 to 5, that is "#tag": two characters from before the group and the two just typed.
    // The undo therefore has to remove the mark from "#t" and delete "ag" in one step.
    controller.formatText(2, 4, Attribute::custom("tag", "#tag"));
    ASSERT_EQ(controller.document().toDelta(),
              Delta().insert("a ").insert("#tag", attrs({{"tag", "#tag"}})).insert("\n"));
    controller.undo();
    EXPECT_EQ(controller.document().toDelta(), text);
    EXPECT_FALSE(controller.hasUndo());
    // The redo must insert the text before the mark can cover it, so the order of edits inside a
    // step matters.
    controller.redo();
    EXPECT_EQ(controller.document().toDelta(),
              Delta().insert("a ").insert("#tag", attrs({{"tag", "#tag"}})).insert("\n"));
}

TEST_F(ControllerHistoryTest, KeepsAtMostMaxSteps) {
    RichTextController controller;
    // Set before the first edit, so the limit holds for every step recorded below.
    controller.history().maxSteps = 3;
    for (const QString text : {"a", "b", "c", "d", "e"}) {
        controller.replaceText(controller.selection().start(), 0, text);
        // Keeps each letter in a step of its own; without the pause the five would form one.
        clock.advance(1s);
    }
    int undone = 0;
    while (controller.hasUndo()) {
        controller.undo();
        ++undone;
    }
    EXPECT_EQ(undone, 3);
    // Five steps were made and the two oldest dropped. Undoing "e", "d" and "c" leaves "ab", which
    // can no longer be taken back.
    EXPECT_EQ(controller.document().toPlainText(), QStringLiteral("ab\n"));
}

// ---------------------------------------------------------------------------------------------
// Listeners

TEST(Controller, ListenerChangesAreAppliedAndAnnouncedBeforeLaterListeners) {
    // A listener may edit the document while it is being notified. That edit is applied and
    // announced in full, nested inside the first notification, before the listeners still waiting
    // get their turn.
    RichTextController controller{Document(Delta().insert("a #t\n"))};
    EventLog log(controller);
    // Marks "#..." words on every change of length, the way a tag marker does.
    bool marking = false;
    // Formatting leaves the length as it is, so comparing with this value tells typing apart from
    // the marker's own change.
    qsizetype lastLength = controller.document().length();
    controller.addListener([&] {
        log.events << QStringLiteral("marker");
        // The nested run ends here: the marker is already at work and the new length has been
        // stored.
        if (marking || controller.document().length() == lastLength) return;
        lastLength = controller.document().length();
        // Has to be set before formatText, which runs all the listeners again before it returns.
        marking = true;
        const QString plain = controller.document().toPlainText();
        const qsizetype hash = plain.indexOf(QLatin1Char('#'));
        qsizetype end = hash;
        while (end < plain.size() && !plain[end].isSpace()) ++end;
        // In "a #tag\n" the hash is at 2 and the word ends at 6, so four characters are marked
        // with the word itself as value.
        controller.formatText(hash, end - hash, Attribute::custom("tag", plain.mid(hash, end - hash)));
        marking = false;
    });
    Attributes seenByLater;
    controller.addListener([&] {
        log.events << QStringLiteral("later");
        // Reads the "t" at position 3, inside the word, to see whether the mark is there whenever
        // this listener runs.
        seenByLater = controller.collectStyle(3, 1);
    });

    controller.replaceText(4, 0, QStringLiteral("ag"));
    // Typing logs the first two entries and the outer marker. The marker's edit adds "doc:local"
    // without a selection entry, as the caret stays at 6, then runs both listeners. Only then does
    // the outer round reach its own "later".
    EXPECT_EQ(log.events,
              QStringList({"doc:local", "sel:6-6", "marker", "doc:local", "marker", "later", "later"}));
    EXPECT_EQ(seenByLater, attrs({{"tag", "#tag"}}));
    EXPECT_EQ(controller.document().toDelta(),
              Delta().insert("a ").insert("#tag", attrs({{"tag", "#tag"}})).insert("\n"));
    EXPECT_EQ(controller.selection(), TextSelection::collapsed(6));

    EXPECT_TRUE(controller.hasUndo());
}

TEST(Controller, ListenersAddedOrRemovedDuringANotification) {
    RichTextController controller;
    QStringList calls;
    // Declared ahead of the listeners because the lambdas capture the ids by reference and read
    // them only when they run, after both have been assigned.
    RichTextController::ListenerId second = 0;
    RichTextController::ListenerId self = 0;
    bool added = false;
    self = controller.addListener([&] {
        calls << QStringLiteral("once");
        // A listener may remove itself while it is running; the ones after it must still be
        // called.
        controller.removeListener(self);
    });
    controller.addListener([&] {
        calls << QStringLiteral("remover");
        // Its target comes later in the same round and must not run any more, although it was
        // registered when the round began. In the second round the id is already gone and the call
        // has no effect.
        controller.removeListener(second);
        if (!added) {
            added = true;
            // A listener added during a round waits for the next one. The flag around it keeps the
            // second round from adding another.
            controller.addListener([&] { calls << QStringLiteral("added"); });
        }
    });
    second = controller.addListener([&] { calls << QStringLiteral("removed"); });

    controller.setReadOnly(true);
    EXPECT_EQ(calls, QStringList({"once", "remover"}));
    calls.clear();
    // A changed flag is needed to start the second round, since repeating the same value would
    // notify nobody.
    controller.setReadOnly(false);
    EXPECT_EQ(calls, QStringList({"remover", "added"}));
}

// The style set for typed text holds nulls ("remove when typing"); composing with keepNull must keep
// them from both sides, or a second zero-length format forgets the first one's removal.
TEST(Controller, ComposeAttributesKeepsNullsOfBothSidesWhenAsked) {
    const Attributes removal = attrs({{keys::bold, QJsonValue::Null}});
    // With nulls kept, bold stays marked for removal beside the new underline, which is what a
    // style collected over several toggles needs.
    EXPECT_EQ(composeAttributes(removal, attrs({{keys::underline, true}}), true),
              attrs({{keys::bold, QJsonValue::Null}, {keys::underline, true}}));
    // Without them, the null from the first argument disappears too, as suits attributes that
    // describe actual text.
    EXPECT_EQ(composeAttributes(removal, attrs({{keys::underline, true}}), false),
              attrs({{keys::underline, true}}));
}

}  // namespace
