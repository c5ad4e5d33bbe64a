/*
 * Encodes QVariants by appending a type tag and a payload to a borrowed buffer. writeValue chooses
 * the tag from the value's exact type, and lists and maps recurse with a depth one greater.
 * Padding depends on the current length of the buffer, so tag, size, padding and data have to be
 * appended in just the order in which StandardReader consumes them. A throw leaves the bytes
 * appended so far in the buffer.
 */
#include "platform/channels/standard_writer.h"

#include <QtEndian>
#include <cstring>
#include <limits>

#include "platform/channels/codec_error.h"
#include "platform/channels/standard_codec_types.h"

namespace norv {

using standard_codec::Bits;
using standard_codec::Tag;

namespace {

QString typeName(const QVariant& value) {
    return QString::fromLatin1(value.metaType().name());
}

}  // namespace

// Size 253 becomes the byte FD, 254 becomes FE FE 00, and 65536 becomes FF 00 00 01 00.
void StandardWriter::writeSize(qsizetype size) {
    if (size < 0 || quint64(size) > std::numeric_limits<quint32>::max())
        throw CodecError(QStringLiteral("Size %1 cannot be encoded").arg(size));
    if (size < standard_codec::kSize16Marker) {
        writeByte(quint8(size));
    } else if (size <= std::numeric_limits<quint16>::max()) {
        writeByte(standard_codec::kSize16Marker);
        writeNumber(quint16(size));
    } else {
        writeByte(standard_codec::kSize32Marker);
        writeNumber(quint32(size));
    }
}

// The memcpy keeps the bit pattern where a cast would convert the number: the double 1.0 is
// 0x3FF0000000000000 and is appended as six zero bytes, F0, 3F.
template <typename T>
void StandardWriter::writeNumber(T number) {
    Bits<T> bits;
    std::memcpy(&bits, &number, sizeof bits);
    bits = qToLittleEndian(bits);
    buffer_.append(reinterpret_cast<const char*>(&bits), sizeof bits);
}

template <typename T>
void StandardWriter::writeNumberList(const QList<T>& numbers) {
    // Size first, then padding, even for an empty list, because readNumberList skips the padding
    // before it looks at the count. Two int32 values in an empty buffer take a tag, a size byte, 2
    // padding bytes and 8 data bytes, 12 in all.
    writeSize(numbers.size());
    writeAlignment(sizeof(T));
    if (numbers.isEmpty()) return;
    const qsizetype start = buffer_.size();
    // Grows the buffer once and converts in place. data() is fetched after the resize, which may
    // move the storage.
    buffer_.resize(start + numbers.size() * qsizetype(sizeof(T)));
    qToLittleEndian<Bits<T>>(numbers.constData(), numbers.size(), buffer_.data() + start);
}

void StandardWriter::writeAlignment(int alignment) {
    // A length of 13 with alignment 4 leaves 1, so three zeros bring it to 16.
    const qsizetype misalignment = buffer_.size() % alignment;
    if (misalignment != 0) buffer_.append(alignment - misalignment, '\0');
}

void StandardWriter::writeBytes(const char* data, qsizetype size) {
    writeSize(size);
    buffer_.append(data, size);
}

void StandardWriter::writeString(const QString& text) {
    // The size written counts UTF-8 bytes, not characters: a lone euro sign has size 3.
    const QByteArray utf8 = text.toUtf8();
    writeBytes(utf8.constData(), utf8.size());
}

void StandardWriter::writeMapEntries(const QVariant& value, int depth) {
    // The lambda is generic because toHash and toMap return different classes. A QVariantMap is
    // written sorted by key, while a QVariantHash comes out in its unspecified iteration order, so
    // equal hashes may give different bytes.
    auto writeEntries = [&](const auto& map) {
        writeSize(map.size());
        for (auto it = map.begin(); it != map.end(); ++it) {
            writeByte(quint8(Tag::String));
            writeString(it.key());
            writeValue(it.value(), depth + 1);
        }
    };
    if (value.metaType() == QMetaType::fromType<QVariantHash>())
        writeEntries(value.toHash());
    else
        writeEntries(value.toMap());
}

void StandardWriter::writeValue(const QVariant& value, int depth) {
    // A null QString is still a valid QVariant, so it does not end here but is written as a string
    // of size 0.
    if (!value.isValid() || value.typeId() == QMetaType::Nullptr) {
        writeByte(quint8(Tag::Null));
        return;
    }
    switch (value.typeId()) {
        case QMetaType::Bool:
            writeByte(quint8(value.toBool() ? Tag::True : Tag::False));
            return;
        case QMetaType::Int:
            writeByte(quint8(Tag::Int32));
            writeNumber(qint32(value.toInt()));
            return;
        case QMetaType::LongLong:
        // A uint above 2147483647 does not fit in an int32, so uints take 64 bits whatever their
        // value.
        case QMetaType::UInt:
            writeByte(quint8(Tag::Int64));
            writeNumber(value.toLongLong());
            return;
        case QMetaType::ULongLong: {
            const qulonglong number = value.toULongLong();
            // Without this check the cast below would turn 9223372036854775808 into a negative
            // number.
            if (number > qulonglong(std::numeric_limits<qint64>::max()))
                throw CodecError(
                    QStringLiteral("Unsigned value %1 does not fit in a 64-bit signed integer").arg(number));
            writeByte(quint8(Tag::Int64));
            writeNumber(qint64(number));
            return;
        }
        case QMetaType::Double:
        case QMetaType::Float:
            writeByte(quint8(Tag::Float64));
            // Comes after the tag, so that the number itself starts at a multiple of 8. A float is
            // widened to double without loss and is decoded as a double.
            writeAlignment(8);
            writeNumber(value.toDouble());
            return;
        case QMetaType::QString:
            writeByte(quint8(Tag::String));
            writeString(value.toString());
            return;
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            writeByte(quint8(Tag::Uint8List));
            writeBytes(bytes.constData(), bytes.size());
            return;
        }
        default:
            break;
    }

    // The number lists have no enumerator in QMetaType::Type that could serve as a case label, so
    // the types are compared at run time.
    const QMetaType type = value.metaType();
    if (type == QMetaType::fromType<QList<qint32>>()) {
        writeByte(quint8(Tag::Int32List));
        writeNumberList(value.value<QList<qint32>>());
        return;
    }
    if (type == QMetaType::fromType<QList<qint64>>()) {
        writeByte(quint8(Tag::Int64List));
        writeNumberList(value.value<QList<qint64>>());
        return;
    }
    if (type == QMetaType::fromType<QList<double>>()) {
        writeByte(quint8(Tag::Float64List));
        writeNumberList(value.value<QList<double>>());
        return;
    }
    if (type == QMetaType::fromType<QList<float>>()) {
        writeByte(quint8(Tag::Float32List));
        writeNumberList(value.value<QList<float>>());
        return;
    }

    const bool isList =
        type == QMetaType::fromType<QVariantList>() || type == QMetaType::fromType<QStringList>();
    const bool isMap =
        type == QMetaType::fromType<QVariantMap>() || type == QMetaType::fromType<QVariantHash>();
    // Thrown before this value's own tag is written, though enclosing containers and earlier items
    // may already be in the buffer.
    if (!isList && !isMap)
        throw CodecError(QStringLiteral("Cannot encode a value of type %1").arg(typeName(value)));
    // The same test as in StandardReader::readValue, so nesting accepted here is not refused
    // there.
    if (depth >= standard_codec::kMaxNesting)
        throw CodecError(
            QStringLiteral("Lists and maps nested deeper than %1 levels").arg(standard_codec::kMaxNesting));
    if (isList) {
        // toList turns a QStringList into QString variants, so both kinds of list share this path.
        const QVariantList items = value.toList();
        writeByte(quint8(Tag::List));
        writeSize(items.size());
        for (const QVariant& item : items) writeValue(item, depth + 1);
    } else {
        writeByte(quint8(Tag::Map));
        writeMapEntries(value, depth);
    }
}

}  // namespace norv
