/*
 * Hands the watcher to QObject as parent, which ties both lifetimes.
 */
#include "platform/state/view_watch.h"

namespace norv::detail {

SubscriptionHolder::SubscriptionHolder(QObject* owner, ProviderSubscription subscription)
    : QObject(owner), subscription_(std::move(subscription)) {}

}  // namespace norv::detail
