/*
 * Keeps pending callbacks in a map sorted by due time and id, with a second map from id to due
 * time so that cancel() can rebuild the key; both must change together.
 */
#include "platform/async/fake_clock.h"

namespace norv {

FakeClock::FakeClock(QDateTime start) : now_(std::move(start)) {}

TimerId FakeClock::schedule(std::chrono::milliseconds delay, std::function<void()> callback) {
    const TimerId id = ++lastId_;
    const qint64 due = now_.toMSecsSinceEpoch() + std::max<qint64>(0, delay.count());
    queue_.emplace(std::make_pair(due, id), std::move(callback));
    dueOf_[id] = due;
    return id;
}

void FakeClock::cancel(TimerId id) {
    auto it = dueOf_.find(id);
    if (it == dueOf_.end()) return;
    queue_.erase({it->second, id});
    dueOf_.erase(it);
}

void FakeClock::advance(std::chrono::milliseconds by) {
    const qint64 target = now_.toMSecsSinceEpoch() + std::max<qint64>(0, by.count());
    while (!queue_.empty() && queue_.begin()->first.first <= target) {
        // Taken out of both maps before it runs, so the callback may schedule, cancel or even
        // advance again without touching an iterator in use.
        auto node = queue_.extract(queue_.begin());
        dueOf_.erase(node.key().second);
        if (node.key().first > now_.toMSecsSinceEpoch())
            now_ = QDateTime::fromMSecsSinceEpoch(node.key().first);
        node.mapped()();
    }
    now_ = QDateTime::fromMSecsSinceEpoch(target);
}

qint64 FakeClock::nextDueInMs() const {
    if (queue_.empty()) return -1;
    return queue_.begin()->first.first - now_.toMSecsSinceEpoch();
}

}  // namespace norv
