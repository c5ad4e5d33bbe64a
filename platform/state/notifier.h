#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <utility>

#include "platform/state/family.h"
#include "platform/state/provider_base.h"
#include "platform/state/ref.h"
#include "platform/state/value_element.h"

namespace norv {

namespace detail {
class NotifierAccess;
}

// Common part of Notifier and AsyncNotifier: the link to the provider that owns the notifier.
// A notifier lives as long as its provider's state (rebuilds keep it; disposal ends it) and is held
// through std::shared_ptr, so coroutines can keep it alive.
class NotifierBase : public std::enable_shared_from_this<NotifierBase> {
public:
    virtual ~NotifierBase();
    NotifierBase(const NotifierBase&) = delete;
    NotifierBase& operator=(const NotifierBase&) = delete;

    // Not available in the constructor; afterwards valid for the notifier's life (see Ref for what still
    // works once the provider was disposed).
    Ref& ref() const;
    // False once the provider was disposed; setState() is then ignored.
    bool mounted() const { return element_ != nullptr; }

protected:
    NotifierBase() = default;
    detail::ElementBase& element() const;

private:
    friend class detail::NotifierAccess;

    detail::ElementBase* element_ = nullptr;
    std::shared_ptr<Ref> ref_;
};

namespace detail {

class NotifierAccess {
public:
    static void attach(NotifierBase& notifier, ElementBase& element) {
        notifier.element_ = &element;
        notifier.ref_ = element.refHandle();
    }
    static void detach(NotifierBase& notifier) { notifier.element_ = nullptr; }
};

// The notifier of a notifier element, attached for the element's life.
template <typename N>
class OwnedNotifier {
public:
    OwnedNotifier(std::shared_ptr<N> notifier, ElementBase& element) : notifier_(std::move(notifier)) {
        NotifierAccess::attach(*notifier_, element);
    }
    ~OwnedNotifier() { detach(); }
    OwnedNotifier(const OwnedNotifier&) = delete;
    OwnedNotifier& operator=(const OwnedNotifier&) = delete;

    void detach() { NotifierAccess::detach(*notifier_); }
    N& operator*() const { return *notifier_; }
    N* operator->() const { return notifier_.get(); }
    const std::shared_ptr<N>& handle() const { return notifier_; }

private:
    std::shared_ptr<N> notifier_;
};

template <typename N>
class NotifierElement final : public ValueElement<typename N::State> {
public:
    template <typename P>
    NotifierElement(ProviderContainer& container, const P& provider)
        : ValueElement<typename N::State>(container, provider), notifier_(provider.createNotifier(), *this) {}

    N& notifier() const { return *notifier_; }

protected:
    void buildState() override { this->setState(notifier_->build()); }
    void onDisposed() override { notifier_.detach(); }

private:
    OwnedNotifier<N> notifier_;
};

}  // namespace detail

// A synchronous state with methods that change it:
//   class Counter : public Notifier<int> {
//   public:
//       int build() override { return 0; }
//       void increment() { setState(state() + 1); }
//   };
// build() runs on first use and again whenever a watched provider changes or the provider is invalidated.
template <typename T>
class Notifier : public NotifierBase {
public:
    using State = T;

    virtual T build() = 0;

    // Rethrows the error of a failed build; throws std::logic_error during the first build and
    // ProviderDisposedError once disposed.
    T state() const { return typedElement().requireState(); }

protected:
    void setState(T value) {
        if (mounted()) typedElement().setState(std::move(value));
    }

private:
    detail::ValueElement<T>& typedElement() const { return static_cast<detail::ValueElement<T>&>(element()); }
};

// Base of the providers owning a notifier object made by a factory (default: N()).
template <typename N>
class NotifierProviderBase : public ProviderBase {
public:
    using Notifier = N;
    using Factory = std::function<std::shared_ptr<N>()>;

    std::shared_ptr<N> createNotifier() const { return (*factory_)(); }

protected:
    explicit NotifierProviderBase(ProviderOptions options) requires std::default_initializable<N>
        : NotifierProviderBase([] { return std::make_shared<N>(); }, options) {}

    NotifierProviderBase(Factory factory, ProviderOptions options)
        : NotifierProviderBase(std::make_shared<const Factory>(std::move(factory)), options) {}

private:
    NotifierProviderBase(std::shared_ptr<const Factory> factory, ProviderOptions options)
        : ProviderBase(factory, options), factory_(std::move(factory)) {}

    std::shared_ptr<const Factory> factory_;
};

template <typename N>
class NotifierProvider : public NotifierProviderBase<N> {
public:
    using State = typename N::State;
    using Element = detail::NotifierElement<N>;

    explicit NotifierProvider(ProviderOptions options = {}) requires std::default_initializable<N>
        : NotifierProviderBase<N>(options) {}

    // For notifiers that need constructor arguments.
    explicit NotifierProvider(typename NotifierProviderBase<N>::Factory factory, ProviderOptions options = {})
        : NotifierProviderBase<N>(std::move(factory), options) {}
};

// The notifier of a StateProvider: a value set from outside.
template <typename T>
class StateController final : public Notifier<T> {
public:
    explicit StateController(std::function<T(Ref&)> initial) : initial_(std::move(initial)) {}

    T build() override { return initial_(this->ref()); }

    using Notifier<T>::setState;

    // setState(change(state())).
    template <typename F>
    void update(F&& change) {
        this->setState(std::invoke(std::forward<F>(change), this->state()));
    }

private:
    std::function<T(Ref&)> initial_;
};

// A value the application sets: container.notifier(p).setState(v) or .update(fn); read(p) gives it.
// The initial value comes from `initial(ref)`, which may watch other providers (a change resets the value).
template <typename T>
class StateProvider : public NotifierProvider<StateController<T>> {
public:
    using BuildResult = T;
    using Builder = std::function<T(Ref&)>;

    explicit StateProvider(Builder initial, ProviderOptions options = {})
        : NotifierProvider<StateController<T>>(
              [initial = std::move(initial)] { return std::make_shared<StateController<T>>(initial); },
              options) {}
};

// NotifierProviderFamily<N, Arg>: family(key) gives a NotifierProvider whose notifier is N(key).
template <typename N, typename Arg>
using NotifierProviderFamily = NotifierFamily<NotifierProvider<N>, Arg>;

// StateProviderFamily<T, Arg> family{[](Ref& ref, const Arg& key) { return initial; }};
template <typename T, typename Arg>
using StateProviderFamily = BuilderFamily<StateProvider<T>, Arg>;

}  // namespace norv
