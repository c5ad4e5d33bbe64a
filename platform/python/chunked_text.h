#pragma once

#include <QString>
#include <QStringView>
#include <vector>

namespace norv::python {

// A text that grows at its end, kept in chunks the way a process's output is kept while it runs. Appending
// costs what the piece costs: a chunk gets its full room when it begins, so it never moves, and a full one is
// not touched again. A copy shares the chunks (they are implicitly shared strings): copying costs their
// number, and a copy that grows copies at most its last chunk. A surrogate pair that comes whole is never cut
// between two chunks. A text made from one string holds that string as its first chunk, whatever its length,
// without copying it.
class ChunkedText {
public:
    static constexpr qsizetype kChunk = qsizetype(1) << 16;

    ChunkedText() = default;
    ChunkedText(const QString& text);  // NOLINT(google-explicit-constructor): a string is a text of one chunk
    ChunkedText(QString&& text);       // NOLINT(google-explicit-constructor)

    void append(QStringView piece);
    void append(const QString& piece) { append(QStringView(piece)); }
    // Takes the other text's chunks over, shared.
    void append(const ChunkedText& other);
    void clear();

    qsizetype size() const { return size_; }
    bool isEmpty() const { return size_ == 0; }
    // Whether the text holds more than white space.
    bool hasText() const { return hasText_; }
    const std::vector<QString>& chunks() const { return chunks_; }

    // The whole text put together: it costs the whole length, so it serves a user's copy, never a piece.
    QString text() const;
    QString mid(qsizetype from, qsizetype length) const;
    // The text without white space at its ends; the chunks between are shared, the two cut ones copied.
    ChunkedText trimmed() const;

    friend bool operator==(const ChunkedText& a, const ChunkedText& b);
    friend bool operator==(const ChunkedText& a, const QString& b);

private:
    // Appends to the last chunk, or to a new one when it is full; never past kChunk.
    void appendToChunks(QStringView piece);

    std::vector<QString> chunks_;
    qsizetype size_ = 0;
    bool hasText_ = false;
};

}  // namespace norv::python
