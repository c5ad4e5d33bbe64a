#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <memory>

namespace app {

// Tells the waiters of one key that a turn ended.
class TurnGate : public QObject {
    Q_OBJECT

signals:
    void handedOn();
};

// Runs the toggles of one key (a user and an item) one after the other: a toggle reads and then writes,
// and two overlapping ones would both read the same state and cancel or double each other.
class ToggleTurns {
public:
    ToggleTurns();

    // Completes once every earlier turn of `key` has ended; the turn lasts while the answer is held.
    QCoro::Task<std::shared_ptr<void>> take(QString key);

private:
    struct Line {
        quint64 next = 0;
        quint64 serving = 0;
        std::unique_ptr<TurnGate> gate = std::make_unique<TurnGate>();
    };
    std::shared_ptr<QHash<QString, std::shared_ptr<Line>>> lines_;
};

}  // namespace app
