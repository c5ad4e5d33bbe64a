// Decodes arbitrary bytes; whatever decodes must encode, and decode again to the same bytes.
#include <QByteArray>
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_check.h"
#include "platform/channels/codec_error.h"
#include "platform/channels/standard_message_codec.h"

// Takes the first encoding of the decoded value, not the input, as the reference a second round
// trip must reproduce.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray message(reinterpret_cast<const char*>(data), qsizetype(size));
    QVariant value;
    try {
        value = norv::StandardMessageCodec::decode(message);
    } catch (const norv::CodecError&) {
        // Only CodecError counts as a refusal; any other exception escapes.
        return 0;
    }
    // Outside the try, so a CodecError from here on ends the run as a finding.
    const QByteArray encoded = norv::StandardMessageCodec::encode(value);
    NORV_FUZZ_CHECK(norv::StandardMessageCodec::encode(norv::StandardMessageCodec::decode(encoded)) ==
                    encoded);
    return 0;
}
