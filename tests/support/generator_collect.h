#pragma once

#include <QCoro/QCoroAsyncGenerator>
#include <QCoro/QCoroTask>
#include <QList>
#include <exception>
#include <functional>
#include <optional>

namespace norv::test {

// What an async generator gave before it ended, or before it threw (`error`), or before `limit` items.
template <typename T>
struct Collected {
    QList<T> items;
    std::exception_ptr error;
};

// Runs `generator` to its end, or until `limit` items have come (then the generator is destroyed, as a
// caller leaving its loop early does). `onItem` sees each item as it comes.
template <typename T>
QCoro::Task<Collected<T>> collect(QCoro::AsyncGenerator<T> generator, int limit = -1,
                                  std::function<void(const T&)> onItem = {}) {
    Collected<T> out;
    try {
        auto it = co_await generator.begin();
        while (it != generator.end()) {
            out.items.append(*it);
            if (onItem) onItem(*it);
            if (limit >= 0 && out.items.size() >= limit) break;
            co_await ++it;
        }
    } catch (...) {
        out.error = std::current_exception();
    }
    co_return out;
}

// Runs `task` into `result` and `error`, and sets `done` at the end: for tests that drive the program
// clock while a call runs.
template <typename T>
QCoro::Task<void> settleInto(QCoro::Task<T> task, std::optional<T>* result, std::exception_ptr* error,
                             bool* done) {
    try {
        result->emplace(co_await task);
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
}

}  // namespace norv::test
