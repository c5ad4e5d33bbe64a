/*
 * Gives builders checked access to their element and container, throwing ProviderDisposedError
 * once either is gone.
 */
#include "platform/state/ref.h"

#include "platform/state/errors.h"

namespace norv {

Ref::Ref(std::shared_ptr<ProviderContainer*> container, detail::ElementBase* element)
    : container_(std::move(container)), element_(element) {}

detail::ElementBase& Ref::element() const {
    if (!element_) throw ProviderDisposedError("Ref used after its provider was disposed");
    return *element_;
}

ProviderContainer& Ref::container() const {
    // container_ points to a shared cell holding the container's address; the container's
    // destructor nulls the cell, so this check works after the container is gone.
    if (!*container_) throw ProviderDisposedError("Ref used after its container was destroyed");
    return **container_;
}

void Ref::onDispose(std::function<void()> callback) {
    element().addDisposeCallback(std::move(callback));
}

void Ref::invalidateSelf() {
    if (element_) element_->invalidateSelf();
}

KeepAliveLink Ref::keepAlive() {
    return element().keepAlive();
}

}  // namespace norv
