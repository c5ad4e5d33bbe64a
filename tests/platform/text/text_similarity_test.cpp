/*
 * Checks TextSimilarity at two levels. The parameterised test scores pairs of texts in both
 * directions against values worked by hand, and a separate test looks at wordCounts, the splitting
 * into lower-cased words with their counts. The table fixes the edge cases: a text without words
 * scores 0.0, even against itself.
 */
#include "platform/text/text_similarity.h"

#include <gtest/gtest.h>

#include "tests/support/case_name.h"
#include "tests/support/qt_printers.h"

namespace {

struct SimilarityCase {
    const char* name;
    QString a;
    QString b;
    double expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SimilarityCase. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const SimilarityCase& c, std::ostream* out) {
    *out << c.name;
}

// Holds no state; it only ties the parameter type to TEST_P and the suite instantiation below.
class TextSimilarityTest : public ::testing::TestWithParam<SimilarityCase> {};

TEST_P(TextSimilarityTest, ScoresCosineOfWordCounts) {
    const auto& c = GetParam();
    norv::TextSimilarity checker;
    // A near-exact comparison with 0.71 or 0.67 works because the score itself is rounded to two
    // decimals; an unrounded 0.7071 would fail.
    EXPECT_DOUBLE_EQ(checker.similarity(c.a, c.b), c.expected) << c.name;
    // Cosine similarity is symmetric.
    EXPECT_DOUBLE_EQ(checker.similarity(c.b, c.a), c.expected) << c.name;
}

// Values worked by hand: dot / (|a| * |b|), rounded to two decimals.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextSimilarityTest,
    ::testing::Values(
        SimilarityCase{"equal", QStringLiteral("hello world"), QStringLiteral("hello world"), 1.0},
        SimilarityCase{"case and punctuation ignored", QStringLiteral("Hello, World!"),
                       QStringLiteral("hello world"), 1.0},
        SimilarityCase{"word order ignored", QStringLiteral("b a"), QStringLiteral("a b"), 1.0},
        SimilarityCase{"disjoint", QStringLiteral("apple"), QStringLiteral("banana"), 0.0},
        // (1) / (sqrt2 * 1) = 0.7071
        SimilarityCase{"half overlap", QStringLiteral("a b"), QStringLiteral("a"), 0.71},
        // a:2 b:1 vs a:1 c:1 -> 2 / (sqrt5 * sqrt2) = 0.6325
        SimilarityCase{"counts weigh", QStringLiteral("a a b"), QStringLiteral("a c"), 0.63},
        // a b c vs a b d -> 2 / 3 = 0.6667
        SimilarityCase{"two of three", QStringLiteral("a b c"), QStringLiteral("a b d"), 0.67},
        SimilarityCase{"hangul words", QStringLiteral("머신러닝 공부"), QStringLiteral("머신러닝 공부"), 1.0},
        // 머신러닝 shared, 공부/정리 not: 1/2
        SimilarityCase{"hangul partial", QStringLiteral("머신러닝 공부"), QStringLiteral("머신러닝 정리"),
                       0.5},
        SimilarityCase{"hangul glued differs", QStringLiteral("머신러닝공부"),
                       QStringLiteral("머신러닝 공부"), 0.0},
        SimilarityCase{"digits are words", QStringLiteral("2024 plan"), QStringLiteral("plan 2024"), 1.0},
        SimilarityCase{"empty left", QString(), QStringLiteral("a"), 0.0},
        SimilarityCase{"both empty", QString(), QString(), 0.0},
        SimilarityCase{"only symbols", QStringLiteral("!!! ..."), QStringLiteral("!!! ..."), 0.0}),
    norv::test::CaseName());

TEST(TextSimilarityWords, SplitsAtNonWordCharactersAndLowerCases) {
    // The four expected keys are "ai" (counted twice), "노트", "정리" and "𝐀x"; the hyphen splits the
    // Hangul pair.
    const auto counts = norv::TextSimilarity::wordCounts(QStringLiteral("AI, ai; 노트-정리 😀 𝐀x"));
    EXPECT_EQ(counts.value(QStringLiteral("ai")), 2);
    EXPECT_EQ(counts.value(QStringLiteral("노트")), 1);
    EXPECT_EQ(counts.value(QStringLiteral("정리")), 1);
    // The emoji is a symbol, a separator; the mathematical bold A (outside the BMP) is a letter.
    EXPECT_EQ(counts.size(), 4);
    // The bold A takes two UTF-16 units. Testing each unit alone would see surrogates instead of a
    // letter and lose it from the word.
    EXPECT_TRUE(counts.contains(QStringLiteral("𝐀x").toLower()));
}

}  // namespace
