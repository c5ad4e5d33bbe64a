/*
 * Keeps callbacks under rising ids in a shared block and calls them in order of registration.
 * Handles refer to the block weakly and a running notification holds its own reference, so
 * notifier and handles may end in either order.
 */
#include "platform/routing/change_notifier.h"

namespace norv {

ChangeNotifier::ChangeNotifier() : listeners_(std::make_shared<Listeners>()) {}

ChangeNotifier::~ChangeNotifier() {
    // The connected lambdas capture this notifier, so they must not fire after it is gone.
    for (const auto& connection : connections_) QObject::disconnect(connection);
}

ListenerHandle ChangeNotifier::addListener(std::function<void()> listener) {
    const int id = listeners_->nextId++;
    listeners_->byId.emplace(id, std::move(listener));
    // The handle may outlive the notifier.
    return ListenerHandle([weak = std::weak_ptr<Listeners>(listeners_), id] {
        if (auto listeners = weak.lock()) listeners->byId.erase(id);
    });
}

void ChangeNotifier::notifyListeners() {
    // Listeners may add or remove listeners, or destroy this notifier, while being called.
    const auto listeners = listeners_;
    // With 1, 2 and 3 registered, if 1 removes 2 and adds 4, this round calls 1 and 3.
    std::vector<int> ids;
    ids.reserve(listeners->byId.size());
    for (const auto& [id, listener] : listeners->byId) ids.push_back(id);
    for (int id : ids) {
        const auto found = listeners->byId.find(id);
        if (found == listeners->byId.end()) continue;
        // A copy, because a listener that removes itself would otherwise destroy the function
        // while it runs.
        const auto listener = found->second;
        listener();
    }
}

int ChangeNotifier::listenerCount() const {
    return static_cast<int>(listeners_->byId.size());
}

}  // namespace norv
