#pragma once

#include <QString>
#include <concepts>
#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "platform/state/errors.h"

namespace norv {

// The state of something computed asynchronously: loading, data or error.
//
// A loading value may still carry the value and/or error of the computation it replaces ("reloading"),
// and an error may carry the last value, so that views keep showing data while they refresh or after a
// failed refresh. A default-constructed AsyncValue is loading with nothing.
template <typename T>
class AsyncValue {
public:
    using ValueType = T;

    AsyncValue() = default;

    static AsyncValue loading() { return AsyncValue(); }

    static AsyncValue data(T value) {
        AsyncValue result;
        result.loading_ = false;
        result.value_ = std::move(value);
        return result;
    }

    static AsyncValue error(std::exception_ptr error, std::optional<T> previous = std::nullopt) {
        AsyncValue result;
        result.loading_ = false;
        result.error_ = std::move(error);
        result.value_ = std::move(previous);
        return result;
    }

    bool isLoading() const { return loading_; }
    bool hasValue() const { return value_.has_value(); }
    bool hasError() const { return error_ != nullptr; }
    // Loading while still holding the outcome of the previous computation.
    bool isReloading() const { return loading_ && (hasValue() || hasError()); }

    // The value, also while reloading or next to an error. Without one: rethrows the error, or throws
    // std::logic_error while nothing has arrived yet. Taken from a temporary (`read(p).value()`, also as
    // the range of a for loop), the value is moved out: a reference into it would outlive it.
    const T& value() const& {
        requireValue();
        return *value_;
    }
    T value() && {
        requireValue();
        return std::move(*value_);
    }

    const std::optional<T>& valueOrNull() const& { return value_; }
    std::optional<T> valueOrNull() && { return std::move(value_); }
    std::exception_ptr error() const { return error_; }
    QString errorMessage() const { return describeError(error_); }

    // Dispatches on what a view should show:
    // loading without a value -> onLoading(); an error that is not being retried -> onError(...);
    // otherwise (data, or reloading with a previous value) -> onData(value).
    // onError takes either std::exception_ptr or const QString& (the message).
    template <typename OnData, typename OnLoading, typename OnError>
    decltype(auto) when(OnData&& onData, OnLoading&& onLoading, OnError&& onError) const {
        if (loading_ && !value_) return std::forward<OnLoading>(onLoading)();
        if (error_ && !loading_) {
            if constexpr (std::is_invocable_v<OnError, std::exception_ptr>) {
                return std::forward<OnError>(onError)(error_);
            } else {
                return std::forward<OnError>(onError)(errorMessage());
            }
        }
        return std::forward<OnData>(onData)(*value_);
    }

    // This value completed with what `previous` held: a loading value takes over the previous value and
    // error; an error without a value takes over the previous value. Data is returned unchanged.
    AsyncValue copyWithPrevious(const AsyncValue& previous) const {
        AsyncValue result = *this;
        if (loading_) {
            result.value_ = previous.value_;
            result.error_ = previous.error_;
        } else if (error_ && !value_) {
            result.value_ = previous.value_;
        }
        return result;
    }

    bool operator==(const AsyncValue& other) const requires std::equality_comparable<T> {
        return loading_ == other.loading_ && error_ == other.error_ && value_ == other.value_;
    }

private:
    void requireValue() const {
        if (value_) return;
        if (error_) std::rethrow_exception(error_);
        throw std::logic_error("AsyncValue has no value yet");
    }

    bool loading_ = true;
    std::optional<T> value_;
    std::exception_ptr error_;
};

}  // namespace norv
