#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "platform/state/keep_alive_link.h"
#include "platform/state/provider_container.h"

namespace norv {

// Given to provider builders and notifiers: their access to other providers and to their own lifecycle.
// The Ref of an asynchronous build stays valid until that build ends, even if its provider is disposed
// meanwhile; then read() still works while the container lives, and watch()/listen()/onDispose()/
// keepAlive() throw ProviderDisposedError.
class Ref {
public:
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;

    // The provider's state; this provider is rebuilt whenever it changes, and keeps it alive.
    template <typename P>
    typename P::State watch(const P& provider) {
        auto target = container().element(provider);
        target->ensureFresh();
        element().addDependency(*target);
        return target->requireState();
    }

    // The provider's state, without depending on it.
    template <typename P>
    typename P::State read(const P& provider) {
        return container().read(provider);
    }

    template <typename P>
    typename P::Notifier& notifier(const P& provider) {
        return container().notifier(provider);
    }

    // Like ProviderContainer::listen; the subscription is closed when this provider rebuilds or is disposed.
    template <typename P, typename F>
    void listen(const P& provider, F onChange, bool fireImmediately = false, ErrorCallback onError = {}) {
        auto& self = element();
        auto subscription =
            container().listen(provider, std::move(onChange), fireImmediately, std::move(onError));
        self.ownSubscription(std::move(subscription));
    }

    // Runs `callback` before the next rebuild, or when the provider is disposed.
    void onDispose(std::function<void()> callback);
    // Rebuilds this provider (see ProviderContainer::invalidate). Does nothing once disposed.
    void invalidateSelf();
    // Keeps an auto-dispose provider alive until the link is closed or the provider rebuilds.
    KeepAliveLink keepAlive();
    // False once the provider was disposed.
    bool mounted() const { return element_ != nullptr; }

    ProviderContainer& container() const;

private:
    friend class detail::ElementBase;

    Ref(std::shared_ptr<ProviderContainer*> container, detail::ElementBase* element);
    detail::ElementBase& element() const;
    void detach() { element_ = nullptr; }

    std::shared_ptr<ProviderContainer*> container_;
    detail::ElementBase* element_;
};

}  // namespace norv
