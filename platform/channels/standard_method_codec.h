#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include "platform/channels/method_call.h"

namespace norv {

// Method calls and their answers in the standard binary format.
//   call:    method name (string), arguments (any value)
//   success: byte 0, result
//   error:   byte 1, code (string), message (string or null), details, optionally a stack trace (string or
//   null)
class StandardMethodCodec {
public:
    static QByteArray encodeMethodCall(const MethodCall& call);
    static MethodCall decodeMethodCall(const QByteArray& message);

    static QByteArray encodeSuccessEnvelope(const QVariant& result);
    // A null `message` or `stacktrace` is written as null; the stack trace is left out when null.
    static QByteArray encodeErrorEnvelope(const QString& code, const QString& message = {},
                                          const QVariant& details = {}, const QString& stacktrace = {});

    // The result of a success envelope; throws PlatformException for an error envelope and CodecError for
    // anything malformed.
    static QVariant decodeEnvelope(const QByteArray& envelope);
};

}  // namespace norv
