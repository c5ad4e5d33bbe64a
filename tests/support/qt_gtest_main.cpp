#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QThreadPool>
#include <vector>

#include "platform/async/background.h"
#include "platform/async/delivered_events.h"

namespace {

// Whether a process this one started still runs (a reply on its way from a child), the web engine's own
// helper processes aside: they last as long as this one.
bool aChildRuns() {
    const QDir threads(QStringLiteral("/proc/self/task"));
    for (const QString& thread : threads.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(threads.filePath(thread + QStringLiteral("/children")));
        if (!children.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& pid : children.readAll().split(' ')) {
            if (pid.trimmed().isEmpty()) continue;
            QFile name(QStringLiteral("/proc/%1/comm").arg(QString::fromLatin1(pid.trimmed())));
            if (name.open(QIODevice::ReadOnly) && !name.readAll().startsWith("QtWebEngine")) return true;
        }
    }
    return false;
}

// What the last test left on its way (a reply coming back from another thread, a queued call, an object to
// delete later) is delivered before the program ends, as the program's own event loop would: a coroutine
// left waiting for it would otherwise be left suspended, holding what it holds. Ends once a pass with the
// background threads idle and no child running delivers nothing, or after `limitMs`.
void deliverWhatIsOnItsWay(int limitMs) {
    norv::DeliveredEvents delivered;
    const QDeadlineTimer limit(limitMs);
    while (!limit.hasExpired()) {
        const int before = delivered.count;
        const bool idle = norv::backgroundPool().activeThreadCount() == 0 &&
                          QThreadPool::globalInstance()->activeThreadCount() == 0 && !aChildRuns();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (idle && delivered.count == before) return;
    }
}

// Keeps every library loaded now from being unloaded as the application ends (a GL driver goes with the
// display): the leak check at exit no longer sees what an unloaded library's own data held, so all of that
// would read as leaked.
void keepLibrariesLoaded() {
    std::vector<QByteArray> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* found) {
            if (info->dlpi_name && *info->dlpi_name)
                static_cast<std::vector<QByteArray>*>(found)->emplace_back(info->dlpi_name);
            return 0;
        },
        &names);
    for (const QByteArray& name : names) dlopen(name.constData(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}

}  // namespace

// Every test binary runs inside a QApplication so that event loops, timers,
// queued calls and widgets behave as they do in the program.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Tests never reach the user's session bus, nor start one: without an address libdbus forks dbus-launch
    // for every connection (the X platform's accessibility bridge makes one per process), and under the
    // sanitizers a forked child can hang for good on a lock of their runtime. Programs the tests start
    // inherit the address; tests that need a bus bring their own (PrivateBus).
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/norvendale-no-session-bus");
    ::testing::InitGoogleTest(&argc, argv);
    // As the program does: the web engine, loaded with a test's first web view, composes with the
    // application's shared OpenGL context.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const int result = RUN_ALL_TESTS();
    deliverWhatIsOnItsWay(60000);
    keepLibrariesLoaded();
    return result;
}
