#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace norv {

// The answer to a message; nullopt means that no handler answered.
using BinaryReply = std::function<void(std::optional<QByteArray> reply)>;
// Receives the messages of one channel; must call `reply` once, now or later.
using BinaryMessageHandler = std::function<void(const QByteArray& message, BinaryReply reply)>;

// Carries opaque messages between the application and the platform plug-ins over named channels.
class BinaryMessenger {
public:
    virtual ~BinaryMessenger() = default;

    // Delivers `message` to the handler of `channel`; `reply` (if any) gets its answer.
    virtual void send(const QString& channel, const QByteArray& message, BinaryReply reply = {}) = 0;

    // Installs the handler of `channel`, replacing any previous one; an empty handler removes it.
    virtual void setMessageHandler(const QString& channel, BinaryMessageHandler handler) = 0;
};

}  // namespace norv
