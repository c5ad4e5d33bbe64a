#pragma once

#include <QString>
#include <QVariant>
#include <functional>

#include "platform/channels/binary_messenger.h"
#include "platform/channels/messenger.h"

namespace norv {

// Plain values in both directions over a messenger, encoded with the standard message codec; used for
// notifications such as application lifecycle events pushed from the host.
class BasicMessageChannel {
public:
    using Reply = std::function<void(QVariant reply)>;
    using MessageHandler = std::function<void(const QVariant& message, Reply reply)>;

    explicit BasicMessageChannel(QString name, BinaryMessenger* messenger = &defaultMessenger());

    const QString& name() const { return name_; }

    // Throws CodecError at once when `message` cannot be encoded. `reply` gets the answer, or null when
    // nothing answered or the answer was malformed (logged).
    void send(const QVariant& message, Reply reply = {}) const;

    // Installs the handler of this channel; an empty one removes it. Undecodable messages are logged and
    // answered with nothing; an answer the codec cannot carry is logged and sent as null.
    void setMessageHandler(MessageHandler handler) const;

private:
    QString name_;
    BinaryMessenger* messenger_;
};

}  // namespace norv
