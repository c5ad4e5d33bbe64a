/*
 * Checks when and where a waiting coroutine resumes: on a signal's first emission, after its
 * sender is destroyed, behind events already posted, and with the result or exception of work done
 * on a worker thread. The helper coroutines write through raw pointers into the test's locals just
 * after their co_await, which lets a test see whether the resumption has happened before it calls
 * wait. Those locals must therefore outlive the task.
 */
#include "platform/async/await.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/async/worker_thread.h"
#include "tests/support/await_task.h"

namespace {

using norv::test::wait;

// Offers one signal with a value and one without. Q_OBJECT in a .cpp file is why the generated
// .moc is included at the end.
class Announcer : public QObject {
    Q_OBJECT

signals:
    void announced(const QString& text);
    void pinged();
};

QCoro::Task<std::optional<QString>> firstAnnouncement(Announcer* announcer, bool* resumed) {
    // A QCoro task starts running as it is called, so the wait is already set up when the caller
    // gets the task back and can emit.
    auto announcing = norv::signalOnce(announcer, &Announcer::announced);
    std::optional<QString> text = co_await announcing;
    *resumed = true;
    co_return text;
}

TEST(SignalOnce, ResumesAtTheFirstEmissionWithItsValue) {
    Announcer announcer;
    bool resumed = false;
    auto announcing = firstAnnouncement(&announcer, &resumed);
    EXPECT_FALSE(resumed);
    emit announcer.announced(QStringLiteral("first"));
    EXPECT_TRUE(resumed);  // as the signal is emitted, not on a later turn
    emit announcer.announced(QStringLiteral("second"));
    EXPECT_EQ(wait(announcing), QStringLiteral("first"));
}

TEST(SignalOnce, GivesNoneWhenTheSenderGoesFirst) {
    auto announcer = std::make_unique<Announcer>();
    bool resumed = false;
    auto announcing = firstAnnouncement(announcer.get(), &resumed);
    announcer.reset();
    EXPECT_FALSE(resumed);  // not inside the sender's destruction, but on the next turn
    EXPECT_EQ(wait(announcing), std::nullopt);
    EXPECT_TRUE(resumed);
}

// Deletes its children in its own destructor, before QObject's part goes, as a widget does.
class Owner : public QObject {
public:
    ~Owner() override { qDeleteAll(children()); }
    int answers = 0;
};

QCoro::Task<void> askChild(Owner* owner, Announcer* child, bool* sawOwner) {
    // The guard becomes null only in QObject's part of the owner's destruction. A resumption from
    // inside the child's destruction would still find it set and touch a half-destroyed owner.
    const QPointer<Owner> self(owner);
    auto announcing = norv::signalOnce(child, &Announcer::announced);
    co_await announcing;
    *sawOwner = !self.isNull();
    if (self) ++self->answers;
}

TEST(SignalOnce, AnOwnerDestroyedWithTheSenderIsGoneWhenTheWaitResumes) {
    auto owner = std::make_unique<Owner>();
    auto* child = new Announcer;
    child->setParent(owner.get());
    // Starts as true, so the final check passes only if the coroutine really resumed and wrote
    // false.
    bool sawOwner = true;
    auto asking = askChild(owner.get(), child, &sawOwner);
    owner.reset();
    wait(asking);
    EXPECT_FALSE(sawOwner);
}

TEST(SignalOnce, TellsWhetherASignalWithoutValueCame) {
    Announcer announcer;
    auto pinging = norv::signalOnce(&announcer, &Announcer::pinged);
    emit announcer.pinged();
    EXPECT_TRUE(wait(pinging));
    auto going = std::make_unique<Announcer>();
    auto unanswered = norv::signalOnce(going.get(), &Announcer::pinged);
    going.reset();
    EXPECT_FALSE(wait(unanswered));
}

QCoro::Task<void> recordTurn(std::vector<int>* order) {
    auto turning = norv::nextEventLoopTurn();
    co_await turning;
    order->push_back(2);
}

TEST(NextEventLoopTurn, ResumesAfterTheEventsAlreadyPosted) {
    std::vector<int> order;
    // Posted before recordTurn asks for its turn, so 1 is ahead in the queue; resuming too early
    // would give {2, 1}.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&order] { order.push_back(1); }, Qt::QueuedConnection);
    auto turning = recordTurn(&order);
    EXPECT_TRUE(order.empty());
    wait(turning);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

// A type of its own, so that the catch below misses an exception that was reduced to its base
// class between the threads.
struct WorkRefused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Counter : public QObject {
public:
    int count = 0;
};

TEST(WorkerThreadCall, GivesWhatTheWorkReturnedFromTheWorkersThread) {
    norv::WorkerThread<Counter> thread(QStringLiteral("test-worker"), std::make_unique<Counter>());
    auto counting = thread.call([](Counter& counter) {
        ++counter.count;
        return QThread::currentThread()->objectName();
    });
    EXPECT_EQ(wait(counting), QStringLiteral("test-worker"));
    int seen = 0;
    // Reads the count on the worker's thread, where it was changed.
    thread.callBlocking([&seen](Counter& counter) { seen = counter.count; });
    EXPECT_EQ(seen, 1);
    bool ran = false;
    wait(thread.call([&ran](Counter&) { ran = true; }));
    EXPECT_TRUE(ran);
}

TEST(WorkerThreadCall, ThrowsWhatTheWorkThrewWithItsType) {
    norv::WorkerThread<Counter> thread(QStringLiteral("test-worker"), std::make_unique<Counter>());
    try {
        // The explicit int is needed: a body that only throws would be deduced as void.
        wait(thread.call([](Counter&) -> int { throw WorkRefused("the worker said no"); }));
        ADD_FAILURE() << "nothing was thrown";
    } catch (const WorkRefused& error) {
        EXPECT_STREQ(error.what(), "the worker said no");
    }
}

}  // namespace

#include "await_test.moc"
