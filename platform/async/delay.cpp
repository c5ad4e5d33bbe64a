/*
 * Suspends a coroutine by scheduling its resumption on the current clock; even a zero or negative
 * duration goes through the clock instead of continuing at once.
 */
#include "platform/async/delay.h"

#include <coroutine>

#include "platform/async/clock.h"

namespace norv {
namespace {

struct DelayAwaiter {
    std::chrono::milliseconds duration;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        clock().schedule(duration, [handle] { handle.resume(); });
    }
    void await_resume() const noexcept {}
};

}  // namespace

QCoro::Task<> delay(std::chrono::milliseconds duration) {
    auto waiting = DelayAwaiter{duration};
    co_await waiting;
}

}  // namespace norv
