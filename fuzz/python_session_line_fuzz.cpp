// The session's output lines come from a process that runs the user's code: any bytes, cut anywhere. The
// bytes go through the line splitter in pieces cut where the first byte says, and every line through one
// request's line handler. Whatever comes, the splitter must give the same lines as one read of the whole,
// and the handler may end the request only after its start line; a line read in its pieces must read as the
// line put together. The byte splitter that hands a line over in
// the pieces it came in must give the same lines once they are put together. The decoded pieces, kept in
// chunks after a filler that puts a chunk border among them, must read back as one decode of the whole, with
// no chunk longer than a chunk and no pair of a character cut between two chunks. What the console logs of
// the bytes as a child's stream is the same in pieces as in one read, and no more than its head and a count.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>

#include "platform/python/chunked_text.h"
#include "platform/python/logged_lines.h"
#include "platform/python/request_line.h"
#include "platform/python/utf8_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace norv::python;
    if (size < 1 || size > 65536) return 0;
    const qsizetype cut = 1 + data[0] % 7;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    QStringList whole;
    int wholeErrors = 0;
    Utf8LineSplitter once([&](const QString& line) { whole << line; },
                          [&](const QString&) { ++wholeErrors; });
    once.feed(bytes);
    once.finish();

    QStringList pieces;
    int pieceErrors = 0;
    RequestState request{QStringLiteral("42"), false, {}, {}};
    bool seenStart = false;
    Utf8LineSplitter split(
        [&](const QString& line) {
            pieces << line;
            if (line == QLatin1String("EXEC_START:42")) seenStart = true;
            const bool ended = applyRequestLine(request, line);
            if (ended && !seenStart) __builtin_trap();
            if (request.started != seenStart) __builtin_trap();
        },
        [&](const QString&) { ++pieceErrors; });
    for (qsizetype at = 0; at < bytes.size(); at += cut) split.feed(bytes.mid(at, cut));
    split.finish();
    if (pieces != whole || pieceErrors != wholeErrors) __builtin_trap();

    QList<QByteArray> wholeBytes;
    ByteLineSplitter bytesOnce([&](QByteArrayView line) { wholeBytes << line.toByteArray(); });
    bytesOnce.feed(bytes);
    bytesOnce.finish();
    QList<QByteArray> joined;
    ByteLineSplitter bytesInPieces([&](QByteArrayView line) { joined << line.toByteArray(); },
                                   [&](QByteArrayList parts) {
                                       if (parts.size() < 2) __builtin_trap();
                                       joined << parts.join();
                                   },
                                   cut);
    for (qsizetype at = 0; at < bytes.size(); at += cut) bytesInPieces.feed(bytes.mid(at, cut));
    bytesInPieces.finish();
    if (joined != wholeBytes) __builtin_trap();
    // A line read in its pieces reads as the line put together.
    for (const QByteArray& line : wholeBytes) {
        QByteArrayList parts;
        for (qsizetype at = 0; at < line.size(); at += cut) parts.append(line.mid(at, cut));
        const DecodedLine once = decodeOutputLine(line);
        const DecodedLine inParts = decodeOutputPieces(parts);
        if (once.data != inParts.data || once.text.has_value() != inParts.text.has_value()) __builtin_trap();
    }

    QStringList loggedOnce;
    LoggedLines logOnce([&](const QString& line) { loggedOnce << line; }, 4, 16);
    logOnce.feed(bytes);
    logOnce.finish();
    QStringList loggedInPieces;
    LoggedLines logInPieces([&](const QString& line) { loggedInPieces << line; }, 4, 16);
    for (qsizetype at = 0; at < bytes.size(); at += cut) logInPieces.feed(bytes.mid(at, cut));
    logInPieces.finish();
    if (loggedOnce != loggedInPieces || loggedOnce.size() > 5) __builtin_trap();
    for (const QString& line : loggedOnce)
        if (line.size() > 64) __builtin_trap();

    const QString filler(ChunkedText::kChunk - 1 - data[0] % 8, u' ');
    ChunkedText kept(filler);
    QString decoded = filler;
    Utf8PieceDecoder decoder;
    for (qsizetype at = 0; at < bytes.size(); at += cut) {
        const QString piece = decoder.feed(bytes.mid(at, cut));
        kept.append(piece);
        decoded += piece;
    }
    if (kept.size() != decoded.size() || !(kept == decoded) || kept.text() != decoded) __builtin_trap();
    if (kept.trimmed().text() != decoded.trimmed() || kept.hasText() == decoded.trimmed().isEmpty())
        __builtin_trap();
    if (kept.mid(filler.size() - 2, cut * 3) != decoded.mid(filler.size() - 2, cut * 3)) __builtin_trap();
    const auto& chunks = kept.chunks();
    for (size_t i = 1; i < chunks.size(); ++i) {
        if (chunks[i].size() > ChunkedText::kChunk || chunks[i].isEmpty()) __builtin_trap();
        if (chunks[i - 1].back().isHighSurrogate() && chunks[i].front().isLowSurrogate()) __builtin_trap();
    }
    return 0;
}
