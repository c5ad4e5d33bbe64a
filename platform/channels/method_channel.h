#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariant>
#include <exception>
#include <functional>
#include <optional>

#include "platform/channels/binary_messenger.h"
#include "platform/channels/messenger.h"
#include "platform/channels/method_call.h"
#include "platform/channels/method_result.h"

namespace norv {

using MethodCallHandler = std::function<void(const MethodCall& call, MethodResult result)>;

// Named method calls over a messenger, encoded with the standard method codec. The same channel object
// serves the calling side (invokeMethod) and the answering side (setMethodCallHandler). Destroying the
// channel leaves its handler installed; remove it with setMethodCallHandler(nullptr).
class MethodChannel {
public:
    // Either a result or an error: PlatformException, MissingPluginException or CodecError.
    using ResultCallback = std::function<void(std::optional<QVariant> result, std::exception_ptr error)>;

    explicit MethodChannel(QString name, BinaryMessenger* messenger = &defaultMessenger());

    const QString& name() const { return name_; }
    BinaryMessenger* messenger() const { return messenger_; }

    // The method's result. Throws PlatformException for an error answer, MissingPluginException when
    // nothing implements the method, CodecError when the arguments cannot be encoded or the answer is
    // malformed. The channel object may be destroyed while the call is under way.
    QCoro::Task<QVariant> invokeMethod(QString method, QVariant arguments = {}) const;

    // The same with the call encoded already (StandardMethodCodec::encodeMethodCall), so that a large one
    // can be encoded away from this thread; `method` only names the call in errors.
    QCoro::Task<QVariant> invokeEncoded(QString method, QByteArray message) const;

    // The same with a callback, called later on this thread's event loop. Throws CodecError at once when
    // the arguments cannot be encoded.
    void invokeMethod(const QString& method, const QVariant& arguments, ResultCallback callback) const;

    // Installs the handler answering calls on this channel; an empty one removes it. A handler that throws
    // answers with an error: a PlatformException as it is, any other exception with code "error" and its
    // text. Undecodable calls are answered with code "error" without reaching the handler.
    void setMethodCallHandler(MethodCallHandler handler) const;

    // What an installed handler does with one message of `channel`, for a plug-in that takes the channel's
    // messages itself (to handle them on a thread of its own): decodes the call, runs `handler` and answers
    // through `reply` as described above.
    static void answerMessage(const MethodCallHandler& handler, const QString& channel,
                              const QByteArray& message, BinaryReply reply);

private:
    QString name_;
    BinaryMessenger* messenger_;
};

}  // namespace norv
