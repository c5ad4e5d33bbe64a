#pragma once

#include <functional>
#include <memory>

namespace norv {

// A shared switch that stops work in flight: every copy refers to the same switch. Work that supports it
// registers what to do on cancel (e.g. close its connection); cancel() runs that at once, on the calling
// thread. A default-made Cancellation can be cancelled too; it just has nobody listening yet.
class Cancellation {
public:
    Cancellation();

    void cancel();
    bool isCancelled() const;

    // Runs `onCancel` when cancel() is called, or at once when it was already. The returned handle
    // unregisters it when destroyed.
    [[nodiscard]] std::shared_ptr<void> subscribe(std::function<void()> onCancel) const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace norv
