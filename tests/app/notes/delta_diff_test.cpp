/*
 * Checks the line diff between two rich text contents, given as arrays of insert operations.
 * diffLines sorts lines into same, removed and added, and compareDeltaContents turns that into one
 * array with colour marks. A table of small cases fixes the order of the lines, and literal
 * results fix the marks. Random edits then check both functions against properties that hold for
 * any input, with a plain table algorithm as the reference. The last test goes past the cost
 * bound, where lines are paired by position instead.
 */
#include "app/features/notes/merge_request/delta_diff.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QStringList>
#include <random>

#include "tests/support/case_name.h"
#include "tests/support/qt_printers.h"

namespace app {
namespace {

// Text that does not parse gives an empty array and no error, so a typo in a literal looks like
// empty content.
QJsonArray diffOps(const char* json) {
    return QJsonDocument::fromJson(QByteArray(json)).array();
}

// Each line of a diff as "=", "-" or "+" and its text without the closing newline.
QStringList diffShape(const QList<DeltaDiff::DiffLine>& lines) {
    QStringList out;
    for (const DeltaDiff::DiffLine& line : lines) {
        const char* sign = line.kind == DeltaDiff::LineKind::Same      ? "="
                           : line.kind == DeltaDiff::LineKind::Removed ? "-"
                                                                       : "+";
        // An embed adds no text, so a line holding only an image comes out as a bare sign, as in
        // the "embed only" case.
        QString text = DeltaDiff::_extractText(line.operations);
        // Cuts one newline at most; a last line without one stays whole.
        if (text.endsWith(u'\n')) text.chop(1);
        out << sign + text;
    }
    return out;
}

struct DiffCase {
    const char* name;
    const char* previous;
    const char* forked;
    QStringList expected;
};

class DeltaDiffCases : public ::testing::TestWithParam<DiffCase> {};

TEST_P(DeltaDiffCases, MatchesLinesByText) {
    const DiffCase& c = GetParam();
    EXPECT_EQ(diffShape(DeltaDiff::diffLines(diffOps(c.previous), diffOps(c.forked))), c.expected);
}

// Lines match by text alone, so changed formatting or a swapped image still gives "=". In a
// changed run, old and new lines are paired in order and the rest follows: b, c against X, Y, Z
// gives -b +X -c +Y +Z. For the moved line, keeping b, c and d beats keeping a, so a is the one
// removed and added again.
const DiffCase kDiffCases[] = {
    {"identical", R"([{"insert":"a\nb\n"}])", R"([{"insert":"a\nb\n"}])", {"=a", "=b"}},
    {"formatting only",
     R"([{"insert":"word"},{"insert":"\n"}])",
     R"([{"insert":"word","attributes":{"bold":true}},{"insert":"\n"}])",
     {"=word"}},
    {"embed only",
     R"([{"insert":{"image":"a.png"}},{"insert":"\n"}])",
     R"([{"insert":{"image":"b.png"}},{"insert":"\n"}])",
     {"="}},
    {"header line changed",
     R"([{"insert":"Title"},{"insert":"\n","attributes":{"header":1}}])",
     R"([{"insert":"Heading"},{"insert":"\n","attributes":{"header":1}}])",
     {"-Title", "+Heading"}},
    {"line inserted",
     R"([{"insert":"a\n"},{"insert":"b\n"},{"insert":"c\n"}])",
     R"([{"insert":"a\n"},{"insert":"x\n"},{"insert":"b\n"},{"insert":"c\n"}])",
     {"=a", "+x", "=b", "=c"}},
    {"line inserted at the top",
     R"([{"insert":"a\nb\nc\n"}])",
     R"([{"insert":"new\na\nb\nc\n"}])",
     {"+new", "=a", "=b", "=c"}},
    {"line deleted", R"([{"insert":"a\nb\nc\n"}])", R"([{"insert":"a\nc\n"}])", {"=a", "-b", "=c"}},
    {"line changed", R"([{"insert":"a\nb\nc\n"}])", R"([{"insert":"a\nB\nc\n"}])", {"=a", "-b", "+B", "=c"}},
    {"run of changed lines",
     R"([{"insert":"a\nb\nc\nd\n"}])",
     R"([{"insert":"a\nX\nY\nZ\nd\n"}])",
     {"=a", "-b", "+X", "-c", "+Y", "+Z", "=d"}},
    {"run with lines left over on the old side",
     R"([{"insert":"a\nb\nc\nd\n"}])",
     R"([{"insert":"a\nX\nd\n"}])",
     {"=a", "-b", "+X", "-c", "=d"}},
    {"line moved",
     R"([{"insert":"a\nb\nc\nd\n"}])",
     R"([{"insert":"b\nc\nd\na\n"}])",
     {"-a", "=b", "=c", "=d", "+a"}},
    {"paragraphs stored as one operation",
     R"([{"insert":"one two\nthree four\nfive\n"}])",
     R"([{"insert":"one two\nthree 4\nfive\n"}])",
     {"=one two", "-three four", "+three 4", "=five"}},
    {"last line without newline", R"([{"insert":"a\nb"}])", R"([{"insert":"a\nc"}])", {"=a", "-b", "+c"}},
    {"both empty", "[]", "[]", {}},
    {"previous empty", "[]", R"([{"insert":"a\n"}])", {"+a"}},
    {"forked empty", R"([{"insert":"a\n"}])", "[]", {"-a"}},
};

INSTANTIATE_TEST_SUITE_P(Notes, DeltaDiffCases, ::testing::ValuesIn(kDiffCases), norv::test::CaseName());

TEST(DeltaDiff, IdenticalContentComesBackUnmarkedCutAtNewlines) {
    // The first operation holds a newline in its middle. It must come back as "Intro", the newline
    // and "more", each still bold, while the embed passes through whole and stays on the line of
    // "more".
    const QJsonArray content = diffOps(R"([{"insert":"Intro\nmore","attributes":{"bold":true}},
        {"insert":{"hr":true}},{"insert":"\n"},{"insert":"end\n"}])");
    EXPECT_EQ(
        DeltaDiff::compareDeltaContents(content, content),
        diffOps(R"([{"insert":"Intro","attributes":{"bold":true}},{"insert":"\n","attributes":{"bold":true}},
                  {"insert":"more","attributes":{"bold":true}},{"insert":{"hr":true}},{"insert":"\n"},
                  {"insert":"end"},{"insert":"\n"}])"));
}

TEST(DeltaDiff, MarksKeepTheOperationsOwnAttributes) {
    const QJsonArray result = DeltaDiff::compareDeltaContents(
        diffOps(R"([{"insert":"Title"},{"insert":"\n","attributes":{"header":1}}])"),
        diffOps(R"([{"insert":"Heading","attributes":{"color":"#123456"}},
                                                {"insert":{"image":"x.png"}},
                                                {"insert":"\n","attributes":{"header":1}}])"));
    // The header level stays on both newlines next to the marks, but a mark's colour replaces the
    // operation's own: "#123456" becomes "#008000". Removed text also gets a strike, and the image
    // carries no mark at all.
    EXPECT_EQ(result, diffOps(R"([
        {"insert":"Title","attributes":{"color":"#FF0000","background":"#FFECEC","strike":true}},
        {"insert":"\n","attributes":{"header":1,"color":"#FF0000","background":"#FFECEC","strike":true}},
        {"insert":"Heading","attributes":{"color":"#008000","background":"#EAFFEA"}},
        {"insert":{"image":"x.png"}},
        {"insert":"\n","attributes":{"header":1,"color":"#008000","background":"#EAFFEA"}}])"));
}

TEST(DeltaDiff, ContentItemsMustBeMaps) {
    EXPECT_EQ(contentAsMaps(diffOps(R"([{"insert":"a\n"}])")), diffOps(R"([{"insert":"a\n"}])"));
    try {
        // The valid first item does not help: one element that is not an object refuses the whole
        // content, and the message names that element.
        contentAsMaps(diffOps(R"([{"insert":"a\n"},"loose"])"));
        FAIL() << "a text element was taken";
    } catch (const ContentFormatError& error) {
        EXPECT_STREQ(error.what(), "Content item is not a Map: loose");
    }
}

// Random contents over few distinct lines (so that lines repeat), in operations that cut lines anywhere,
// with attributes and embeds.
QJsonArray randomDiffContent(std::mt19937& random, const QStringList& lines) {
    // Joins the lines into one text first and cuts that, so an operation may end inside a line or
    // span several.
    QString text;
    for (const QString& line : lines) text += line + u'\n';
    QJsonArray out;
    qsizetype at = 0;
    while (at < text.size()) {
        // Takes 1 to 9 characters, capped by what is left. It is never 0, so the loop always moves
        // on.
        const qsizetype length = std::min<qsizetype>(text.size() - at, 1 + random() % 9);
        QJsonObject op{{"insert", text.mid(at, length)}};
        if (random() % 3 == 0) op.insert("attributes", QJsonObject{{"bold", true}});
        // Never after the last newline, where it would make a line of its own.
        if (random() % 7 == 0) out.append(QJsonObject{{"insert", QJsonObject{{"image", "p.png"}}}});
        out.append(op);
        at += length;
    }
    return out;
}

// Joins the text of a marked diff, leaving out one side by its marks. That works because the
// random contents carry only bold, so a red strike or a green colour can only come from the diff.
// Embeds add nothing, as toString() of an object is empty.
QString diffAllText(const QJsonArray& operations, bool dropRemoved, bool dropAdded) {
    QString text;
    for (const QJsonValue& value : operations) {
        const QJsonObject op = value.toObject();
        const QJsonObject attributes = op.value("attributes").toObject();
        if (dropRemoved && attributes.value("strike").toBool() && attributes.value("color") == "#FF0000")
            continue;
        if (dropAdded && attributes.value("color") == "#008000") continue;
        text += op.value("insert").toString();
    }
    return text;
}

// Fills the table from the end: cell (i, j) is the longest common subsequence of a from i on and b
// from j on, and the extra row and column of zeros stand for an empty rest. For a, b, c against b,
// c the first cell is 2.
int longestCommonSubsequence(const QStringList& a, const QStringList& b) {
    std::vector<std::vector<int>> table(size_t(a.size() + 1), std::vector<int>(size_t(b.size() + 1), 0));
    for (qsizetype i = a.size() - 1; i >= 0; --i)
        for (qsizetype j = b.size() - 1; j >= 0; --j)
            table[size_t(i)][size_t(j)] =
                a[i] == b[j] ? table[size_t(i + 1)][size_t(j + 1)] + 1
                             : std::max(table[size_t(i + 1)][size_t(j)], table[size_t(i)][size_t(j + 1)]);
    return table[0][0];
}

TEST(DeltaDiff, DroppingOneSideGivesTheOtherOverRandomEdits) {
    // The seed is fixed, so a failing round comes back on the next run.
    std::mt19937 random(20261216);
    // Few lines, one of them empty, for up to 11 places, so repeats are common and a match has
    // several candidates.
    const QStringList alphabet{"alpha", "beta", "gamma", "delta", "", "epsilon"};
    for (int round = 0; round < 400; ++round) {
        QStringList before;
        for (int n = int(random() % 12); n > 0; --n) before << alphabet[random() % alphabet.size()];
        QStringList after = before;
        for (int edits = int(random() % 6); edits > 0; --edits) {
            const int kind = int(random() % 3);
            // The remainder by an empty list's size would divide by zero, so the position is 0
            // then, and the branch below always inserts.
            const qsizetype at = after.isEmpty() ? 0 : qsizetype(random() % after.size());
            const QString line = alphabet[random() % alphabet.size()] + (random() % 2 ? "!" : "");
            if (kind == 0 || after.isEmpty())
                after.insert(at, line);
            else if (kind == 1)
                after.removeAt(at);
            else
                after[at] = line;
        }
        const QJsonArray previous = randomDiffContent(random, before);
        // Cut anew from the same generator, so equal lines are usually split differently on the
        // two sides and matching cannot lean on where operations end.
        const QJsonArray forked = randomDiffContent(random, after);
        const QJsonArray result = DeltaDiff::compareDeltaContents(previous, forked);
        SCOPED_TRACE(QJsonDocument(previous).toJson(QJsonDocument::Compact).toStdString() + " -> " +
                     QJsonDocument(forked).toJson(QJsonDocument::Compact).toStdString());
        // Without the removed text the result must read as the new content, and without the added
        // text as the old one, so no character is lost, doubled or out of order.
        EXPECT_EQ(diffAllText(result, true, false), diffAllText(forked, false, false));
        EXPECT_EQ(diffAllText(result, false, true), diffAllText(previous, false, false));
        // As few lines marked as a longest common subsequence leaves.
        const QList<DeltaDiff::DiffLine> lines = DeltaDiff::diffLines(previous, forked);
        const auto same = std::count_if(lines.begin(), lines.end(), [](const DeltaDiff::DiffLine& line) {
            return line.kind == DeltaDiff::LineKind::Same;
        });
        // The reference works on the plain line lists, before they were cut into operations. A
        // smaller count here would mean that lines were marked as changed without need.
        EXPECT_EQ(same, longestCommonSubsequence(before, after));
    }
}

TEST(DeltaDiff, UnrelatedContentsPastTheCostBoundPairLinesByPosition) {
    QString before;
    QString after;
    // Taken from the bound itself, so the test follows when it changes. No middle line matches, so
    // a full diff would need this many removals and as many additions, twice the bound.
    const int count = DeltaDiff::kMaxEditCost;
    for (int i = 0; i < count; ++i) {
        before += QStringLiteral("old %1\n").arg(i);
        after += QStringLiteral("new %1\n").arg(i);
    }
    const QJsonArray previous{QJsonObject{{"insert", "same head\n" + before + "same tail\n"}}};
    const QJsonArray forked{QJsonObject{{"insert", "same head\n" + after + "same tail\n"}}};
    const QStringList lines = diffShape(DeltaDiff::diffLines(previous, forked));
    // Each pair gives two lines, and the head and tail one each. Pair i therefore sits at 2i + 1
    // and 2i + 2, which puts the last one at 2 * count - 1 and 2 * count.
    ASSERT_EQ(lines.size(), 2 * count + 2);
    EXPECT_EQ(lines.first(), "=same head");
    EXPECT_EQ(lines[1], "-old 0");
    EXPECT_EQ(lines[2], "+new 0");
    EXPECT_EQ(lines[2 * count - 1], QStringLiteral("-old %1").arg(count - 1));
    EXPECT_EQ(lines[2 * count], QStringLiteral("+new %1").arg(count - 1));
    // The shared first and last lines are still recognised although the middle is too costly to
    // diff.
    EXPECT_EQ(lines.last(), "=same tail");
}

}  // namespace
}  // namespace app
