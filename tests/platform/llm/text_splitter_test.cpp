/*
 * Pins how text is cut into chunks bounded by a size, with a tail of each chunk optionally
 * repeated at the head of the next. A table of small inputs gives the exact chunks as blank lines,
 * line ends, spaces and finally single characters are tried as cutting places. Longer texts then
 * check the default size and overlap by their properties instead of by literal chunks, and the
 * last test covers settings the constructor refuses.
 */
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <stdexcept>

#include "platform/llm/recursive_character_text_splitter.h"
#include "tests/support/qt_printers.h"

namespace norv::llm {
namespace {

QString repeat(const QString& piece, int times) {
    return piece.repeated(times);
}

// Size and overlap count QString units, that is UTF-16 code units: three emoji are six units, so a
// size of 4 gives two emoji and then one.
struct SplitCase {
    const char* name;
    int size;
    int overlap;
    QString text;
    QStringList chunks;
};

TEST(RecursiveCharacterTextSplitter, CutsAtTheCoarsestSeparatorThatFits) {
    // In the overlap case "a b c d e" is 9 units and " f" would make 11, so the chunk ends there;
    // " d e" (4 units) fits the overlap of 5 while " c d e" (6) does not, so the next chunk starts
    // at "d". In the fallback case "four" and "five" stay apart although "four\nfive" would fit in
    // 10: the words of a split line are not merged with the next line.
    const QList<SplitCase> cases{
        {"short text is one chunk", 10, 2, QStringLiteral("  hello  "), {QStringLiteral("hello")}},
        {"empty text gives nothing", 10, 2, QString(), {}},
        {"paragraphs first, separators stay with the next piece",
         12,
         0,
         QStringLiteral("aaaa bbbb\n\ncccc dddd\n\neeee"),
         {QStringLiteral("aaaa bbbb"), QStringLiteral("cccc dddd"), QStringLiteral("eeee")}},
        {"small paragraphs are merged",
         20,
         0,
         QStringLiteral("aa\n\nbb\n\ncc"),
         {QStringLiteral("aa\n\nbb\n\ncc")}},
        {"a long paragraph falls back to lines then words",
         10,
         0,
         QStringLiteral("one two three four\nfive"),
         {QStringLiteral("one two"), QStringLiteral("three"), QStringLiteral("four"),
          QStringLiteral("five")}},
        {"words overlap",
         10,
         5,
         QStringLiteral("a b c d e f g h i j k"),
         {QStringLiteral("a b c d e"), QStringLiteral("d e f g h"), QStringLiteral("g h i j k")}},
        {"no separator at all: single characters with overlap",
         4,
         2,
         QStringLiteral("abcdefgh"),
         {QStringLiteral("abcd"), QStringLiteral("cdef"), QStringLiteral("efgh")}},
        {"surrogate pairs stay whole",
         4,
         0,
         QStringLiteral("🙂🙂🙂"),
         {QStringLiteral("🙂🙂"), QStringLiteral("🙂")}},
        {"Hangul counts one unit a syllable",
         3,
         0,
         QStringLiteral("가나다라마"),
         {QStringLiteral("가나다"), QStringLiteral("라마")}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RecursiveCharacterTextSplitter(c.size, c.overlap).splitText(c.text), c.chunks);
    }
}

// The default splitter is expected to use size 1000 and overlap 200, so chunks start at 0, 800 and
// 1600, and the third holds the last 900 of the 2500 characters.
TEST(RecursiveCharacterTextSplitter, CutsLongTextWithoutSeparatorsIntoOverlappingChunksOfAThousand) {
    QString text;
    for (int i = 0; i < 2500; ++i) text += QChar(u'a' + i % 26);
    const QStringList chunks = RecursiveCharacterTextSplitter().splitText(text);
    ASSERT_EQ(chunks.size(), 3);
    EXPECT_EQ(chunks[0], text.left(1000));
    for (int i = 1; i < chunks.size(); ++i) {
        EXPECT_LE(chunks[i].size(), 1000);
        EXPECT_TRUE(chunks[i].startsWith(chunks[i - 1].right(200))) << i;
    }
    EXPECT_TRUE(text.endsWith(chunks.last()));
}

TEST(RecursiveCharacterTextSplitter, KeepsEveryWordOfAProseTextAndEveryChunkWithinSize) {
    // The sentence is 21 units, so a trimmed paragraph is 629 and two of them already exceed 1000:
    // the text must be cut at both the blank line and the single line end.
    const QString paragraph = repeat(QStringLiteral("노트의 문장 하나가 여기에 있습니다. "), 30).trimmed();
    const QString text = paragraph + QStringLiteral("\n\n") + paragraph + QStringLiteral("\n") + paragraph;
    const QStringList chunks = RecursiveCharacterTextSplitter().splitText(text);
    ASSERT_GE(chunks.size(), 2);
    for (const QString& chunk : chunks) EXPECT_LE(chunk.size(), 1000);
    // Without overlap the chunks put back together give every word in order.
    const QStringList plain = RecursiveCharacterTextSplitter(1000, 0).splitText(text);
    // Chunks lose the white space at their ends, so both sides are reduced to single spaces and
    // the words alone are compared.
    EXPECT_EQ(plain.join(u' ').simplified(), text.simplified());
}

// An overlap equal to the size is refused too, since the next chunk could not move forward; a size
// of 0 falls under the same rule because 0 is not smaller than 0.
TEST(RecursiveCharacterTextSplitter, RejectsAnOverlapNotSmallerThanTheSize) {
    EXPECT_THROW(RecursiveCharacterTextSplitter(100, 100), std::invalid_argument);
    EXPECT_THROW(RecursiveCharacterTextSplitter(0, 0), std::invalid_argument);
}

}  // namespace
}  // namespace norv::llm
