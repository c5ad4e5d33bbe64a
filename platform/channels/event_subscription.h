#pragma once

#include <QString>
#include <QVariant>
#include <exception>
#include <functional>
#include <memory>

namespace norv {

class BinaryMessenger;
struct EventSubscriptionState;

// The application side of one event stream, returned by EventChannel::listen(). Cancels the stream when
// destroyed. A channel has one listener per messenger at a time: a newer subscription silently replaces
// an older one, which then receives nothing more.
class EventSubscription {
public:
    using EventHandler = std::function<void(const QVariant& event)>;
    // Gets a PlatformException for error events and refused listens, MissingPluginException when nothing
    // serves the channel, CodecError for malformed events.
    using ErrorHandler = std::function<void(std::exception_ptr error)>;
    using DoneHandler = std::function<void()>;

    EventSubscription() = default;
    EventSubscription(EventSubscription&&) noexcept = default;
    EventSubscription& operator=(EventSubscription&& other) noexcept;
    EventSubscription(const EventSubscription&) = delete;
    EventSubscription& operator=(const EventSubscription&) = delete;
    ~EventSubscription();

    // Stops the events and tells the platform side; nothing happens when already inactive.
    void cancel();

    // False after cancel(), the end of the stream, a refused listen or replacement by a newer listener.
    bool isActive() const;

private:
    friend class EventChannel;

    static EventSubscription start(BinaryMessenger* messenger, const QString& channel,
                                   const QString& eventsChannel, const QVariant& arguments,
                                   EventHandler onEvent, ErrorHandler onError, DoneHandler onDone);

    std::shared_ptr<EventSubscriptionState> state_;
};

}  // namespace norv
