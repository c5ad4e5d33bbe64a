#pragma once

#include <QCoro/QCoroTask>
#include <exception>
#include <optional>
#include <utility>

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

}  // namespace norv::bench
