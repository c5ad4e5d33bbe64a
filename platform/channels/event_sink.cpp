/*
 * Sends the events of one stream as messages on its events channel. Values and errors are encoded
 * into envelopes and pass through one gate, which drops them once the shared active flag is
 * cleared; copies of a sink share that flag, so closing one closes all of them.
 */
#include "platform/channels/event_sink.h"

#include "platform/channels/binary_messenger.h"
#include "platform/channels/channels_log.h"
#include "platform/channels/standard_method_codec.h"

namespace norv {

struct EventSink::State {
    BinaryMessenger* messenger;
    QString eventsChannel;
    bool active = true;
};

EventSink::EventSink(BinaryMessenger* messenger, QString eventsChannel)
    : state_(std::make_shared<State>(State{messenger, std::move(eventsChannel)})) {}

bool EventSink::isActive() const {
    return state_->active;
}

void EventSink::close() const {
    state_->active = false;
}

void EventSink::deliver(const QByteArray& message) const {
    if (!state_->active) {
        qCDebug(lcChannels).noquote() << "Event on" << state_->eventsChannel << "dropped: nobody listens";
        return;
    }
    state_->messenger->send(state_->eventsChannel, message);
}

void EventSink::success(const QVariant& event) const {
    deliver(StandardMethodCodec::encodeSuccessEnvelope(event));
}

void EventSink::error(const QString& code, const QString& message, const QVariant& details) const {
    deliver(StandardMethodCodec::encodeErrorEnvelope(code, message, details));
}

void EventSink::endOfStream() const {
    // An empty message cannot be a value, so it marks the end.
    deliver(QByteArray());
    // Closes last, because an inactive sink would drop the end marker; a second endOfStream() then
    // sends nothing.
    close();
}

}  // namespace norv
