#pragma once

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <coroutine>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace norv {

// Resumes the awaiting coroutine on the next turn of the event loop, after every event already posted.
QCoro::Task<> nextEventLoopTurn();

namespace detail {

// What awaiting a signal with `Args` (none or one) gives: whether it came, or the value it carried.
template <typename... Args>
struct SignalOutcome {
    static_assert(sizeof...(Args) <= 1, "a signal awaited once carries at most one value");
    using Type = bool;
};
template <typename Arg>
struct SignalOutcome<Arg> {
    using Type = std::optional<std::remove_cvref_t<Arg>>;
};

template <typename Sender, typename Owner, typename... Args>
class SignalOnce {
public:
    using Outcome = typename SignalOutcome<Args...>::Type;

    SignalOnce(Sender* sender, void (Owner::*signal)(Args...))
        : state_(std::make_shared<State>(sender)), signal_(signal) {}

    bool await_ready() const noexcept { return state_->sender.isNull(); }
    void await_suspend(std::coroutine_handle<> handle) {
        auto* sender = static_cast<Sender*>(state_->sender.data());
        // Weak: once the awaiting frame (and with it the state) is gone, nothing resumes it.
        const std::weak_ptr<State> weak = state_;
        state_->emitted = QObject::connect(sender, signal_, sender, [weak, handle](Args... args) {
            const std::shared_ptr<State> state = weak.lock();
            if (!state) return;
            if constexpr (sizeof...(Args) == 0)
                state->outcome = true;
            else
                state->outcome.emplace(args...);
            state->disconnect();
            handle.resume();
        });
        // A sender going first resumes on the next turn of the event loop, not inside its destruction: a
        // widget awaiting its own child dialog is then half destroyed, its members gone while a guard on it
        // still holds, so it must not run on until its destruction is over and the guard says so.
        state_->gone = QObject::connect(sender, &QObject::destroyed, [weak, handle] {
            const std::shared_ptr<State> state = weak.lock();
            if (!state) return;
            state->disconnect();
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [weak, handle] {
                    if (const std::shared_ptr<State> alive = weak.lock()) handle.resume();
                },
                Qt::QueuedConnection);
        });
    }
    Outcome await_resume() noexcept { return std::move(state_->outcome); }

private:
    // Shared by the copies the compiler may make of the awaiter.
    struct State {
        explicit State(QObject* sender) : sender(sender) {}
        ~State() { disconnect(); }
        void disconnect() {
            QObject::disconnect(emitted);
            QObject::disconnect(gone);
        }

        // Held as a QObject: it is read while the sender is being destroyed, when only that part is left.
        QPointer<QObject> sender;
        QMetaObject::Connection emitted;
        QMetaObject::Connection gone;
        Outcome outcome{};
    };

    std::shared_ptr<State> state_;
    void (Owner::*signal_)(Args...);
};

}  // namespace detail

// Resumes the awaiting coroutine at the first emission of `signal` by `sender`, as it is emitted, with the
// value the signal carried (true for a signal without one); with none (false) when the sender is destroyed
// first (on the next turn of the event loop, once that destruction is over), or was gone already. Connected
// at the call, so a coroutine may call it before doing what emits.
template <typename Sender, typename Owner, typename... Args>
requires std::is_base_of_v<Owner, Sender> && std::is_base_of_v<QObject, Owner>
    QCoro::Task<typename detail::SignalOutcome<Args...>::Type> signalOnce(Sender* sender,
                                                                          void (Owner::*signal)(Args...)) {
    // Named: a temporary awaiter holding a guarded pointer is destroyed twice by this compiler.
    detail::SignalOnce<Sender, Owner, Args...> once(sender, signal);
    co_return co_await once;
}

// The result code `dialog` (a QDialog) finished with, or none when it was destroyed first (its window went).
template <typename Dialog>
QCoro::Task<std::optional<int>> dialogAnswer(Dialog* dialog) {
    return signalOnce(dialog, &Dialog::finished);
}

}  // namespace norv
