#include "platform/routing/page_result.h"

#include <QCoreApplication>
#include <coroutine>
#include <optional>

namespace norv {

struct PageResult::State {
    std::optional<QVariant> value;
    std::coroutine_handle<> waiter;
};

struct PageResult::Awaiter {
    std::shared_ptr<State> state;

    bool await_ready() const noexcept { return state->value.has_value(); }
    void await_suspend(std::coroutine_handle<> waiter) noexcept { state->waiter = waiter; }
    QVariant await_resume() const { return *state->value; }
};

QCoro::Task<QVariant> PageResult::awaitState(std::shared_ptr<State> state) {
    // A named awaiter: gcc 12 destroys a temporary one twice inside `co_return co_await`.
    Awaiter awaiter{std::move(state)};
    QVariant value = co_await awaiter;
    co_return value;
}

PageResult::PageResult() : state_(std::make_shared<State>()) {}

PageResult::~PageResult() {
    set(QVariant());
}

void PageResult::set(const QVariant& value) {
    if (state_->value) return;
    state_->value = value;
    const auto waiter = std::exchange(state_->waiter, {});
    if (!waiter) return;
    // Resumed from the event loop: the router is in the middle of changing its stacks here.
    if (auto* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(
            app, [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    } else {
        waiter.resume();
    }
}

QCoro::Task<QVariant> PageResult::value() const {
    return awaitState(state_);
}

}  // namespace norv
