#pragma once

#include <memory>

namespace norv {

namespace detail {
class ElementBase;
struct KeepAliveToken {
    ElementBase* element = nullptr;
};
}  // namespace detail

// Returned by ref.keepAlive(): the auto-dispose provider stays alive until close() is called, the provider
// rebuilds, or its container is disposed. Dropping the link does not close it. Copies share the link.
class KeepAliveLink {
public:
    KeepAliveLink() = default;
    explicit KeepAliveLink(std::weak_ptr<detail::KeepAliveToken> token) : token_(std::move(token)) {}

    void close();

private:
    std::weak_ptr<detail::KeepAliveToken> token_;
};

}  // namespace norv
