/*
 * Checks ChunkedText against a plain QString built from the same pieces. The parameterised test
 * compares size, content, parts, trimming and chunk sizes for texts that meet the chunk borders in
 * different ways. The tests after it compare data pointers, which shows where chunks are shared
 * and where growing one text must leave another untouched. The last one shows that equality
 * depends on the characters and not on where the chunks were cut.
 */
#include "platform/python/chunked_text.h"

#include <gtest/gtest.h>

#include <QStringList>

#include "tests/support/case_name.h"

namespace norv::python {
namespace {

constexpr qsizetype kChunk = ChunkedText::kChunk;

// A piece of `length` characters that tells its place: numbered lines, cut at the length.
QString numbered(qsizetype length, int piece) {
    // The loop runs past the length and the excess is cut off, so 10 characters of piece 1 are
    // "1:0\n1:1\n1:". A lost, doubled or swapped stretch then shows up in a comparison, which a
    // run of one character would hide.
    QString text;
    for (int line = 0; text.size() < length; ++line) text += QStringLiteral("%1:%2\n").arg(piece).arg(line);
    text.truncate(length);
    return text;
}

struct PiecesCase {
    const char* name;
    QStringList pieces;
    QList<qsizetype> chunkSizes;
};

class ChunkedPieces : public ::testing::TestWithParam<PiecesCase> {};

TEST_P(ChunkedPieces, KeepEveryCharacterInOrderWithinChunks) {
    const PiecesCase& c = GetParam();
    ChunkedText text;
    // The same pieces in one plain string, the reference for the checks below.
    QString whole;
    for (const QString& piece : c.pieces) {
        text.append(piece);
        whole += piece;
    }
    EXPECT_EQ(text.size(), whole.size());
    EXPECT_TRUE(text.text() == whole);
    EXPECT_TRUE(text == whole);
    QList<qsizetype> sizes;
    for (const QString& chunk : text.chunks()) sizes.append(chunk.size());
    EXPECT_EQ(sizes, c.chunkSizes);
    // No pair of a character outside the basic plane is cut between two chunks.
    for (size_t i = 0; i + 1 < text.chunks().size(); ++i)
        EXPECT_FALSE(text.chunks()[i].back().isHighSurrogate()) << i;
    // Parts read across the borders.
    for (const qsizetype from : {qsizetype(0), kChunk - 3, kChunk, whole.size() - 5}) {
        // These reach before, at and over the first border; kChunk + 11 from kChunk - 3 touches
        // three chunks where the text is long enough. For the empty text whole.size() - 5 is -5,
        // so the expected start is raised to 0.
        for (const qsizetype length : {qsizetype(0), qsizetype(7), kChunk + 11}) {
            EXPECT_EQ(text.mid(from, length), whole.mid(std::max<qsizetype>(from, 0), length))
                << from << " " << length;
        }
    }
    EXPECT_EQ(text.trimmed().text(), whole.trimmed());
    EXPECT_EQ(text.trimmed().size(), whole.trimmed().size());
    EXPECT_EQ(text.hasText(), !whole.trimmed().isEmpty());
}

// One character but two UTF-16 units, and QString sizes count units.
const QString kPair = QString::fromUtf8("😀");

// The sizes follow from a chunk of 65536: 64 pieces of 1024 fill one, and 60000 + 10000 leaves
// 4464. With kChunk - 1 letters before it a pair would straddle the border, so the first chunk
// stops one short and the next holds the pair and 'b', 3 units. The white space row has 70000 + 5
// + 70000 = 140005 units, two full chunks and 8933.
INSTANTIATE_TEST_SUITE_P(
    Texts, ChunkedPieces,
    ::testing::Values(
        PiecesCase{"small pieces filling one chunk exactly", QList<QString>(64, numbered(1024, 1)), {kChunk}},
        PiecesCase{"a piece across a chunk border", {numbered(60000, 1), numbered(10000, 2)}, {kChunk, 4464}},
        PiecesCase{"a piece longer than three chunks",
                   {numbered(10, 1), numbered(3 * kChunk + 5, 2)},
                   {kChunk, kChunk, kChunk, 15}},
        PiecesCase{"a pair at the border goes whole into the next chunk",
                   {QString(kChunk - 1, u'a') + kPair + u'b'},
                   {kChunk - 1, 3}},
        PiecesCase{
            "a pair that ends a full chunk stays in it", {QString(kChunk - 2, u'a') + kPair}, {kChunk}},
        PiecesCase{"white space at both ends over several chunks",
                   {QString(70000, u' '), QStringLiteral("\tx y\n"), QString(70000, u'\n')},
                   {kChunk, kChunk, 8933}},
        PiecesCase{"only white space", {QString(kChunk + 1, u' '), QStringLiteral("\r\n")}, {kChunk, 3}},
        PiecesCase{"nothing", {QString(), QString()}, {}}),
    norv::test::CaseName());

TEST(ChunkedText, AStringBecomesItsFirstChunkUncopiedAndWhatFollowsGoesIntoNewOnes) {
    const QString big = numbered(3 * kChunk, 1);
    ChunkedText text(big);
    ASSERT_EQ(text.chunks().size(), 1u);
    // Equal pointers prove sharing; constData() is used because data() on a string that is not
    // const would detach it and make a copy.
    EXPECT_EQ(text.chunks().front().constData(), big.constData());
    EXPECT_EQ(text.text().constData(), big.constData());
    text.append(QStringLiteral("tail"));
    // The first chunk is already three times kChunk long, so the tail opens a second one. Growing
    // the first would copy the whole string.
    ASSERT_EQ(text.chunks().size(), 2u);
    EXPECT_EQ(text.chunks().front().constData(), big.constData());
    EXPECT_TRUE(text == big + QStringLiteral("tail"));
}

TEST(ChunkedText, ACopySharesTheChunksAndGrowsOnItsOwn) {
    ChunkedText text;
    // Gives chunks of kChunk, kChunk and 100 characters; only the last has room to grow.
    text.append(numbered(2 * kChunk + 100, 1));
    ChunkedText copy = text;
    copy.append(QStringLiteral("more"));
    // The full chunks are the same memory; only the last one was copied to grow.
    EXPECT_EQ(copy.chunks()[0].constData(), text.chunks()[0].constData());
    EXPECT_EQ(copy.chunks()[1].constData(), text.chunks()[1].constData());
    EXPECT_NE(copy.chunks()[2].constData(), text.chunks()[2].constData());
    // The original must keep its size and characters although the copy grew from the same last
    // chunk.
    EXPECT_EQ(text.size(), 2 * kChunk + 100);
    EXPECT_TRUE(text == numbered(2 * kChunk + 100, 1));
    EXPECT_TRUE(copy == numbered(2 * kChunk + 100, 1) + QStringLiteral("more"));
    EXPECT_FALSE(copy == text);
}

TEST(ChunkedText, AppendingATextSharesItsChunksAfterOwnOnes) {
    ChunkedText prefix(QStringLiteral("Execution cancelled by user.\n"));
    ChunkedText error;
    error.append(numbered(kChunk + 10, 2));
    prefix.append(error);
    // The prefix's own chunk of 29 characters is not filled up from the other text: its chunks of
    // kChunk and 10 characters follow as they are, which is what lets them be shared.
    ASSERT_EQ(prefix.chunks().size(), 3u);
    EXPECT_EQ(prefix.chunks()[1].constData(), error.chunks()[0].constData());
    EXPECT_TRUE(prefix == QStringLiteral("Execution cancelled by user.\n") + numbered(kChunk + 10, 2));
    // The last chunk came from `error`, so this growth must not reach it there.
    prefix.append(QStringLiteral("\n[exit code 1]"));
    EXPECT_TRUE(error == numbered(kChunk + 10, 2));
    EXPECT_TRUE(prefix.text().endsWith(QStringLiteral("\n[exit code 1]")));
}

TEST(ChunkedText, TextsCutDifferentlyAreEqualByTheirCharacters) {
    const QString whole = numbered(2 * kChunk + 7, 3);
    ChunkedText once(whole);
    ChunkedText inPieces;
    // `once` is a single chunk of 131079 characters, while this text is cut at the chunk size, so
    // a comparison chunk by chunk would call them different.
    for (qsizetype at = 0; at < whole.size(); at += 1000) inPieces.append(QStringView(whole).mid(at, 1000));
    EXPECT_TRUE(once == inPieces);
    EXPECT_TRUE(inPieces == once);
    inPieces.append(QStringLiteral("x"));
    EXPECT_FALSE(once == inPieces);
    // Same length, with one character changed just past the first border, so neither the size nor
    // the first kChunk characters tell the texts apart. The replacement is made in a copy and
    // leaves `whole` as it was.
    ChunkedText other(QString(whole).replace(kChunk + 1, 1, u'#'));
    EXPECT_FALSE(other == once);
}

}  // namespace
}  // namespace norv::python
