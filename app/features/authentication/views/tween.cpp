/*
 * Drives a callback from a repeating timer, taking progress from elapsed time and not from a count
 * of ticks, so late ticks skip ahead.
 */
#include "app/features/authentication/views/tween.h"

#include <QDateTime>
#include <algorithm>

#include "platform/async/clock.h"

namespace app {

void Tween::start(std::function<void(double)> onStep) {
    ticker_.cancel();
    onStep(0.0);
    const QDateTime begin = norv::clock().now();
    const double total = static_cast<double>(duration_.count());
    ticker_ = norv::Timer::periodic(kFrame, [this, begin, total, onStep = std::move(onStep)] {
        const double elapsed = static_cast<double>(begin.msecsTo(norv::clock().now()));
        // After 40 of 160 ms this is 0.25; a zero duration finishes on the first tick.
        const double progress = total <= 0 ? 1.0 : std::clamp(elapsed / total, 0.0, 1.0);
        if (progress >= 1.0) ticker_.cancel();
        onStep(progress);
    });
}

}  // namespace app
