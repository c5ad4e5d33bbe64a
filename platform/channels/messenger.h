#pragma once

#include <QHash>
#include <QMutex>
#include <QObject>
#include <memory>

#include "platform/channels/binary_messenger.h"

namespace norv {

// The in-process messenger between the application and the plug-ins.
//
// Delivery never re-enters the caller: send() queues the message on the event loop of the messenger's
// thread, where the handler of the channel at that moment receives it. The handler may answer at once or
// later, from any thread; the answer is queued in turn to the thread that sent the message (which must run
// a Qt event loop). Without a handler the sender gets nullopt. A second answer to the same message is
// ignored with a warning; a handler that lets go of the reply without answering counts as answering
// nullopt. Exceptions thrown by handlers or reply callbacks are logged and go no further. Messages and
// answers still queued when the messenger is destroyed are dropped.
class Messenger : public QObject, public BinaryMessenger {
public:
    explicit Messenger(QObject* parent = nullptr);
    ~Messenger() override;

    void send(const QString& channel, const QByteArray& message, BinaryReply reply = {}) override;
    void setMessageHandler(const QString& channel, BinaryMessageHandler handler) override;

    bool hasMessageHandler(const QString& channel) const;

private:
    void deliver(const QString& channel, const QByteArray& message, BinaryReply reply);

    mutable QMutex mutex_;
    QHash<QString, std::shared_ptr<const BinaryMessageHandler>> handlers_;
};

// The process-wide messenger, created on first use (do that on the main thread) and never destroyed, so
// that nothing outlives it during shutdown.
Messenger& defaultMessenger();

}  // namespace norv
