#pragma once

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <coroutine>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <vector>

#include "tests/support/qt_printers.h"

namespace norv::test {

// An error as the providers carry it.
inline std::exception_ptr failure(const char* message) {
    return std::make_exception_ptr(std::runtime_error(message));
}

// Lets queued work (e.g. auto-dispose checks) run.
inline void turnEventLoop() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// A one-shot result that coroutines await; the test decides when (and how) it completes.
template <typename T>
class Gate {
public:
    QCoro::Task<T> wait() const {
        // Named: gcc 12 destroys temporary awaiters with destructors twice.
        Awaiter awaiter{shared_};
        co_return co_await awaiter;
    }

    void open(T value) {
        shared_->value = std::move(value);
        resumeAll();
    }
    void fail(std::exception_ptr error) {
        shared_->error = std::move(error);
        resumeAll();
    }
    int waiting() const { return static_cast<int>(shared_->waiters.size()); }

private:
    struct Shared {
        std::optional<T> value;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;
    };
    struct Awaiter {
        std::shared_ptr<Shared> shared;
        bool await_ready() const { return shared->value || shared->error; }
        void await_suspend(std::coroutine_handle<> waiter) { shared->waiters.push_back(waiter); }
        T await_resume() const {
            if (shared->error) std::rethrow_exception(shared->error);
            return *shared->value;
        }
    };

    void resumeAll() {
        for (auto waiter : std::exchange(shared_->waiters, {})) waiter.resume();
    }

    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

// One gate per build: the n-th build awaits gate(n).
template <typename T>
class GateSequence {
public:
    QCoro::Task<T> next() { return gate(taken_++).wait(); }
    Gate<T>& gate(std::size_t index) {
        while (gates_.size() <= index) gates_.emplace_back();
        return gates_[index];
    }
    std::size_t taken() const { return taken_; }
    // Completes the builds still waiting, so that no coroutine is left suspended.
    void openWaiting(const T& value) {
        for (auto& gate : gates_) {
            if (gate.waiting() > 0) gate.open(value);
        }
    }

private:
    std::deque<Gate<T>> gates_;
    std::size_t taken_ = 0;
};

}  // namespace norv::test
