// The Python workspace against its speed targets: the session's round trip for "x = 1" (median of 1,000)
// beside a bare `python3 -u` echo loop over the same kind of pipes; 10 MB printed by an inline cell (the
// session's reply read and shown in the cell's output view) and by a detached cell in 100-byte lines
// (streamed into the view), each with the GUI thread's longest stall (a 1 ms probe timer's longest gap) and
// its total time, beside appending the same text to a plain QPlainTextEdit in 64 KB pieces.
//
//   python_workspace_bench            every case (run it pinned: taskset -c 6,7 or -c 2-7)

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/features/automation/services/detached_execution.h"
#include "app/features/automation/services/virtual_environment.h"
#include "app/features/automation/views/enhanced_code_cell_output.h"
#include "platform/python/process_registry.h"
#include "platform/python/python_session.h"

namespace {

using norv::python::PythonSession;
using norv::python::SessionLaunch;

QString python() {
    if (QFile::exists(QStringLiteral("/usr/bin/python3"))) return QStringLiteral("/usr/bin/python3");
    return QStandardPaths::findExecutable(QStringLiteral("python3"));
}

// Runs `task` to its end on the event loop.
template <typename T>
T await(QCoro::Task<T> task) {
    if constexpr (std::is_void_v<T>) {
        bool done = false;
        auto runner = [&]() -> QCoro::Task<> {
            co_await task;
            done = true;
        }();
        while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    } else {
        std::optional<T> result;
        auto runner = [&]() -> QCoro::Task<> { result.emplace(co_await task); }();
        while (!result)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        return std::move(*result);
    }
}

// The longest gap between ticks of a 1 ms timer while it runs.
class StallProbe {
public:
    StallProbe() {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            longest_ = std::max(longest_, since_.nsecsElapsed() / 1e6);
            since_.restart();
        });
        since_.start();
        timer_.start(1);
    }
    double longestMs() const { return std::max(longest_, since_.nsecsElapsed() / 1e6); }

private:
    QTimer timer_;
    QElapsedTimer since_;
    double longest_ = 0;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void roundTrips() {
    PythonSession session;
    const bool ready =
        await(session.start(SessionLaunch{python(), QProcessEnvironment::systemEnvironment(), {}}));
    if (!ready) {
        std::printf("session did not start\n");
        return;
    }
    qputenv("QT_LOGGING_RULES", "*.info=false");
    std::vector<double> times;
    for (int i = 0; i < 1000; ++i) {
        QElapsedTimer t;
        t.start();
        await(session.execute(QStringLiteral("x = 1")));
        times.push_back(t.nsecsElapsed() / 1e6);
    }
    await(session.close());

    norv::python::ChildLaunch launch;
    launch.program = python();
    launch.arguments = {QStringLiteral("-u"), QStringLiteral("-c"),
                        QStringLiteral("import sys\nfor line in sys.stdin:\n    sys.stdout.write(line)")};
    auto echo = norv::python::ProcessRegistry::instance().start(launch);
    QByteArray received;
    QObject::connect(echo.get(), &norv::python::ChildProcess::standardOutput,
                     [&received](const QByteArray& bytes) { received += bytes; });
    std::vector<double> bare;
    for (int i = 0; i < 1000; ++i) {
        QElapsedTimer t;
        t.start();
        echo->write("EXEC_BASE64:1:eCA9IDE=\n");
        while (!received.endsWith('\n')) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        received.clear();
        bare.push_back(t.nsecsElapsed() / 1e6);
    }
    echo->stop();
    std::printf("round trip x = 1      median %.3f ms   bare echo median %.3f ms   ratio %.2f\n",
                median(times), median(bare), median(times) / median(bare));
}

double plainAppendMs(const QString& text) {
    QPlainTextEdit edit;
    edit.resize(800, 250);
    edit.show();
    QElapsedTimer t;
    t.start();
    for (qsizetype at = 0; at < text.size(); at += 65536) {
        QTextCursor cursor(edit.document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(text.mid(at, 65536));
        QCoreApplication::processEvents();
    }
    return t.nsecsElapsed() / 1e6;
}

void inlineOutput() {
    PythonSession session;
    await(session.start(SessionLaunch{python(), QProcessEnvironment::systemEnvironment(), {}}));
    app::EnhancedCodeCellOutput view(std::nullopt, std::nullopt, 1);
    view.resize(800, 250);
    view.show();
    QElapsedTimer t;
    t.start();
    double stall = 0;
    qint64 shownAt = 0;
    QString output;
    {
        StallProbe probe;
        output =
            await(session.execute(QStringLiteral("for i in range(100000):\n    print('y' * 99)"))).output;
        view.setCell(output, std::nullopt, 1);
        while (view.body()->document()->characterCount() < output.size())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        shownAt = t.elapsed();
        stall = probe.longestMs();
    }
    await(session.close());
    const double plain = plainAppendMs(output);
    std::printf(
        "inline 10 MB          total %lld ms   longest stall %.1f ms   plain QPlainTextEdit %.0f ms   ratio "
        "%.2f\n",
        shownAt, stall, plain, shownAt / plain);
}

void detachedOutput() {
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    await(app::VirtualEnvironmentManager::instance().getVirtualEnvironment());
    app::EnhancedCodeCellOutput view(std::nullopt, std::nullopt, 1);
    view.resize(800, 250);
    view.show();
    QElapsedTimer t;
    t.start();
    double stall = 0;
    qint64 shownAt = 0;
    QString whole;
    {
        StallProbe probe;
        auto run = await(app::DetachedExecution::start(QStringLiteral(
            "import sys\nline = 'z' * 99 + '\\n'\nfor i in range(100000):\n    sys.stdout.write(line)")));
        QObject::connect(run.get(), &app::DetachedExecution::stdoutAppended, &view,
                         [&view](const QString& piece) { view.appendOutput(piece); });
        while (!run->hasEnded() || view.body()->document()->characterCount() < run->stdoutBuffer().size())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        shownAt = t.elapsed();
        stall = probe.longestMs();
        whole = run->stdoutBuffer();
    }
    const double plain = plainAppendMs(whole);
    std::printf(
        "detached 10 MB        total %lld ms   longest stall %.1f ms   plain QPlainTextEdit %.0f ms   ratio "
        "%.2f\n",
        shownAt, stall, plain, shownAt / plain);
    await(app::VirtualEnvironmentManager::instance().cleanup());
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    qputenv("QT_LOGGING_RULES", "default.info=false");
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false"));
    roundTrips();
    inlineOutput();
    detachedOutput();
    return 0;
}
