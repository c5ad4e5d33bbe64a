/*
 * Guards a notifier's access to its provider, throwing while the needed link is unset.
 */
#include "platform/state/notifier.h"

#include <stdexcept>

#include "platform/state/errors.h"

namespace norv {

NotifierBase::~NotifierBase() = default;

Ref& NotifierBase::ref() const {
    // Detaching leaves ref_ set, so this throws only before attachment.
    if (!ref_) throw std::logic_error("A notifier's ref is not available in its constructor");
    return *ref_;
}

detail::ElementBase& NotifierBase::element() const {
    if (!element_) throw ProviderDisposedError("Notifier used after its provider was disposed");
    return *element_;
}

}  // namespace norv
