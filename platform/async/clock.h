#pragma once

#include <QDateTime>
#include <chrono>
#include <cstdint>
#include <functional>

namespace norv {

using TimerId = std::uint64_t;

// Every wait of the application (delays, one-shot and periodic timers) goes through one clock, so that
// tests can replace it with a FakeClock and pass hours of program time in no real time.
class Clock {
public:
    virtual ~Clock() = default;

    // Wall-clock time as the program sees it.
    virtual QDateTime now() const = 0;

    // The processor time the calling thread has used so far, to the nanosecond as the system counts it.
    // Unlike now(), it stands still while the thread waits or other programs have the processor, so work
    // sized by what it cost in this time is sized the same on a busy machine as on an idle one.
    virtual std::chrono::nanoseconds threadTime() const = 0;

    // Runs `callback` once, `delay` from now, on the event loop of the calling thread.
    // A negative delay counts as zero. The id is never 0.
    virtual TimerId schedule(std::chrono::milliseconds delay, std::function<void()> callback) = 0;

    // Cancels a scheduled callback; unknown or already fired ids are ignored.
    virtual void cancel(TimerId id) = 0;
};

// The clock in use: the real one unless a test installed another.
Clock& clock();

// Installs `replacement` as the clock in use (nullptr restores the real clock). The caller keeps ownership.
void setClock(Clock* replacement);

// Installs a clock for the lifetime of this object and restores the previous one afterwards.
class ScopedClock {
public:
    explicit ScopedClock(Clock& replacement);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    Clock* previous_;
};

}  // namespace norv
