#pragma once

#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <memory>
#include <type_traits>
#include <utility>

#include "platform/async/background.h"

class QThread;

namespace norv {

namespace detail {

// What WorkerThread does that does not depend on the worker's type.
class WorkerThreadBase {
public:
    WorkerThreadBase(const WorkerThreadBase&) = delete;
    WorkerThreadBase& operator=(const WorkerThreadBase&) = delete;

protected:
    WorkerThreadBase(const QString& name, QObject* worker);
    ~WorkerThreadBase();

    QObject* object() const { return worker_; }

private:
    QThread* thread_;
    QObject* worker_;
    // Lives on the thread too: the worker is deleted from one of its calls, not from one of its own.
    QObject* anchor_;
};

}  // namespace detail

// A thread of its own with one object living on it. Work handed to the object runs on the thread in the
// order it was handed over. On destruction the work already handed over runs first, so that no caller
// waits for an answer that never comes; then the worker is deleted on the thread, and the thread ends
// and is waited for.
template <typename Worker>
class WorkerThread : public detail::WorkerThreadBase {
public:
    // Starts a thread named `name` and moves `worker` (which has no parent) onto it.
    WorkerThread(const QString& name, std::unique_ptr<Worker> worker)
        : WorkerThreadBase(name, worker.release()) {}

    Worker* worker() const { return static_cast<Worker*>(object()); }

    // Runs `work(worker)` on the thread.
    template <typename Work>
    void post(Work work) const {
        QMetaObject::invokeMethod(
            object(), [worker = worker(), work = std::move(work)]() mutable { work(*worker); },
            Qt::QueuedConnection);
    }

    // Runs `work(worker)` on the thread and resumes the awaiting coroutine on its own thread (which needs a
    // running event loop) with what it returned, as soon as it has run; what it threw is thrown there, with
    // its own type. The result is moved there: it need not be copyable.
    template <typename Work, typename T = std::invoke_result_t<std::decay_t<Work>&, Worker&>>
    QCoro::Task<T> call(Work work) const {
        return detail::awaitHandedWork<T>(std::move(work), [this](auto job) { post(std::move(job)); });
    }

    // Runs `work(worker)` on the thread and returns once it has run. Never call it from the thread itself.
    template <typename Work>
    void callBlocking(Work work) const {
        QMetaObject::invokeMethod(
            object(), [worker = worker(), work = std::move(work)]() mutable { work(*worker); },
            Qt::BlockingQueuedConnection);
    }
};

}  // namespace norv
