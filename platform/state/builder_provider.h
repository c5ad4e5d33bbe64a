#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "platform/state/provider_base.h"

namespace norv {

class Ref;

// Base of the providers computed by a function of a Ref (Provider, FutureProvider, StreamProvider).
template <typename R>
class BuilderProvider : public ProviderBase {
public:
    using BuildResult = R;
    using Builder = std::function<R(Ref&)>;

    const std::shared_ptr<const Builder>& builder() const { return builder_; }

protected:
    BuilderProvider(Builder build, ProviderOptions options)
        : BuilderProvider(std::make_shared<const Builder>(std::move(build)), options) {}

private:
    BuilderProvider(std::shared_ptr<const Builder> builder, ProviderOptions options)
        : ProviderBase(builder, options), builder_(std::move(builder)) {}

    std::shared_ptr<const Builder> builder_;
};

}  // namespace norv
