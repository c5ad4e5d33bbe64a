#pragma once

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QPromise>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

class QObject;
class QThreadPool;

namespace norv {

// The process-wide pool that runs the background work below, as many threads as cores. It is not Qt's
// global pool: the raster paint engine splits a large fill into pieces on that one and waits for them, so a
// paint on the GUI thread would wait behind whatever long work occupied its threads.
QThreadPool& backgroundPool();

namespace detail {

// Runs `job` on a thread of the process-wide pool.
void startOnPool(std::function<void()> job);

}  // namespace detail

namespace detail {

// The awaiting side of work handed to another thread: made on the awaiting thread, it keeps the coroutine
// that awaits it, and finish(), called once from any thread, posts the coroutine's resumption to that
// thread's event loop. The awaiting thread wakes only to an event that is whole: it never locks anything the
// other thread may still hold (a future's lock, say) while that thread waits for a core.
class Resumption : public std::enable_shared_from_this<Resumption> {
public:
    Resumption();
    Resumption(const Resumption&) = delete;
    Resumption& operator=(const Resumption&) = delete;
    ~Resumption();

    // From any thread, once.
    void finish();

    // The awaitable: `co_await resumption->suspended()`.
    struct Awaiter {
        std::shared_ptr<Resumption> resumption;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiting) { resumption->waiting_ = waiting; }
        void await_resume() const noexcept {}
    };
    Awaiter suspended() { return Awaiter{shared_from_this()}; }

private:
    // Lives on the awaiting thread, and goes once the coroutine is resumed.
    QObject* context_;
    // Set on the awaiting thread before it returns to its event loop, so before the posted resumption runs.
    std::coroutine_handle<> waiting_;
};

// Hands a job that runs `work` (with what the job is called with) to `hand`, and resumes the awaiting
// coroutine on its own thread (which needs a running event loop) with what `work` returned; what `work`
// threw is thrown there, with its own type. The result is moved to the awaiting coroutine, never left
// behind on the other thread.
template <typename T, typename Work, typename Hand>
QCoro::Task<T> awaitHandedWork(Work work, Hand hand) {
    // What the job left: its result or its failure, written before the resumption is posted.
    struct Outcome {
        std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
        std::exception_ptr failure;
    };
    // Held by every copy of the job: the last one to go, run or dropped unrun, lets go of the outcome and
    // resumes the coroutine, which then holds the outcome alone.
    struct JobSide {
        JobSide(std::shared_ptr<Outcome> outcome, std::shared_ptr<Resumption> resumption)
            : outcome(std::move(outcome)), resumption(std::move(resumption)) {}
        JobSide(const JobSide&) = delete;
        JobSide& operator=(const JobSide&) = delete;
        ~JobSide() {
            outcome.reset();
            resumption->finish();
        }
        std::shared_ptr<Outcome> outcome;
        std::shared_ptr<Resumption> resumption;
    };
    const auto outcome = std::make_shared<Outcome>();
    const auto resumption = std::make_shared<Resumption>();
    // Jobs may be copied on their way: the work itself is shared, so it need not be copyable.
    auto job = std::make_shared<std::decay_t<Work>>(std::move(work));
    hand([side = std::make_shared<JobSide>(outcome, resumption), job = std::move(job)](auto&... args) {
        try {
            if constexpr (std::is_void_v<T>) {
                (*job)(args...);
                side->outcome->value.emplace(true);
            } else {
                side->outcome->value.emplace((*job)(args...));
            }
        } catch (...) {
            side->outcome->failure = std::current_exception();
        }
    });
    co_await resumption->suspended();
    if (outcome->failure) std::rethrow_exception(outcome->failure);
    // A job dropped unrun (its thread gone) resumes without an outcome.
    if (!outcome->value) throw std::runtime_error("the handed work was dropped before it ran");
    if constexpr (!std::is_void_v<T>) co_return std::move(*outcome->value);
}

}  // namespace detail

// Runs `job` on a thread of the process-wide pool and does not wait for it: work whose end nobody awaits
// (a scan that reports through a future of its own, a release of a large value).
inline void startInBackground(std::function<void()> job) {
    detail::startOnPool(std::move(job));
}

// Lets go of `value` on a thread of the process-wide pool: freeing a large structure (a long document, a
// long list) can take the window a frame or more.
template <typename T>
void releaseInBackground(T value) {
    detail::startOnPool([held = std::make_shared<T>(std::move(value))]() mutable { held.reset(); });
}

// Hands `hand` a job, a copyable callable without arguments, and resumes the awaiting coroutine on its own
// thread once the job has been called (from any thread) and let go of: a wait for something that other
// threads finish in parts, the last of which calls the job.
template <typename Hand>
QCoro::Task<void> awaitJobCalled(Hand hand) {
    return detail::awaitHandedWork<void>([] {}, std::move(hand));
}

// Runs `work` on a thread of the process-wide pool, so that disk reads and decoding never stall the event
// loop, and resumes the awaiting coroutine on its own thread (which needs a running event loop) with what
// `work` returned (moved there: it need not be copyable); what `work` threw is thrown there, with its own
// type.
template <typename Work, typename T = std::invoke_result_t<std::decay_t<Work>&>>
QCoro::Task<T> runInBackground(Work work) {
    return detail::awaitHandedWork<T>(std::move(work), [](auto job) { detail::startOnPool(std::move(job)); });
}

}  // namespace norv
