// Times a 1 MB note on the note screen: from asking to open it to the first paint of the editor showing it
// (with the longest stall of the GUI thread meanwhile and in the second after, while the text below is laid
// out), and one save pass after a keystroke (the row written, the copy dropped), with the longest single
// stretch the GUI thread stayed awake during that pass: the stall a user would feel. Each figure beside its
// target. With --trace MS, every gap of the meter longer than MS (while opening, in the second after and
// during the pass) is printed with the events the GUI thread handled in it: wall and processor time of each,
// and how often the thread blocked or lost its core in it. With --by-id, the note is opened as a link opens
// it (by its id) rather than chosen in the sidebar.
//
//   note_open_save_bench [--kilobytes N] [--runs N] [--trace MS] [--by-id] [--schema DIR]

#include <QApplication>
#include <QCommandLineParser>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "app/features/notes/repo/note_repository.h"
#include "app/features/notes/views/note_screen/note_screen.h"
#include "bench/bench_account.h"
#include "bench/bench_await.h"
#include "bench/event_trace.h"
#include "bench/note_bench_workspace.h"
#include "platform/backend/backend_client.h"
#include "platform/richtext/controller.h"
#include "platform/richtext/view/rich_text_editor.h"
#include "platform/state/state.h"

namespace {

constexpr double kOpenTargetMs = 300;
constexpr double kStallTargetMs = 16;
constexpr double kOpenStallTargetMs = 50;

using namespace norv::bench;
using norv::backend::BackendClient;

TracingApplication& application() {
    return *static_cast<TracingApplication*>(QCoreApplication::instance());
}

// The longest gap between the ticks of a 1 ms timer: the longest the GUI thread could not answer. Gaps
// longer than `keptNs` are kept, on the tracing application's clock.
class StallMeter {
public:
    StallMeter() {
        ticker_.setTimerType(Qt::PreciseTimer);
        ticker_.setInterval(1);
        QObject::connect(&ticker_, &QTimer::timeout, [this] {
            const qint64 gap = since_.nsecsElapsed();
            longest_ = std::max(longest_, gap);
            if (keptNs > 0 && gap > keptNs) {
                const qint64 now = application().sinceStartNs();
                gaps.append({now - gap, now});
            }
            since_.restart();
        });
    }
    void start() {
        longest_ = 0;
        gaps.clear();
        since_.start();
        ticker_.start();
    }
    double stopMs() {
        ticker_.stop();
        longest_ = std::max(longest_, since_.nsecsElapsed());
        return double(longest_) / 1e6;
    }

    qint64 keptNs = 0;
    QList<std::pair<qint64, qint64>> gaps;

private:
    QTimer ticker_;
    QElapsedTimer since_;
    qint64 longest_ = 0;
};

// Counts the paints of an editor showing (the start of) a note: a long note is built aside, and the editor
// shows its opening lines meanwhile.
class ShownPaintCounter : public QObject {
public:
    explicit ShownPaintCounter(const norv::richtext::RichTextEditor* editor)
        : area_(qobject_cast<const QTextEdit*>(editor->textArea())) {}
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && area_->document()->characterCount() > 1) ++paints;
        return false;
    }

private:
    const QTextEdit* area_;
};

QCoro::Task<bool> finished(QCoro::Task<void> task) {
    co_await std::move(task);
    co_return true;
}

// About `kilobytes` of text: numbered lines, every fourth one with a bold run, every tenth a heading.
QJsonArray largeContent(int kilobytes) {
    QJsonArray ops;
    ops.append(QJsonObject{{QStringLiteral("insert"), QStringLiteral("Big note\n")}});
    qint64 size = 0;
    for (int i = 0; size < qint64(kilobytes) * 1024; ++i) {
        const QString line = QStringLiteral("Line %1 of the large note, written to fill a megabyte").arg(i);
        if (i % 4 == 0) {
            ops.append(
                QJsonObject{{QStringLiteral("insert"), QStringLiteral("bold ")},
                            {QStringLiteral("attributes"), QJsonObject{{QStringLiteral("bold"), true}}}});
        }
        ops.append(QJsonObject{{QStringLiteral("insert"), line}});
        if (i % 10 == 0)
            ops.append(
                QJsonObject{{QStringLiteral("insert"), QStringLiteral("\n")},
                            {QStringLiteral("attributes"), QJsonObject{{QStringLiteral("header"), 2}}}});
        else
            ops.append(QJsonObject{{QStringLiteral("insert"), QStringLiteral("\n")}});
        size += line.size() + 1;
    }
    return ops;
}

int run(const QStringList& arguments) {
    QCommandLineParser parser;
    NoteBenchWorkspace::addOptions(parser);
    parser.addOption({QStringLiteral("runs"), QStringLiteral("Runs of each measure."),
                      QStringLiteral("count"), QStringLiteral("5")});
    parser.addOption({QStringLiteral("trace"),
                      QStringLiteral("Print the events of each gap longer than this (opening, after, pass)."),
                      QStringLiteral("ms"), QStringLiteral("0")});
    parser.addOption({QStringLiteral("by-id"), QStringLiteral("Open the note as a link does, by its id.")});
    parser.process(arguments);
    const bool byId = parser.isSet(QStringLiteral("by-id"));
    const double traceMs = parser.value(QStringLiteral("trace")).toDouble();
    const int kilobytes = NoteBenchWorkspace::kilobytes(parser);
    const int runs = std::max(1, parser.value(QStringLiteral("runs")).toInt());

    const NoteBenchWorkspace workspace(NoteBenchWorkspace::schema(parser));
    const QString& owner = workspace.owner();
    BackendClient client = BackendClient::instance();
    app::NoteModel note;
    note.title = QStringLiteral("Big note");
    note.content = largeContent(kilobytes);
    note.creator = owner;
    note.createdAt = QDateTime::currentDateTime();
    app::NoteRepository repository(client);
    await(repository.insertNote(note));
    std::printf("note of %d KB in %lld operations\n", kilobytes, static_cast<long long>(note.content.size()));
    // The screen's console lines are paid for, not shown.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});

    StallMeter stalls;
    stalls.keptNs = qint64(traceMs * 1e6);
    {
        // An idle event loop: the meter's own floor.
        QElapsedTimer idle;
        idle.start();
        stalls.start();
        spinUntil([&] { return idle.elapsed() >= 200; });
        std::printf("idle loop: longest gap %.1f ms\n", stalls.stopMs());
    }
    // With --trace, the events of each long gap of the stretch just measured.
    const auto startTrace = [&] {
        if (traceMs > 0) application().startTracing();
    };
    const auto printTrace = [&](int r, const char* stretch) {
        if (traceMs <= 0) return;
        const QList<TracingApplication::Event> events = application().stopTracing();
        for (const auto& [from, to] : std::as_const(stalls.gaps)) {
            std::printf("run %d, %s: gap of %.2f ms at %.2f ms\n", r, stretch, double(to - from) / 1e6,
                        double(from) / 1e6);
            TracingApplication::print(events, from, to);
        }
    };
    QList<double> open, whole, openStall, afterStall, pass, passStall;
    for (int r = 0; r < runs; ++r) {
        norv::container().dispose();
        app::NoteScreen screen;
        screen.resize(1300, 900);
        screen.show();
        app::NoteScreenState& state = screen.state();
        spinUntil([&] { return state.notes.size() == 1; });
        QCoreApplication::processEvents();
        auto* editor = screen.findChild<norv::richtext::RichTextEditor*>(QStringLiteral("noteEditor"));
        // Only paints of the editor showing the note count: a long note is built aside, and the editor
        // paints empty meanwhile.
        ShownPaintCounter counter(editor);
        for (QWidget* part : editor->findChildren<QWidget*>()) part->installEventFilter(&counter);
        editor->installEventFilter(&counter);

        QElapsedTimer clock;
        clock.start();
        startTrace();
        stalls.start();
        const int paintsBefore = counter.paints;
        bool opened = false;
        markWhenDone(byId ? state.navigateToNote(*state.notes[0].id) : state.selectNote(0), &opened);
        spinUntil([&] { return opened && counter.paints > paintsBefore; });
        open.append(double(clock.nsecsElapsed()) / 1e6);
        spinUntil([&] { return !editor->isBuildingDocument(); });
        whole.append(double(clock.nsecsElapsed()) / 1e6);
        openStall.append(stalls.stopMs());
        printTrace(r, "opening");
        // The text below the first page is laid out in steps after it shows.
        startTrace();
        stalls.start();
        QElapsedTimer after;
        after.start();
        spinUntil([&] { return after.elapsed() >= 1000; });
        afterStall.append(stalls.stopMs());
        printTrace(r, "the second after");

        // One keystroke at the end, then one pass: cleaning, the write, the copy dropped.
        norv::richtext::RichTextController& controller = *state.controller();
        controller.replaceText(controller.document().length() - 1, 0, QStringLiteral("!"));
        QCoreApplication::processEvents();
        clock.restart();
        startTrace();
        stalls.start();
        bool saved = false;
        markWhenDone(state.saveNote(), &saved);
        spinUntil([&] { return saved; });
        pass.append(double(clock.nsecsElapsed()) / 1e6);
        passStall.append(stalls.stopMs());
        printTrace(r, "save pass");
    }

    norv::bench::printFiguresHeading();
    norv::bench::printFigure("open -> first painted editor", open, kOpenTargetMs);
    norv::bench::printFigure("open -> whole note in the editor", whole, 0);
    norv::bench::printFigure("  longest GUI-thread stall while opening", openStall, kOpenStallTargetMs);
    norv::bench::printFigure("  longest stall in the second after", afterStall, kOpenStallTargetMs);
    norv::bench::printFigure("one save pass (wall time)", pass, 0);
    norv::bench::printFigure("  longest GUI-thread stall during the pass", passStall, kStallTargetMs);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    TracingApplication tracing(argc, argv);
    return norv::bench::reportingFailures([] { return run(QApplication::arguments()); });
}
