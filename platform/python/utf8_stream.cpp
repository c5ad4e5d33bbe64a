/*
 * Cuts a byte stream into lines and decodes UTF-8, each line as a whole. A line within one read
 * goes from feed straight to the handler; any other gathers in pending_ through keep until its
 * line feed or finish. Past the limit, pending_ holds the head while overlong_ counts the bytes.
 * The text splitter wraps the byte splitter and sends its lines to a line or error handler, while
 * the piece decoder works without lines.
 */
#include "platform/python/utf8_stream.h"

#include <algorithm>
#include <utility>

namespace norv::python {

QString decodeUtf8Strict(QByteArrayView bytes, bool* ok) {
    // Stateless makes a sequence cut off at the end an error instead of bytes held for a next
    // call: E2 82 alone fails.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    // The conversion runs when the decoder's result is stored in a QString, so the error can be
    // asked for only after this.
    QString text = decoder(bytes);
    *ok = !decoder.hasError();
    if (!*ok) return {};
    return text;
}

// For 61, E2 82 AC, F0 9F 98 80 this gives 1 + 1 + 2 = 4.
qsizetype utf16Length(QByteArrayView bytes) {
    qsizetype units = 0;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // Every byte but a continuation begins a character; one of four bytes makes a pair.
        units += (byte & 0xC0) != 0x80;
        units += byte >= 0xF0;
    }
    return units;
}

// Looks back for the last byte that begins a character. A tail of E2 82 stops at E2 with back 2
// and length 3, so 2 is returned; once AC follows, back is 3 and the result is 0.
qsizetype unfinishedEnd(QByteArrayView bytes) {
    const qsizetype within = std::min<qsizetype>(bytes.size(), 4);
    for (qsizetype back = 1; back <= within; ++back) {
        const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((byte & 0xC0) == 0x80) continue;
        const qsizetype length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    return 0;
}

QString malformedLineError(qsizetype size) {
    return QStringLiteral("malformed UTF-8 in a line of ") + QString::number(size) + QStringLiteral(" bytes");
}

ByteLineSplitter::ByteLineSplitter(LineHandler onLine, PiecesHandler onPieces, qsizetype pieceSize)
    : onLine_(std::move(onLine)), onPieces_(std::move(onPieces)), pieceSize_(pieceSize) {}

void ByteLineSplitter::emitLine(QByteArrayView line) {
    if (line.endsWith('\r')) line.chop(1);
    onLine_(line);
}

// Bytes already held must not exceed a new limit, as keep takes the first limit_ - pendingSize_
// bytes of what comes.
void ByteLineSplitter::setLineLimit(qsizetype limit, OverlongHandler onOverlong) {
    limit_ = limit;
    onOverlong_ = std::move(onOverlong);
}

void ByteLineSplitter::feed(QByteArrayView bytes) {
    // Line feeds are found in the bytes (a UTF-8 sequence never holds one), so only whole lines decode.
    qsizetype start = 0;
    while (true) {
        const qsizetype feed = bytes.indexOf('\n', start);
        if (feed < 0) break;
        // Nothing is held and the line fits, so it goes out as a view into the caller's bytes,
        // without a copy.
        if (pending_.isEmpty() && !overlong_ && (limit_ < 0 || feed - start <= limit_)) {
            emitLine(bytes.sliced(start, feed - start));
        } else {
            keep(bytes.sliced(start, feed - start));
            if (overlong_)
                endOverlong();
            else
                emitPending();
        }
        start = feed + 1;
    }
    keep(bytes.sliced(start));
}

void ByteLineSplitter::endOverlong() {
    const qsizetype size = *std::exchange(overlong_, std::nullopt);
    const QByteArray head = pending_.join();
    pending_.clear();
    pendingSize_ = 0;
    onOverlong_(head, size);
}

void ByteLineSplitter::keep(QByteArrayView bytes) {
    if (bytes.isEmpty()) return;
    if (overlong_) {
        *overlong_ += bytes.size();
        return;
    }
    // With a limit of 10 and 6 bytes held, 7 more set overlong_ to 13 and only 4 of them are kept.
    if (limit_ >= 0 && pendingSize_ + bytes.size() > limit_) {
        // Only the head is held from here on; the rest of the line is counted.
        overlong_ = pendingSize_ + bytes.size();
        bytes = bytes.first(limit_ - pendingSize_);
        if (bytes.isEmpty()) return;
    }
    pendingSize_ += bytes.size();
    // In pieces: growing one buffer would copy all of a long line again and again. Small reads are put
    // together, so a line that trickles in is not held in thousands of tiny pieces.
    if (!pending_.isEmpty() && pending_.last().size() < pieceSize_)
        pending_.last().append(bytes);
    else
        pending_.append(bytes.toByteArray());
}

void ByteLineSplitter::emitPending() {
    QByteArrayList pieces = std::exchange(pending_, {});
    pendingSize_ = 0;
    // Callers make sure at least one piece is held. The carriage return may be a piece of its own,
    // which then goes, so an empty line can leave no pieces.
    if (pieces.last().endsWith('\r')) {
        pieces.last().chop(1);
        if (pieces.last().isEmpty()) pieces.removeLast();
    }
    if (pieces.size() <= 1) {
        onLine_(pieces.isEmpty() ? QByteArrayView() : QByteArrayView(pieces.first()));
        return;
    }
    if (onPieces_) {
        onPieces_(std::move(pieces));
        return;
    }
    onLine_(pieces.join());
}

void ByteLineSplitter::finish() {
    if (overlong_) return endOverlong();
    if (pending_.isEmpty()) return;
    emitPending();
}

void Utf8LineSplitter::setLineLimit(qsizetype limit) {
    lines_.setLineLimit(limit, [this](const QByteArray& head, qsizetype size) {
        // Without a character the limit cut in two, so the head decodes.
        qsizetype end = head.size();
        // Back over the continuation bytes to the last lead byte: a head of 10 bytes ending in E2
        // 82 has start 9, and as 2 bytes are fewer than 3, end becomes 8.
        qsizetype start = end;
        while (start > 0 && end - start < 4 && (quint8(head[start - 1]) & 0xC0) == 0x80) --start;
        if (start > 0) {
            const quint8 lead = quint8(head[start - 1]);
            const qsizetype length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            if (end - (start - 1) < length) end = start - 1;
        }
        bool ok = false;
        const QString text = decodeUtf8Strict(QByteArrayView(head).first(end), &ok);
        const QString note = QStringLiteral(" … (a line of %1 bytes, cut)").arg(size);
        if (ok)
            onLine_(text + note);
        else
            onError_(malformedLineError(size));
    });
}

// The handler captures this, so the object must stay where it was made.
Utf8LineSplitter::Utf8LineSplitter(LineHandler onLine, ErrorHandler onError)
    : onLine_(std::move(onLine)), onError_(std::move(onError)), lines_([this](QByteArrayView line) {
          bool ok = false;
          const QString text = decodeUtf8Strict(line, &ok);
          if (ok)
              onLine_(text);
          else
              onError_(malformedLineError(line.size()));
      }) {}

// The decoder keeps its state between calls: E2 82 gives no text yet, and AC in the next call
// completes the character.
QString Utf8PieceDecoder::feed(QByteArrayView bytes, bool* malformed) {
    const bool before = decoder_.hasError();
    QString text = decoder_(bytes);
    if (malformed) *malformed = decoder_.hasError() && !before;
    if (decoder_.hasError()) decoder_.resetState();
    return text;
}

}  // namespace norv::python
