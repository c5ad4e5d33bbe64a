/*
 * Builds documents from operation lists and checks their text, lines, leaves, styles and slices,
 * then changes them with compose and checks them again. The expected state comes from a table or
 * from a second route, composing the operation lists and building a new document from the result.
 * The delta that compose returns is applied in turn to show that it restores the earlier state.
 * Positions count UTF-16 units, with one for an embed and one for a line break, and a document
 * ends in a break that counts towards its length.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "platform/richtext/document.h"
#include "tests/platform/richtext/model_json.h"
#include "tests/support/qt_printers.h"

namespace norv::richtext {
namespace {

using test::delta;
using test::jsonArray;
using test::jsonText;

Document doc(const char* ops) {
    return Document(delta(ops));
}

// Empty means one bare line: the single break gives length 1 and line count 1. A second break
// already makes the document non-empty, though it holds no text.
TEST(Document, EmptyDocument) {
    const Document empty;
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(empty.length(), 1);
    EXPECT_EQ(empty.lineCount(), 1);
    EXPECT_EQ(empty.toPlainText(), QStringLiteral("\n"));
    EXPECT_EQ(jsonText(empty.toJson()), QStringLiteral(R"([{"insert":"\n"}])"));
    EXPECT_FALSE(doc(R"([{"insert":"a\n"}])").isEmpty());
    EXPECT_FALSE(doc(R"([{"insert":"\n\n"}])").isEmpty());
}

// A document consists of inserts alone, so a retain or delete is refused even after valid text.
// The list with no operations is refused too, although a list that merely lacks its final break is
// accepted and completed.
TEST(Document, RejectsListsThatAreNoDocument) {
    const char* const lists[] = {
        R"([])",
        R"([{"insert":"a\n"},{"retain":1}])",
        R"([{"insert":"a\n"},{"delete":1}])",
        R"([{"retain":1,"attributes":{"bold":true}}])",
    };
    for (const char* list : lists) {
        EXPECT_THROW(Document{delta(list)}, DeltaError) << list;
        EXPECT_THROW(Document::fromJson(jsonArray(list)), DeltaError) << list;
    }
    // This operation has no insert, retain or delete key, so fromJson has to refuse it while
    // reading the list.
    EXPECT_THROW(Document::fromJson(jsonArray(R"([{"bogus":1}])")), DeltaError);
}

// Here plain is UTF-8 and is turned into a QString before use, so its size can serve as the
// expected length in UTF-16 units.
struct BuildCase {
    const char* name;
    const char* ops;
    const char* plain;
    qsizetype lines;
    const char* normalised;  // toJson()
};

TEST(Document, BuiltFromOperations) {
    // An added final break has no attributes. After plain "abc" it therefore joins the same
    // insert, while after bold text or an embed it becomes an operation of its own. In the
    // surrogate case the length is 4: two units for the emoji, one for the Hangul letter and one
    // for the break.
    const BuildCase cases[] = {
        {"one line", R"([{"insert":"abc\n"}])", "abc\n", 1, R"([{"insert":"abc\n"}])"},
        {"missing final break is added", R"([{"insert":"abc"}])", "abc\n", 1, R"([{"insert":"abc\n"}])"},
        {"missing break after formatted text", R"([{"insert":"abc","attributes":{"bold":true}}])", "abc\n", 1,
         R"([{"insert":"abc","attributes":{"bold":true}},{"insert":"\n"}])"},
        {"missing break after an embed", R"([{"insert":{"hr":""}}])", "\uFFFC\n", 1,
         R"([{"insert":{"hr":""}},{"insert":"\n"}])"},
        {"equal neighbours merge", R"([{"insert":"a"},{"insert":"b"},{"insert":"\nc\n"}])", "ab\nc\n", 2,
         R"([{"insert":"ab\nc\n"}])"},
        {"embeds one character each",
         R"([{"insert":"a"},{"insert":{"image":"x"}},{"insert":{"noteLink":"t"}},{"insert":"\n"},{"insert":{"hr":""}},{"insert":"\n"}])",
         "a\uFFFC\uFFFC\n\uFFFC\n", 2,
         R"([{"insert":"a"},{"insert":{"image":"x"}},{"insert":{"noteLink":"t"}},{"insert":"\n"},{"insert":{"hr":""}},{"insert":"\n"}])"},
        {"block attributes on breaks",
         R"([{"insert":"T"},{"insert":"\n","attributes":{"header":1}},{"insert":"a\nb"},{"insert":"\n","attributes":{"list":"bullet"}}])",
         "T\na\nb\n", 3,
         R"([{"insert":"T"},{"insert":"\n","attributes":{"header":1}},{"insert":"a\nb"},{"insert":"\n","attributes":{"list":"bullet"}}])"},
        {"empty lines", R"([{"insert":"\n\n\n"}])", "\n\n\n", 3, R"([{"insert":"\n\n\n"}])"},
        {"surrogate pairs count two", R"([{"insert":"😀한\n"}])", "😀한\n", 1, R"([{"insert":"😀한\n"}])"},
    };
    for (const BuildCase& c : cases) {
        const Document d = doc(c.ops);
        const QString plain = QString::fromUtf8(c.plain);
        EXPECT_EQ(d.toPlainText(), plain) << c.name;
        EXPECT_EQ(d.length(), plain.size()) << c.name;
        EXPECT_EQ(d.lineCount(), c.lines) << c.name;
        // The expected list is parsed and printed again by the same helper, so spacing in the
        // table's JSON cannot cause a difference.
        EXPECT_EQ(jsonText(d.toJson()), jsonText(jsonArray(c.normalised))) << c.name;
        // Reading the JSON directly must give the same document as going through a Delta first.
        EXPECT_EQ(Document::fromJson(jsonArray(c.ops)), d) << c.name;
    }
}

TEST(Document, LinesAndTheirParts) {
    const Document d = doc(
        R"([{"insert":"ab"},{"insert":"cd","attributes":{"bold":true}},{"insert":"\n","attributes":{"header":2}},
                               {"insert":{"image":"x"}},{"insert":"e\n"}])");
    ASSERT_EQ(d.lineCount(), 2);
    EXPECT_EQ(d.line(0).leaves.size(), 2u);
    // A line's length includes its break but its plain text does not: "abcd" is 4 characters and
    // the length is 5. That is why the next line starts at 5.
    EXPECT_EQ(d.line(0).length(), 5);
    EXPECT_EQ(d.line(0).plainText(), QStringLiteral("abcd"));
    // The header was given on the break, and it is the line that carries it, not one of its
    // leaves.
    EXPECT_EQ(d.line(0).attributes, (Attributes{{keys::header, 2}}));
    EXPECT_EQ(d.line(1).plainText(), QString(kEmbedChar) + u'e');
    EXPECT_TRUE(d.line(1).leaves[0].isEmbed);
    EXPECT_EQ(d.line(1).leaves[0].embed, (Embed{QStringLiteral("image"), QStringLiteral("x")}));
    EXPECT_TRUE(d.line(1).attributes.isEmpty());
    EXPECT_EQ(d.lineStart(0), 0);
    EXPECT_EQ(d.lineStart(1), 5);
}

TEST(Document, LineAt) {
    // "ab\n" then an embed and "cd\n": positions 0 a, 1 b, 2 break, 3 embed, 4 c, 5 d, 6 final break.
    const Document d = doc(R"([{"insert":"ab\n"},{"insert":{"image":"x"}},{"insert":"cd\n"}])");
    ASSERT_EQ(d.length(), 7);
    struct Case {
        qsizetype position;
        qsizetype line, offset, start;
    };
    const Case cases[] = {
        {0, 0, 0, 0}, {1, 0, 1, 0}, {2, 0, 2, 0},   {3, 1, 0, 3},  {4, 1, 1, 3},
        {6, 1, 3, 3}, {7, 1, 3, 3}, {100, 1, 3, 3}, {-5, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const Document::LinePosition at = d.lineAt(c.position);
        EXPECT_EQ(at.line, c.line) << "at " << c.position;
        EXPECT_EQ(at.offset, c.offset) << "at " << c.position;
        EXPECT_EQ(at.start, c.start) << "at " << c.position;
    }
}

TEST(Document, LeafAt) {
    // 0 a, 1 b, 2 c(bold), 3 d(bold), 4 break, 5 embed, 6 e, 7 final break.
    const Document d = doc(R"([{"insert":"ab"},{"insert":"cd","attributes":{"bold":true}},{"insert":"\n"},
                               {"insert":{"image":"x"}},{"insert":"e\n"}])");
    struct Case {
        qsizetype position;
        bool found;
        qsizetype line, leaf, offset;
        bool embed;
    };
    // A break is no leaf, so positions 4 and 7 find nothing, and the zeros in those rows are not
    // compared. Offsets count within the leaf: position 3 is the second character of the bold
    // leaf, hence leaf 1, offset 1.
    const Case cases[] = {
        {0, true, 0, 0, 0, false}, {1, true, 0, 0, 1, false},  {2, true, 0, 1, 0, false},
        {3, true, 0, 1, 1, false}, {4, false, 0, 0, 0, false}, {5, true, 1, 0, 0, true},
        {6, true, 1, 1, 0, false}, {7, false, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        const auto at = d.leafAt(c.position);
        ASSERT_EQ(at.has_value(), c.found) << "at " << c.position;
        if (!at) continue;
        EXPECT_EQ(at->line, c.line) << "at " << c.position;
        EXPECT_EQ(at->leaf, c.leaf) << "at " << c.position;
        EXPECT_EQ(at->offset, c.offset) << "at " << c.position;
        ASSERT_NE(at->node, nullptr);
        // The node must be the very leaf the document holds, not a copy of it. A caller should
        // therefore not keep the pointer once the document changes or goes away.
        EXPECT_EQ(at->node, &d.line(at->line).leaves[static_cast<size_t>(at->leaf)]) << "at " << c.position;
        EXPECT_EQ(at->node->isEmbed, c.embed) << "at " << c.position;
    }
}

TEST(Document, CollectStyle) {
    // 0 a, 1 b, 2 c, 3 d (bold), 4 e, 5 f (bold italic), 6 break (header 1, center),
    // 7 g, 8 h (italic), 9 break (bullet, right).
    const Document d = doc(R"([{"insert":"ab"},{"insert":"cd","attributes":{"bold":true}},
                               {"insert":"ef","attributes":{"bold":true,"italic":true}},
                               {"insert":"\n","attributes":{"header":1,"align":"center"}},
                               {"insert":"gh","attributes":{"italic":true}},
                               {"insert":"\n","attributes":{"list":"bullet","align":"right"}}])");
    struct Case {
        qsizetype index, length;
        const char* expected;
    };
    // Inline attributes survive only if the whole range shares them: from 2 to 5 "cd" is bold and
    // "ef" bold italic, which leaves bold. Block attributes come from the lines touched, even when
    // the range stops short of the break. At 7 with no length the style comes from the "g" after
    // the position, and the last row keeps header 1 although the later line has no header.
    const Case cases[] = {
        {2, 2, R"({"bold":true,"header":1,"align":"center"})"},
        {2, 4, R"({"bold":true,"header":1,"align":"center"})"},
        {4, 2, R"({"bold":true,"italic":true,"header":1,"align":"center"})"},
        {0, 4, R"({"header":1,"align":"center"})"},
        {3, 0, R"({"bold":true,"header":1,"align":"center"})"},
        // Collapsed at a leaf boundary: the character before wins.
        {4, 0, R"({"bold":true,"header":1,"align":"center"})"},
        {6, 0, R"({"bold":true,"italic":true,"header":1,"align":"center"})"},
        // At the start of a line there is no character before on that line.
        {0, 0, R"({"header":1,"align":"center"})"},
        {7, 0, R"({"italic":true,"list":"bullet","align":"right"})"},
        {8, 0, R"({"italic":true,"list":"bullet","align":"right"})"},
        {7, 2, R"({"italic":true,"list":"bullet","align":"right"})"},
        // Both lines touched: block attributes merge, the later line winning.
        {0, 9, R"({"header":1,"list":"bullet","align":"right"})"},
    };
    for (const Case& c : cases) {
        // Comparing objects instead of text makes the order of the keys irrelevant.
        const QJsonObject expected = QJsonDocument::fromJson(QByteArray(c.expected)).object();
        EXPECT_EQ(d.collectStyle(c.index, c.length), expected) << "[" << c.index << ", +" << c.length << ")";
    }
}

TEST(Document, Slice) {
    const Document d = doc(
        R"([{"insert":"ab"},{"insert":"cd","attributes":{"bold":true}},{"insert":"\n","attributes":{"header":1}},
                               {"insert":{"hr":""}},{"insert":"\n"}])");
    struct Case {
        qsizetype index, length;
        const char* expected;
    };
    // A slice is a plain operation list, so no final break is added when the range ends inside a
    // line. In the second row 3 is the "d", 4 the break with its header and 5 the embed. A length
    // of zero gives an empty list.
    const Case cases[] = {
        {1, 2, R"([{"insert":"b"},{"insert":"c","attributes":{"bold":true}}])"},
        {3, 3,
         R"([{"insert":"d","attributes":{"bold":true}},{"insert":"\n","attributes":{"header":1}},{"insert":{"hr":""}}])"},
        {0, 7,
         R"([{"insert":"ab"},{"insert":"cd","attributes":{"bold":true}},{"insert":"\n","attributes":{"header":1}},{"insert":{"hr":""}},{"insert":"\n"}])"},
        {2, 0, R"([])"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(jsonText(d.slice(c.index, c.length)), jsonText(jsonArray(c.expected)))
            << "[" << c.index << ", +" << c.length << ")";
}

struct DocumentComposeCase {
    const char* name;
    const char* base;
    const char* change;
    const char* expected;
};

TEST(Document, ComposeAndItsInverse) {
    // A delete counts characters of the old text, not those just inserted: on "ab\ncd\n", retain
    // 1, insert "X", delete 3 removes "b", the break and "c", giving "aXd\n". When a deleted break
    // joins two lines, the surviving break decides the block attributes. In the header and bullet
    // case the first break goes, so "ad" ends up as a bullet. Splitting works the same way: the
    // new break is bare and the old one keeps its header.
    const DocumentComposeCase cases[] = {
        {"insert text", R"([{"insert":"abcd\n"}])", R"([{"retain":2},{"insert":"XY"}])",
         R"([{"insert":"abXYcd\n"}])"},
        {"insert at the start", R"([{"insert":"b\n"}])", R"([{"insert":"a","attributes":{"bold":true}}])",
         R"([{"insert":"a","attributes":{"bold":true}},{"insert":"b\n"}])"},
        {"insert before the final break", R"([{"insert":"ab\n"}])", R"([{"retain":2},{"insert":"c"}])",
         R"([{"insert":"abc\n"}])"},
        {"break splits a line, block attributes stay on the old break",
         R"([{"insert":"abcd"},{"insert":"\n","attributes":{"header":1}}])",
         R"([{"retain":2},{"insert":"\n"}])",
         R"([{"insert":"ab\ncd"},{"insert":"\n","attributes":{"header":1}}])"},
        {"several lines with attributes", R"([{"insert":"ad\n"}])",
         R"([{"retain":1},{"insert":"b"},{"insert":"\n","attributes":{"list":"bullet"}},{"insert":"c","attributes":{"italic":true}}])",
         R"([{"insert":"ab"},{"insert":"\n","attributes":{"list":"bullet"}},{"insert":"c","attributes":{"italic":true}},{"insert":"d\n"}])"},
        {"break inside formatted text", R"([{"insert":"abcd","attributes":{"bold":true}},{"insert":"\n"}])",
         R"([{"retain":2},{"insert":"\n"}])",
         R"([{"insert":"ab","attributes":{"bold":true}},{"insert":"\n"},{"insert":"cd","attributes":{"bold":true}},{"insert":"\n"}])"},
        {"delete inside a line", R"([{"insert":"abcd\n"}])", R"([{"retain":1},{"delete":2}])",
         R"([{"insert":"ad\n"}])"},
        {"delete across lines keeps the later break's attributes",
         R"([{"insert":"ab"},{"insert":"\n","attributes":{"header":1}},{"insert":"cd"},{"insert":"\n","attributes":{"list":"bullet"}}])",
         R"([{"retain":1},{"delete":3}])",
         R"([{"insert":"ad"},{"insert":"\n","attributes":{"list":"bullet"}}])"},
        {"delete a whole line",
         R"([{"insert":"a\n"},{"insert":"b"},{"insert":"\n","attributes":{"blockquote":true}},{"insert":"c\n"}])",
         R"([{"retain":2},{"delete":2}])", R"([{"insert":"a\nc\n"}])"},
        {"delete over several lines and embeds",
         R"([{"insert":"a\nb"},{"insert":{"hr":""}},{"insert":"\n"},{"insert":{"image":"i"}},{"insert":"c\nd\n"}])",
         R"([{"retain":1},{"delete":6}])", R"([{"insert":"a\nd\n"}])"},
        {"format text", R"([{"insert":"abcd\n"}])",
         R"([{"retain":1},{"retain":2,"attributes":{"bold":true}}])",
         R"([{"insert":"a"},{"insert":"bc","attributes":{"bold":true}},{"insert":"d\n"}])"},
        {"unformat joins runs",
         R"([{"insert":"a"},{"insert":"bc","attributes":{"bold":true}},{"insert":"d\n"}])",
         R"([{"retain":1},{"retain":2,"attributes":{"bold":null}}])", R"([{"insert":"abcd\n"}])"},
        {"format a line break", R"([{"insert":"ab\ncd\n"}])",
         R"([{"retain":5},{"retain":1,"attributes":{"header":2}}])",
         R"([{"insert":"ab\ncd"},{"insert":"\n","attributes":{"header":2}}])"},
        {"replace a block attribute", R"([{"insert":"ab"},{"insert":"\n","attributes":{"list":"checked"}}])",
         R"([{"retain":2},{"retain":1,"attributes":{"list":"unchecked"}}])",
         R"([{"insert":"ab"},{"insert":"\n","attributes":{"list":"unchecked"}}])"},
        {"insert and format an embed", R"([{"insert":"ab\n"}])",
         R"([{"retain":1},{"insert":{"image":"p.png"},"attributes":{"width":100,"height":50}}])",
         R"([{"insert":"a"},{"insert":{"image":"p.png"},"attributes":{"height":50,"width":100}},{"insert":"b\n"}])"},
        {"resize an embed", R"([{"insert":{"image":"p.png"},"attributes":{"width":100}},{"insert":"\n"}])",
         R"([{"retain":1,"attributes":{"width":300,"style":"width: 300.00; height: 200.00;"}}])",
         R"([{"insert":{"image":"p.png"},"attributes":{"style":"width: 300.00; height: 200.00;","width":300}},{"insert":"\n"}])"},
        {"delete an embed", R"([{"insert":"a"},{"insert":{"noteLink":"t"}},{"insert":"b\n"}])",
         R"([{"retain":1},{"delete":1}])", R"([{"insert":"ab\n"}])"},
        {"replace across a line end", R"([{"insert":"ab\ncd\n"}])",
         R"([{"retain":1},{"insert":"X"},{"delete":3}])", R"([{"insert":"aXd\n"}])"},
        {"unknown attributes kept", R"([{"insert":"#a b\n"}])", R"([{"retain":2,"attributes":{"tag":"#a"}}])",
         R"([{"insert":"#a","attributes":{"tag":"#a"}},{"insert":" b\n"}])"},
    };
    for (const DocumentComposeCase& c : cases) {
        // Kept unchanged because compose works in place, and both the list comparison and the undo
        // check need the starting state.
        const Document base = doc(c.base);
        Document d = base;
        // The inverse has to hold what the change destroys. For "abcd" with "bc" deleted it must
        // put "bc" back after the "a", and for a removed break also that break's attributes.
        const Delta inverse = d.compose(delta(c.change));
        const Document expected = doc(c.expected);
        EXPECT_EQ(jsonText(d.toJson()), jsonText(jsonArray(c.expected))) << c.name;
        // The expected document is built from scratch, so these comparisons show that text, length
        // and line count were brought up to date by the change itself.
        EXPECT_EQ(d, expected) << c.name;
        EXPECT_EQ(d.toPlainText(), expected.toPlainText()) << c.name;
        EXPECT_EQ(d.length(), expected.length()) << c.name;
        EXPECT_EQ(d.lineCount(), expected.lineCount()) << c.name;
        // Same result as composing the operation lists.
        EXPECT_EQ(jsonText(base.toDelta().compose(delta(c.change))), jsonText(jsonArray(c.expected)))
            << c.name;
        // The inverse fits only the state right after its own change, so it is applied before
        // anything else touches the document.
        d.compose(inverse);
        EXPECT_EQ(jsonText(d.toJson()), jsonText(base.toJson())) << c.name << " (undone)";
        EXPECT_EQ(d.toPlainText(), base.toPlainText()) << c.name << " (undone)";
    }
}

TEST(Document, ComposeRejectsChangesPastTheEnd) {
    // The text is 4 long, final break included. Reaching 4 exactly is fine for formatting that
    // break, but nothing may be inserted behind it, so the first change is refused. The others
    // reach 5 and 7.
    const char* const changes[] = {
        R"([{"retain":4},{"insert":"x"}])",
        R"([{"retain":5}])",
        R"([{"retain":2},{"delete":5}])",
    };
    for (const char* change : changes) {
        Document d = doc(R"([{"insert":"abc\n"}])");
        EXPECT_THROW(d.compose(delta(change)), DeltaError) << change;
    }
}

// Counts near the top of the integer range must not wrap the check and reach past the text.
TEST(Document, ComposeRejectsCountsBeyondTheDocument) {
    // The length is 1101. The first delete is 1024 short of 2 to the power 63, so adding the 1030
    // before it passes the top of a 64-bit signed count by 7. A check on the plain sum could then
    // see a negative end and accept it.
    const Document original(Delta().insert(QString(1100, u'a') + u'\n'));
    // Functions rather than finished deltas, so that each list is built inside EXPECT_THROW. A
    // DeltaError raised while joining or parsing such counts satisfies the test as well as one
    // from compose.
    const std::function<Delta()> changes[] = {
        [] { return delta(R"([{"retain":1030},{"delete":9223372036854774784}])"); },
        [] { return Delta().retain(1030).remove(kMaxOpLength); },
        [] { return Delta().retain(kMaxOpLength).retain(kMaxOpLength).insert(QStringLiteral("x")); },
        [] {
            return Delta().retain(1030).retain(kMaxOpLength, {{keys::bold, true}});
        },
    };
    for (const auto& change : changes) {
        Document d = original;
        EXPECT_THROW(d.compose(change()), DeltaError);
        // A refused change must leave the document as it was, with no part of the list applied.
        EXPECT_EQ(d, original);
    }
}

// Random edits, checked against a document rebuilt from the composed operation list: the document
// keeps its lines, plain text, line starts and length right however changes fall.
// Copies share their lines until one changes: whichever of the two changes, the other reads as before.
TEST(Document, CopiesChangeIndependently) {
    const char* const original =
        R"([{"insert":"ab","attributes":{"bold":true}},{"insert":"cd\nef"},{"insert":"\n","attributes":{"header":1}},{"insert":"gh\n"}])";
    // Offsets: "ab" 0 to 1, "cd" 2 to 3, break 4, "ef" 5 to 6, header break 7, "gh" 8 to 9, final
    // break 10. The changes touch one line, split a line, and, with the delete from 2 to 7, merge
    // three lines into "abgh". The italic range from 1 to 6 crosses a break, and the last change
    // alters only a break's attributes.
    const char* const changes[] = {
        R"([{"retain":1},{"insert":"X"}])",
        R"([{"retain":3},{"insert":"1\n2\n"}])",
        R"([{"retain":6},{"insert":{"image":"p.png"}}])",
        R"([{"retain":1},{"delete":2}])",
        R"([{"retain":2},{"delete":6}])",
        R"([{"retain":1},{"retain":6,"attributes":{"italic":true}}])",
        R"([{"retain":7},{"retain":1,"attributes":{"header":null,"list":"bullet"}}])",
    };
    const QString before = jsonText(doc(original).toJson());
    for (const char* change : changes) {
        // Both directions are tried because the copied document and its copy might not be treated
        // alike when shared lines have to be separated.
        for (const bool changeTheCopy : {false, true}) {
            Document first = doc(original);
            Document second = first;
            Document& changed = changeTheCopy ? second : first;
            const Document& kept = changeTheCopy ? first : second;
            changed.compose(delta(change));
            // Computed from a separately parsed document, so it shares no lines with the two under
            // test.
            const Document expected(doc(original).toDelta().compose(delta(change)));
            EXPECT_EQ(jsonText(changed.toJson()), jsonText(expected.toJson())) << change;
            EXPECT_EQ(jsonText(kept.toJson()), before) << change << (changeTheCopy ? " (copy changed)" : "");
            EXPECT_EQ(kept.toPlainText(), doc(original).toPlainText()) << change;
            // Equality has to look at the content: having started as copies must not make the two
            // count as equal once one of them has changed.
            EXPECT_FALSE(kept == changed) << change;
            EXPECT_TRUE(kept == doc(original)) << change;
        }
    }
}

TEST(Document, RandomEditsMatchComposedOperations) {
    std::mt19937 random(20261214);
    // Both ends are included, so low must not exceed high. The bounds below keep to that even when
    // the position is the final break.
    auto pick = [&](qsizetype low, qsizetype high) {
        return std::uniform_int_distribution<qsizetype>(low, high)(random);
    };
    const QString pieces[] = {QStringLiteral("a"),    QStringLiteral("bc "),  QStringLiteral("\n"),
                              QStringLiteral("x\ny"), QStringLiteral("한글"), QStringLiteral("\n\n")};
    // The null entry takes bold away again, which lets later steps join runs that earlier steps
    // split.
    const Attributes inlineStyles[] = {{},
                                       {{keys::bold, true}},
                                       {{keys::bold, QJsonValue::Null}},
                                       {{keys::italic, true}},
                                       {{keys::link, "u"}},
                                       {{keys::bold, true}, {keys::color, "#112233"}}};
    const Attributes blockStyles[] = {{{keys::header, 1}},
                                      {{keys::list, "ordered"}},
                                      {{keys::header, QJsonValue::Null}},
                                      {{keys::list, QJsonValue::Null}, {keys::blockquote, true}}};

    Document d = doc(R"([{"insert":"start\n"}])");
    // Carried along on its own for the whole run and never taken from the document again, so an
    // error in the document cannot slip into the expected state.
    Delta ops = d.toDelta();
    for (int step = 0; step < 400; ++step) {
        const qsizetype length = d.length();
        // The last possible position is the final break itself. An insert there goes in front of
        // it, so the document still ends in a break.
        const qsizetype at = pick(0, length - 1);
        Delta change;
        change.retain(at);
        switch (pick(0, 4)) {
            case 0:
                change.insert(pieces[pick(0, 5)], pick(0, 1) ? inlineStyles[1] : Attributes{});
                break;
            case 1:
                // The step number makes each embed different, so one embed cannot stand in for
                // another unnoticed.
                change.insert(Embed{QStringLiteral("image"), QStringLiteral("i%1").arg(step)});
                break;
            case 2:
                // Stops before the final break: with length 10 and position 7 at most 2 characters
                // go, 7 and 8. At the final break the count is 0.
                change.remove(pick(0, std::min<qsizetype>(length - 1 - at, 12)));
                break;
            case 3:
                change.retain(pick(0, length - 1 - at), inlineStyles[pick(0, 5)]);
                break;
            default: {
                // The search finds a break from any position because the text ends in one. The
                // change is then built anew, as the retain made above stops at the random
                // position: for "start\n" and position 2 it becomes retain 5, then format 1.
                const qsizetype lineEnd = d.toPlainText().indexOf(u'\n', at);
                change = Delta().retain(lineEnd).retain(1, blockStyles[pick(0, 3)]);
            }
        }
        // A copy taken before the change, which also has to stay untouched by it for the undo
        // check below to hold.
        const Document before = d;
        const Delta inverse = d.compose(change);
        ops = ops.compose(change);
        const Document rebuilt(ops);

        // Stops at the first difference, since each step builds on the one before and later
        // failures would only repeat it.
        ASSERT_EQ(jsonText(d.toJson()), jsonText(rebuilt.toJson()))
            << "step " << step << " change " << jsonText(change).toStdString();
        ASSERT_EQ(d.toPlainText(), rebuilt.toPlainText()) << "step " << step;
        ASSERT_EQ(d.length(), d.toPlainText().size()) << "step " << step;
        ASSERT_EQ(d.lineCount(), rebuilt.lineCount()) << "step " << step;
        const QString plain = d.toPlainText();
        for (int probe = 0; probe < 5; ++probe) {
            const qsizetype p = pick(0, d.length() - 1);
            const Document::LinePosition line = d.lineAt(p);
            // Searches from the character before p, so that a break counts as part of the line it
            // ends. In "ab\ncd\n" position 5 finds the break at 2, giving start 3 and offset 2. If
            // nothing is found, -1 plus 1 gives 0. Position 0 is handled apart because lastIndexOf
            // takes -1 to mean the last character and would find the final break.
            const qsizetype start = p == 0 ? 0 : plain.lastIndexOf(u'\n', p - 1) + 1;
            ASSERT_EQ(line.start, start) << "step " << step << " at " << p;
            ASSERT_EQ(d.lineStart(line.line), start) << "step " << step << " at " << p;
            ASSERT_EQ(line.offset, p - start) << "step " << step << " at " << p;
            // An embed shows up in the plain text as its placeholder character, so it counts as a
            // leaf here and breaks are the one exception.
            ASSERT_EQ(d.leafAt(p).has_value(), plain[p] != u'\n') << "step " << step << " at " << p;
        }
        if (step % 7 == 0) {
            // Undone on a copy, so the run goes on from the changed document and its operation
            // list stays in step with it.
            Document undone = d;
            undone.compose(inverse);
            ASSERT_EQ(jsonText(undone.toJson()), jsonText(before.toJson())) << "step " << step << " (undone)";
        }
    }
}

}  // namespace
}  // namespace norv::richtext
