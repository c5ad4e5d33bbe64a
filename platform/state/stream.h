#pragma once

#include <QString>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace norv {

namespace detail {

class StreamCore;

// One listen() call. Callbacks are called only while `active`.
class StreamListenerBase {
public:
    virtual ~StreamListenerBase() = default;
    bool active = true;
    std::function<void(std::exception_ptr)> onError;
    std::function<void()> onDone;
};

template <typename T>
class StreamListener final : public StreamListenerBase {
public:
    std::function<void(const T&)> onData;
};

// Untyped bookkeeping shared by a controller, its streams and their subscriptions.
class StreamCore : public std::enable_shared_from_this<StreamCore> {
public:
    void attach(const std::shared_ptr<StreamListenerBase>& listener);
    void detach(StreamListenerBase* listener);
    // Delivers an event to every listener attached at delivery time. Events raised while another one is
    // being delivered are queued, so each listener sees them in order.
    void dispatch(std::function<void(StreamListenerBase&)> deliver);
    void addError(std::exception_ptr error);
    void close();

    bool isClosed() const { return closed_; }
    bool hasListener() const { return !listeners_.empty(); }

    std::function<void()> onListen;
    std::function<void()> onCancel;

private:
    void drain();

    std::vector<std::shared_ptr<StreamListenerBase>> listeners_;
    std::deque<std::function<void()>> pending_;
    bool delivering_ = false;
    bool closed_ = false;
};

template <typename T>
void emitData(StreamCore& core, T value) {
    core.dispatch([value = std::move(value)](StreamListenerBase& listener) {
        auto& typed = static_cast<StreamListener<T>&>(listener);
        if (typed.onData) typed.onData(value);
    });
}

}  // namespace detail

// Ends one listen() call; cancels on destruction. Move-only.
class StreamSubscription {
public:
    StreamSubscription() = default;
    StreamSubscription(std::shared_ptr<detail::StreamCore> core,
                       std::shared_ptr<detail::StreamListenerBase> listener);
    StreamSubscription(StreamSubscription&& other) noexcept;
    StreamSubscription& operator=(StreamSubscription&& other) noexcept;
    StreamSubscription(const StreamSubscription&) = delete;
    StreamSubscription& operator=(const StreamSubscription&) = delete;
    ~StreamSubscription();

    // No callback runs after this returns. Cancelling twice, or after the stream closed, does nothing.
    void cancel();
    // True until cancelled or until the stream delivered its done event.
    bool isActive() const;

private:
    std::shared_ptr<detail::StreamCore> core_;
    std::shared_ptr<detail::StreamListenerBase> listener_;
};

// A broadcast stream of events: any number of listeners, each receiving the events added while it listens
// (nothing is buffered for late listeners). Events are delivered synchronously from add()/addError()/
// close(). Copies of a Stream are the same stream.
template <typename T>
class Stream {
public:
    using ValueType = T;

    explicit Stream(std::shared_ptr<detail::StreamCore> core) : core_(std::move(core)) {}

    // Listening to a closed stream calls onDone at once and returns an inactive subscription.
    [[nodiscard]] StreamSubscription listen(std::function<void(const T&)> onData,
                                            std::function<void(std::exception_ptr)> onError = {},
                                            std::function<void()> onDone = {}) const {
        auto listener = std::make_shared<detail::StreamListener<T>>();
        listener->onData = std::move(onData);
        listener->onError = std::move(onError);
        listener->onDone = std::move(onDone);
        core_->attach(listener);
        return StreamSubscription(core_, std::move(listener));
    }

    // A stream of fn(event). It listens to this stream while it has listeners itself, so the source's
    // onListen/onCancel hooks follow the mapped stream's listeners.
    template <typename F>
    auto map(F fn) const -> Stream<std::decay_t<std::invoke_result_t<F&, const T&>>> {
        using U = std::decay_t<std::invoke_result_t<F&, const T&>>;
        auto mapped = std::make_shared<detail::StreamCore>();
        auto upstream = std::make_shared<StreamSubscription>();
        auto transform = std::make_shared<F>(std::move(fn));
        std::weak_ptr<detail::StreamCore> weakMapped = mapped;
        mapped->onListen = [source = *this, upstream, weakMapped, transform] {
            *upstream = source.listen(
                [weakMapped, transform](const T& value) {
                    if (auto target = weakMapped.lock()) detail::emitData<U>(*target, (*transform)(value));
                },
                [weakMapped](std::exception_ptr error) {
                    if (auto target = weakMapped.lock()) target->addError(std::move(error));
                },
                [weakMapped] {
                    if (auto target = weakMapped.lock()) target->close();
                });
        };
        mapped->onCancel = [upstream] { upstream->cancel(); };
        return Stream<U>(std::move(mapped));
    }

private:
    std::shared_ptr<detail::StreamCore> core_;
};

// The producing side of a Stream. Destroying the controller closes its stream.
//
// onListen runs when the stream gets its first listener, onCancel when its last listener cancels, so a
// producer (e.g. a realtime subscription) can start and stop with its audience. After close(), add() and
// addError() are ignored.
template <typename T>
class StreamController {
public:
    StreamController() : core_(std::make_shared<detail::StreamCore>()) {}
    StreamController(StreamController&&) noexcept = default;
    StreamController& operator=(StreamController&& other) noexcept {
        if (this != &other) {
            closeCore();
            core_ = std::move(other.core_);
        }
        return *this;
    }
    StreamController(const StreamController&) = delete;
    StreamController& operator=(const StreamController&) = delete;
    ~StreamController() { closeCore(); }

    Stream<T> stream() const { return Stream<T>(core_); }

    void add(T value) {
        if (!core_->isClosed()) detail::emitData<T>(*core_, std::move(value));
    }
    void addError(std::exception_ptr error) { core_->addError(std::move(error)); }
    void addError(const QString& message);
    void close() { core_->close(); }

    void setOnListen(std::function<void()> callback) { core_->onListen = std::move(callback); }
    void setOnCancel(std::function<void()> callback) { core_->onCancel = std::move(callback); }

    bool hasListener() const { return core_->hasListener(); }
    bool isClosed() const { return core_->isClosed(); }

private:
    void closeCore() {
        if (core_) core_->close();
    }

    std::shared_ptr<detail::StreamCore> core_;
};

namespace detail {
std::exception_ptr messageError(const QString& message);
}

template <typename T>
void StreamController<T>::addError(const QString& message) {
    core_->addError(detail::messageError(message));
}

}  // namespace norv
