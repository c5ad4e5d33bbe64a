#pragma once

#include <QCoro/QCoroTask>
#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "platform/async/timer.h"
#include "platform/state/stream.h"

namespace norv {

// Stream combinators. Each result listens to its sources while it has listeners itself, and stops (dropping
// work in flight) when its last listener cancels.

// The latest values of both streams, once each has delivered one, then again on every value of either.
// Errors of either pass through; it closes when both have closed.
template <typename A, typename B>
Stream<std::pair<A, B>> combineLatest(Stream<A> first, Stream<B> second) {
    struct State {
        std::optional<A> a;
        std::optional<B> b;
        int open = 2;
        StreamSubscription first;
        StreamSubscription second;
    };
    auto core = std::make_shared<detail::StreamCore>();
    auto state = std::make_shared<std::shared_ptr<State>>();
    std::weak_ptr<detail::StreamCore> weakCore = core;
    core->onListen = [first, second, state, weakCore] {
        auto s = std::make_shared<State>();
        *state = s;
        std::weak_ptr<State> weak = s;
        auto emitPair = [weak, weakCore] {
            auto st = weak.lock();
            auto target = weakCore.lock();
            if (st && target && st->a && st->b) detail::emitData(*target, std::pair<A, B>(*st->a, *st->b));
        };
        auto error = [weakCore](std::exception_ptr e) {
            if (auto target = weakCore.lock()) target->addError(std::move(e));
        };
        auto done = [weak, weakCore] {
            auto st = weak.lock();
            auto target = weakCore.lock();
            if (st && target && --st->open == 0) target->close();
        };
        s->first = first.listen(
            [weak, emitPair](const A& value) {
                if (auto st = weak.lock()) st->a = value;
                emitPair();
            },
            error, done);
        s->second = second.listen(
            [weak, emitPair](const B& value) {
                if (auto st = weak.lock()) st->b = value;
                emitPair();
            },
            error, done);
    };
    core->onCancel = [state] { state->reset(); };
    return Stream<std::pair<A, B>>(std::move(core));
}

// Every value mapped by `map`, one at a time in arrival order: a value that arrives while an earlier one is
// being mapped waits for it. A failed mapping is an error of the result; it closes after the source has
// closed and the last mapping has ended.
template <typename U, typename T>
Stream<U> asyncMapSerial(Stream<T> source, std::function<QCoro::Task<U>(T)> map) {
    struct State : std::enable_shared_from_this<State> {
        std::weak_ptr<detail::StreamCore> core;
        std::function<QCoro::Task<U>(T)> map;
        std::deque<T> queue;
        bool running = false;
        bool sourceDone = false;
        bool stopped = false;
        StreamSubscription subscription;

        void push(const T& value) {
            queue.push_back(value);
            if (!running) drain(this->shared_from_this());
        }
        void finish() {
            sourceDone = true;
            if (!running)
                if (auto target = core.lock()) target->close();
        }
        static QCoro::Task<void> drain(std::shared_ptr<State> self) {
            self->running = true;
            while (!self->queue.empty() && !self->stopped) {
                T value = std::move(self->queue.front());
                self->queue.pop_front();
                std::optional<U> result;
                std::exception_ptr failure;
                try {
                    result.emplace(co_await self->map(std::move(value)));
                } catch (...) {
                    failure = std::current_exception();
                }
                if (self->stopped) break;
                auto target = self->core.lock();
                if (!target) break;
                if (failure)
                    target->addError(failure);
                else
                    detail::emitData<U>(*target, std::move(*result));
            }
            self->running = false;
            if (self->sourceDone && !self->stopped)
                if (auto target = self->core.lock()) target->close();
        }
    };
    auto core = std::make_shared<detail::StreamCore>();
    auto current = std::make_shared<std::shared_ptr<State>>();
    std::weak_ptr<detail::StreamCore> weakCore = core;
    core->onListen = [source, map = std::move(map), current, weakCore] {
        auto state = std::make_shared<State>();
        state->core = weakCore;
        state->map = map;
        *current = state;
        std::weak_ptr<State> weak = state;
        state->subscription = source.listen(
            [weak](const T& value) {
                if (auto s = weak.lock()) s->push(value);
            },
            [weakCore](std::exception_ptr e) {
                if (auto target = weakCore.lock()) target->addError(std::move(e));
            },
            [weak] {
                if (auto s = weak.lock()) s->finish();
            });
    };
    core->onCancel = [current] {
        if (*current) {
            (*current)->stopped = true;
            (*current)->subscription.cancel();
        }
        current->reset();
    };
    return Stream<U>(std::move(core));
}

// At most one value per window, on the program's clock: a value while no window is open passes at once and
// opens a window; values during the window are held, the last one kept, and the held one passes when the
// window ends (opening no new window). When the source closes, an open window ends and the result closes.
template <typename T>
Stream<T> throttle(Stream<T> source, std::chrono::milliseconds window) {
    struct State {
        std::optional<T> held;
        Timer timer;
        bool open = false;
        StreamSubscription subscription;
    };
    auto core = std::make_shared<detail::StreamCore>();
    auto current = std::make_shared<std::shared_ptr<State>>();
    std::weak_ptr<detail::StreamCore> weakCore = core;
    core->onListen = [source, window, current, weakCore] {
        auto state = std::make_shared<State>();
        *current = state;
        std::weak_ptr<State> weak = state;
        state->subscription = source.listen(
            [weak, weakCore, window](const T& value) {
                auto s = weak.lock();
                auto target = weakCore.lock();
                if (!s || !target) return;
                if (s->open) {
                    s->held = value;
                    return;
                }
                s->open = true;
                s->timer = Timer::singleShot(window, [weak, weakCore] {
                    auto st = weak.lock();
                    if (!st) return;
                    st->open = false;
                    std::optional<T> held = std::move(st->held);
                    st->held.reset();
                    if (auto t = weakCore.lock(); t && held) detail::emitData<T>(*t, std::move(*held));
                });
                detail::emitData<T>(*target, value);
            },
            [weakCore](std::exception_ptr e) {
                if (auto target = weakCore.lock()) target->addError(std::move(e));
            },
            [weak, weakCore] {
                if (auto s = weak.lock()) {
                    s->timer.cancel();
                    s->open = false;
                    s->held.reset();
                }
                if (auto target = weakCore.lock()) target->close();
            });
    };
    core->onCancel = [current] { current->reset(); };
    return Stream<T>(std::move(core));
}

}  // namespace norv
