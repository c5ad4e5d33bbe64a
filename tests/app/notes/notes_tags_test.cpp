/*
 * Checks the tag helpers against tables of inputs: cleaning a tag into its normal form, finding
 * tags in a text, collecting them from a document's insert operations and choosing a colour.
 * Finding reports the text as written, while extraction and colouring depend on the normal form,
 * so the first table underlies the last two tests.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "app/common/utils/tag_utils.h"
#include "tests/support/qt_printers.h"

namespace app {
namespace {

// Unwanted characters are dropped, not replaced: Ü and ï vanish from "#Ünïcode", which leaves
// "#ncode". When nothing remains after the '#', the result is empty rather than a bare '#'.
TEST(TagUtils, NormalizesTags) {
    const std::pair<QString, QString> cases[] = {
        {"  #Work Notes  ", "#worknotes"},
        {"#to-do", "#to-do"},
        {"#메모", "#메모"},
        {"Snake_Case", "#snake_case"},
        {"#Ünïcode", "#ncode"},
        {"###", ""},
        {"!!!", ""},
        {"", ""},
        {"ㄱㄴ", ""},  // jamo are not syllables
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(normalizeTag(input), expected) << input.toStdString();
}

TEST(TagUtils, FindsTagsOnlyAtWordStarts) {
    struct Case {
        QString text;
        QList<TagMatch> expected;
    };
    // A match is start, exclusive end and the raw text without its '#'. In the sixth case "two-3!"
    // keeps its '!' and spans 12 to 19.
    const Case cases[] = {
        {"x #a", {{2, 4, "a"}}},
        {"#a b", {{0, 2, "a"}}},
        {"x#a", {}},
        {"#a#b", {{0, 2, "a"}}},
        {"# a", {}},
        {"one #메모 and\t#two-3!", {{4, 7, "메모"}, {12, 19, "two-3!"}}},
        {"#a #b", {{0, 2, "a"}, {3, 5, "b"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(findTagMatches(c.text), c.expected) << c.text.toStdString();
}

TEST(TagUtils, ExtractsTagsPerTextOperationInFirstOrder) {
    const QJsonArray ops = QJsonDocument::fromJson(R"([
        {"insert": "see #Idea and #idea"},
        {"insert": {"image": "#notatag"}},
        {"insert": "#plan", "attributes": {"tag": "#plan"}},
        {"insert": " #pl"},
        {"insert": "an #!!! #IDEA\n"}])")
                               .array();
    // Case variants collapse into their first occurrence, the image insert is skipped, and "#!!!"
    // disappears because its normal form is empty.
    EXPECT_EQ(extractTagsFromDelta(ops), (QStringList{"#idea", "#plan", "#pl"}));
}

TEST(TagUtils, ColoursDependOnlyOnTheNormalForm) {
    const std::pair<QString, QRgb> cases[] = {
        {"", 0xFF5F7FFF},      {"#a", 0xFF81C784},          {"#work", 0xFF40DCA5},
        {"#idea", 0xFFBA68C8}, {"#Work Notes", 0xFF4DD0E1}, {"#메모", 0xFF64B5F6},
        {"!!!", 0xFF5F7FFF},   {"WORK", 0xFF40DCA5},
    };
    for (const auto& [tag, colour] : cases) EXPECT_EQ(colorForTag(tag), colour) << tag.toStdString();
    // A long tag: the fold is masked to 31 bits at every step (index 5 for 205 copies of U+D7A3).
    EXPECT_EQ(colorForTag(QString(205, QChar(0xD7A3))), kTagPalette[5]);
}

}  // namespace
}  // namespace app
