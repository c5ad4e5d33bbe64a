#pragma once

#include <QCoro/QCoroTask>
#include <chrono>

namespace norv {

// Suspends the calling coroutine for `duration` on the current clock (a FakeClock in tests).
QCoro::Task<> delay(std::chrono::milliseconds duration);

}  // namespace norv
