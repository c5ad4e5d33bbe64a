/*
 * Lets coroutines with the same key run one after another. Each draws a ticket from its key's line
 * and waits until that number is served; releasing the returned handle serves the next.
 */
#include "app/features/board/repo/toggle_turns.h"

#include <QPointer>

#include "platform/async/await.h"

namespace app {

ToggleTurns::ToggleTurns() : lines_(std::make_shared<QHash<QString, std::shared_ptr<Line>>>()) {}

QCoro::Task<std::shared_ptr<void>> ToggleTurns::take(QString key) {
    std::shared_ptr<Line>& slot = (*lines_)[key];
    if (!slot) slot = std::make_shared<Line>();
    // Copied because slot refers into the table, which can change while this coroutine waits.
    const std::shared_ptr<Line> line = slot;
    const quint64 ticket = line->next++;
    // handedOn wakes every waiter of the line, so each checks its own ticket again.
    while (line->serving != ticket) {
        auto handed = norv::signalOnce(line->gate.get(), &TurnGate::handedOn);
        co_await handed;
    }
    const std::weak_ptr<QHash<QString, std::shared_ptr<Line>>> lines = lines_;
    // The handle holds a null pointer, yet a shared_ptr still runs its deleter, and that passes
    // the turn on.
    co_return std::shared_ptr<void>(nullptr, [line, lines, key](void*) {
        ++line->serving;
        if (line->serving == line->next) {
            // Nobody waits: the key's line goes, so the table does not grow with every item ever liked.
            if (const auto table = lines.lock(); table && table->value(key) == line) table->remove(key);
            return;
        }
        emit line->gate->handedOn();
    });
}

}  // namespace app
