/*
 * Lays method calls and their replies out as consecutive values in one buffer, using a single
 * writer or reader so that the position carries on from value to value. Envelopes start with a raw
 * kind byte, which is not a type tag but still counts towards the alignment of what follows.
 * Decoding reads in the order of encoding, checks for leftover bytes, and turns an error envelope
 * into a thrown exception instead of a return value.
 */
#include "platform/channels/standard_method_codec.h"

#include "platform/channels/codec_error.h"
#include "platform/channels/platform_exception.h"
#include "platform/channels/standard_reader.h"
#include "platform/channels/standard_writer.h"

namespace norv {
namespace {

constexpr quint8 kSuccess = 0;
constexpr quint8 kError = 1;

// An invalid QVariant is encoded as null, whereas a QVariant holding a null QString would be
// encoded as a string of size 0.
QVariant nullable(const QString& text) {
    return text.isNull() ? QVariant() : QVariant(text);
}

// Reads a value that must be a string, or also null when `nullAllowed`; null gives a null QString.
QString readText(StandardReader& reader, const char* what, bool nullAllowed) {
    const QVariant value = reader.readValue();
    if (value.typeId() == QMetaType::QString) return value.toString();
    if (nullAllowed && !value.isValid()) return {};
    throw CodecError(QStringLiteral("The %1 is not a string").arg(QLatin1StringView(what)));
}

}  // namespace

QByteArray StandardMethodCodec::encodeMethodCall(const MethodCall& call) {
    QByteArray message;
    StandardWriter writer(message);
    writer.writeValue(call.method);
    writer.writeValue(call.arguments);
    return message;
}

MethodCall StandardMethodCodec::decodeMethodCall(const QByteArray& message) {
    StandardReader reader(message);
    MethodCall call;
    call.method = readText(reader, "method name", false);
    call.arguments = reader.readValue();
    reader.expectEnd();
    return call;
}

QByteArray StandardMethodCodec::encodeSuccessEnvelope(const QVariant& result) {
    QByteArray envelope;
    StandardWriter writer(envelope);
    writer.writeByte(kSuccess);
    writer.writeValue(result);
    return envelope;
}

QByteArray StandardMethodCodec::encodeErrorEnvelope(const QString& code, const QString& message,
                                                    const QVariant& details, const QString& stacktrace) {
    QByteArray envelope;
    StandardWriter writer(envelope);
    writer.writeByte(kError);
    writer.writeValue(code.isNull() ? QString(QLatin1StringView("")) : code);
    writer.writeValue(nullable(message));
    writer.writeValue(details);
    // The reader detects this field by bytes still being left, so it has to stay last.
    if (!stacktrace.isNull()) writer.writeValue(stacktrace);
    return envelope;
}

QVariant StandardMethodCodec::decodeEnvelope(const QByteArray& envelope) {
    StandardReader reader(envelope);
    const quint8 kind = reader.readByte();
    if (kind == kSuccess) {
        QVariant result = reader.readValue();
        reader.expectEnd();
        return result;
    }
    if (kind != kError) throw CodecError(QStringLiteral("Unknown envelope kind %1").arg(kind));
    QString code = readText(reader, "error code", false);
    QString message = readText(reader, "error message", true);
    QVariant details = reader.readValue();
    // An envelope that ends after the details and one that carries null here both give a null
    // QString.
    QString stacktrace = reader.atEnd() ? QString() : readText(reader, "stack trace", true);
    reader.expectEnd();
    throw PlatformException(std::move(code), std::move(message), std::move(details), std::move(stacktrace));
}

}  // namespace norv
