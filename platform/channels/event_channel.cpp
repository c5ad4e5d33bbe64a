/*
 * Implements both ends of an event stream. On the platform side, a method call handler turns
 * "listen" and "cancel" into calls on a shared stream object, which holds the StreamHandler and at
 * most one sink. On the application side, listening is handed to EventSubscription. Control calls
 * use the channel's own name while events use a derived one, so both sides must derive it the same
 * way.
 */
#include "platform/channels/event_channel.h"

#include "platform/channels/channels_log.h"
#include "platform/channels/method_channel.h"

namespace norv {
namespace {

const QString kListen = QStringLiteral("listen");
const QString kCancel = QStringLiteral("cancel");

}  // namespace

// The platform side's state: the handler and the sink of the current listener.
class EventChannelStream {
public:
    EventChannelStream(std::shared_ptr<StreamHandler> handler, BinaryMessenger* messenger,
                       QString eventsChannel)
        : handler_(std::move(handler)), messenger_(messenger), eventsChannel_(std::move(eventsChannel)) {}

    // Stops serving: the listener learns that the stream has ended.
    ~EventChannelStream() {
        // Without an active sink there is nobody to notify and onCancel is not called.
        if (!hasListener()) return;
        sink_->endOfStream();
        // An exception leaving a destructor would terminate the program, so it is logged instead.
        try {
            handler_->onCancel({});
        } catch (const std::exception& error) {
            qCWarning(lcChannels) << "onCancel threw:" << error.what();
        }
    }

    void listen(const QVariant& arguments) {
        if (hasListener()) {
            // A new listener replaces the old one, which is not told: it was superseded on its own side.
            sink_->close();
            // The handler releases the old listener before onListen runs for the new one: a second
            // "listen" gives onCancel, then onListen.
            handler_->onCancel({});
        }
        sink_ = EventSink(messenger_, eventsChannel_);
        try {
            handler_->onListen(arguments, *sink_);
        } catch (...) {
            // A failed onListen must not leave an active sink, or the next call would treat it as
            // a listener. The rethrow also skips the success answer.
            sink_->close();
            throw;
        }
    }

    // False when there is no listener to cancel.
    bool cancel(const QVariant& arguments) {
        if (!hasListener()) return false;
        sink_->close();
        handler_->onCancel(arguments);
        return true;
    }

private:
    // A sink may still be stored after it has become inactive, so both conditions are checked.
    bool hasListener() const { return sink_ && sink_->isActive(); }

    std::shared_ptr<StreamHandler> handler_;
    BinaryMessenger* messenger_;
    QString eventsChannel_;
    std::optional<EventSink> sink_;
};

EventChannel::EventChannel(QString name, BinaryMessenger* messenger)
    : name_(std::move(name)), messenger_(messenger) {}

QString EventChannel::eventsChannel(const QString& name) {
    // For example, "battery" becomes "battery#events".
    return name + QStringLiteral("#events");
}

void EventChannel::setStreamHandler(std::shared_ptr<StreamHandler> handler) const {
    const MethodChannel control(name_, messenger_);
    if (!handler) {
        control.setMethodCallHandler(nullptr);
        return;
    }
    // The lambda below holds the stream's only lasting reference, so the stream is destroyed, and
    // its listener cancelled, once the messenger side lets go of the handler.
    auto stream = std::make_shared<EventChannelStream>(std::move(handler), messenger_, eventsChannel(name_));
    control.setMethodCallHandler([stream](const MethodCall& call, MethodResult result) {
        if (call.method == kListen) {
            stream->listen(call.arguments);
            result.success();
        } else if (call.method == kCancel) {
            if (stream->cancel(call.arguments))
                result.success();
            else
                result.error(QStringLiteral("error"), QStringLiteral("No active stream to cancel"));
        } else {
            result.notImplemented();
        }
    });
}

EventSubscription EventChannel::listen(EventSubscription::EventHandler onEvent,
                                       EventSubscription::ErrorHandler onError,
                                       EventSubscription::DoneHandler onDone,
                                       const QVariant& arguments) const {
    return EventSubscription::start(messenger_, name_, eventsChannel(name_), arguments, std::move(onEvent),
                                    std::move(onError), std::move(onDone));
}

}  // namespace norv
