#pragma once

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QString>
#include <QTimer>
#include <exception>
#include <optional>
#include <type_traits>

#include "platform/channels/platform_exception.h"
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

// Runs `task` to completion and hands back the PlatformException it threw; fails the test if none was.
template <typename T>
PlatformException expectPlatformException(QCoro::Task<T> task) {
    try {
        wait(task);
    } catch (const PlatformException& error) {
        return error;
    }
    ADD_FAILURE() << "the call did not fail with a PlatformException";
    return PlatformException(QString());
}

}  // namespace norv::test
