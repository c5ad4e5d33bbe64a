/*
 * Runs one writer or one reader over a single value, with no header around it.
 */
#include "platform/channels/standard_message_codec.h"

#include "platform/channels/standard_reader.h"
#include "platform/channels/standard_writer.h"

namespace norv {

QByteArray StandardMessageCodec::encode(const QVariant& value) {
    QByteArray message;
    StandardWriter(message).writeValue(value);
    return message;
}

QVariant StandardMessageCodec::decode(const QByteArray& message) {
    StandardReader reader(message);
    QVariant value = reader.readValue();
    // Without this, bytes left after a complete value would go unnoticed.
    reader.expectEnd();
    return value;
}

}  // namespace norv
