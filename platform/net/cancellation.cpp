/*
 * Copies of a switch share one state, where cancelling sets a flag for good and runs the listeners
 * in order of subscription.
 */
#include "platform/net/cancellation.h"

#include <map>
#include <utility>

namespace norv {

struct Cancellation::State {
    bool cancelled = false;
    int nextId = 0;
    std::map<int, std::function<void()>> listeners;
};

Cancellation::Cancellation() : state_(std::make_shared<State>()) {}

void Cancellation::cancel() {
    if (state_->cancelled) return;
    state_->cancelled = true;
    // A listener may unsubscribe others (or itself) while running: take them out first.
    auto listeners = std::exchange(state_->listeners, {});
    // A handle dropped during this loop erases from the emptied shared map, so a listener not yet
    // reached still runs.
    for (auto& [id, listener] : listeners) listener();
}

bool Cancellation::isCancelled() const {
    return state_->cancelled;
}

std::shared_ptr<void> Cancellation::subscribe(std::function<void()> onCancel) const {
    if (state_->cancelled) {
        onCancel();
        return {};
    }
    const int id = state_->nextId++;
    state_->listeners.emplace(id, std::move(onCancel));
    std::weak_ptr<State> weak = state_;
    // The pointer is null, yet the deleter runs when the last copy of the handle goes; even a live
    // handle tests false.
    return std::shared_ptr<void>(nullptr, [weak, id](void*) {
        if (auto state = weak.lock()) state->listeners.erase(id);
    });
}

}  // namespace norv
