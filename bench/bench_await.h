#pragma once

#include <QCoro/QCoroTask>
#include <QtGlobal>
#include <cstdio>
#include <exception>
#include <optional>
#include <utility>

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
