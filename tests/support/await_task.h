#pragma once

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QString>
#include <QTimer>
#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>

#include "tests/support/wait.h"

namespace norv::test {

// A task with its result thrown away, for tables of calls that differ in what they return.
template <typename T>
QCoro::Task<void> discardResult(QCoro::Task<T> task) {
    co_await task;
}

namespace detail {

template <typename T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
};
template <>
struct Outcome<void> {
    std::exception_ptr error;
    bool done = false;
};

template <typename T>
QCoro::Task<void> settle(QCoro::Task<T>& task, Outcome<T>& outcome, QEventLoop& loop) {
    try {
        if constexpr (std::is_void_v<T>)
            co_await task;
        else
            outcome.value.emplace(co_await task);
    } catch (...) {
        outcome.error = std::current_exception();
    }
    outcome.done = true;
    loop.quit();
}

}  // namespace detail

// Runs the event loop until `task` ends and returns its result or rethrows its exception
// (QCoro::waitFor never returns when the task throws). Aborts after `timeoutMs`: the task still refers to
// this frame, so the test cannot go on safely.
template <typename T>
T wait(QCoro::Task<T>& task, int timeoutMs = kWaitTimeoutMs) {
    QEventLoop loop;
    detail::Outcome<T> outcome;
    QCoro::Task<void> settling = detail::settle(task, outcome, loop);
    if (!outcome.done) {
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!outcome.done) qFatal("the awaited task did not finish within %d ms", timeoutMs);
    if (outcome.error) std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<T>) return std::move(*outcome.value);
}

template <typename T>
T wait(QCoro::Task<T>&& task, int timeoutMs = kWaitTimeoutMs) {
    return wait(task, timeoutMs);
}

// The one way a test expects a call to fail: runs `task` to its end and hands back the `Error` it failed
// with. Any other ending ends the test: an error of another kind goes on up, and a task that did not fail
// throws a std::logic_error saying so (gtest reports either as a failure of the test, with its text).
template <typename Error, typename T>
Error failureOf(QCoro::Task<T> task) {
    try {
        wait(task);
    } catch (const Error& error) {
        return error;
    }
    throw std::logic_error("the call did not fail");
}

// The same for a failure already caught (an async generator's, a call settled while the test drove a clock):
// the `Error` that `error` holds.
template <typename Error>
Error failureOf(std::exception_ptr error) {
    if (!error) throw std::logic_error("the call did not fail");
    try {
        std::rethrow_exception(error);
    } catch (const Error& failure) {
        return failure;
    }
}

}  // namespace norv::test
