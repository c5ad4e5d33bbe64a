#pragma once

#include <algorithm>
#include <map>
#include <utility>

#include "platform/async/clock.h"

namespace norv {

// A clock for tests: time stands still until advance() moves it, and then every callback that falls due
// runs at once, in order of its due time (callbacks scheduled while advancing run too when they fall due).
class FakeClock final : public Clock {
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(9, 0)));

    QDateTime now() const override { return now_; }
    // Moved by advanceThreadTime() alone: advance() is time the thread spent waiting.
    std::chrono::nanoseconds threadTime() const override { return threadTime_; }
    TimerId schedule(std::chrono::milliseconds delay, std::function<void()> callback) override;
    void cancel(TimerId id) override;

    // Moves time forward by `by`, running everything due on the way.
    void advance(std::chrono::milliseconds by);
    // Runs what is due now without moving time (callbacks scheduled with a zero delay).
    void flush() { advance(std::chrono::milliseconds(0)); }
    // Counts `by` as processor time the thread used; the wall-clock time and the timers stay where they are.
    void advanceThreadTime(std::chrono::nanoseconds by) {
        threadTime_ += std::max(by, std::chrono::nanoseconds(0));
    }

    int pendingCount() const { return static_cast<int>(queue_.size()); }
    // Milliseconds from now until the next callback, or -1 when none is pending.
    qint64 nextDueInMs() const;

private:
    QDateTime now_;
    std::chrono::nanoseconds threadTime_{0};
    TimerId lastId_ = 0;
    // Ordered by (due time, id) so equal due times keep their scheduling order.
    std::map<std::pair<qint64, TimerId>, std::function<void()>> queue_;
    std::map<TimerId, qint64> dueOf_;
};

}  // namespace norv
