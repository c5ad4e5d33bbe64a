#pragma once

#include <QString>
#include <QVariant>
#include <memory>

#include "platform/channels/binary_messenger.h"
#include "platform/channels/event_subscription.h"
#include "platform/channels/messenger.h"
#include "platform/channels/stream_handler.h"

namespace norv {

// A stream of events from the platform side to the application.
//
// The application's listen() sends the method call "listen" (then "cancel") with its arguments on the
// channel; the platform side answers through its StreamHandler and pushes events as success or error
// envelopes, and the end of the stream as an empty message. Events travel on eventsChannel(name): the
// in-process messenger has one handler per channel name, and the channel name itself is taken by the
// platform side's handler of listen/cancel.
class EventChannel {
public:
    explicit EventChannel(QString name, BinaryMessenger* messenger = &defaultMessenger());

    const QString& name() const { return name_; }
    static QString eventsChannel(const QString& name);

    // Platform side: serves listeners with `handler`; null stops serving (an active listener is cancelled
    // first, so the handler can release what it holds).
    void setStreamHandler(std::shared_ptr<StreamHandler> handler) const;

    // Application side: starts listening. Errors and the end of the stream also arrive through the handlers.
    // Throws CodecError at once when `arguments` cannot be encoded.
    [[nodiscard]] EventSubscription listen(EventSubscription::EventHandler onEvent,
                                           EventSubscription::ErrorHandler onError = {},
                                           EventSubscription::DoneHandler onDone = {},
                                           const QVariant& arguments = {}) const;

private:
    QString name_;
    BinaryMessenger* messenger_;
};

}  // namespace norv
