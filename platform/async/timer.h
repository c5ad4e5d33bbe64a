#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "platform/async/clock.h"

namespace norv {

// A one-shot or periodic timer on the current clock. The handle owns the timer: destroying or
// cancelling it stops further ticks. Move-only.
class Timer {
public:
    Timer() = default;
    ~Timer() { cancel(); }
    Timer(Timer&& other) noexcept : state_(std::move(other.state_)) {}
    Timer& operator=(Timer&& other) noexcept;
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    static Timer singleShot(std::chrono::milliseconds delay, std::function<void()> callback);
    // Ticks every `period` until cancelled; the first tick comes one period from now.
    static Timer periodic(std::chrono::milliseconds period, std::function<void()> callback);

    void cancel();
    bool isActive() const;
    // How many times the callback has run.
    int tick() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace norv
