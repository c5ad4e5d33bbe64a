#pragma once

#include <functional>
#include <memory>

#include "platform/state/async_element.h"
#include "platform/state/builder_provider.h"
#include "platform/state/family.h"
#include "platform/state/provider_base.h"
#include "platform/state/ref.h"
#include "platform/state/stream.h"

namespace norv {

template <typename T>
class StreamProvider;

namespace detail {

template <typename T>
class StreamElement final : public AsyncElement<T> {
public:
    StreamElement(ProviderContainer& container, const StreamProvider<T>& provider)
        : AsyncElement<T>(container, provider), builder_(provider.builder()) {}

protected:
    void buildState() override {
        this->beginLoading();
        const Stream<T> stream = (*builder_)(this->ref());
        subscription_ = stream.listen(
            [this](const T& value) { this->settle(AsyncValue<T>::data(value)); },
            [this](std::exception_ptr error) { this->settle(AsyncValue<T>::error(std::move(error))); });
    }
    void discardBuild() override {
        AsyncElement<T>::discardBuild();
        subscription_.cancel();
    }

private:
    std::shared_ptr<const typename StreamProvider<T>::Builder> builder_;
    StreamSubscription subscription_;
};

}  // namespace detail

// The latest event of a stream, as an AsyncValue<T>: loading until the first event, data for each event,
// an error event gives an error that keeps the last value. The stream is listened to while the provider
// lives; the subscription is cancelled when the provider rebuilds or is disposed.
template <typename T>
class StreamProvider : public BuilderProvider<Stream<T>> {
public:
    using State = AsyncValue<T>;
    using Element = detail::StreamElement<T>;

    explicit StreamProvider(typename BuilderProvider<Stream<T>>::Builder build, ProviderOptions options = {})
        : BuilderProvider<Stream<T>>(std::move(build), options) {}
};

// StreamProviderFamily<T, Arg> family{[](Ref& ref, const Arg& key) { return stream; }};
template <typename T, typename Arg>
using StreamProviderFamily = BuilderFamily<StreamProvider<T>, Arg>;

}  // namespace norv
