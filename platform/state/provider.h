#pragma once

#include <functional>
#include <memory>

#include "platform/state/builder_provider.h"
#include "platform/state/family.h"
#include "platform/state/provider_base.h"
#include "platform/state/ref.h"
#include "platform/state/value_element.h"

namespace norv {

template <typename T>
class Provider;

namespace detail {

template <typename T>
class ProviderElement final : public ValueElement<T> {
public:
    ProviderElement(ProviderContainer& container, const Provider<T>& provider)
        : ValueElement<T>(container, provider), builder_(provider.builder()) {}

protected:
    void buildState() override { this->setState((*builder_)(this->ref())); }

private:
    std::shared_ptr<const typename Provider<T>::Builder> builder_;
};

}  // namespace detail

// A value computed from other providers, e.g. a repository:
//   inline const Provider<std::shared_ptr<NoteRepository>> noteRepository{[](Ref& ref) { ... }};
// States are copied out on read, so objects are held through std::shared_ptr.
template <typename T>
class Provider : public BuilderProvider<T> {
public:
    using State = T;
    using Element = detail::ProviderElement<T>;

    explicit Provider(typename BuilderProvider<T>::Builder build, ProviderOptions options = {})
        : BuilderProvider<T>(std::move(build), options) {}
};

// ProviderFamily<T, Arg> family{[](Ref& ref, const Arg& key) { return ...; }};  family(key) -> Provider<T>
template <typename T, typename Arg>
using ProviderFamily = BuilderFamily<Provider<T>, Arg>;

}  // namespace norv
