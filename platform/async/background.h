#pragma once

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QPromise>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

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

// Hands a job that runs `work` (with what the job is called with) to `hand`, and resumes the awaiting
// coroutine on its own thread (which needs a running event loop) with what `work` returned; what `work`
// threw is thrown there, with its own type. The result is moved to the awaiting coroutine, never left
// behind: the future that tells of the end is let go of later on the awaiting thread, and a large result it
// held to the last would be freed there.
template <typename T, typename Work, typename Hand>
QCoro::Task<T> awaitHandedWork(Work work, Hand hand) {
    // What the job left: its result or its failure, written before it finishes the promise.
    struct Outcome {
        std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
        std::exception_ptr failure;
    };
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    auto outcome = std::make_shared<Outcome>();
    // Jobs may be copied on their way: the work itself is shared, so it need not be copyable.
    auto job = std::make_shared<std::decay_t<Work>>(std::move(work));
    hand([promise, job, outcome](auto&... args) {
        try {
            if constexpr (std::is_void_v<T>) {
                (*job)(args...);
                outcome->value.emplace(true);
            } else {
                outcome->value.emplace((*job)(args...));
            }
        } catch (...) {
            outcome->failure = std::current_exception();
        }
        promise->finish();
    });
    co_await future;
    if (outcome->failure) std::rethrow_exception(outcome->failure);
    // A job dropped unrun (its thread gone) finishes the future without an outcome.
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

// Runs `work` on a thread of the process-wide pool, so that disk reads and decoding never stall the event
// loop, and resumes the awaiting coroutine on its own thread (which needs a running event loop) with what
// `work` returned (moved there: it need not be copyable); what `work` threw is thrown there, with its own
// type.
template <typename Work, typename T = std::invoke_result_t<std::decay_t<Work>&>>
QCoro::Task<T> runInBackground(Work work) {
    return detail::awaitHandedWork<T>(std::move(work), [](auto job) { detail::startOnPool(std::move(job)); });
}

}  // namespace norv
