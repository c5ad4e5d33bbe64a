/*
 * Ties a listener node to the element it listens to, with the node's element pointer telling
 * whether it is still attached. Closing, destroying or overwriting a subscription detaches its
 * node, while a moved-from one holds none and does nothing. Errors go to the node's handler or,
 * without one, to the log.
 */
#include "platform/state/provider_subscription.h"

#include <QDebug>
#include <utility>

#include "platform/state/element.h"
#include "platform/state/errors.h"

namespace norv {

namespace detail {

void ListenerNode::reportError(const std::exception_ptr& error) const {
    if (onError) {
        onError(error);
    } else {
        qWarning().noquote() << "Unhandled error of"
                             << (element ? element->name() : QStringLiteral("provider")) << ":"
                             << describeError(error);
    }
}

}  // namespace detail

ProviderSubscription::ProviderSubscription(std::shared_ptr<detail::ListenerNode> node)
    : node_(std::move(node)) {}

ProviderSubscription::ProviderSubscription(ProviderSubscription&& other) noexcept
    : node_(std::move(other.node_)) {}

ProviderSubscription& ProviderSubscription::operator=(ProviderSubscription&& other) noexcept {
    if (this != &other) {
        close();
        node_ = std::move(other.node_);
    }
    return *this;
}

ProviderSubscription::~ProviderSubscription() {
    close();
}

void ProviderSubscription::close() {
    // Emptied before the element is told, so a repeated or nested close() finds nothing to do.
    auto node = std::exchange(node_, nullptr);
    if (node && node->element) node->element->removeListener(node.get());
}

bool ProviderSubscription::isActive() const {
    return node_ && node_->element;
}

}  // namespace norv
