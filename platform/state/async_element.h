#pragma once

#include <QCoro/QCoroTask>
#include <cstdint>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "platform/state/async_value.h"
#include "platform/state/value_element.h"

namespace norv::detail {

template <typename T>
class AsyncElement;

// Awaits a build to its end (tasks cannot be cancelled) and hands its outcome to the element, which drops
// it if a newer build started meanwhile. `resources` (the Ref, the builder or notifier the task runs in)
// stay alive until the task ends, even if the element is disposed.
template <typename T>
QCoro::Task<> driveBuild(QCoro::Task<T> task, std::weak_ptr<AsyncElement<T>> target, std::uint64_t generation,
                         std::vector<std::shared_ptr<const void>> resources) {
    AsyncValue<T> outcome;
    try {
        outcome = AsyncValue<T>::data(co_await task);
    } catch (...) {
        outcome = AsyncValue<T>::error(std::current_exception());
    }
    if (auto element = target.lock()) element->complete(generation, std::move(outcome));
}

// An element whose state is an AsyncValue: a rebuild turns it into loading while keeping the previous
// value, and errors keep the last value.
template <typename T>
class AsyncElement : public ValueElement<AsyncValue<T>> {
public:
    using ValueElement<AsyncValue<T>>::ValueElement;

    void complete(std::uint64_t generation, AsyncValue<T> outcome) {
        if (generation == generation_) settle(std::move(outcome));
    }

protected:
    AsyncValue<T> current() const {
        const auto& state = this->currentState();
        return state ? *state : AsyncValue<T>::loading();
    }

    void beginLoading() { this->setState(AsyncValue<T>::loading().copyWithPrevious(current())); }

    void settle(AsyncValue<T> outcome) { this->setState(outcome.copyWithPrevious(current())); }

    void run(QCoro::Task<T> task, std::vector<std::shared_ptr<const void>> resources) {
        auto self = std::static_pointer_cast<AsyncElement>(this->shared_from_this());
        driveBuild<T>(std::move(task), self, ++generation_, std::move(resources));
    }

    void storeBuildError(std::exception_ptr error) override {
        settle(AsyncValue<T>::error(std::move(error)));
    }
    // Whatever is still running belongs to a build that no longer counts.
    void discardBuild() override { ++generation_; }

private:
    std::uint64_t generation_ = 0;
};

}  // namespace norv::detail
