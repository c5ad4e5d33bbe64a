/*
 * Checks that LoggedLines logs the first lines of an output, cut to a length, and sums up the rest
 * in one closing line. The table runs through logOf() with several piece sizes, since the log must
 * not depend on how the bytes arrive. finish() ends one output and writes the closing line; the
 * same object can then take the next.
 */
#include "platform/python/logged_lines.h"

#include <gtest/gtest.h>

#include <QStringList>

#include "tests/support/case_name.h"

namespace norv::python {
namespace {

struct LoggedCase {
    const char* name;
    QByteArray written;
    QStringList logged;
};

// Heads of three lines, each cut past eight characters.
QStringList logOf(const QByteArray& written, qsizetype piece) {
    QStringList logged;
    // Three lines are logged, each with at most 8 characters.
    LoggedLines lines([&logged](const QString& line) { logged.append(line); }, 3, 8);
    for (qsizetype at = 0; at < written.size(); at += piece) lines.feed(written.mid(at, piece));
    lines.finish();
    return logged;
}

class LoggedLinesCases : public ::testing::TestWithParam<LoggedCase> {};

TEST_P(LoggedLinesCases, LogTheHeadAndCountTheRestInAnyPieces) {
    const LoggedCase& c = GetParam();
    // Pieces of 1 and 2 bytes split the three-byte Korean characters; size + 1 feeds it all at
    // once.
    for (const qsizetype piece : {qsizetype(1), qsizetype(2), qsizetype(5), c.written.size() + 1}) {
        SCOPED_TRACE(piece);
        EXPECT_EQ(logOf(c.written, piece), c.logged);
    }
}

// A cut counts characters but the size given is in bytes: ten Korean characters keep eight and
// report 30. The bytes not logged include line ends, so "4\n", "55\n" and "666" make 2 + 3 + 3 =
// 8.
INSTANTIATE_TEST_SUITE_P(
    Streams, LoggedLinesCases,
    ::testing::Values(
        LoggedCase{"nothing", "", {}}, LoggedCase{"lines within the head", "a\r\nb\n", {"a", "b"}},
        LoggedCase{"a last line without its end", "a\nb", {"a", "b"}},
        LoggedCase{"a long line is cut with its size", "0123456789ab\n", {"01234567... (12 bytes)"}},
        LoggedCase{
            "Korean is cut by characters", "가나다라마바사아자차\n", {"가나다라마바사아... (30 bytes)"}},
        LoggedCase{"past the head only counts",
                   "1\n2\n3\n4\n55\n666",
                   {"1", "2", "3", "... 3 more lines (8 bytes) were not logged"}},
        LoggedCase{"a line of its own past the head",
                   "1\n2\n3\n\n",
                   {"1", "2", "3", "... 1 more lines (1 bytes) were not logged"}}),
    norv::test::CaseName{});

TEST(LoggedLines, EachOutputHasAHeadOfItsOwn) {
    QStringList logged;
    LoggedLines lines([&logged](const QString& line) { logged.append(line); }, 1, 8);
    lines.feed("a\nb\n");
    lines.finish();
    // "c" is logged although the limit of one line was used up before finish(), so the count
    // starts again.
    lines.feed("c\n");
    lines.finish();
    EXPECT_EQ(logged, (QStringList{"a", "... 1 more lines (2 bytes) were not logged", "c"}));
}

TEST(LoggedLines, HeadForLogKeepsShortTextsAndCutsLongOnesWithTheirSize) {
    EXPECT_EQ(headForLog("abc", 3), "abc");
    EXPECT_EQ(headForLog("abcd", 3), "abc... (4 characters)");
    // Never between the halves of a pair.
    EXPECT_EQ(headForLog(QString::fromUtf8("a😀b"), 2), "a... (4 characters)");
}

}  // namespace
}  // namespace norv::python
