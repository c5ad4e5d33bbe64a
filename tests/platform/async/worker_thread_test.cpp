#include "platform/async/worker_thread.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QPointer>
#include <QSemaphore>
#include <QThread>
#include <memory>
#include <optional>
#include <vector>

namespace {

using norv::WorkerThread;

// What the test reads after the worker is gone.
struct Log {
    std::vector<int> done;
    QThread* ranOn = nullptr;
    QThread* deletedOn = nullptr;
};

class Worker : public QObject {
public:
    explicit Worker(Log* log) : log_(log) {}
    ~Worker() override { log_->deletedOn = QThread::currentThread(); }

    void work(int step) {
        log_->done.push_back(step);
        log_->ranOn = QThread::currentThread();
    }

private:
    Log* log_;
};

TEST(WorkerThread, RunsTheWorkInOrderOnItsOwnThread) {
    Log log;
    WorkerThread<Worker> thread(QStringLiteral("test-worker"), std::make_unique<Worker>(&log));
    QString name;
    // The worker is held until every step is queued, so they run from the queue, one after the other.
    QSemaphore gate;
    thread.post([&gate](Worker&) { gate.acquire(); });
    for (int step = 1; step <= 3; ++step) thread.post([step](Worker& worker) { worker.work(step); });
    gate.release();
    thread.callBlocking([&name](Worker&) { name = QThread::currentThread()->objectName(); });

    EXPECT_EQ(log.done, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(name, QStringLiteral("test-worker"));
    EXPECT_NE(log.ranOn, QThread::currentThread());
    EXPECT_EQ(thread.worker()->thread(), log.ranOn);
}

TEST(WorkerThread, StopsAfterTheQueuedWorkAndDeletesTheWorkerOnItsThread) {
    Log log;
    QPointer<QThread> running;
    {
        WorkerThread<Worker> thread(QStringLiteral("test-worker"), std::make_unique<Worker>(&log));
        thread.callBlocking([&running](Worker&) { running = QThread::currentThread(); });
        // Held until the steps are queued: the thread is destroyed with work still waiting.
        QSemaphore gate;
        thread.post([&gate](Worker&) { gate.acquire(); });
        for (int step = 1; step <= 10; ++step) thread.post([step](Worker& worker) { worker.work(step); });
        gate.release();
    }
    EXPECT_EQ(log.done.size(), 10u);
    ASSERT_NE(log.deletedOn, nullptr);
    EXPECT_EQ(log.deletedOn, log.ranOn);
    EXPECT_NE(log.deletedOn, QThread::currentThread());
    EXPECT_TRUE(running.isNull());  // the thread ended and is gone
}

}  // namespace
