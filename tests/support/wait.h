#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <chrono>

#include "platform/async/fake_clock.h"

namespace norv::test {

// How long a wait may take before it counts as a hang: far more than anything takes on a busy two-core
// machine, so only a real failure ever reaches it.
inline constexpr int kWaitTimeoutMs = 20000;

// Runs the event loop until `done` holds and tells whether it does; false once `timeoutMs` has passed
// without it. A condition that holds already returns at once, without handling any event. Objects
// deleted later (deleteLater) are deleted on the way, as the event loop would.
template <typename Predicate>
bool waitUntil(Predicate&& done, int timeoutMs = kWaitTimeoutMs) {
    if (done()) return true;
    const QDeadlineTimer deadline(timeoutMs);
    // Wakes the loop now and then even when no event comes (a condition another thread changes).
    QTimer wake;
    wake.start(10);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (done()) return true;
    }
    return done();
}

// Waits until `spy` has recorded `count` signals in all. Unlike QSignalSpy::wait, a signal already sent
// (an action that ended within the call that started it) counts.
template <typename Spy>
bool waitForCount(Spy& spy, qsizetype count, int timeoutMs = kWaitTimeoutMs) {
    return waitUntil([&] { return spy.count() >= count; }, timeoutMs);
}

// Like waitUntil, and moves the fake `clock` on by `step` for every 10 ms of real time, never faster: for
// code that waits on the program clock (pauses, backoffs) as well as on real events (sockets, workers), so
// that the program clock never runs far ahead of them.
template <typename Predicate>
bool waitUntilAdvancing(FakeClock& clock, std::chrono::milliseconds step, Predicate&& done,
                        int timeoutMs = kWaitTimeoutMs) {
    QElapsedTimer paced;
    paced.start();
    return waitUntil(
        [&] {
            if (step.count() > 0 && paced.elapsed() >= 10) {
                clock.advance(step);
                paced.restart();
            }
            return done();
        },
        timeoutMs);
}

// Runs the event loop until `ms` have passed, handling whatever comes meanwhile: checks that something did
// NOT happen over a stretch of time (no timer tick, no repaint) wait with this.
inline bool processEventsFor(int ms) {
    bool over = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&over] { over = true; });
    timer.start(ms);
    return waitUntil([&over] { return over; }, ms + kWaitTimeoutMs);
}

// Handles every event already posted to this thread (queued calls, answers of channels, results of
// workers that have arrived): a marker posted now comes after them. Checks that something did NOT happen
// wait for this, when whatever would have made it happen was posted before.
inline bool flushEvents(int timeoutMs = kWaitTimeoutMs) {
    bool reached = false;
    QObject marker;
    QMetaObject::invokeMethod(
        &marker, [&reached] { reached = true; }, Qt::QueuedConnection);
    return waitUntil([&reached] { return reached; }, timeoutMs);
}

}  // namespace norv::test
