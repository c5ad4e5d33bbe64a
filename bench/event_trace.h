#pragma once

#include <sys/resource.h>

#include <QApplication>
#include <QEvent>
#include <QList>
#include <QMetaEnum>
#include <QObject>
#include <QString>
#include <QThread>
#include <cstdio>
#include <ctime>
#include <utility>

namespace norv::bench {

// An application that, while tracing, keeps each event the GUI thread handles at the top of its loop: when
// it began and ended on the wall clock, the processor time the thread spent in it, and how often the thread
// gave the processor up in it (waiting on a lock, a disk or another thread) or had it taken away (another
// thread ran on its core). A long stretch with little processor time and voluntary switches is a wait.
class TracingApplication : public QApplication {
public:
    struct Event {
        QString what;    // event type and receiver
        qint64 startNs;  // wall clock, since tracing began
        qint64 endNs;
        qint64 cpuNs;    // the thread's processor time in it
        long waits;      // voluntary switches: the thread blocked
        long preempted;  // involuntary switches: another thread took the core
    };

    TracingApplication(int& argc, char** argv) : QApplication(argc, argv) {}

    void startTracing() {
        events_.clear();
        origin_ = wallNs();
        tracing_ = true;
    }
    // The events handled since startTracing(), in order.
    QList<Event> stopTracing() {
        tracing_ = false;
        return std::exchange(events_, {});
    }
    qint64 sinceStartNs() const { return wallNs() - origin_; }

    bool notify(QObject* receiver, QEvent* event) override {
        if (!tracing_ || depth_ > 0 || QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        // Named before: the receiver may be gone after.
        const char* type = QMetaEnum::fromType<QEvent::Type>().valueToKey(event->type());
        QString what = QStringLiteral("%1 -> %2")
                           .arg(type ? QString::fromLatin1(type) : QString::number(event->type()),
                                QString::fromLatin1(receiver->metaObject()->className()));
        if (!receiver->objectName().isEmpty()) what += QLatin1Char(' ') + receiver->objectName();
        const qint64 start = wallNs() - origin_;
        const qint64 cpu = cpuNs();
        rusage before{};
        getrusage(RUSAGE_THREAD, &before);
        ++depth_;
        const bool handled = QApplication::notify(receiver, event);
        --depth_;
        rusage after{};
        getrusage(RUSAGE_THREAD, &after);
        events_.append({std::move(what), start, wallNs() - origin_, cpuNs() - cpu,
                        after.ru_nvcsw - before.ru_nvcsw, after.ru_nivcsw - before.ru_nivcsw});
        return handled;
    }

    // Prints the events that overlap the stretch [fromNs, toNs] (since tracing began).
    static void print(const QList<Event>& events, qint64 fromNs, qint64 toNs) {
        for (const Event& e : events) {
            if (e.endNs < fromNs || e.startNs > toNs) continue;
            std::printf("    %8.2f ms  wall %6.2f  cpu %6.2f  waits %ld  preempted %ld  %s\n",
                        double(e.startNs) / 1e6, double(e.endNs - e.startNs) / 1e6, double(e.cpuNs) / 1e6,
                        e.waits, e.preempted, qPrintable(e.what));
        }
    }

private:
    static qint64 wallNs() {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    }
    static qint64 cpuNs() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    }

    bool tracing_ = false;
    int depth_ = 0;
    qint64 origin_ = 0;
    QList<Event> events_;
};

}  // namespace norv::bench
