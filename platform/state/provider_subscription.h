#pragma once

#include <exception>
#include <functional>
#include <memory>

namespace norv {

namespace detail {

class ElementBase;

// One listener of a provider (container.listen or ref.listen). `element` is null once closed.
class ListenerNode {
public:
    virtual ~ListenerNode() = default;
    void reportError(const std::exception_ptr& error) const;

    ElementBase* element = nullptr;
    std::function<void(std::exception_ptr)> onError;
};

}  // namespace detail

// Keeps a listener attached to a provider until closed or destroyed. Closing the last listener of an
// auto-dispose provider lets it be disposed after the current event-loop turn. Move-only.
class ProviderSubscription {
public:
    ProviderSubscription() = default;
    explicit ProviderSubscription(std::shared_ptr<detail::ListenerNode> node);
    ProviderSubscription(ProviderSubscription&& other) noexcept;
    ProviderSubscription& operator=(ProviderSubscription&& other) noexcept;
    ProviderSubscription(const ProviderSubscription&) = delete;
    ProviderSubscription& operator=(const ProviderSubscription&) = delete;
    ~ProviderSubscription();

    void close();
    // False once closed, or once the provider was disposed with its container.
    bool isActive() const;

private:
    std::shared_ptr<detail::ListenerNode> node_;
};

}  // namespace norv
