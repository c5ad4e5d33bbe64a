/*
 * Delivers stream events to listeners synchronously and in order. Data, error and close events
 * pass through one queue, emptied by the outermost drain(), so events raised inside a callback
 * wait their turn. A subscription shares ownership of the core and its listener, and cancelling
 * clears the listener's active flag, which is checked before each delivery.
 */
#include "platform/state/stream.h"

#include <algorithm>

#include "platform/state/errors.h"

namespace norv {

namespace detail {

std::exception_ptr messageError(const QString& message) {
    return std::make_exception_ptr(MessageError(message));
}

void StreamCore::attach(const std::shared_ptr<StreamListenerBase>& listener) {
    if (closed_) {
        listener->active = false;
        if (listener->onDone) listener->onDone();
        return;
    }
    listeners_.push_back(listener);
    // The listener is already stored, so events added by onListen reach it. The hook runs again
    // when a listener arrives after the list became empty.
    if (listeners_.size() == 1 && onListen) onListen();
}

void StreamCore::detach(StreamListenerBase* listener) {
    // Queued events may still hold this listener in their snapshot; the flag keeps them from
    // calling it.
    listener->active = false;
    auto it = std::find_if(listeners_.begin(), listeners_.end(),
                           [&](const auto& l) { return l.get() == listener; });
    // Once the close event has emptied the list, a late detach ends here without running onCancel.
    if (it == listeners_.end()) return;
    listeners_.erase(it);
    if (listeners_.empty() && onCancel) onCancel();
}

void StreamCore::dispatch(std::function<void(StreamListenerBase&)> deliver) {
    // Told are the listeners present when the event was added.
    pending_.push_back([snapshot = listeners_, deliver = std::move(deliver)] {
        for (const auto& listener : snapshot) {
            if (listener->active) deliver(*listener);
        }
    });
    drain();
}

void StreamCore::addError(std::exception_ptr error) {
    if (closed_) return;
    dispatch([error = std::move(error)](StreamListenerBase& listener) {
        if (listener.onError) listener.onError(error);
    });
}

void StreamCore::close() {
    if (closed_) return;
    closed_ = true;
    // closed_ already rejects new events, but earlier ones still go first: a callback that adds a
    // value and then closes has the value delivered before onDone.
    pending_.push_back([this] {
        const auto snapshot = std::exchange(listeners_, {});
        for (const auto& listener : snapshot) {
            if (!listener->active) continue;
            listener->active = false;
            if (listener->onDone) listener->onDone();
        }
    });
    drain();
}

void StreamCore::drain() {
    if (delivering_) return;
    // A listener may drop the last owner of this stream while it is being told.
    const auto self = shared_from_this();
    delivering_ = true;
    while (!pending_.empty()) {
        auto event = std::move(pending_.front());
        pending_.pop_front();
        try {
            event();
        } catch (...) {
            // Without this reset a throwing callback would block later deliveries; events still
            // queued wait for the next drain().
            delivering_ = false;
            throw;
        }
    }
    delivering_ = false;
}

}  // namespace detail

StreamSubscription::StreamSubscription(std::shared_ptr<detail::StreamCore> core,
                                       std::shared_ptr<detail::StreamListenerBase> listener)
    : core_(std::move(core)), listener_(std::move(listener)) {}

StreamSubscription::StreamSubscription(StreamSubscription&& other) noexcept
    : core_(std::move(other.core_)), listener_(std::move(other.listener_)) {}

StreamSubscription& StreamSubscription::operator=(StreamSubscription&& other) noexcept {
    if (this != &other) {
        cancel();
        core_ = std::move(other.core_);
        listener_ = std::move(other.listener_);
    }
    return *this;
}

StreamSubscription::~StreamSubscription() {
    cancel();
}

void StreamSubscription::cancel() {
    // Both members are cleared first because detach() may run onCancel, which could reach this
    // subscription again.
    auto core = std::exchange(core_, nullptr);
    auto listener = std::exchange(listener_, nullptr);
    if (core && listener) core->detach(listener.get());
}

bool StreamSubscription::isActive() const {
    return listener_ && listener_->active;
}

}  // namespace norv
