// The Python workspace against its speed targets: the session's round trip for "x = 1" (median of 1,000)
// beside a bare `python3 -u` echo loop over the same kind of pipes; 10 MB printed by an inline cell (the
// session's reply read and shown in the cell's output view) and by a detached cell in 100-byte lines
// (streamed into the view), each with the GUI thread's longest stall (a 1 ms probe timer's longest gap, and
// the part of it the thread ran on a processor) and its total time, beside appending the same text to a plain
// QPlainTextEdit in 64 KB pieces.
//
// The scenario canvas with 200 nodes and 300 links in layers with diamonds: link order, placement and the
// first painted frame beside a plain QGraphicsView of 200 circles and 300 cubic paths; a drag frame; a cycle
// check.
//
// The bounds: 200 MB printed by one cell, one line of 500 MB, and 1,000,000 variables listed, each with the
// program's memory growth at its peak and after, the GUI thread's longest stall, what is kept and the time.
// One large variable (a list of 25,000,000 numbers) listed: the time, the interpreter's memory growth at its
// peak, the GUI thread's longest stall and the value shown.
//
// The floods: 3 s of lines as fast as a cell can write them, to a session's standard error (from Python and
// from a child `yes` on the cell's file descriptor 1), and from a detached process (the scenario screen's
// launcher, which only logs, and the editor's run, which keeps its output), each with the GUI thread's
// longest stall, its processor time per second of flood, and what reached the console.
//
//   python_workspace_bench            every case (run it pinned: taskset -c 6,7 or -c 2-7)
//   python_workspace_bench canvas     the canvas case only (likewise session, inline, detached, bounds,
//                                     variable, flood)

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QGraphicsEllipseItem>
#include <QGraphicsPathItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QLoggingCategory>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <vector>

#include "app/features/automation/services/detached_execution.h"
#include "app/features/automation/services/virtual_environment.h"
#include "app/features/automation/views/enhanced_code_cell_output.h"
#include "app/features/automation/views/python_variables_overlay.h"
#include "app/features/automation/views/script_tree/script_tree_view.h"
#include "bench/peak_memory.h"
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

// The longest gap between ticks of a 1 ms timer while it runs, and how much of that gap the GUI thread spent
// on a processor: on a loaded machine a gap can be mostly time the thread waited for one.
class StallProbe {
public:
    StallProbe() {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const double gap = since_.nsecsElapsed() / 1e6;
            const double cpu = threadCpuMs();
            if (gap > longest_) {
                longest_ = gap;
                longestCpu_ = cpu - cpuAt_;
            }
            since_.restart();
            cpuAt_ = cpu;
        });
        since_.start();
        cpuAt_ = threadCpuMs();
        timer_.start(1);
    }
    double longestMs() const { return std::max(longest_, since_.nsecsElapsed() / 1e6); }
    double longestCpuMs() const { return longestCpu_; }

    static double threadCpuMs() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
    }

private:
    QTimer timer_;
    QElapsedTimer since_;
    double longest_ = 0;
    double longestCpu_ = 0;
    double cpuAt_ = 0;
};

// Lets a shown window be exposed and painted for the first time (fonts loaded, glyphs cached) before a
// measurement begins: that first frame comes once when a view opens, not with the output it later shows.
void settle() {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 200) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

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
    settle();
    QElapsedTimer t;
    t.start();
    double stall = 0;
    double stallCpu = 0;
    qint64 shownAt = 0;
    QString output;
    {
        StallProbe probe;
        output =
            await(session.execute(QStringLiteral("for i in range(100000):\n    print('y' * 99)"))).output;
        view.setCell(output, std::nullopt, 1);
        while (view.body()->store().size() < output.size())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        shownAt = t.elapsed();
        stall = probe.longestMs();
        stallCpu = probe.longestCpuMs();
    }
    await(session.close());
    const double plain = plainAppendMs(output);
    std::printf(
        "inline 10 MB          total %lld ms   longest stall %.1f ms (on CPU %.1f)   plain QPlainTextEdit "
        "%.0f ms   "
        "ratio %.2f\n",
        shownAt, stall, stallCpu, plain, shownAt / plain);
}

void detachedOutput() {
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    await(app::VirtualEnvironmentManager::instance().getVirtualEnvironment());
    app::EnhancedCodeCellOutput view(std::nullopt, std::nullopt, 1);
    view.resize(800, 250);
    view.show();
    settle();
    QElapsedTimer t;
    t.start();
    double stall = 0;
    double stallCpu = 0;
    qint64 shownAt = 0;
    QString whole;
    {
        StallProbe probe;
        auto run = await(app::DetachedExecution::start(QStringLiteral(
            "import sys\nline = 'z' * 99 + '\\n'\nfor i in range(100000):\n    sys.stdout.write(line)")));
        QObject::connect(run.get(), &app::DetachedExecution::stdoutAppended, &view,
                         [&view](const QString& piece) { view.appendOutput(piece); });
        while (!run->hasEnded() || view.body()->store().size() < run->stdoutBuffer().size())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        shownAt = t.elapsed();
        stall = probe.longestMs();
        stallCpu = probe.longestCpuMs();
        whole = run->stdoutBuffer().text();
    }
    const double plain = plainAppendMs(whole);
    std::printf(
        "detached 10 MB        total %lld ms   longest stall %.1f ms (on CPU %.1f)   plain QPlainTextEdit "
        "%.0f ms   "
        "ratio %.2f\n",
        shownAt, stall, stallCpu, plain, shownAt / plain);
    await(app::VirtualEnvironmentManager::instance().cleanup());
}

// Wall time of one painted frame of `widget`.
double paintMs(QWidget& widget) {
    QElapsedTimer t;
    t.start();
    // Rendered into a picture: on every platform, whether or not the window is exposed yet.
    const QPixmap frame = widget.grab();
    return frame.isNull() ? -1 : t.nsecsElapsed() / 1e6;
}

void canvas() {
    using namespace app;
    // 40 layers of 5 nodes; each node links to up to two nodes of the next layer (diamonds), 300 links.
    auto root = std::make_shared<ScriptNode>(QStringLiteral("root"), QStringLiteral("Root"));
    QList<ScriptNodePtr> nodes;
    for (int i = 0; i < 200; ++i) {
        auto node =
            std::make_shared<ScriptNode>(QStringLiteral("n%1").arg(i), QStringLiteral("Script %1").arg(i),
                                         ScriptNodeOptions{.isCustomScript = true});
        node->parent = root;
        nodes.append(node);
    }
    // Listed in reverse, so the order has real work to do.
    for (qsizetype i = nodes.size() - 1; i >= 0; --i) root->children.append(nodes[i]);
    int links = 0;
    for (int layer = 0; layer + 1 < 40 && links < 300; ++layer)
        for (int k = 0; k < 5 && links < 300; ++k)
            for (int step : {0, 1}) {
                if (links >= 300 || (step == 1 && layer % 2 == 1 && k % 3 == 0)) continue;
                const ScriptNodePtr& from = nodes[layer * 5 + k];
                const ScriptNodePtr& to = nodes[(layer + 1) * 5 + (k + step) % 5];
                from->addConnection(to->id);
                to->addPreviousConnection(from->id);
                ++links;
            }

    QElapsedTimer t;
    t.start();
    const QList<ScriptNodePtr> order = ScriptNode::calculateExecutionOrder(root->children);
    const double orderMs = t.nsecsElapsed() / 1e6;
    NodePositions positions;
    ScriptTreeView view;
    view.resize(1400, 900);
    view.setTreeSize({4200, 2700});
    t.restart();
    const ScriptNodeTable table = ScriptNodeTable::fromRoot(root);
    initializeIndependentNodes(table, positions, view.treeSize());
    // The grid stacks a pass's nodes; spread them over the layers so the frame draws them apart.
    for (int i = 0; i < 200; ++i) positions[nodes[i]->id] = QPointF(100 + (i / 5) * 100, 800 + (i % 5) * 200);
    const double placeMs = t.nsecsElapsed() / 1e6;
    view.setTree(root, &positions, 1);
    view.camera().setZoom(0.3, QPointF());
    view.show();
    const double firstPaint = paintMs(view);

    QGraphicsScene scene;
    for (int i = 0; i < 200; ++i) scene.addEllipse(QRectF(positions[nodes[i]->id], QSizeF(80, 80)));
    for (const DrawnConnection& link : drawnConnections(table, positions)) {
        const ConnectionGeometry g = connectionGeometry(link.source, link.target);
        QPainterPath path(g.start);
        path.cubicTo(g.control1, g.control2, g.end);
        scene.addPath(path);
    }
    QGraphicsView plain(&scene);
    plain.resize(1400, 900);
    plain.scale(0.3, 0.3);
    plain.show();
    const double plainPaint = paintMs(plain);

    std::vector<double> drags;
    for (int i = 0; i < 60; ++i) {
        positions[nodes[100]->id] += QPointF(3, 2);
        drags.push_back(paintMs(view));
    }
    // From the first layer the walk covers every node below it: the check's longest case.
    std::vector<double> cycles;
    for (int i = 0; i < 200; ++i) {
        QElapsedTimer c;
        c.start();
        wouldCreateCycle(*nodes[199 - i % 5], *nodes[i % 5], table);
        cycles.push_back(c.nsecsElapsed() / 1e6);
    }
    std::printf(
        "canvas 200/300        order %.3f ms (%lld nodes)   placement %.3f ms   first paint %.1f ms   "
        "plain QGraphicsView %.1f ms   order+placement+paint %.1f ms   ratio %.2f\n",
        orderMs, qint64(order.size()), placeMs, firstPaint, plainPaint, orderMs + placeMs + firstPaint,
        (orderMs + placeMs + firstPaint) / plainPaint);
    std::printf(
        "canvas drag frame     median %.2f ms   longest %.2f ms   cycle check median %.4f ms   longest "
        "%.4f ms\n",
        median(drags), *std::max_element(drags.begin(), drags.end()), median(cycles),
        *std::max_element(cycles.begin(), cycles.end()));
}

// A process's resident memory (VmRSS) or its peak since the last reset (VmHWM), in KiB.
qint64 processMemoryKb(qint64 pid, const QByteArray& field) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong();
    return -1;
}

// Resident memory of this process now, in KiB.
qint64 rssKb() {
    return processMemoryKb(QCoreApplication::applicationPid(), "VmRSS");
}

// Runs `code` in a fresh session and prints what the program paid for it.
void bounded(const char* name, const QString& code) {
    PythonSession session;
    await(session.start(SessionLaunch{python(), QProcessEnvironment::systemEnvironment(), {}}));
    const qint64 before = rssKb();
    QElapsedTimer t;
    t.start();
    double stall = 0;
    qsizetype kept = 0;
    QString failure;
    {
        StallProbe probe;
        try {
            const norv::python::SessionResult result = await(session.execute(code));
            kept = result.output.size() + result.error.size();
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what()).left(60);
        }
        stall = probe.longestMs();
    }
    const qint64 elapsed = t.elapsed();
    const qint64 peak = peakRssKb();
    await(session.close());
    settle();
    std::printf(
        "%-21s total %lld ms   kept %lld characters%s   growth at peak %lld MB, after %lld MB   longest "
        "stall %.1f ms\n",
        name, elapsed, qint64(kept),
        failure.isEmpty() ? "" : qPrintable(QStringLiteral(" (") + failure + ")"), (peak - before) / 1024,
        (rssKb() - before) / 1024, stall);
}

// What listing the variables in the panel cost, after `setup` ran in a fresh session.
struct Listing {
    qint64 totalMs = 0;
    double stallMs = 0;
    int rows = 0;
    QString firstValue;
    // The interpreter's peak resident memory while it listed them, over what it held before.
    qint64 interpreterGrowthKb = 0;
};

Listing listVariables(const QString& setup) {
    PythonSession session;
    await(session.start(SessionLaunch{python(), QProcessEnvironment::systemEnvironment(), {}}));
    await(session.execute(setup));
    app::PythonVariablesController controller;
    app::PythonVariablesOverlay overlay([&session](QString code) { return session.execute(std::move(code)); },
                                        true, &controller);
    overlay.show();
    settle();
    const qint64 pid = session.processId();
    // The peak from here on.
    QFile reset(QStringLiteral("/proc/%1/clear_refs").arg(pid));
    if (reset.open(QIODevice::WriteOnly)) reset.write("5");
    reset.close();
    const qint64 before = processMemoryKb(pid, "VmRSS");
    Listing listing;
    QElapsedTimer t;
    t.start();
    {
        StallProbe probe;
        await(controller.refreshVariables());
        listing.stallMs = probe.longestMs();
    }
    listing.totalMs = t.elapsed();
    listing.interpreterGrowthKb = processMemoryKb(pid, "VmHWM") - before;
    listing.rows = overlay.model().rowCount();
    if (listing.rows > 0) listing.firstValue = overlay.model().variables().first().value;
    await(session.close());
    return listing;
}

void variables() {
    const Listing listing =
        listVariables(QStringLiteral("for _i in range(1000000):\n    globals()['v%d' % _i] = _i"));
    std::printf("1,000,000 variables   total %lld ms   rows %d   longest stall %.1f ms\n", listing.totalMs,
                listing.rows, listing.stallMs);
}

void largeVariable() {
    const Listing listing = listVariables(QStringLiteral("big = [7] * 25000000"));
    std::printf(
        "list of 25,000,000    total %lld ms   interpreter growth at peak %lld MB   longest stall %.1f ms   "
        "shown %lld characters: %s\n",
        listing.totalMs, listing.interpreterGrowthKb / 1024, listing.stallMs,
        qint64(listing.firstValue.size()), qPrintable(listing.firstValue.left(24)));
}

void bounds() {
    bounded("200 MB in lines", QStringLiteral("for i in range(2000000):\n    print('z' * 99)"));
    bounded("one line of 500 MB",
            QStringLiteral("import sys\nfor i in range(500):\n    sys.stdout.write('w' * 1000000)"));
    variables();
}

// The console while a flood runs: every info line is counted and written where nobody reads it, as a
// console that goes to a file would take it.
class ConsoleCount {
public:
    ConsoleCount() {
        sink_ = std::fopen("/dev/null", "w");
        lines_ = 0;
        characters_ = 0;
        QLoggingCategory::setFilterRules(QStringLiteral("*.info=true"));
        previous_ = qInstallMessageHandler(&ConsoleCount::handle);
    }
    ~ConsoleCount() {
        qInstallMessageHandler(previous_);
        QLoggingCategory::setFilterRules(QStringLiteral("*.info=false"));
        std::fclose(sink_);
    }
    static qint64 lines() { return lines_; }
    static qint64 characters() { return characters_; }

private:
    static void handle(QtMsgType, const QMessageLogContext&, const QString& text) {
        ++lines_;
        characters_ += text.size();
        const QByteArray bytes = text.toUtf8();
        std::fwrite(bytes.constData(), 1, bytes.size(), sink_);
        std::fputc('\n', sink_);
    }
    static inline FILE* sink_ = nullptr;
    static inline std::atomic<qint64> lines_{0};
    static inline std::atomic<qint64> characters_{0};
    QtMessageHandler previous_ = nullptr;
};

void printFlood(const char* name, qint64 elapsedMs, double stall, double stallCpu, double cpuMs) {
    std::printf(
        "%-25s total %lld ms   longest stall %.1f ms (on CPU %.1f)   GUI thread %.0f ms per s   console "
        "%lld lines, %.2f MB\n",
        name, elapsedMs, stall, stallCpu, cpuMs * 1000.0 / std::max<qint64>(elapsedMs, 1),
        qint64(ConsoleCount::lines()), ConsoleCount::characters() / 1e6);
}

// A session cell that floods its standard error (directly, or through a child on its descriptor 1).
void sessionFlood(const char* name, const QString& code) {
    PythonSession session;
    await(session.start(SessionLaunch{python(), QProcessEnvironment::systemEnvironment(), {}}));
    settle();
    ConsoleCount console;
    QElapsedTimer t;
    t.start();
    double stall = 0;
    double stallCpu = 0;
    double cpu = 0;
    {
        StallProbe probe;
        const double cpuAt = StallProbe::threadCpuMs();
        try {
            await(session.execute(code));
        } catch (const std::exception& error) {
            std::printf("%s failed: %s\n", name, error.what());
        }
        stall = probe.longestMs();
        stallCpu = probe.longestCpuMs();
        cpu = StallProbe::threadCpuMs() - cpuAt;
    }
    printFlood(name, t.elapsed(), stall, stallCpu, cpu);
    await(session.close());
}

// A detached process that floods: the scenario screen's launcher (only logged) or the editor's run (kept).
void detachedFlood(const char* name, const QString& code, bool editorRun) {
    ConsoleCount console;
    QElapsedTimer t;
    t.start();
    double stall = 0;
    double stallCpu = 0;
    double cpu = 0;
    {
        StallProbe probe;
        const double cpuAt = StallProbe::threadCpuMs();
        if (editorRun) {
            auto run = await(app::DetachedExecution::start(code));
            await(run->outcome());
        } else {
            await(app::launchDetachedProcessCell(code));
            while (!norv::python::ProcessRegistry::instance().children().empty())
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        }
        stall = probe.longestMs();
        stallCpu = probe.longestCpuMs();
        cpu = StallProbe::threadCpuMs() - cpuAt;
    }
    printFlood(name, t.elapsed(), stall, stallCpu, cpu);
}

void floods() {
    sessionFlood("session stderr flood",
                 QStringLiteral("import sys, time\nend = time.time() + 3\nline = 'e' * 20 + '\\n'\n"
                                "while time.time() < end:\n    sys.stderr.write(line)"));
    sessionFlood("session fd 1 flood (yes)",
                 QStringLiteral("import subprocess\nsubprocess.run(['timeout', '3', 'yes'])"));
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    await(app::VirtualEnvironmentManager::instance().getVirtualEnvironment());
    const QString yes = QStringLiteral("import os\nos.execvp('sh', ['sh', '-c', 'timeout 3 yes %1'])");
    detachedFlood("scenario detached stdout", yes.arg(QString()), false);
    detachedFlood("scenario detached stderr", yes.arg(QStringLiteral(">&2")), false);
    detachedFlood("editor detached stderr", yes.arg(QStringLiteral(">&2")), true);
    await(app::VirtualEnvironmentManager::instance().cleanup());
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    qputenv("QT_LOGGING_RULES", "default.info=false");
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false"));
    const QByteArray only = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (only.isEmpty() || only == "canvas") canvas();
    if (only.isEmpty() || only == "session") roundTrips();
    if (only.isEmpty() || only == "inline") inlineOutput();
    if (only.isEmpty() || only == "detached") detachedOutput();
    if (only.isEmpty() || only == "bounds") bounds();
    if (only.isEmpty() || only == "variable") largeVariable();
    if (only.isEmpty() || only == "flood") floods();
    return 0;
}
