/*
 * Keeps timed callbacks in a table keyed by id, with a QTimer behind each entry. Scheduling stores
 * the due time and arms a timer; its timeout either arms another, if time is left, or removes the
 * entry and runs the callback. Callers reach this through clock(), unless another clock has been
 * installed over it.
 */
#include "platform/async/clock.h"

#include <QObject>
#include <QTimer>
#include <ctime>
#include <limits>
#include <unordered_map>

namespace norv {
namespace {

// QTimer takes an int of milliseconds; longer waits are chained in steps.
constexpr qint64 kMaxStepMs = std::numeric_limits<int>::max() / 2;

class RealClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }

    std::chrono::nanoseconds threadTime() const override {
        timespec spent{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spent);
        return std::chrono::seconds(spent.tv_sec) + std::chrono::nanoseconds(spent.tv_nsec);
    }

    TimerId schedule(std::chrono::milliseconds delay, std::function<void()> callback) override {
        const TimerId id = ++lastId_;
        const qint64 due = QDateTime::currentMSecsSinceEpoch() + std::max<qint64>(0, delay.count());
        pending_[id] = Pending{due, std::move(callback), nullptr};
        arm(id);
        return id;
    }

    void cancel(TimerId id) override {
        auto it = pending_.find(id);
        if (it == pending_.end()) return;
        if (it->second.timer) it->second.timer->deleteLater();
        pending_.erase(it);
    }

private:
    struct Pending {
        qint64 due;
        std::function<void()> callback;
        QTimer* timer;
    };

    void arm(TimerId id) {
        auto& pending = pending_.at(id);
        const qint64 left = std::max<qint64>(0, pending.due - QDateTime::currentMSecsSinceEpoch());
        auto* timer = new QTimer();
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        // A wait of 2,592,000,000 ms (30 days) is armed for 1,073,741,823 ms twice, then for about
        // 444,516,354 ms.
        timer->setInterval(static_cast<int>(std::min(left, kMaxStepMs)));
        QObject::connect(timer, &QTimer::timeout, timer, [this, id, timer] {
            timer->deleteLater();
            auto it = pending_.find(id);
            // cancel() only defers the timer's deletion, so a timeout can still arrive after the
            // entry is gone.
            if (it == pending_.end()) return;
            if (it->second.due > QDateTime::currentMSecsSinceEpoch()) {
                arm(id);
                return;
            }
            // Moved out and erased before the call, so the callback may schedule or cancel, even
            // its own id, without disturbing an entry still in use here.
            auto callback = std::move(it->second.callback);
            pending_.erase(it);
            callback();
        });
        pending.timer = timer;
        timer->start();
    }

    TimerId lastId_ = 0;
    std::unordered_map<TimerId, Pending> pending_;
};

Clock* g_override = nullptr;

RealClock& realClock() {
    // Never destroyed: timers may still be cancelled during static destruction.
    static auto* instance = new RealClock();
    return *instance;
}

}  // namespace

Clock& clock() {
    return g_override ? *g_override : realClock();
}

void setClock(Clock* replacement) {
    g_override = replacement;
}

ScopedClock::ScopedClock(Clock& replacement) : previous_(g_override) {
    g_override = &replacement;
}

// Nested scopes must end in reverse order, since each puts back the pointer it found.
ScopedClock::~ScopedClock() {
    g_override = previous_;
}

}  // namespace norv
