/*
 * Turns a named binary channel into one that carries QVariant values, encoding on the way out and
 * decoding on the way in. An outgoing message passes through the codec to the messenger, and its
 * answer comes back through a lambda that decodes it. Incoming messages take the mirrored path
 * through the installed handler. Both lambdas capture the channel name by value for logging, so
 * they do not depend on this object's lifetime.
 */
#include "platform/channels/basic_message_channel.h"

#include "platform/channels/channels_log.h"
#include "platform/channels/codec_error.h"
#include "platform/channels/standard_message_codec.h"

namespace norv {

BasicMessageChannel::BasicMessageChannel(QString name, BinaryMessenger* messenger)
    : name_(std::move(name)), messenger_(messenger) {}

void BasicMessageChannel::send(const QVariant& message, Reply reply) const {
    // Encoding comes before the messenger is touched, so a value that cannot be encoded throws to
    // the caller with nothing sent.
    const QByteArray bytes = StandardMessageCodec::encode(message);
    if (!reply) {
        messenger_->send(name_, bytes);
        return;
    }
    messenger_->send(name_, bytes,
                     [reply = std::move(reply), channel = name_](std::optional<QByteArray> answer) {
                         QVariant value;
                         // No answer and a malformed one both leave value invalid, so the callback
                         // runs in either case.
                         if (answer) {
                             try {
                                 value = StandardMessageCodec::decode(*answer);
                             } catch (const CodecError& error) {
                                 qCWarning(lcChannels).noquote()
                                     << "Malformed answer on channel" << channel << ":" << error.message();
                             }
                         }
                         // Called outside the try block, so an exception from the callback is not
                         // logged as a malformed answer.
                         reply(std::move(value));
                     });
}

void BasicMessageChannel::setMessageHandler(MessageHandler handler) const {
    if (!handler) {
        messenger_->setMessageHandler(name_, {});
        return;
    }
    messenger_->setMessageHandler(
        name_, [handler = std::move(handler), channel = name_](const QByteArray& bytes, BinaryReply reply) {
            QVariant message;
            try {
                message = StandardMessageCodec::decode(bytes);
            } catch (const CodecError& error) {
                qCWarning(lcChannels).noquote()
                    << "Malformed message on channel" << channel << ":" << error.message();
                // The handler is never called for undecodable bytes, so the sender is answered
                // here.
                reply(std::nullopt);
                return;
            }
            handler(message, [reply = std::move(reply), channel](const QVariant& answer) {
                try {
                    reply(StandardMessageCodec::encode(answer));
                } catch (const CodecError& error) {
                    qCWarning(lcChannels).noquote()
                        << "Answer on channel" << channel << "cannot be encoded:" << error.message();
                    reply(StandardMessageCodec::encode({}));
                }
            });
        });
}

}  // namespace norv
