/*
 * Runs the listening side of an event stream: start() registers the subscription, installs a
 * handler on the events channel and then sends "listen" over a method channel. Incoming messages
 * are decoded and passed to the application's callbacks. The stream ends through an empty message,
 * a refused listen or cancel(), and each of these goes through finish(), while a newer listener
 * merely marks the old one inactive. The active flag decides who may still touch the handler and
 * the registry.
 */
#include "platform/channels/event_subscription.h"

#include <QMutex>
#include <QMutexLocker>
#include <map>

#include "platform/channels/binary_messenger.h"
#include "platform/channels/channels_log.h"
#include "platform/channels/method_channel.h"
#include "platform/channels/standard_method_codec.h"

namespace norv {

struct EventSubscriptionState {
    BinaryMessenger* messenger;
    QString channel;
    QString eventsChannel;
    QVariant arguments;
    EventSubscription::EventHandler onEvent;
    EventSubscription::ErrorHandler onError;
    EventSubscription::DoneHandler onDone;
    bool active = true;
};

namespace {

using Key = std::pair<BinaryMessenger*, QString>;

// The newest subscription of each channel. Only it is active: it owns the events handler and the platform
// stream, which an older one must no longer remove or cancel.
class Listeners {
public:
    // Never destroyed, so a subscription that ends during static destruction can still release its
    // entry.
    static Listeners& instance() {
        static Listeners* const listeners = new Listeners;
        return *listeners;
    }

    // Makes `state` the channel's listener; the one it replaces becomes inactive.
    void claim(const std::shared_ptr<EventSubscriptionState>& state) {
        QMutexLocker lock(&mutex_);
        auto& slot = current_[{state->messenger, state->channel}];
        // Only the flag changes here: the old handler is overwritten when start() installs the new
        // one, and no callback tells the old listener.
        if (auto previous = slot.lock()) previous->active = false;
        slot = state;
    }

    void release(const EventSubscriptionState& state) {
        QMutexLocker lock(&mutex_);
        current_.erase({state.messenger, state.channel});
    }

private:
    QMutex mutex_;
    std::map<Key, std::weak_ptr<EventSubscriptionState>> current_;
};

// Ends an active subscription on the application side; false when it was not active.
bool finish(EventSubscriptionState& state) {
    // Protects a newer listener: if B replaced A on a channel, A is inactive, so A.cancel() stops
    // here and leaves B's entry and handler alone.
    if (!state.active) return false;
    state.active = false;
    Listeners::instance().release(state);
    state.messenger->setMessageHandler(state.eventsChannel, {});
    return true;
}

void report(EventSubscriptionState& state, std::exception_ptr error) {
    if (state.onError) state.onError(error);
}

}  // namespace

EventSubscription EventSubscription::start(BinaryMessenger* messenger, const QString& channel,
                                           const QString& eventsChannel, const QVariant& arguments,
                                           EventHandler onEvent, ErrorHandler onError, DoneHandler onDone) {
    auto state = std::make_shared<EventSubscriptionState>(
        EventSubscriptionState{messenger, channel, eventsChannel, arguments, std::move(onEvent),
                               std::move(onError), std::move(onDone)});
    Listeners::instance().claim(state);

    // The messenger keeps the handler, so it holds the state weakly; the subscription object is
    // the owner.
    const std::weak_ptr<EventSubscriptionState> weak = state;
    messenger->setMessageHandler(eventsChannel, [weak](const QByteArray& message, BinaryReply reply) {
        reply(QByteArray());
        const auto state = weak.lock();
        if (!state || !state->active) return;
        if (message.isEmpty()) {
            // Finishing first means isActive() is already false inside onDone, and destroying the
            // subscription there sends no "cancel".
            finish(*state);
            if (state->onDone) state->onDone();
            return;
        }
        QVariant event;
        try {
            event = StandardMethodCodec::decodeEnvelope(message);
        } catch (...) {
            // An error event lands here too, since decoding throws it; the subscription stays
            // active and later events still arrive.
            report(*state, std::current_exception());
            return;
        }
        if (state->onEvent) state->onEvent(event);
    });

    // Events the platform pushes while answering already find the handler above.
    try {
        MethodChannel(channel, messenger)
            .invokeMethod(QStringLiteral("listen"), arguments,
                          [weak](std::optional<QVariant>, std::exception_ptr error) {
                              const auto state = weak.lock();
                              if (!error || !state || !state->active) return;
                              finish(*state);
                              report(*state, error);
                          });
    } catch (...) {
        // Undoes the claim and the handler when the arguments cannot be encoded, as the caller
        // gets no subscription to cancel.
        finish(*state);
        throw;
    }

    EventSubscription subscription;
    subscription.state_ = std::move(state);
    return subscription;
}

EventSubscription& EventSubscription::operator=(EventSubscription&& other) noexcept {
    if (this != &other) {
        // The stream held so far is cancelled before its state is let go; the moved-from object
        // ends up empty, so its destructor does nothing.
        cancel();
        state_ = std::move(other.state_);
    }
    return *this;
}

EventSubscription::~EventSubscription() {
    cancel();
}

bool EventSubscription::isActive() const {
    return state_ && state_->active;
}

void EventSubscription::cancel() {
    if (!state_ || !finish(*state_)) return;
    // Copied, because the answer may arrive after this object is gone.
    const QString channel = state_->channel;
    MethodChannel(channel, state_->messenger)
        .invokeMethod(QStringLiteral("cancel"), state_->arguments,
                      [channel](std::optional<QVariant>, std::exception_ptr error) {
                          if (!error) return;
                          try {
                              std::rethrow_exception(error);
                          } catch (const std::exception& exception) {
                              qCWarning(lcChannels).noquote()
                                  << "Cancelling the events of" << channel << "failed:" << exception.what();
                          }
                      });
}

}  // namespace norv
