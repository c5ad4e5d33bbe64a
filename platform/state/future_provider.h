#pragma once

#include <QCoro/QCoroTask>
#include <functional>
#include <memory>

#include "platform/state/async_element.h"
#include "platform/state/builder_provider.h"
#include "platform/state/family.h"
#include "platform/state/provider_base.h"
#include "platform/state/ref.h"

namespace norv {

template <typename T>
class FutureProvider;

namespace detail {

template <typename T>
class FutureElement final : public AsyncElement<T> {
public:
    FutureElement(ProviderContainer& container, const FutureProvider<T>& provider)
        : AsyncElement<T>(container, provider), builder_(provider.builder()) {}

protected:
    void buildState() override {
        this->beginLoading();
        this->run((*builder_)(this->ref()), {builder_, this->refHandle()});
    }

private:
    std::shared_ptr<const typename FutureProvider<T>::Builder> builder_;
};

}  // namespace detail

// The result of a coroutine, as an AsyncValue<T>:
//   inline const FutureProvider<QList<Note>> notes{[](Ref& ref) -> QCoro::Task<QList<Note>> { ... }};
// The builder (its captures and its Ref) stays alive until its coroutine ends.
template <typename T>
class FutureProvider : public BuilderProvider<QCoro::Task<T>> {
public:
    using State = AsyncValue<T>;
    using Element = detail::FutureElement<T>;

    explicit FutureProvider(typename BuilderProvider<QCoro::Task<T>>::Builder build,
                            ProviderOptions options = {})
        : BuilderProvider<QCoro::Task<T>>(std::move(build), options) {}
};

// FutureProviderFamily<T, Arg> family{[](Ref& ref, const Arg& key) -> QCoro::Task<T> { ... }};
template <typename T, typename Arg>
using FutureProviderFamily = BuilderFamily<FutureProvider<T>, Arg>;

}  // namespace norv
