#include "platform/async/background.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <utility>

#include "platform/async/delivered_events.h"
#include "tests/support/await_task.h"

namespace {

using norv::runInBackground;
using norv::test::wait;

struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Threads {
    QThread* worker = nullptr;
    QThread* resumed = nullptr;
};

QCoro::Task<Threads> whereItRuns() {
    auto running = runInBackground([] { return QThread::currentThread(); });
    Threads threads;
    threads.worker = co_await running;
    threads.resumed = QThread::currentThread();
    co_return threads;
}

QCoro::Task<void> reportWhereItRuns(std::promise<Threads>* out) {
    auto running = whereItRuns();
    out->set_value(co_await running);
}

TEST(RunInBackground, ReturnsWhatTheWorkReturned) {
    EXPECT_EQ(wait(runInBackground([] { return 6 * 7; })), 42);
    // Work that cannot be copied still goes to the pool.
    EXPECT_EQ(
        wait(runInBackground([owned = std::make_unique<QString>(QStringLiteral("kept"))] { return *owned; })),
        QStringLiteral("kept"));
    bool ran = false;
    wait(runInBackground([&ran] { ran = true; }));
    EXPECT_TRUE(ran);
}

// What the work returned belongs to the awaiting coroutine alone: let go of there, it is freed at once, not
// later with the future that told of the end.
QCoro::Task<bool> freedOnceLetGo() {
    auto making = runInBackground([] { return std::make_shared<int>(7); });
    std::shared_ptr<int> made = co_await making;
    const std::weak_ptr<int> watched = made;
    made.reset();
    co_return watched.expired();
}

TEST(RunInBackground, HandsItsResultOverWithoutKeepingACopy) {
    EXPECT_TRUE(wait(freedOnceLetGo()));
    // A result that cannot be copied comes back as well.
    EXPECT_EQ(*wait(runInBackground([] { return std::make_unique<int>(42); })), 42);
}

TEST(RunInBackground, ThrowsWhatTheWorkThrewWithItsType) {
    try {
        wait(runInBackground([]() -> int { throw Refused("the disk said no"); }));
        ADD_FAILURE() << "nothing was thrown";
    } catch (const Refused& error) {
        EXPECT_STREQ(error.what(), "the disk said no");
    }
    EXPECT_THROW(wait(runInBackground([] { throw Refused("void work too"); })), Refused);
}

// However the job is handed on, the awaiting coroutine comes back: with the result of a job run at once on
// the awaiting thread itself, or run by another thread that goes on holding the job after it ran, and with
// a failure when the job was dropped unrun.
TEST(RunInBackground, ResumesHoweverTheJobIsHandedOn) {
    using norv::detail::awaitHandedWork;
    const auto work = [] { return 42; };
    EXPECT_EQ(wait(awaitHandedWork<int>(work, [](auto job) { job(); })), 42);

    std::thread holder;
    std::promise<void> ran;
    std::promise<void> resumed;
    const auto heldAfterRunning = [&holder, &ran, &resumed](auto job) {
        holder = std::thread([job = std::move(job), &ran, done = resumed.get_future()]() mutable {
            job();
            ran.set_value();
            // The job is kept (and with it the outcome's share) until the coroutine has come back.
            done.wait();
        });
    };
    bool came = false;
    const auto run = [&]() -> QCoro::Task<int> {
        auto handing = awaitHandedWork<int>(work, heldAfterRunning);
        const int result = co_await handing;
        came = true;
        co_return result;
    };
    // The job still held: nothing comes back until it goes.
    auto running = run();
    ran.get_future().wait();
    // Whatever the job's run posted has come in by now.
    QCoreApplication::processEvents();
    EXPECT_FALSE(came);
    resumed.set_value();
    EXPECT_EQ(wait(std::move(running)), 42);
    holder.join();

    EXPECT_THROW(wait(awaitHandedWork<int>(work, [](auto) {})), std::runtime_error);
}

TEST(RunInBackground, WorksOnAPoolThreadAndResumesOnTheCallersThread) {
    const Threads onMain = wait(whereItRuns());
    EXPECT_NE(onMain.worker, QThread::currentThread());
    EXPECT_EQ(onMain.resumed, QThread::currentThread());

    // Called from another thread with an event loop, it comes back to that thread, not to the main one.
    QThread caller;
    caller.start();
    QObject context;
    context.moveToThread(&caller);
    std::promise<Threads> seen;
    std::future<Threads> seeing = seen.get_future();
    QMetaObject::invokeMethod(
        &context, [&seen] { reportWhereItRuns(&seen); }, Qt::QueuedConnection);
    ASSERT_EQ(seeing.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const Threads onCaller = seeing.get();
    EXPECT_EQ(onCaller.resumed, &caller);
    EXPECT_NE(onCaller.worker, &caller);
    EXPECT_NE(onCaller.worker, QThread::currentThread());
    caller.quit();
    caller.wait();
}

// Qt's own pool (the raster engine paints large fills in pieces on it and waits for them) is not the one that
// runs background work: a paint never waits behind a long job.
TEST(RunInBackground, LeavesQtsGlobalPoolFreeWhileEveryOwnThreadIsBusy) {
    ASSERT_NE(&norv::backgroundPool(), QThreadPool::globalInstance());
    const int threads = norv::backgroundPool().maxThreadCount();
    auto held = std::make_shared<QSemaphore>();
    auto started = std::make_shared<QSemaphore>();
    for (int i = 0; i < threads; ++i)
        norv::startInBackground([held, started] {
            started->release();
            held->acquire();
        });
    ASSERT_TRUE(started->tryAcquire(threads, 10000));
    auto ran = std::make_shared<QSemaphore>();
    QThreadPool::globalInstance()->start([ran] { ran->release(); });
    EXPECT_TRUE(ran->tryAcquire(1, 10000));
    held->release(threads);
    EXPECT_TRUE(norv::backgroundPool().waitForDone(10000));
}

QCoro::Task<void> twoTurnsOnThePool(std::shared_ptr<bool> came) {
    auto first = runInBackground([] { return 1; });
    const int one = co_await first;
    auto second = runInBackground([one] { return one + 1; });
    *came = co_await second == 2;
}

// After the event loop has ended, as at a program's end: a coroutine waiting for the pool comes back, also
// when its resumption hands the pool more work, and objects deleted later go; timers stay unserved, so none
// holds the end back.
TEST(DeliverWhatIsPosted, ResumesWhatWaitsForThePoolWithoutAnEventLoop) {
    const auto came = std::make_shared<bool>(false);
    auto running = twoTurnsOnThePool(came);
    QPointer<QObject> later = new QObject;
    later->deleteLater();
    int ticks = 0;
    QTimer ticking;
    QObject::connect(&ticking, &QTimer::timeout, [&ticks] { ++ticks; });
    ticking.start(0);
    EXPECT_FALSE(*came);

    norv::deliverWhatIsPosted(60000);
    EXPECT_TRUE(*came);
    EXPECT_TRUE(later.isNull());
    EXPECT_EQ(ticks, 0);
}

}  // namespace
