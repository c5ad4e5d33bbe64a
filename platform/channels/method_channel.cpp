/*
 * Turns method calls into messages and their answers back into values or exceptions. Calls from
 * both invokeMethod() forms end in sendCall(), which sends the encoded call and decodes the reply;
 * the coroutine form gets there through CallAwaiter, which suspends until that callback has stored
 * the outcome. On the answering side, setMethodCallHandler() wraps the handler in answerMessage(),
 * which decodes the call, runs the handler and turns what it throws into an error answer.
 */
#include "platform/channels/method_channel.h"

#include <coroutine>

#include "platform/channels/channels_log.h"
#include "platform/channels/codec_error.h"
#include "platform/channels/missing_plugin_exception.h"
#include "platform/channels/platform_exception.h"
#include "platform/channels/standard_method_codec.h"
#include "platform/state/errors.h"

namespace norv {
namespace {

// Sends an encoded call; `callback` gets the decoded answer or the exception it stands for.
void sendCall(BinaryMessenger* messenger, const QString& channel, const QString& method,
              const QByteArray& message, MethodChannel::ResultCallback callback) {
    messenger->send(channel, message, [callback = std::move(callback), method, channel](auto reply) {
        std::optional<QVariant> result;
        std::exception_ptr error;
        try {
            // No reply at all means nobody implements the method; throwing inside the try lets
            // this case and decoding failures reach the callback the same way.
            if (!reply) throw MissingPluginException(method, channel);
            result = StandardMethodCodec::decodeEnvelope(*reply);
        } catch (...) {
            error = std::current_exception();
        }
        // Outside the try, so an exception from the callback itself is not mistaken for a failed
        // call.
        if (callback) callback(std::move(result), error);
    });
}

// Suspends a coroutine until its call is answered.
class CallAwaiter {
public:
    CallAwaiter(BinaryMessenger* messenger, QString channel, QString method, QByteArray message)
        : messenger_(messenger),
          channel_(std::move(channel)),
          method_(std::move(method)),
          message_(std::move(message)),
          state_(std::make_shared<State>()) {}

    bool await_ready() const noexcept { return false; }

    bool await_suspend(std::coroutine_handle<> waiter) {
        state_->waiter = waiter;
        sendCall(messenger_, channel_, method_, message_,
                 [state = state_](std::optional<QVariant> result, std::exception_ptr error) {
                     state->result = std::move(result);
                     state->error = error;
                     // False while await_suspend() is still running: an answer given inside send()
                     // is only stored, since resuming a coroutine that then goes on by itself
                     // would run it twice.
                     if (state->suspended) state->waiter.resume();
                 });
        // Other messengers may answer before send() returns; then the coroutine simply goes on.
        state_->suspended = !state_->result && !state_->error;
        // Returning false continues the coroutine at once with the stored outcome; true leaves it
        // waiting for the callback.
        return state_->suspended;
    }

    QVariant await_resume() {
        if (state_->error) std::rethrow_exception(state_->error);
        return std::move(*state_->result);
    }

private:
    // Shared by the awaiter and the callback; exactly one of result and error is set once the
    // answer is in.
    struct State {
        std::coroutine_handle<> waiter;
        bool suspended = false;
        std::optional<QVariant> result;
        std::exception_ptr error;
    };

    BinaryMessenger* messenger_;
    QString channel_;
    QString method_;
    QByteArray message_;
    std::shared_ptr<State> state_;
};

}  // namespace

MethodChannel::MethodChannel(QString name, BinaryMessenger* messenger)
    : name_(std::move(name)), messenger_(messenger) {}

QCoro::Task<QVariant> MethodChannel::invokeMethod(QString method, QVariant arguments) const {
    // Encoded before `method` is moved into the next call. A CodecError surfaces when the task is
    // awaited, unlike in the callback form, which throws directly.
    QByteArray message = StandardMethodCodec::encodeMethodCall({method, arguments});
    auto answering = invokeEncoded(std::move(method), std::move(message));
    co_return co_await answering;
}

QCoro::Task<QVariant> MethodChannel::invokeEncoded(QString method, QByteArray message) const {
    // Everything the call needs is copied here, so the channel object need not outlive it.
    auto answering = CallAwaiter(messenger_, name_, std::move(method), std::move(message));
    co_return co_await answering;
}

void MethodChannel::invokeMethod(const QString& method, const QVariant& arguments,
                                 ResultCallback callback) const {
    const QByteArray message = StandardMethodCodec::encodeMethodCall({method, arguments});
    sendCall(messenger_, name_, method, message, std::move(callback));
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) const {
    if (!handler) {
        messenger_->setMessageHandler(name_, {});
        return;
    }
    messenger_->setMessageHandler(
        name_, [handler = std::move(handler), channel = name_](const QByteArray& message, BinaryReply reply) {
            answerMessage(handler, channel, message, std::move(reply));
        });
}

void MethodChannel::answerMessage(const MethodCallHandler& handler, const QString& channel,
                                  const QByteArray& message, BinaryReply reply) {
    MethodCall call;
    try {
        call = StandardMethodCodec::decodeMethodCall(message);
    } catch (const CodecError& error) {
        MethodResult(std::move(reply), channel, QString())
            .error(QStringLiteral("error"), QStringLiteral("Malformed method call: ") + error.message());
        return;
    }
    // The handler gets a copy that shares this answer, so isAnswered() below sees whether it
    // replied. It may also keep the copy and answer after this function returns.
    MethodResult result(std::move(reply), channel, call.method);
    auto answerError = [&](const QString& code, const QString& text, const QVariant& details = {}) {
        if (result.isAnswered()) {
            // The caller already has its answer, so a later exception can only be logged.
            qCWarning(lcChannels).noquote()
                << "Handler of" << call.method << "on channel" << channel << "threw after answering:" << text;
            return;
        }
        result.error(code, text, details);
    };
    try {
        handler(call, result);
    } catch (const PlatformException& error) {
        // Must precede the clause for std::exception, its base class, or code and details would be
        // lost.
        answerError(error.code, error.message, error.details);
    } catch (const std::exception& error) {
        answerError(QStringLiteral("error"), norv::describeError(error));
    } catch (...) {
        answerError(QStringLiteral("error"), QStringLiteral("Unknown exception"));
    }
}

}  // namespace norv
