#pragma once

#include <QCoro/QCoroTask>
#include <concepts>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

#include "platform/state/async_element.h"
#include "platform/state/async_value.h"
#include "platform/state/notifier.h"

namespace norv {

namespace detail {

template <typename N>
class AsyncNotifierElement final : public AsyncElement<typename N::Value> {
public:
    template <typename P>
    AsyncNotifierElement(ProviderContainer& container, const P& provider)
        : AsyncElement<typename N::Value>(container, provider), notifier_(provider.createNotifier(), *this) {}

    N& notifier() const { return *notifier_; }

protected:
    void buildState() override {
        this->beginLoading();
        this->run(notifier_->build(), {notifier_.handle(), this->refHandle()});
    }
    void onDisposed() override { notifier_.detach(); }

private:
    OwnedNotifier<N> notifier_;
};

}  // namespace detail

// An asynchronously loaded state with methods, the base of view models:
//   class NotesViewModel : public AsyncNotifier<QList<Note>> {
//   public:
//       QCoro::Task<QList<Note>> build() override { co_return co_await repo().load(); }
//       QCoro::Task<> reload() { co_await guard([&]() -> QCoro::Task<QList<Note>> { ... }); }
//   };
// The state is loading until build() finishes, then data or error. A rebuild (invalidate, or a watched
// provider changed) is loading again while keeping the previous value; a build that was superseded by a
// newer one is ignored when it finishes. The notifier stays alive while its build or a guard() runs; other
// coroutine methods that await should hold `auto self = shared_from_this();` first.
template <typename T>
class AsyncNotifier : public NotifierBase {
public:
    using Value = T;
    using State = AsyncValue<T>;

    virtual QCoro::Task<T> build() = 0;

    // Throws ProviderDisposedError once disposed.
    AsyncValue<T> state() const { return typedElement().requireState(); }

protected:
    void setState(AsyncValue<T> value) {
        if (mounted()) typedElement().setState(std::move(value));
    }

    // Sets the state to loading (keeping the previous value), awaits operation(), then sets data, or the
    // error it threw (keeping the previous value). Returns that final state. Nothing is set once disposed.
    template <typename F>
    requires std::same_as<std::invoke_result_t<F&>, QCoro::Task<T>> QCoro::Task<AsyncValue<T>> guard(
        F operation) {
        const auto self = weak_from_this().lock();
        if (mounted()) setState(AsyncValue<T>::loading().copyWithPrevious(state()));
        AsyncValue<T> outcome;
        try {
            // Named: gcc 12 mishandles temporaries with destructors in co_await expressions.
            auto task = operation();
            outcome = AsyncValue<T>::data(co_await task);
        } catch (...) {
            outcome = AsyncValue<T>::error(std::current_exception());
        }
        if (mounted()) {
            outcome = outcome.copyWithPrevious(state());
            setState(outcome);
        }
        co_return outcome;
    }

private:
    detail::ValueElement<AsyncValue<T>>& typedElement() const {
        return static_cast<detail::ValueElement<AsyncValue<T>>&>(element());
    }
};

template <typename N>
class AsyncNotifierProvider : public NotifierProviderBase<N> {
public:
    using State = AsyncValue<typename N::Value>;
    using Element = detail::AsyncNotifierElement<N>;

    explicit AsyncNotifierProvider(ProviderOptions options = {}) requires std::default_initializable<N>
        : NotifierProviderBase<N>(options) {}

    explicit AsyncNotifierProvider(typename NotifierProviderBase<N>::Factory factory,
                                   ProviderOptions options = {})
        : NotifierProviderBase<N>(std::move(factory), options) {}
};

// AsyncNotifierProviderFamily<Vm, Arg>: family(key) gives an AsyncNotifierProvider whose notifier is Vm(key).
template <typename N, typename Arg>
using AsyncNotifierProviderFamily = NotifierFamily<AsyncNotifierProvider<N>, Arg>;

}  // namespace norv
