/*
 * Lets a handler answer one call through copies that share a single state. Every answer first
 * claims that state, then is encoded as an envelope, or becomes nullopt for an unimplemented
 * method, and goes out through the reply callable. Claiming before encoding settles the winner
 * early, so an encoding failure is repaired here instead of being answered again.
 */
#include "platform/channels/method_result.h"

#include <atomic>

#include "platform/channels/channels_log.h"
#include "platform/channels/codec_error.h"
#include "platform/channels/standard_method_codec.h"

namespace norv {

struct MethodResult::State {
    BinaryReply reply;
    QString channel;
    QString method;
    std::atomic<bool> answered = false;
};

MethodResult::MethodResult(BinaryReply reply, QString channel, QString method)
    : state_(std::make_shared<State>()) {
    state_->reply = std::move(reply);
    state_->channel = std::move(channel);
    state_->method = std::move(method);
}

bool MethodResult::claim() const {
    // exchange() tests and sets in one step, so of two threads answering together just one gets
    // true.
    if (!state_->answered.exchange(true)) return true;
    qCWarning(lcChannels).noquote() << "Method" << state_->method << "on channel" << state_->channel
                                    << "was answered more than once; later answers are ignored";
    return false;
}

bool MethodResult::isAnswered() const {
    return state_->answered.load();
}

void MethodResult::success(const QVariant& result) const {
    if (!claim()) return;
    QByteArray envelope;
    try {
        envelope = StandardMethodCodec::encodeSuccessEnvelope(result);
    } catch (const CodecError& encodingError) {
        qCWarning(lcChannels).noquote() << "Result of" << state_->method << "on channel" << state_->channel
                                        << "cannot be encoded:" << encodingError.message();
        // Encoded directly, because error() would find the answer already claimed and send
        // nothing.
        envelope = StandardMethodCodec::encodeErrorEnvelope(
            QStringLiteral("error"), QStringLiteral("Cannot encode the result: ") + encodingError.message());
    }
    state_->reply(envelope);
}

void MethodResult::error(const QString& code, const QString& message, const QVariant& details) const {
    if (!claim()) return;
    QByteArray envelope;
    try {
        envelope = StandardMethodCodec::encodeErrorEnvelope(code, message, details);
    } catch (const CodecError& encodingError) {
        qCWarning(lcChannels).noquote()
            << "Error details of" << state_->method << "on channel" << state_->channel
            << "cannot be encoded and are left out:" << encodingError.message();
        // Only the details are dropped: the caller still gets the code and message.
        envelope = StandardMethodCodec::encodeErrorEnvelope(code, message);
    }
    state_->reply(envelope);
}

void MethodResult::notImplemented() const {
    if (!claim()) return;
    // nullopt is what a channel without a handler answers too, so the caller sees the same
    // MissingPluginException.
    state_->reply(std::nullopt);
}

}  // namespace norv
