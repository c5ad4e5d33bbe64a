/*
 * Passes the removal callback from handle to handle so that it runs at most once.
 */
#include "platform/routing/listenable.h"

namespace norv {

ListenerHandle& ListenerHandle::operator=(ListenerHandle&& other) noexcept {
    if (this != &other) {
        reset();
        remove_ = std::exchange(other.remove_, {});
    }
    return *this;
}

void ListenerHandle::reset() {
    // Emptied before the call, so a nested reset() finds nothing to run.
    if (auto remove = std::exchange(remove_, {})) remove();
}

}  // namespace norv
