#include "platform/async/timer.h"

namespace norv {

struct Timer::State {
    std::chrono::milliseconds period{0};
    bool periodic = false;
    bool active = true;
    int ticks = 0;
    TimerId id = 0;
    // The clock the pending callback was scheduled on.
    const Clock* scheduledOn = nullptr;
    std::function<void()> callback;

    static void arm(const std::shared_ptr<State>& self, std::chrono::milliseconds delay) {
        std::weak_ptr<State> weak = self;
        self->scheduledOn = &clock();
        self->id = clock().schedule(delay, [weak] {
            auto state = weak.lock();
            if (!state || !state->active) return;
            ++state->ticks;
            if (state->periodic) {
                arm(state, state->period);
            } else {
                state->active = false;
            }
            // Keep the state alive while the callback runs: it may cancel or drop the timer. A fired
            // single shot lets go of its callback, so what the callback holds is freed with it.
            auto callback = state->periodic ? state->callback : std::move(state->callback);
            if (callback) callback();
        });
    }
};

Timer& Timer::operator=(Timer&& other) noexcept {
    if (this != &other) {
        cancel();
        state_ = std::move(other.state_);
    }
    return *this;
}

Timer Timer::singleShot(std::chrono::milliseconds delay, std::function<void()> callback) {
    Timer timer;
    timer.state_ = std::make_shared<State>();
    timer.state_->callback = std::move(callback);
    State::arm(timer.state_, delay);
    return timer;
}

Timer Timer::periodic(std::chrono::milliseconds period, std::function<void()> callback) {
    Timer timer;
    timer.state_ = std::make_shared<State>();
    timer.state_->periodic = true;
    timer.state_->period = std::max(period, std::chrono::milliseconds(1));
    timer.state_->callback = std::move(callback);
    State::arm(timer.state_, timer.state_->period);
    return timer;
}

void Timer::cancel() {
    if (!state_) return;
    // What the callback holds (often whatever holds this handle) is let go with it, last: freeing it may
    // destroy this handle, so the state is kept and nothing of this object is touched after.
    const std::shared_ptr<State> keep = state_;
    const std::function<void()> released = std::move(keep->callback);
    keep->callback = nullptr;
    if (keep->active) {
        keep->active = false;
        // Ids belong to one clock: once another clock is in use (a test replaced it), this id may name an
        // unrelated callback there. The inactive flag already keeps ours from running.
        if (keep->scheduledOn == &clock()) clock().cancel(keep->id);
    }
}

bool Timer::isActive() const {
    return state_ && state_->active;
}

int Timer::tick() const {
    return state_ ? state_->ticks : 0;
}

}  // namespace norv
