#pragma once

#include <QByteArray>
#include <QVariant>

namespace norv {

// One value per message in the standard binary format; see StandardWriter and StandardReader for the
// types carried and the errors thrown.
class StandardMessageCodec {
public:
    // Throws CodecError for a value (or nested value) of a type the format cannot carry.
    static QByteArray encode(const QVariant& value);
    // Throws CodecError unless `message` is exactly one well-formed value.
    static QVariant decode(const QByteArray& message);
};

}  // namespace norv
