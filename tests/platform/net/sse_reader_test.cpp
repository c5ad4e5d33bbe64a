/*
 * Feeds byte strings to SseReader and LineReader and compares the events or lines that come out
 * with the framing rules. The table test sends each row through readInPieces whole, cut in two at
 * each offset and byte by byte, so one expected list holds for all the splits. The later tests
 * keep one reader over several reads to fix when an event is given out, how line ends join between
 * reads and when the size limit throws. Input goes in by feed() in stream order; finish() then
 * gives what still lacked its end.
 */
#include "platform/net/sse_reader.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "tests/support/qt_printers.h"

namespace norv {

// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// SseEvent itself; inside the unnamed namespace below it would not be found. A retry that is not
// set prints as -1.
void PrintTo(const SseEvent& event, std::ostream* out) {
    *out << "{event=" << event.event.toStdString() << " data=" << event.data.toStdString()
         << " id=" << event.id.toStdString() << " retry=" << (event.retry ? *event.retry : -1) << "}";
}

namespace {

// Feeds `bytes` in pieces cut at `cuts` (offsets), then ends the body.
QList<SseEvent> readInPieces(const QByteArray& bytes, const QList<qsizetype>& cuts) {
    SseReader reader;
    QList<SseEvent> events;
    qsizetype from = 0;
    for (qsizetype cut : cuts) {
        // Cuts are offsets from the start of `bytes`, not lengths, and must rise: cuts {2, 5} of 8
        // bytes give the pieces 0-2, 2-5 and 5-8.
        events += reader.feed(QByteArrayView(bytes).sliced(from, cut - from));
        from = cut;
    }
    events += reader.feed(QByteArrayView(bytes).sliced(from));
    // An event whose blank line never came is given only here, so the row ending in "data: b"
    // depends on this call.
    events += reader.finish();
    return events;
}

// Builds an expected event with retry unset; a case that expects a retry sets it afterwards.
SseEvent data(QString text, QString event = {}, QString id = {}) {
    return SseEvent{std::move(event), std::move(text), std::move(id), std::nullopt};
}

struct SseCase {
    const char* name;
    QByteArray bytes;
    QList<SseEvent> events;
};

TEST(SseReader, ReadsTheFramingRulesWhateverTheReadBoundaries) {
    SseEvent withRetry = data(QStringLiteral("x"));
    withRetry.retry = 3000;
    // The bytes are those of the stream and the list is the whole result in order. In the mixed
    // row CRLF ends the first line, LF the second, and the last CRLF is the blank line, which
    // gives one event "a\nb" rather than two.
    const QList<SseCase> cases{
        {"one event", "data: hello\n\n", {data(QStringLiteral("hello"))}},
        {"CRLF line ends",
         "data: a\r\n\r\ndata: b\r\n\r\n",
         {data(QStringLiteral("a")), data(QStringLiteral("b"))}},
        {"CR line ends", "data: a\r\rdata: b\r\r", {data(QStringLiteral("a")), data(QStringLiteral("b"))}},
        {"mixed line ends", "data: a\r\ndata: b\n\r\n", {data(QStringLiteral("a\nb"))}},
        {"multi-line data joined with LF",
         "data: {\"a\":\ndata: 1}\n\n",
         {data(QStringLiteral("{\"a\":\n1}"))}},
        {"comments are ignored",
         ": OPENROUTER PROCESSING\n\ndata: x\n: ping\n\n",
         {data(QStringLiteral("x"))}},
        {"event and id fields",
         "event: message_stop\nid: 7\ndata: {}\n\n",
         {data(QStringLiteral("{}"), QStringLiteral("message_stop"), QStringLiteral("7"))}},
        {"only one space after the colon is dropped",
         "data:  two\ndata:none\n\n",
         {data(QStringLiteral(" two\nnone"))}},
        {"a field without colon has an empty value", "data\ndata\n\n", {data(QStringLiteral("\n"))}},
        {"unknown fields are ignored", "foo: bar\n\ndata: y\nfoo: z\n\n", {data(QStringLiteral("y"))}},
        {"blank lines alone give nothing", "\n\n\r\n\n", {}},
        {"retry field", "retry: 3000\ndata: x\n\n", {withRetry}},
        {"retry that is no number is ignored", "retry: soon\ndata: x\n\n", {data(QStringLiteral("x"))}},
        {"multi-byte characters", "data: 한글 🙂 é\n\n", {data(QStringLiteral("한글 🙂 é"))}},
        {"byte-order mark at the start",
         "\xEF\xBB\xBF"
         "data: x\n\n",
         {data(QStringLiteral("x"))}},
        {"last event without blank line is kept",
         "data: a\n\ndata: b",
         {data(QStringLiteral("a")), data(QStringLiteral("b"))}},
        {"the DONE sentinel is plain data", "data: [DONE]\n\n", {data(QStringLiteral("[DONE]"))}},
        {"event name without data", "event: ping\n\n", {data(QString(), QStringLiteral("ping"))}},
    };
    for (const SseCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readInPieces(c.bytes, {}), c.events) << "in one piece";
        // Every way of cutting the bytes in two, and byte by byte: characters and CRLF split between reads.
        for (qsizetype cut = 1; cut < c.bytes.size(); ++cut)
            ASSERT_EQ(readInPieces(c.bytes, {cut}), c.events) << "cut at " << cut;
        // Offsets 1 to size - 1, which makes each piece one byte long.
        QList<qsizetype> everyByte;
        for (qsizetype at = 1; at < c.bytes.size(); ++at) everyByte.append(at);
        EXPECT_EQ(readInPieces(c.bytes, everyByte), c.events) << "byte by byte";
    }
}

TEST(SseReader, DeliversAnEventAsSoonAsItsBlankLineArrives) {
    SseReader reader;
    // This line feed ends only the data line; the event still waits for a blank line.
    EXPECT_TRUE(reader.feed("data: first\n").isEmpty());
    // The line feed at the start of this read is the blank line. "data: sec" behind it stays in
    // the reader and is completed by the next read.
    EXPECT_EQ(reader.feed("\ndata: sec"), QList<SseEvent>{data(QStringLiteral("first"))});
    EXPECT_EQ(reader.feed("ond\n\n"), QList<SseEvent>{data(QStringLiteral("second"))});
    EXPECT_EQ(reader.pendingSize(), 0);
}

struct LineCase {
    const char* name;
    QList<QByteArray> reads;
    QStringList lines;
};

TEST(LineReader, EndsLinesAtCrLfOrCrlfAcrossReads) {
    // A carriage return ends its line at once, and a line feed that follows it belongs to the same
    // line end, even with empty reads between them. Taken as a second line end, it would add an
    // empty line to the split CRLF row.
    const QList<LineCase> cases{
        {"LF", {"a\nb\n"}, {"a", "b"}},
        {"CRLF split between reads", {"a\r", "\nb\r\n"}, {"a", "b"}},
        {"CR then a new line's text", {"a\r", "b\r"}, {"a", "b"}},
        {"CR CR is an empty line", {"a\r\r", "b\n"}, {"a", "", "b"}},
        {"last line without end", {"a\nrest"}, {"a", "rest"}},
        {"a character split between reads", {"\xED\x95", "\x9C\n"}, {QStringLiteral("한")}},
        {"empty reads change nothing", {"", "a", "", "\r", "", "\n"}, {"a"}},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        LineReader reader;
        QStringList lines;
        for (const QByteArray& read : c.reads) lines += reader.feed(read);
        lines += reader.finish();
        EXPECT_EQ(lines, c.lines);
    }
}

TEST(SseReader, AnEventOverTheLimitThrows) {
    SseReader reader;
    // No blank line is ever fed, so these lines all add to the data of one event.
    const QByteArray line = "data: " + QByteArray(1024 * 1024, 'x') + "\n";
    bool thrown = false;
    try {
        // The loop runs once more than the limit holds whole megabytes, so the data alone passes
        // it, whatever the limit is set to.
        for (int i = 0; i <= LineReader::kLongestLine / (1024 * 1024); ++i) reader.feed(line);
    } catch (const SseLimitError& error) {
        thrown = true;
        EXPECT_STREQ(error.what(), "the event stream holds an event over 8 MB");
    }
    // Without the flag the test would also pass if nothing were thrown.
    EXPECT_TRUE(thrown);
}

}  // namespace
}  // namespace norv
