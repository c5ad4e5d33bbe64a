#pragma once

#include <dlfcn.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

#include "bench/bench_await.h"
#include "platform/backend/backend_client.h"
#include "platform/backend/backend_factory.h"

namespace norv::bench {

namespace detail {
inline QCoro::Task<bool> initialized(QCoro::Task<void> task) {
    co_await std::move(task);
    co_return true;
}
}  // namespace detail

// Signs `name` up on the bench's backend with a profile row of its own; the user's id.
inline QString signUp(norv::backend::BackendClient& client, const QString& name) {
    const norv::backend::AuthResponse response =
        await(client.auth().signUp(name + QStringLiteral("@bench.invalid"), QStringLiteral("password-1234")));
    const QString id = response.session->user.value(QStringLiteral("id")).toString();
    await(client.from(QStringLiteral("users"))
              .insert(QJsonObject{{QStringLiteral("id"), id},
                                  {QStringLiteral("email"), name + QStringLiteral("@bench.invalid")},
                                  {QStringLiteral("user_name"), name}})
              .execute());
    return id;
}

// The options of a bench on a seeded account: --notes (10,000 by default), --runs (5, described by
// `runsText`) and --schema (the installed table declarations).
inline void addAccountBenchOptions(QCommandLineParser& parser, const QString& runsText) {
    parser.addHelpOption();
    parser.addOption({QStringLiteral("notes"), QStringLiteral("Notes."), QStringLiteral("count"),
                      QStringLiteral("10000")});
    parser.addOption({QStringLiteral("runs"), runsText, QStringLiteral("count"), QStringLiteral("5")});
    parser.addOption({QStringLiteral("schema"), QStringLiteral("Table declarations."), QStringLiteral("dir"),
                      norv::backend::installedSchemaFolder()});
}

// Opens the embedded backend in `folder` with the table declarations of `schema`, signs up the bench's
// account and writes its profile row; gives the account's id. `wrapTables`, when given, wraps the table
// transport (to count or time its requests).
inline QString openBenchAccount(
    const QString& folder, const QString& schema,
    const std::function<std::shared_ptr<norv::backend::Transport>(std::shared_ptr<norv::backend::Transport>)>&
        wrapTables = {}) {
    using namespace norv::backend;
    BackendServices services =
        createBackend(QStringLiteral("embedded:") + folder, schema, std::make_shared<MemorySessionStorage>());
    if (wrapTables) services.tables = wrapTables(std::move(services.tables));
    BackendClient::initialize(std::move(services));
    BackendClient client = BackendClient::instance();
    await(detail::initialized(client.auth().initialize()));
    const AuthResponse signedUp =
        await(client.auth().signUp(QStringLiteral("bench@bench.invalid"), QStringLiteral("password-1234")));
    const QString owner = signedUp.session->user.value(QStringLiteral("id")).toString();
    await(client.from(QStringLiteral("users"))
              .insert(QJsonObject{{QStringLiteral("id"), owner},
                                  {QStringLiteral("email"), QStringLiteral("bench@bench.invalid")},
                                  {QStringLiteral("user_name"), QStringLiteral("bench")}})
              .execute());
    return owner;
}

// Runs the event loop until `done` holds. The thread sleeps while no event is due (processEvents given a
// time limit never waits, so it would spin), and a timer wakes it to look again at least every 50 ms: the
// benches' clocks of the thread's awake time count work, not the waits for other threads.
template <typename Predicate>
void spinUntil(Predicate&& done) {
    QTimer tick;
    tick.start(50);
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// Counts the paints of the widgets it is installed on.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// Adds up the time the GUI thread is awake (between waking and going to sleep again), and keeps the longest
// single stretch. The glib dispatcher signals aboutToBlock as it enters an iteration and awake as it leaves
// it, around the sleep and the events alike, so the signals would time the gaps between iterations: under
// it the clock times the main context's poll instead, where the thread really sleeps (a poll that may wait)
// and wakes. Other dispatchers signal around their sleep.
class AwakeClock {
public:
    AwakeClock() {
        if (hookPoll()) return;
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [this] { wake(); });
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [this] { sleep(); });
    }
    ~AwakeClock() {
        if (polled() == this) {
            glib().setPollFunc(glib().defaultContext(), glib().originalPoll);
            polled() = nullptr;
        }
    }
    AwakeClock(const AwakeClock&) = delete;
    AwakeClock& operator=(const AwakeClock&) = delete;

    void start() {
        nanoseconds_ = 0;
        longest_ = 0;
        running_ = true;
        timer_.start();
    }
    // Stops the clock; the time awake since start(), in ms.
    double stopMs() {
        stop();
        return double(nanoseconds_) / 1e6;
    }
    // Stops the clock; the longest stretch awake since start(), in ms.
    double stopLongestMs() {
        stop();
        return double(longest_) / 1e6;
    }

private:
    // glib's entry points, found in the process when Qt runs on glib (the bench is not built against it).
    struct PollFd;
    using PollFunc = int (*)(PollFd*, unsigned, int);
    struct Glib {
        void* (*defaultContext)() = nullptr;
        PollFunc (*pollFunc)(void*) = nullptr;
        void (*setPollFunc)(void*, PollFunc) = nullptr;
        PollFunc originalPoll = nullptr;
    };
    static Glib& glib() {
        static Glib functions = [] {
            Glib found;
            found.defaultContext =
                reinterpret_cast<void* (*)()>(dlsym(RTLD_DEFAULT, "g_main_context_default"));
            found.pollFunc =
                reinterpret_cast<PollFunc (*)(void*)>(dlsym(RTLD_DEFAULT, "g_main_context_get_poll_func"));
            found.setPollFunc = reinterpret_cast<void (*)(void*, PollFunc)>(
                dlsym(RTLD_DEFAULT, "g_main_context_set_poll_func"));
            return found;
        }();
        return functions;
    }
    // The clock the poll reports to; one at a time.
    static AwakeClock*& polled() {
        static AwakeClock* clock = nullptr;
        return clock;
    }
    static int timedPoll(PollFd* fds, unsigned count, int timeoutMs) {
        AwakeClock* clock = polled();
        // A poll that cannot wait only looks: the thread stays awake through it.
        if (clock && timeoutMs != 0) clock->sleep();
        const int ready = glib().originalPoll(fds, count, timeoutMs);
        if (clock && timeoutMs != 0) clock->wake();
        return ready;
    }
    bool hookPoll() {
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        Glib& g = glib();
        if (!dispatcher || !dispatcher->inherits("QEventDispatcherGlib") || !g.defaultContext ||
            !g.pollFunc || !g.setPollFunc || polled())
            return false;
        if (!g.originalPoll) g.originalPoll = g.pollFunc(g.defaultContext());
        g.setPollFunc(g.defaultContext(), &AwakeClock::timedPoll);
        polled() = this;
        return true;
    }
    void stop() {
        sleep();
        running_ = false;
    }
    void wake() {
        if (running_ && !timer_.isValid()) timer_.start();
    }
    void sleep() {
        if (running_ && timer_.isValid()) {
            const qint64 stretch = timer_.nsecsElapsed();
            nanoseconds_ += stretch;
            longest_ = std::max(longest_, stretch);
            timer_.invalidate();
        }
    }
    QElapsedTimer timer_;
    qint64 nanoseconds_ = 0;
    qint64 longest_ = 0;
    bool running_ = false;
};

// The table of figures: a heading, then one line per measure with its median, its worst and, when it has
// one, its target (judged by the median).
inline void printFiguresHeading() {
    std::printf("%-44s %10s %10s %8s\n", "measure", "median ms", "max ms", "target");
}
inline void printFigure(const char* label, QList<double> values, double target = 0) {
    std::sort(values.begin(), values.end());
    const double median = values[values.size() / 2];
    if (target > 0)
        std::printf("%-44s %10.1f %10.1f %6.0f %s\n", label, median, values.last(), target,
                    median <= target ? "ok" : "OVER");
    else
        std::printf("%-44s %10.1f %10.1f\n", label, median, values.last());
}

// The main function of a bench that shows widgets: offscreen unless told otherwise, failures printed.
template <typename Run>
int runWidgetBench(int argc, char** argv, Run run) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    return reportingFailures([&] { return run(QApplication::arguments()); });
}

}  // namespace norv::bench
