/*
 * Decodes tagged binary values by moving one offset forward through a borrowed buffer, which must
 * outlive the reader. readValue reads a tag and passes on to the reader for that payload; lists
 * and maps call back into it with a depth one greater. Remaining bytes are checked through require
 * before the buffer is touched. After a throw the offset stays wherever the failing read stopped.
 */
#include "platform/channels/standard_reader.h"

#include <QtEndian>
#include <cstring>

#include "platform/channels/codec_error.h"
#include "platform/channels/standard_codec_types.h"

namespace norv {

using standard_codec::Bits;
using standard_codec::Tag;

// With 10 bytes left and 4-byte items, 10 / 4 gives 2, so two items pass and three are refused.
void StandardReader::require(quint64 count, quint64 itemSize, const char* what) const {
    const quint64 remaining = quint64(buffer_.size() - position_);
    // Dividing instead of multiplying keeps a hostile count from overflowing the check.
    if (itemSize != 0 && count > remaining / itemSize)
        throw CodecError(QStringLiteral("Message ends inside %1 (offset %2, %3 bytes left)")
                             .arg(QLatin1StringView(what))
                             .arg(position_)
                             .arg(remaining));
}

void StandardReader::expectEnd() const {
    if (!atEnd())
        throw CodecError(QStringLiteral("%1 unexpected bytes after the end of the message")
                             .arg(buffer_.size() - position_));
}

quint8 StandardReader::readByte() {
    require(1, 1, "a value");
    return quint8(buffer_[position_++]);
}

// The source may be unaligned, as an int32 whose tag is at offset 0 starts at offset 1;
// qFromLittleEndian accepts that. The memcpy then moves the bit pattern into T without converting
// the number.
template <typename T>
T StandardReader::readNumber() {
    require(1, sizeof(T), "a number");
    Bits<T> bits = qFromLittleEndian<Bits<T>>(buffer_.constData() + position_);
    position_ += sizeof(T);
    T number;
    std::memcpy(&number, &bits, sizeof number);
    return number;
}

// Bytes 0 to 253 are the size itself. The bytes FE 2C 01 give 300: the 16-bit marker, then 0x012C
// in little-endian order.
quint32 StandardReader::readSize() {
    const quint8 first = readByte();
    if (first < standard_codec::kSize16Marker) return first;
    if (first == standard_codec::kSize16Marker) return readNumber<quint16>();
    return readNumber<quint32>();
}

// Moves to the next multiple of `alignment`, counted from the start of the buffer: at offset 9
// with alignment 8, 7 bytes are skipped to reach 16. The content of the padding is not looked at.
void StandardReader::readAlignment(int alignment) {
    const qsizetype misalignment = position_ % alignment;
    if (misalignment == 0) return;
    require(alignment - misalignment, 1, "alignment padding");
    position_ += alignment - misalignment;
}

QByteArray StandardReader::readBytes(qsizetype size) {
    require(size, 1, "a byte sequence");
    // This constructor copies the bytes, so the result does not depend on the message buffer.
    QByteArray bytes(buffer_.constData() + position_, size);
    position_ += size;
    return bytes;
}

QString StandardReader::readString() {
    const quint32 size = readSize();
    require(size, 1, "a string");
    const QString text = QString::fromUtf8(buffer_.constData() + position_, size);
    position_ += size;
    return text;
}

template <typename T>
QList<T> StandardReader::readNumberList() {
    const quint32 count = readSize();
    // The padding is there even for an empty list, so it must be skipped before the early return,
    // or the next value would be read from the wrong offset.
    readAlignment(sizeof(T));
    require(count, sizeof(T), "a number list");
    if (count == 0) return {};
    QList<T> numbers(count);
    qFromLittleEndian<Bits<T>>(buffer_.constData() + position_, count, numbers.data());
    position_ += qsizetype(count) * qsizetype(sizeof(T));
    return numbers;
}

QVariantList StandardReader::readList(int depth) {
    const quint32 count = readSize();
    // Every item takes at least its tag byte.
    require(count, 1, "a list");
    QVariantList items;
    items.reserve(count);
    for (quint32 i = 0; i < count; ++i) items.append(readValue(depth + 1));
    return items;
}

QVariantMap StandardReader::readMap(int depth) {
    const quint32 count = readSize();
    // An entry takes at least two bytes, the key's tag and the value's tag.
    require(count, 2, "a map");
    QVariantMap map;
    for (quint32 i = 0; i < count; ++i) {
        // Taken before the key is read, so that the error points at the key's tag.
        const qsizetype keyOffset = position_;
        const QVariant key = readValue(depth + 1);
        if (key.typeId() != QMetaType::QString)
            throw CodecError(QStringLiteral("Map key at offset %1 is a %2; only string keys are supported")
                                 .arg(keyOffset)
                                 .arg(key.isValid() ? QString::fromLatin1(key.metaType().name())
                                                    : QStringLiteral("null")));
        // Inserting a key again replaces its value, so the last of several duplicates wins.
        map.insert(key.toString(), readValue(depth + 1));
    }
    return map;
}

QVariant StandardReader::readValue(int depth) {
    const qsizetype offset = position_;
    const quint8 tag = readByte();
    // A byte with no matching enumerator reaches the throw after the switch, as there is no
    // default label.
    switch (Tag(tag)) {
        case Tag::Null:
            return {};
        case Tag::True:
            return true;
        case Tag::False:
            return false;
        case Tag::Int32:
            return readNumber<qint32>();
        case Tag::Int64:
            return QVariant::fromValue(readNumber<qint64>());
        case Tag::Float64:
            // The padding sits between tag and number: with the tag at offset 0, the offset moves
            // from 1 to 8.
            readAlignment(8);
            return readNumber<double>();
        case Tag::String:
            return readString();
        case Tag::Uint8List:
            return readBytes(readSize());
        case Tag::Int32List:
            return QVariant::fromValue(readNumberList<qint32>());
        case Tag::Int64List:
            return QVariant::fromValue(readNumberList<qint64>());
        case Tag::Float64List:
            return QVariant::fromValue(readNumberList<double>());
        case Tag::Float32List:
            return QVariant::fromValue(readNumberList<float>());
        case Tag::List:
        case Tag::Map:
            // The outermost list or map has depth 0, so 1000 levels pass and the next one is
            // refused before recursing further.
            if (depth >= standard_codec::kMaxNesting)
                throw CodecError(QStringLiteral("Lists and maps nested deeper than %1 levels")
                                     .arg(standard_codec::kMaxNesting));
            if (Tag(tag) == Tag::List) return readList(depth);
            return readMap(depth);
    }
    throw CodecError(QStringLiteral("Unknown type tag %1 at offset %2").arg(tag).arg(offset));
}

}  // namespace norv
