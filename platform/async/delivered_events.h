#pragma once

#include <QCoreApplication>
#include <QObject>

class QEvent;

namespace norv {

// Counts the events delivered on the application's thread while it lives: whether a pass of an event loop
// (or of posted events) still found something to do.
class DeliveredEvents : public QObject {
public:
    DeliveredEvents() { QCoreApplication::instance()->installEventFilter(this); }
    ~DeliveredEvents() override { QCoreApplication::instance()->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent*) override {
        ++count;
        return false;
    }
};

// Delivers what other threads posted to this one (a background job's resumption, a queued call, an object to
// delete later) until the process-wide pools are idle and a pass delivers nothing, or `limitMs` has passed.
// For the end of a program, after its event loop: a coroutine whose resumption was never delivered would
// stay suspended for good, holding what it holds. Timers and sockets are not served.
void deliverWhatIsPosted(int limitMs);

}  // namespace norv
