/*
 * Ends a keep-alive link at most once, tolerating tokens already gone or detached.
 */
#include "platform/state/keep_alive_link.h"

#include "platform/state/element.h"

namespace norv {

void KeepAliveLink::close() {
    auto token = token_.lock();
    if (token && token->element) token->element->releaseKeepAlive(token.get());
    token_.reset();
}

}  // namespace norv
