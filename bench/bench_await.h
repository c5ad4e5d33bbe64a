#pragma once

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QtGlobal>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "platform/backend/backend_error.h"

namespace norv::bench {

// QCoro::waitFor never returns when the task throws; this hands the failure back instead.
template <typename T>
QCoro::Task<std::optional<T>> guarded(QCoro::Task<T> task, std::exception_ptr& error) {
    try {
        co_return co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    co_return std::nullopt;
}

// Runs the event loop until `task` ends; returns its result or rethrows its failure.
template <typename T>
T await(QCoro::Task<T> task) {
    std::exception_ptr error;
    std::optional<T> result = QCoro::waitFor(guarded(std::move(task), error));
    if (error) std::rethrow_exception(error);
    return std::move(*result);
}

// Sets `done` once `task` has ended, for a loop that spins until then.
inline QCoro::Task<void> markWhenDone(QCoro::Task<void> task, bool* done) {
    co_await task;
    *done = true;
}

// The median time of `runs` calls of `body` in milliseconds, after one untimed call that warms the caches.
inline double medianMs(int runs, const std::function<void()>& body) {
    body();
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        body();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Runs `body` and gives its exit code; a failure is printed (a backend error with its code) and gives 1.
template <typename Body>
int reportingFailures(Body&& body) {
    try {
        return body();
    } catch (const norv::backend::BackendError& error) {
        std::fprintf(stderr, "backend error %s: %s\n", qPrintable(error.code), qPrintable(error.message));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "error: %s\n", error.what());
    }
    return 1;
}

}  // namespace norv::bench
