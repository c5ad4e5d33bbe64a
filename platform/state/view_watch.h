#pragma once

#include <QObject>
#include <utility>

#include "platform/state/provider_container.h"
#include "platform/state/provider_subscription.h"

namespace norv {

namespace detail {

// Child of the watching object: the subscription ends when the watcher is destroyed.
class SubscriptionHolder final : public QObject {
public:
    SubscriptionHolder(QObject* owner, ProviderSubscription subscription);

private:
    ProviderSubscription subscription_;
};

}  // namespace detail

// Tells `owner` (typically a view) about a provider while `owner` lives: onChange(state) is called at
// once with the current state and after every change. Call it once per provider to watch several.
// Returns the object holding the subscription; deleting it stops watching early.
template <typename P, typename F>
QObject* watch(QObject* owner, ProviderContainer& container, const P& provider, F onChange) {
    Q_ASSERT(owner);
    auto subscription = container.listen(
        provider, [onChange = std::move(onChange)](const typename P::State& next) mutable { onChange(next); },
        true);
    return new detail::SubscriptionHolder(owner, std::move(subscription));
}

// The same on the process-wide container.
template <typename P, typename F>
QObject* watch(QObject* owner, const P& provider, F onChange) {
    return watch(owner, container(), provider, std::move(onChange));
}

}  // namespace norv
