#include "platform/async/delivered_events.h"

#include <QDeadlineTimer>
#include <QEvent>
#include <QThreadPool>

#include "platform/async/background.h"

namespace norv {

void deliverWhatIsPosted(int limitMs) {
    DeliveredEvents delivered;
    const QDeadlineTimer limit(limitMs);
    constexpr int kPassMs = 20;
    while (!limit.hasExpired()) {
        const int before = delivered.count;
        // Work still running posts its end later: wait a little for it, then deliver what came.
        const bool idle =
            backgroundPool().waitForDone(kPassMs) && QThreadPool::globalInstance()->waitForDone(kPassMs);
        QCoreApplication::sendPostedEvents();
        // Outside an event loop, objects deleted later go only when asked for by name.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (idle && delivered.count == before) return;
    }
}

}  // namespace norv
