#pragma once

#include <concepts>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include "platform/async/background.h"
#include "platform/state/async_value.h"
#include "platform/state/element.h"
#include "platform/state/errors.h"

namespace norv::detail {

// States holding at least this many items are let go of on a pool thread when replaced: freeing a list of
// thousands of models takes the GUI thread a frame or more.
inline constexpr qsizetype kLargeState = 512;

template <typename S>
bool isLargeState(const S& state) {
    if constexpr (requires(const S& s) { s.valueOrNull(); }) {
        return state.valueOrNull() && isLargeState(*state.valueOrNull());
    } else if constexpr (requires(const S& s) { qsizetype(s.size()); }) {
        return qsizetype(state.size()) >= kLargeState;
    } else {
        return false;
    }
}

// Lets go of a replaced state: a large one on a pool thread (where it is freed if this was its last owner),
// any other here.
template <typename S>
void releaseState(std::optional<S>& state) {
    if (state && isLargeState(*state)) releaseInBackground(std::exchange(state, std::nullopt));
    state.reset();
}

template <typename S>
class TypedListener final : public ListenerNode {
public:
    std::function<void(const std::optional<S>&, const S&)> onChange;
};

// States of types with == notify only when they really change; other types notify on every new state.
template <typename S>
bool shouldNotify(const S& previous, const S& next) {
    if constexpr (std::equality_comparable<S>) {
        return !(previous == next);
    } else {
        return true;
    }
}

// An element holding a state of type S, or the error its last synchronous build threw.
template <typename S>
class ValueElement : public ElementBase {
public:
    using ElementBase::ElementBase;

    // The state; rethrows the build error.
    S requireState() const {
        if (error_) std::rethrow_exception(error_);
        if (!state_)
            throw std::logic_error("state of " + name().toStdString() + " read before its build finished");
        return *state_;
    }

    const std::optional<S>& currentState() const { return state_; }

    // Replaces the state. During a build this only stores it; the build announces its final state.
    void setState(S value) {
        if (isDisposed()) return;
        auto previous = std::exchange(state_, std::move(value));
        auto previousError = std::exchange(error_, nullptr);
        if (!isBuilding()) publish(previous, previousError);
        releaseState(previous);
    }

    void tellCurrent(const TypedListener<S>& listener) const {
        if (error_) {
            listener.reportError(error_);
        } else if (state_ && listener.onChange) {
            listener.onChange(std::nullopt, *state_);
        }
    }

protected:
    // Computes the state with setState().
    virtual void buildState() = 0;

    // How a build that throws is recorded; async kinds turn it into an error value.
    virtual void storeBuildError(std::exception_ptr error) {
        state_.reset();
        error_ = std::move(error);
    }

// GCC 12 warns that the pointer inside the copied state may be read unset where the copy goes: the
// optional sets its flag and its value together, and no path leaves one without the other.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
    void performBuild() final {
        auto previous = state_;
        auto previousError = error_;
        {
            BuildScope scope(*this);
            try {
                buildState();
            } catch (...) {
                storeBuildError(std::current_exception());
            }
        }
        publish(previous, previousError);
        releaseState(previous);
    }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

private:
    void publish(const std::optional<S>& previous, const std::exception_ptr& previousError) {
        const bool changed = (error_ || previousError) ? error_ != previousError
                                                       : (!previous || shouldNotify(*previous, *state_));
        if (!changed) return;
        // Told are the listeners present at the change; ones closed before their turn are skipped.
        stateChanged([listeners = listenerSnapshot(), previous = std::optional<S>(previous), next = state_,
                      error = error_]() mutable {
            for (const auto& node : listeners) {
                if (!node->element) continue;
                if (error) {
                    node->reportError(error);
                } else {
                    const auto& listener = static_cast<const TypedListener<S>&>(*node);
                    if (listener.onChange) listener.onChange(previous, *next);
                }
            }
            releaseState(previous);
        });
    }

    std::optional<S> state_;
    std::exception_ptr error_;
};

}  // namespace norv::detail
