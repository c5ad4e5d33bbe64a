#pragma once

#include <chrono>
#include <functional>

#include "platform/async/timer.h"

namespace app {

// A short animation on the program's clock: calls onStep with the progress from 0 to 1 about every
// frame for `duration`, ending exactly at 1. Restarting replaces the running one; destroying stops it.
class Tween {
public:
    explicit Tween(std::chrono::milliseconds duration) : duration_(duration) {}

    void start(std::function<void(double)> onStep);
    void stop() { ticker_.cancel(); }
    bool isRunning() const { return ticker_.isActive(); }

    static constexpr std::chrono::milliseconds kFrame{16};

private:
    std::chrono::milliseconds duration_;
    norv::Timer ticker_;
};

}  // namespace app
