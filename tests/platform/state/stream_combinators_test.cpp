/*
 * Checks combineLatest, asyncMapSerial and throttle by feeding them from a StreamController and
 * recording what a listener receives. Timing is in the hands of the tests: ResumeGate holds the
 * mapping coroutines until told to go on, and FakeClock moves the throttle window forward without
 * real waiting. This makes the order of values, errors and the closing event exact enough to
 * compare as lists.
 */
#include "platform/state/stream_combinators.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QStringList>
#include <chrono>
#include <memory>

#include "platform/async/fake_clock.h"
#include "platform/state/errors.h"

namespace norv {
namespace {

using namespace std::chrono_literals;

// A task that completes when the test resumes it.
class ResumeGate {
public:
    // Always suspends and leaves its handle in the gate's list. It keeps a plain pointer, so the
    // gate has to outlive the coroutines that wait on it.
    struct Awaiter {
        ResumeGate* gate;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { gate->waiting.push_back(handle); }
        void await_resume() const noexcept {}
    };
    Awaiter operator co_await() { return Awaiter{this}; }
    void openOne() {
        // At least one coroutine must be waiting. Its handle leaves the list before it is resumed,
        // because the resumed code may run on into the next wait on this gate and append to the
        // same vector.
        auto handle = waiting.front();
        waiting.erase(waiting.begin());
        handle.resume();
    }
    std::vector<std::coroutine_handle<>> waiting;
};

TEST(StreamCombinatorsTest, CombineLatestWaitsForBothThenPairsTheLatest) {
    StreamController<int> numbers;
    StreamController<QString> words;
    QStringList events;
    auto subscription =
        combineLatest(numbers.stream(), words.stream())
            .listen([&](const std::pair<int, QString>& p) { events << QString::number(p.first) + p.second; },
                    [&](std::exception_ptr e) { events << "error:" + describeError(e); },
                    [&] { events << QStringLiteral("done"); });
    numbers.add(1);
    numbers.add(2);
    // words has sent nothing yet, so there is no pair. The 2 replaces the 1 meanwhile, which is
    // why the first pair is 2a.
    EXPECT_TRUE(events.isEmpty());
    words.add(QStringLiteral("a"));
    numbers.add(3);
    words.add(QStringLiteral("b"));
    numbers.addError(QStringLiteral("offline"));
    numbers.close();
    // An error passes straight through. Closing numbers alone does not end the combined stream,
    // since words could still be paired with the last 3; done needs both sources closed.
    EXPECT_EQ(events, QStringList({"2a", "3a", "3b", "error:offline"}));
    words.close();
    EXPECT_EQ(events.last(), QStringLiteral("done"));
}

TEST(StreamCombinatorsTest, AsyncMapHandlesOneValueAtATimeInOrder) {
    StreamController<int> source;
    ResumeGate gate;
    int running = 0;
    int mostRunning = 0;
    QStringList events;
    auto mapped = asyncMapSerial<QString, int>(source.stream(), [&](int value) -> QCoro::Task<QString> {
        ++running;
        mostRunning = std::max(mostRunning, running);
        co_await gate;
        // Lowered before the throw, so that a failing value leaves the count right as well.
        --running;
        if (value < 0) throw MessageError(QStringLiteral("negative"));
        co_return QString::number(value * 10);
    });
    auto subscription = mapped.listen([&](const QString& v) { events << v; },
                                      [&](std::exception_ptr e) { events << "error:" + describeError(e); },
                                      [&] { events << QStringLiteral("done"); });
    source.add(1);
    source.add(-2);
    source.add(3);
    source.close();
    // Three values and the close have been sent, but only the call for 1 has started; the rest
    // wait for it.
    ASSERT_EQ(gate.waiting.size(), 1u);
    gate.openOne();
    EXPECT_EQ(events, QStringList({"10"}));
    ASSERT_EQ(gate.waiting.size(), 1u);
    gate.openOne();
    gate.openOne();
    // The error for -2 does not stop the values after it, and done comes only after 3 is finished,
    // although the source closed before the first result.
    EXPECT_EQ(events, QStringList({"10", "error:negative", "30", "done"}));
    EXPECT_EQ(mostRunning, 1);
}

TEST(StreamCombinatorsTest, AsyncMapDropsAResultAfterItsListenerCancelled) {
    StreamController<int> source;
    ResumeGate gate;
    QStringList events;
    auto mapped = asyncMapSerial<QString, int>(source.stream(), [&](int value) -> QCoro::Task<QString> {
        co_await gate;
        co_return QString::number(value);
    });
    auto subscription = mapped.listen([&](const QString& v) { events << v; });
    source.add(1);
    source.add(2);
    subscription.cancel();
    // The coroutine for 1 is still suspended and has to be resumed to finish. Its result goes
    // nowhere, and 2 is never started, so the waiting list ends up empty.
    gate.openOne();
    EXPECT_TRUE(events.isEmpty());
    EXPECT_TRUE(gate.waiting.empty());
}

// The member order matters: the subscription is built after the clock, the triggers and the list
// it uses, and destroyed before them. Its listener captures this, so a run must not be copied or
// moved.
struct ThrottleRun {
    FakeClock clock;
    ScopedClock scoped{clock};
    StreamController<int> triggers;
    QList<qint64> passedAt;  // milliseconds since the start
    QDateTime start = clock.now();
    StreamSubscription subscription = throttle(triggers.stream(), 2s).listen([this](const int&) {
        passedAt << start.msecsTo(clock.now());
    });
};

TEST(StreamCombinatorsTest, ThrottlePassesOneTriggerAtOnce) {
    ThrottleRun run;
    run.triggers.add(0);
    run.clock.advance(10s);
    // The window ends with no trigger held back, so nothing passes at 2000.
    EXPECT_EQ(run.passedAt, QList<qint64>({0}));
}

TEST(StreamCombinatorsTest, ThrottlePassesATriggerDuringTheWindowWhenItEnds) {
    ThrottleRun run;
    run.triggers.add(0);
    run.clock.advance(1s);
    run.triggers.add(1);
    run.clock.advance(10s);
    // The trigger sent at 1000 ms is held until the window that opened at 0 ends, so it passes at
    // 2000.
    EXPECT_EQ(run.passedAt, QList<qint64>({0, 2000}));
}

TEST(StreamCombinatorsTest, ThrottleTurnsABurstIntoTwoPasses) {
    ThrottleRun run;
    // The triggers fall at 0 to 999 ms, all inside the first 2 s window: the first passes at once
    // and the other 999 become a single pass at its end.
    for (int i = 0; i < 1000; ++i) {
        run.triggers.add(i);
        run.clock.advance(1ms);
    }
    run.clock.advance(10s);
    EXPECT_EQ(run.passedAt, QList<qint64>({0, 2000}));
    // The window that ended opened no new one: the next trigger passes at once.
    run.triggers.add(1);
    EXPECT_EQ(run.passedAt.size(), 3);
}

TEST(StreamCombinatorsTest, ThrottleEndsItsWindowWhenTheSourceCloses) {
    ThrottleRun run;
    bool done = false;
    // The listener in run has no done callback, so a second throttle on the same source reports
    // the end.
    auto second = throttle(run.triggers.stream(), 2s).listen([](const int&) {}, {}, [&] { done = true; });
    run.triggers.add(0);
    run.triggers.add(1);
    run.triggers.close();
    EXPECT_TRUE(done);
    run.clock.advance(10s);
    // The trigger held back when the source closed is dropped, and no timer is left pending in the
    // clock.
    EXPECT_EQ(run.passedAt, QList<qint64>({0}));
    EXPECT_EQ(run.clock.pendingCount(), 0);
}

}  // namespace
}  // namespace norv
