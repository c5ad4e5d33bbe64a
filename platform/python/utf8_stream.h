#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>
#include <functional>
#include <optional>

namespace norv::python {

// Splits a byte stream into lines ("\n", "\r\n"), handed over as bytes without their line end. A line
// that came in several reads is kept as the pieces it came in; with a pieces handler it is handed over so,
// and the receiver puts it together where it likes (a long one away from the event loop), else it is
// joined for the line handler.
class ByteLineSplitter {
public:
    using LineHandler = std::function<void(QByteArrayView line)>;
    using PiecesHandler = std::function<void(QByteArrayList pieces)>;

    // Reads shorter than `pieceSize` are put together into one piece.
    explicit ByteLineSplitter(LineHandler onLine, PiecesHandler onPieces = {}, qsizetype pieceSize = kPiece);

    static constexpr qsizetype kPiece = 65536;

    void feed(QByteArrayView bytes);
    // The stream ended: a last line without a line feed is delivered.
    void finish();

    // Lines longer than `limit` bytes are not held: their first `limit` bytes and their whole size go to
    // `onOverlong` once their end comes, and the rest is dropped as it arrives.
    using OverlongHandler = std::function<void(const QByteArray& head, qsizetype size)>;
    void setLineLimit(qsizetype limit, OverlongHandler onOverlong);

private:
    void emitLine(QByteArrayView line);
    void emitPending();
    void keep(QByteArrayView bytes);
    void endOverlong();

    LineHandler onLine_;
    PiecesHandler onPieces_;
    qsizetype pieceSize_;
    QByteArrayList pending_;
    qsizetype pendingSize_ = 0;
    qsizetype limit_ = -1;
    OverlongHandler onOverlong_;
    // While a line past the limit goes on: its size so far (its head is in `pending_`).
    std::optional<qsizetype> overlong_;
};

// Splits a byte stream into lines ("\n", "\r\n") and decodes each as UTF-8. A line with malformed UTF-8
// is reported as an error and not delivered; the stream goes on.
class Utf8LineSplitter {
public:
    using LineHandler = std::function<void(const QString& line)>;
    using ErrorHandler = std::function<void(const QString& error)>;

    Utf8LineSplitter(LineHandler onLine, ErrorHandler onError);
    Utf8LineSplitter(const Utf8LineSplitter&) = delete;
    Utf8LineSplitter& operator=(const Utf8LineSplitter&) = delete;

    void feed(QByteArrayView bytes) { lines_.feed(bytes); }
    // The stream ended: a last line without a line feed is delivered.
    void finish() { lines_.finish(); }
    // Lines longer than `limit` bytes come cut to about that length (at a character's start), followed by
    // a note of their size.
    void setLineLimit(qsizetype limit);

private:
    LineHandler onLine_;
    ErrorHandler onError_;
    ByteLineSplitter lines_;
};

// The error text of a line of `size` bytes that is not valid UTF-8.
QString malformedLineError(qsizetype size);

// Decodes a byte stream as UTF-8 in pieces as they arrive (a character cut between two reads is kept for
// the next). Malformed bytes are reported and come out as U+FFFD, so no output is lost.
class Utf8PieceDecoder {
public:
    // The text of `bytes`; sets `malformed` when they held malformed UTF-8.
    QString feed(QByteArrayView bytes, bool* malformed = nullptr);

private:
    QStringDecoder decoder_{QStringDecoder::Utf8};
};

// How many UTF-16 code units `bytes` of UTF-8 make, counted without decoding them (a character cut at either
// end counts where its first byte is).
qsizetype utf16Length(QByteArrayView bytes);
// How many bytes at the end of `bytes` begin a character whose last bytes have not come yet.
qsizetype unfinishedEnd(QByteArrayView bytes);

// `bytes` as UTF-8, or nothing (and `ok` false) when they are not valid UTF-8.
QString decodeUtf8Strict(QByteArrayView bytes, bool* ok);

}  // namespace norv::python
