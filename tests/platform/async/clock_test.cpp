/*
 * Checks delays, timers and thread time against a fake clock that moves only when told to, and
 * against the real one. With the fake, due callbacks and waiting coroutines run inside advance, so
 * each effect can be checked as soon as it returns. Code that looks up the current clock, such as
 * delay and Timer, gets the fake through a ScopedClock, which is declared after the fake and so
 * goes before it. The RealClock tests install none and need either an event loop or processor time
 * actually spent.
 */
#include "platform/async/clock.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "platform/async/delay.h"
#include "platform/async/fake_clock.h"
#include "platform/async/timer.h"

using namespace std::chrono_literals;
using norv::FakeClock;
using norv::ScopedClock;
using norv::Timer;

namespace {

// The value is logged on resumption, so the log shows the order in which several waits ended. The
// log must outlive the task.
QCoro::Task<int> waitThenReturn(std::chrono::milliseconds wait, int value, std::vector<int>* log) {
    co_await norv::delay(wait);
    log->push_back(value);
    co_return value;
}

}  // namespace

TEST(FakeClock, RunsCallbacksInDueOrderAndMovesTime) {
    FakeClock fake;
    const auto start = fake.now();
    std::vector<int> order;
    fake.schedule(300ms, [&] { order.push_back(3); });
    fake.schedule(100ms, [&] { order.push_back(1); });
    fake.schedule(100ms, [&] { order.push_back(2); });  // same due time: scheduling order
    fake.advance(99ms);
    EXPECT_TRUE(order.empty());
    // Reaches 100 ms exactly: a callback is due at its time, not only after it.
    fake.advance(1ms);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    fake.advance(1000ms);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(start.msecsTo(fake.now()), 1100);
}

TEST(FakeClock, CallbackSeesItsOwnDueTimeAndCanScheduleMore) {
    FakeClock fake;
    const auto start = fake.now();
    qint64 seenAt = -1;
    int nested = 0;
    // The clock has to stop at each due time on its way to 100 ms. The nested callback is then due
    // at 50 + 20 = 70 ms and runs within the same advance; a straight jump would give seenAt 100
    // and leave the nested one due at 120 ms.
    fake.schedule(50ms, [&] {
        seenAt = start.msecsTo(fake.now());
        fake.schedule(20ms, [&] { ++nested; });
    });
    fake.advance(100ms);
    EXPECT_EQ(seenAt, 50);
    EXPECT_EQ(nested, 1);
}

TEST(FakeClock, CancelledCallbackNeverRuns) {
    FakeClock fake;
    bool ran = false;
    auto id = fake.schedule(10ms, [&] { ran = true; });
    fake.cancel(id);
    fake.cancel(id);  // twice is harmless
    fake.advance(1s);
    EXPECT_FALSE(ran);
    EXPECT_EQ(fake.pendingCount(), 0);
}

TEST(FakeClock, ThreadTimeMovesOnlyWhenTheTestSpendsIt) {
    FakeClock fake;
    const auto start = fake.now();
    int fired = 0;
    fake.schedule(10ms, [&] { ++fired; });
    // Waiting is no processor time.
    fake.advance(5ms);
    EXPECT_EQ(fake.threadTime(), 0ns);
    // Processor time is no waiting: neither the wall clock nor the timers move.
    fake.advanceThreadTime(250us);
    // A negative amount is ignored: the reading stays at 250 us and does not fall to -750 us.
    fake.advanceThreadTime(-1ms);
    EXPECT_EQ(fake.threadTime(), 250us);
    EXPECT_EQ(start.msecsTo(fake.now()), 5);
    EXPECT_EQ(fired, 0);
    // Waiting now adds up to 5 + 5 = 10 ms, the due time; the processor time spent in between
    // brought it no closer.
    fake.advance(5ms);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(fake.threadTime(), 250us);
}

TEST(Delay, DayLongWaitsCostNoRealTime) {
    FakeClock fake;
    ScopedClock scoped(fake);
    std::vector<int> log;
    QElapsedTimer real;
    real.start();

    auto twoSeconds = waitThenReturn(2s, 2, &log);
    auto fiveSeconds = waitThenReturn(5s, 5, &log);
    auto oneDay = waitThenReturn(std::chrono::hours(24), 24, &log);
    EXPECT_TRUE(log.empty());

    fake.advance(2s);
    EXPECT_EQ(log, (std::vector<int>{2}));
    fake.advance(3s);
    EXPECT_EQ(log, (std::vector<int>{2, 5}));
    // All three waits began at the same moment, so 5 s of the day have already passed and this
    // goes 5 s beyond its end.
    fake.advance(std::chrono::hours(24));
    EXPECT_EQ(log, (std::vector<int>{2, 5, 24}));
    EXPECT_TRUE(oneDay.isReady());
    EXPECT_EQ(QCoro::waitFor(oneDay), 24);
    EXPECT_LT(real.elapsed(), 1000);
}

TEST(Timer, PeriodicTicksEveryPeriodUntilCancelled) {
    FakeClock fake;
    ScopedClock scoped(fake);
    int ticks = 0;
    auto timer = Timer::periodic(std::chrono::hours(24), [&] { ++ticks; });
    fake.advance(std::chrono::hours(24) - 1ms);
    EXPECT_EQ(ticks, 0);
    // Brings the total to 72 hours. One advance across several periods runs each tick, at 24, 48
    // and 72 hours, and does not merge them into one.
    fake.advance(std::chrono::hours(48) + 1ms);
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(timer.tick(), 3);
    timer.cancel();
    fake.advance(std::chrono::hours(48));
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(timer.isActive());
}

TEST(Timer, SingleShotFiresOnceAndDroppedHandleCancels) {
    FakeClock fake;
    ScopedClock scoped(fake);
    int fired = 0;
    auto once = Timer::singleShot(5s, [&] { ++fired; });
    {
        // The handle goes at the closing brace, before its second is up. Had it fired all the
        // same, the count would be 101.
        auto dropped = Timer::singleShot(1s, [&] { fired += 100; });
    }
    fake.advance(10s);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(once.isActive());
}

// A callback often holds what holds its timer: a kept callback would keep both alive for ever.
TEST(Timer, LetsGoOfItsCallbackOnceFiredOrCancelled) {
    FakeClock fake;
    ScopedClock scoped(fake);
    auto firedHold = std::make_shared<int>(0);
    auto cancelledHold = std::make_shared<int>(0);
    const std::weak_ptr<int> fired = firedHold;
    const std::weak_ptr<int> cancelled = cancelledHold;
    auto once = Timer::singleShot(1s, [firedHold] { ++*firedHold; });
    auto stopped = Timer::singleShot(1s, [cancelledHold] { ++*cancelledHold; });
    // From here on the callbacks hold the last owners, so the weak pointers tell whether a timer
    // still keeps its callback.
    firedHold.reset();
    cancelledHold.reset();
    EXPECT_FALSE(fired.expired());
    stopped.cancel();
    // Checked before time moves: cancelling itself lets the callback go, not the due time passing.
    EXPECT_TRUE(cancelled.expired());
    fake.advance(2s);
    EXPECT_EQ(once.tick(), 1);
    // The handle is still alive here, so it was the firing that released the callback.
    EXPECT_TRUE(fired.expired());
}

TEST(Timer, CallbackMayCancelItsOwnPeriodicTimer) {
    FakeClock fake;
    ScopedClock scoped(fake);
    // Declared before it is assigned, so that the callback can refer to the handle that will own
    // it.
    Timer timer;
    int ticks = 0;
    timer = Timer::periodic(1s, [&] {
        // Cancelling lets go of the callback while it is still running, so nothing it captured may
        // be used after this call.
        if (++ticks == 2) timer.cancel();
    });
    fake.advance(10s);
    EXPECT_EQ(ticks, 2);
}

TEST(RealClock, DelayResumesOnTheEventLoop) {
    QElapsedTimer real;
    real.start();
    std::vector<int> log;
    EXPECT_EQ(QCoro::waitFor(waitThenReturn(30ms, 7, &log)), 7);
    // The bound is 5 ms below the delay, which leaves room for a timer that fires slightly early.
    EXPECT_GE(real.elapsed(), 25);
    EXPECT_EQ(log, (std::vector<int>{7}));
}

TEST(RealClock, CancelledTimerDoesNotFire) {
    int fired = 0;
    auto timer = Timer::singleShot(10ms, [&] { ++fired; });
    timer.cancel();
    QEventLoop loop;
    // Runs the loop for 50 ms, well past the 10 ms at which an uncancelled timer would have fired.
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(fired, 0);
}

// The thread's processor time counts what the calling thread ran, not what it waited nor what other threads
// ran meanwhile.
TEST(RealClock, ThreadTimeCountsOnlyWhatTheCallingThreadRan) {
    const auto before = norv::clock().threadTime();
    std::chrono::nanoseconds workerSpent{0};
    std::thread worker([&workerSpent] {
        const auto start = norv::clock().threadTime();
        // Volatile keeps the compiler from dropping the loop's work.
        volatile unsigned sink = 0;
        while (norv::clock().threadTime() - start < 30ms) sink = sink + 1;
        workerSpent = norv::clock().threadTime() - start;
    });
    worker.join();
    std::this_thread::sleep_for(30ms);
    const auto spent = norv::clock().threadTime() - before;
    EXPECT_GE(workerSpent, 30ms);
    EXPECT_GE(spent, 0ns);
    // This thread waited about 60 ms, half for the busy worker and half asleep. Wall time or the
    // whole process's processor time would exceed the bound.
    EXPECT_LT(spent, 10ms);
}

// Short work is measured as what it took, not in whole milliseconds: the reading moves in steps well under
// one.
TEST(RealClock, ThreadTimeIsFinerThanAMillisecond) {
    std::chrono::nanoseconds smallestStep = 1s;
    for (int step = 0; step < 20; ++step) {
        const auto first = norv::clock().threadTime();
        // Spins until the reading changes, so the difference is one visible step. Taking the
        // smallest of 20 discards steps lengthened by other work; a clock in whole milliseconds
        // would still give 1 ms and fail.
        auto next = first;
        while (next == first) next = norv::clock().threadTime();
        smallestStep = std::min(smallestStep, next - first);
    }
    EXPECT_GT(smallestStep, 0ns);
    EXPECT_LT(smallestStep, 100us);
}
