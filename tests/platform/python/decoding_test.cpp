/*
 * Follows the bytes of a Python process up to the values read from them. The first tests cut reads
 * into lines and decode them, with characters, line ends and overlong lines spread over several
 * reads. The next ones apply decoded protocol lines to a request and check that a result line read
 * in pieces gives the same data as the whole line. The last ones read the JSON reply that lists
 * variables, where order and exact names matter. The splitters hand their results to callbacks,
 * and a last line without its end comes only after finish().
 */
#include <gtest/gtest.h>

#include <QStringList>

#include "platform/python/request_line.h"
#include "platform/python/utf8_stream.h"
#include "platform/python/variables_reply.h"
#include "tests/support/case_name.h"

namespace norv::python {
namespace {

struct SplitCase {
    const char* name;
    QList<QByteArray> chunks;
    QStringList lines;
    int errors;
};

class LineSplitting : public ::testing::TestWithParam<SplitCase> {};

TEST_P(LineSplitting, GivesWholeDecodedLines) {
    QStringList lines;
    int errors = 0;
    // The second callback gets a message for a line that could not be decoded; only the number of
    // such calls is checked.
    Utf8LineSplitter splitter([&](const QString& line) { lines << line; }, [&](const QString&) { ++errors; });
    for (const QByteArray& chunk : GetParam().chunks) splitter.feed(chunk);
    splitter.finish();
    EXPECT_EQ(lines, GetParam().lines);
    EXPECT_EQ(errors, GetParam().errors);
}

// Two bad bytes in one line count as one error, and the lines around it still come. In the row
// with the cut carriage return, the second "\r" and "\n" form an empty line, not a third line end.
// The long row is one line of 140000 characters whose carriage return ends one read and whose line
// feed begins the next.
INSTANTIATE_TEST_SUITE_P(
    Utf8, LineSplitting,
    ::testing::Values(
        SplitCase{"two lines in one read", {"a\nb\n"}, {"a", "b"}, 0},
        SplitCase{"carriage return and line feed", {"a\r\nb"}, {"a", "b"}, 0},
        SplitCase{
            "a Korean character cut between reads", {"\xec\x95", "\x88\n"}, {QString::fromUtf8("안")}, 0},
        SplitCase{"a line across three reads", {"ab", "c", "d\ne"}, {"abcd", "e"}, 0},
        SplitCase{"malformed bytes drop their line only", {"ok\n\xff\xfe\nnext\n"}, {"ok", "next"}, 1},
        SplitCase{"empty lines are lines", {"\n\n"}, {"", ""}, 0},
        SplitCase{"a carriage return cut from its line feed", {"ab\r", "\n", "\r", "\n"}, {"ab", ""}, 0},
        SplitCase{"a long line over reads",
                  {QByteArray(70000, 'x'), QByteArray(70000, 'y') + "\r", "\nz"},
                  {QString(70000, u'x') + QString(70000, u'y'), "z"},
                  0}),
    norv::test::CaseName());

TEST(BytePieces, ALineOverSeveralReadsComesInItsPiecesWithSmallReadsPutTogether) {
    QList<QByteArray> lines;
    QList<QByteArrayList> pieced;
    // A line comes through one of the two callbacks: as one view, or as a list of pieces when it
    // is long and spread over reads. The views are copied here because the checks run after the
    // callback has returned.
    ByteLineSplitter splitter([&](QByteArrayView line) { lines << line.toByteArray(); },
                              [&](QByteArrayList pieces) { pieced << pieces; });
    // Three reads of a few bytes still arrive as the single line "abc", not as pieces.
    for (const char* read : {"a", "b", "c\n"}) splitter.feed(read);
    for (int i = 0; i < 3; ++i) splitter.feed(QByteArray(40000, char('p' + i)));
    // The line end comes in a read of its own and must not appear in the pieces.
    splitter.feed("\r\nlast");
    splitter.finish();
    EXPECT_EQ(lines, QList<QByteArray>({"abc", "last"}));
    ASSERT_EQ(pieced.size(), 1);
    // Three reads of 40000 bytes arrive as two pieces, so pieces do not match reads one to one;
    // only their joined bytes are fixed.
    EXPECT_EQ(pieced[0].size(), 2);
    EXPECT_EQ(pieced[0].join(), QByteArray(40000, 'p') + QByteArray(40000, 'q') + QByteArray(40000, 'r'));
}

TEST(BytePieces, ALinePastTheLimitIsHeldOnlyUpToItAndCountedWhole) {
    QList<QByteArray> lines;
    QList<QPair<QByteArray, qsizetype>> overlong;
    ByteLineSplitter splitter([&](QByteArrayView line) { lines.append(line.toByteArray()); });
    // An overlong line goes to this callback in place of the line callback, with its first 10
    // bytes and its full size.
    splitter.setLineLimit(10, [&](const QByteArray& head, qsizetype size) { overlong.append({head, size}); });
    splitter.feed("short\nabcdefgh");
    // With the 8 bytes already fed the line comes to 8008 bytes, of which only "abcdefghij" is
    // kept.
    for (int i = 0; i < 1000; ++i) splitter.feed("ijklmnop");
    // The 13-byte line lies within one read and is cut all the same, and the lines after both
    // overlong ones still come whole.
    splitter.feed("\nnext\n0123456789abc\nlast");
    splitter.finish();
    EXPECT_EQ(lines, QList<QByteArray>({"short", "next", "last"}));
    ASSERT_EQ(overlong.size(), 2);
    EXPECT_EQ(overlong[0].first, "abcdefghij");
    EXPECT_EQ(overlong[0].second, 8 + 8000);
    EXPECT_EQ(overlong[1].first, "0123456789");
    EXPECT_EQ(overlong[1].second, 13);
}

TEST(Utf8Pieces, AnOverlongLineIsCutAtACharacterAndSaysItsSize) {
    QStringList lines;
    Utf8LineSplitter splitter([&](const QString& line) { lines.append(line); }, [](const QString&) {});
    // The limit counts bytes, and each of these characters takes three: 7 bytes hold two
    // characters and one byte of the third, which is left out. The size in the text is that of the
    // whole line, 4 * 3 = 12.
    splitter.setLineLimit(7);
    splitter.feed(QString::fromUtf8("가나다라\n").toUtf8());
    EXPECT_EQ(lines, QStringList{QString::fromUtf8("가나 … (a line of 12 bytes, cut)")});
}

TEST(Utf8Pieces, TellTheBeginningOfACharacterWhoseEndIsStillToCome) {
    struct Case {
        QByteArray bytes;
        qsizetype unfinished;
    };
    // The result is the number of bytes at the end that begin a character without completing it:
    // "\xea\xb0" is two of three bytes, so 2, and with "\x80" it is complete, so 0. The last row
    // has only continuation bytes; no character begins there, so nothing is worth waiting for.
    for (const Case& c : {Case{"", 0}, Case{"ab", 0}, Case{"a\xc3", 1}, Case{"\xc3\xa9", 0},
                          Case{"a\xea\xb0", 2}, Case{"\xea\xb0\x80", 0}, Case{"\xf0\x9f\x98", 3},
                          Case{"\xf0\x9f\x98\x80", 0}, Case{"\x9f\x98\x80", 0}}) {
        // Shown as hex because some of these bytes are not valid text.
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        EXPECT_EQ(unfinishedEnd(c.bytes), c.unfinished);
    }
}

TEST(Utf8Pieces, KeepsACutCharacterForTheNextPiece) {
    Utf8PieceDecoder decoder;
    // Starts as true so that the first check shows feed() clears the flag itself.
    bool malformed = true;
    // The two bytes after "a" begin a three-byte character. They are held back, not reported as
    // malformed, and the next piece completes them.
    EXPECT_EQ(decoder.feed("a\xed\x95", &malformed), "a");
    EXPECT_FALSE(malformed);
    EXPECT_EQ(decoder.feed("\x9c!", &malformed), QString::fromUtf8("한!"));
    EXPECT_FALSE(malformed);
    // The literal is in two parts because a hex escape takes all the hex digits that follow, and
    // 'b' is one.
    EXPECT_EQ(decoder.feed("\xff"
                           "b",
                           &malformed),
              QString(QChar(0xfffd)) + "b");
    EXPECT_TRUE(malformed);
    // The flag tells about this piece alone, so the earlier bad byte no longer counts.
    EXPECT_EQ(decoder.feed("c", &malformed), "c");
    EXPECT_FALSE(malformed);
}

struct LineCase {
    const char* name;
    QStringList lines;
    bool ends;
    QString output;
    QString error;
};

class RequestLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(RequestLines, PickOnlyTheRequestsOwnLines) {
    RequestState request{QStringLiteral("17"), false, {}, {}};
    bool ended = false;
    // The call stands before `||` on purpose: the other way round, lines after the end would not
    // be applied at all.
    for (const QString& line : GetParam().lines) ended = applyRequestLine(request, line) || ended;
    EXPECT_EQ(ended, GetParam().ends);
    EXPECT_EQ(request.output, GetParam().output);
    EXPECT_EQ(request.error, GetParam().error);
}

// Ids are compared whole, so neither 170 nor 1 passes for 17. An end counts only after the start,
// but output is taken even without one, which is why that row gives "a" and does not end. Data
// that cannot be decoded is kept as written, so nothing the process sent is lost.
INSTANTIATE_TEST_SUITE_P(
    Protocol, RequestLines,
    ::testing::Values(
        LineCase{"output then end",
                 {"EXEC_START:17", "EXEC_OUTPUT:17:7JWI64WVCg==", "EXEC_END:17"},
                 true,
                 QString::fromUtf8("안녕\n"),
                 {}},
        LineCase{"error then end",
                 {"EXEC_START:17", "EXEC_ERROR:17:RXJyb3I6IHg=", "EXEC_END:17"},
                 true,
                 {},
                 "Error: x"},
        LineCase{"end without start is ignored", {"EXEC_OUTPUT:17:YQ==", "EXEC_END:17"}, false, "a", {}},
        LineCase{"other ids are ignored",
                 {"EXEC_START:170", "EXEC_START:1", "EXEC_OUTPUT:1:YQ==", "EXEC_END:170"},
                 false,
                 {},
                 {}},
        LineCase{
            "empty data changes nothing", {"EXEC_START:17", "EXEC_OUTPUT:17:", "EXEC_END:17"}, true, {}, {}},
        LineCase{"data that is not Base64 is kept as it is",
                 {"EXEC_START:17", "EXEC_OUTPUT:17:not base64!"},
                 false,
                 "not base64!",
                 {}},
        LineCase{"Base64 of bytes that are not UTF-8 is kept as it is",
                 {"EXEC_OUTPUT:17://4="},
                 false,
                 "//4=",
                 {}},
        LineCase{"ready and system errors are ignored",
                 {"PYTHON_READY", "SYSTEM_ERROR:x", "EXEC_END:17"},
                 false,
                 {},
                 {}}),
    norv::test::CaseName());

TEST(ResultLines, ALongLineReadInItsPiecesReadsAsTheWholeLine) {
    // Characters of one, three and four bytes, repeated so that piece borders fall inside both
    // characters and Base64 groups.
    const QByteArray text = QString::fromUtf8("줄 한국어 😀 line\n").repeated(5000).toUtf8();
    const QList<QByteArray> lines = {
        "EXEC_OUTPUT:17:" + text.toBase64(), "EXEC_ERROR:17:" + text.toBase64(),
        // Not Base64 (a character outside it, padding inside it), not UTF-8: kept as the data itself.
        "EXEC_OUTPUT:17:" + text.toBase64() + "!", "EXEC_OUTPUT:17:" + QByteArray("QQ==") + text.toBase64(),
        "EXEC_OUTPUT:17:" + QByteArray("\xff\xfe").repeated(100).toBase64(),
        "EXEC_OUTPUT:17:" + QByteArray("x").repeated(10), "PYTHON_READY"};
    for (const QByteArray& line : lines) {
        const DecodedLine whole = decodeOutputLine(line);
        // The text before the data is 15 characters long in an output line, so pieces of 1 and 3
        // cut that as well. Pieces of 20 leave 5 data characters in the first one, which splits a
        // group of four. The line's own size gives a single piece.
        for (const qsizetype cut :
             {qsizetype(1), qsizetype(3), qsizetype(20), qsizetype(4097), line.size()}) {
            QByteArrayList pieces;
            for (qsizetype at = 0; at < line.size(); at += cut) pieces.append(line.mid(at, cut));
            const DecodedLine read = decodeOutputPieces(pieces);
            EXPECT_EQ(read.data, whole.data) << line.left(40).toStdString() << " in pieces of " << cut;
            EXPECT_EQ(read.text.has_value(), whole.text.has_value());
            if (read.text && whole.text) {
                // Only the first 20 characters of the piecewise text are compared, so it need not
                // equal the whole text.
                EXPECT_TRUE(whole.text->startsWith(read.text->left(20)));
            }
        }
    }
    // The loop only compares two decoders with each other; this ties the result to the real text.
    EXPECT_EQ(decodeOutputLine(lines[0]).data, QString::fromUtf8(text));
}

TEST(VariablesReply, KeepsTheOrderOfTheReply) {
    QString error;
    // The names are not in alphabetical order, so a reader that went through QJsonObject, which
    // sorts its keys, would give "alpha" first.
    const auto variables = readVariablesReply(
        QString::fromUtf8(
            R"({"zeta": {"value": "5", "type": "int"}, "alpha": {"value": "한글", "type": "str"},)"
            R"( "mid": {"value": "{\"a\": [1, 2]}"}, "t\"q": 3})"),
        &error);
    ASSERT_TRUE(variables) << error.toStdString();
    ASSERT_EQ(variables->size(), 4);
    EXPECT_EQ((*variables)[0].name, "zeta");
    EXPECT_EQ((*variables)[0].type, "int");
    EXPECT_EQ((*variables)[1].name, "alpha");
    EXPECT_EQ((*variables)[1].value, QString::fromUtf8("한글"));
    EXPECT_EQ((*variables)[2].name, "mid");
    // The escapes of the JSON string are undone once; the object inside stays text.
    EXPECT_EQ((*variables)[2].value, R"({"a": [1, 2]})");
    EXPECT_EQ((*variables)[2].type, "");
    EXPECT_EQ((*variables)[3].name, "t\"q");
    // A value that is not an object still gives a variable under its name, with an empty value.
    EXPECT_EQ((*variables)[3].value, "");
}

TEST(VariablesReply, GivesExactlyTheNamesOfTheReply) {
    // A name past the 16-bit range beside one the reply wrote with a bad escape.
    const QString reply = QString::fromUtf8("{\"\xff\\i\":{\"type\":\"int\"},\"\xf3\xa3\x96\x9b\":null}");
    QString error;
    const auto variables = readVariablesReply(reply, &error);
    ASSERT_TRUE(variables) << error.toStdString();
    QStringList names;
    for (const auto& variable : *variables) names.append(variable.name);
    // fromUtf8 has already turned the bad byte into U+FFFD, and the unknown escape \i reads as
    // plain "i". The second name needs a surrogate pair and must not be cut to 16 bits.
    EXPECT_EQ(names, QStringList({QString::fromUtf8("\xef\xbf\xbdi"), QString::fromUcs4(U"\U000E359B", 1)}));
    EXPECT_EQ(variables->first().type, "int");
}

TEST(VariablesReply, RefusesWhatIsNotAnObject) {
    // An array, plain text, nothing at all and an object without its closing brace; each must also
    // leave a message in `error`.
    for (const char* reply : {"[1, 2]", "not json", "", "{\"a\": 1"}) {
        QString error;
        EXPECT_FALSE(readVariablesReply(QString::fromUtf8(reply), &error)) << reply;
        EXPECT_FALSE(error.isEmpty()) << reply;
    }
}

}  // namespace
}  // namespace norv::python
