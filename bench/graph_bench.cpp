// Times the note graph view on large graphs (1,000 and 10,000 vertices, about three edges per vertex):
// how long until the first frame is painted, how many frames a second are painted while the layout runs,
// and the longest time the GUI thread goes without handling its events. Figures are printed beside their
// targets.
//
//   graph_bench [--seconds N] [--seed N]

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <random>

#include "platform/graph/graph_data.h"
#include "platform/graph/graph_layout.h"
#include "platform/graph/graph_view.h"

namespace norv::graph {
namespace {

struct Targets {
    int vertices;
    double firstFrameMs;
    double framesPerSecond;
};

GraphData makeGraph(int vertices, unsigned seed) {
    std::mt19937 random(seed);
    GraphData graph;
    const int tagCount = std::max(10, vertices / 100);
    for (int i = 0; i < vertices; ++i) {
        GraphVertex vertex{QString("노트 %1").arg(i), {}, {}};
        if (i % 2 == 0) vertex.tags = {QString("tag%1").arg(random() % tagCount)};
        graph.addVertex(vertex);
    }
    std::uniform_int_distribution<int> pick(0, vertices - 1);
    while (int(graph.edges().size()) < 3 * vertices) {
        graph.addEdge(QString("노트 %1").arg(pick(random)), QString("노트 %1").arg(pick(random)),
                      "note_to_note");
    }
    return graph;
}

void run(const Targets& targets, double seconds, unsigned seed) {
    const GraphData graph = makeGraph(targets.vertices, seed);
    GraphView view;
    view.resize(1280, 800);
    view.setGraphLayout(makeNoteGraphLayout());

    QElapsedTimer clock;
    clock.start();
    view.setGraph(graph);
    const double setGraphMs = clock.nsecsElapsed() / 1e6;
    view.show();
    while (view.framesPainted() == 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double firstFrameMs = clock.nsecsElapsed() / 1e6;

    // A fine timer whose late firings show how long the event loop was kept busy.
    double longestStallMs = 0;
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        longestStallMs = std::max(longestStallMs, sinceTick.nsecsElapsed() / 1e6);
        sinceTick.restart();
    });
    const auto framesBefore = view.framesPainted();
    QElapsedTimer window;
    window.start();
    sinceTick.restart();
    probe.start();
    while (window.elapsed() < seconds * 1000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    probe.stop();
    const double fps = (view.framesPainted() - framesBefore) / (window.nsecsElapsed() / 1e9);

    std::printf("%6d vertices, %6zu edges\n", targets.vertices, graph.edges().size());
    std::printf(
        "  first painted frame   %8.1f ms   (target <= %.0f ms; setGraph on the GUI thread %.1f ms)\n",
        firstFrameMs, targets.firstFrameMs, setGraphMs);
    std::printf("  frames while laying   %8.1f /s   (target >= %.0f /s; layout still moving: %s)\n", fps,
                targets.framesPerSecond, view.layoutAtRest() ? "no" : "yes");
    std::printf("  longest GUI stall     %8.1f ms   (target <= 50 ms)\n", longestStallMs);

    // The two halves apart: one layout step (worker thread) and one painted frame (GUI thread).
    auto simulation = makeNoteGraphLayout()->makeSimulation(graph, QRectF(0, 0, 1280, 800));
    simulation->state().viewSize = QSizeF(1280, 800);
    clock.restart();
    for (int i = 0; i < 5; ++i) simulation->step();
    const double stepMs = clock.nsecsElapsed() / 1e6 / 5;
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    clock.restart();
    for (int i = 0; i < 5; ++i) view.render(&image);
    const double paintMs = clock.nsecsElapsed() / 1e6 / 5;
    std::printf("  one layout step       %8.1f ms   one painted frame %.1f ms\n", stepMs, paintMs);
    std::fflush(stdout);
}

}  // namespace
}  // namespace norv::graph

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({"seconds", "Seconds to watch the running layout per size.", "N", "5"});
    parser.addOption({"seed", "Seed of the random graphs.", "N", "1"});
    parser.process(app);
    const double seconds = parser.value("seconds").toDouble();
    const unsigned seed = parser.value("seed").toUInt();
    for (const norv::graph::Targets& targets : {norv::graph::Targets{1000, 1000, 30}, {10000, 1000, 15}}) {
        norv::graph::run(targets, seconds, seed);
    }
    return 0;
}
