#pragma once

#include <QByteArray>
#include <QVariant>

namespace norv {

// Appends values in the standard binary format to a buffer. Several values can be written one after the
// other (method calls and envelopes do); alignment always counts from the start of the buffer.
//
// Accepted values: null (invalid QVariant or nullptr), bool, int (int32), qint64 (int64), uint (int64),
// qulonglong (int64, when it fits), double, float (as float64), QString, QByteArray, QVariantList,
// QStringList (as a list), QVariantMap and QVariantHash (as a map), QList<qint32>, QList<qint64>,
// QList<double>, QList<float>. Anything else throws CodecError naming the type.
class StandardWriter {
public:
    explicit StandardWriter(QByteArray& buffer) : buffer_(buffer) {}

    void writeValue(const QVariant& value) { writeValue(value, 0); }
    void writeByte(quint8 byte) { buffer_.append(char(byte)); }
    // The compact size: one byte below 254, else a marker byte and a uint16 or uint32.
    void writeSize(qsizetype size);

private:
    void writeValue(const QVariant& value, int depth);
    void writeString(const QString& text);
    void writeBytes(const char* data, qsizetype size);
    void writeAlignment(int alignment);
    template <typename T>
    void writeNumber(T number);
    template <typename T>
    void writeNumberList(const QList<T>& numbers);
    void writeMapEntries(const QVariant& value, int depth);

    QByteArray& buffer_;
};

}  // namespace norv
