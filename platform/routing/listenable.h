#pragma once

#include <functional>
#include <utility>

namespace norv {

// Keeps a listener registered while it lives. Move-only; reset() or destruction removes the listener.
class ListenerHandle {
public:
    ListenerHandle() = default;
    explicit ListenerHandle(std::function<void()> remove) : remove_(std::move(remove)) {}
    ~ListenerHandle() { reset(); }
    ListenerHandle(ListenerHandle&& other) noexcept : remove_(std::exchange(other.remove_, {})) {}
    ListenerHandle& operator=(ListenerHandle&& other) noexcept;
    ListenerHandle(const ListenerHandle&) = delete;
    ListenerHandle& operator=(const ListenerHandle&) = delete;

    void reset();
    bool isActive() const { return static_cast<bool>(remove_); }

private:
    std::function<void()> remove_;
};

// Something that tells its listeners "I changed" without saying what.
class Listenable {
public:
    virtual ~Listenable() = default;
    virtual ListenerHandle addListener(std::function<void()> listener) = 0;
};

}  // namespace norv
