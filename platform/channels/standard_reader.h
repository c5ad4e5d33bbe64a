#pragma once

#include <QByteArray>
#include <QVariant>

namespace norv {

// Reads values in the standard binary format from a buffer, one after the other. Every malformed input
// (truncation, unknown tag, sizes past the end, nesting deeper than standard_codec::kMaxNesting, map keys
// that are not strings) throws CodecError; a declared size is checked against the remaining bytes before
// anything is allocated for it.
//
// Decoded types: null → invalid QVariant, int32 → int, int64 → qint64, float64 → double, string → QString,
// uint8 list → QByteArray, int32/int64/float64/float32 lists → QList<qint32>/<qint64>/<double>/<float>,
// list → QVariantList, map → QVariantMap. Maps are decoded only when every key is a string: a map with
// other keys has no faithful QVariantMap form, so it is refused rather than silently re-keyed.
// Invalid UTF-8 in strings is replaced, not refused.
class StandardReader {
public:
    explicit StandardReader(const QByteArray& buffer) : buffer_(buffer) {}

    QVariant readValue() { return readValue(0); }
    quint8 readByte();
    quint32 readSize();

    bool atEnd() const { return position_ == buffer_.size(); }
    // Throws unless the whole buffer has been read.
    void expectEnd() const;

private:
    QVariant readValue(int depth);
    QString readString();
    QByteArray readBytes(qsizetype size);
    void readAlignment(int alignment);
    template <typename T>
    T readNumber();
    template <typename T>
    QList<T> readNumberList();
    QVariantList readList(int depth);
    QVariantMap readMap(int depth);
    // Throws unless `count` items of `itemSize` bytes each can still follow.
    void require(quint64 count, quint64 itemSize, const char* what) const;

    const QByteArray& buffer_;
    qsizetype position_ = 0;
};

}  // namespace norv
