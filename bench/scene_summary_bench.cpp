// The summary of one drawing as it grows: shapes spread over the canvas, each with a label beside or inside
// it, arrows between them. Prints the median time per size and how it grows with the shapes (an exponent
// near 1 is linear). Run by hand.
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <cmath>
#include <cstdio>
#include <utility>

#include "app/features/notes/views/note_chat/note_chat_context.h"
#include "bench/bench_await.h"

namespace {

// `shapes` shapes on one canvas of 20,000 units square, each with a text inside, beside or anywhere, and an
// arrow to another shape; or with every text far off, in a region of the same size beside the shapes'
// (labels nowhere near any shape, as when the texts of a drawing are kept apart from its diagram).
enum class Layout { Scattered, Loose, Column, Far };

QJsonObject drawing(int shapes, Layout layout, quint32 seed) {
    const bool allLoose = layout == Layout::Loose;
    QRandomGenerator random(seed);
    const int side = 20000;
    QJsonArray elements;
    for (int i = 0; i < shapes; ++i) {
        // A column: one shape under the other, as a long list is drawn.
        const bool column = layout == Layout::Column;
        const int x = column ? 0 : random.bounded(side), y = column ? i * 80 : random.bounded(side);
        elements.append(QJsonObject{{"type", i % 2 ? "rectangle" : "ellipse"},
                                    {"id", QStringLiteral("s%1").arg(i)},
                                    {"x", x},
                                    {"y", y},
                                    {"width", 120},
                                    {"height", 60}});
        // Inside, beside, or anywhere (a note that belongs to no shape).
        const bool loose = allLoose || i % 4 == 3;
        const int offset = i % 2 ? 30 : 200 + random.bounded(400);
        const bool far = layout == Layout::Far;
        const int textX = far ? 5 * side + random.bounded(side) : loose ? random.bounded(side) : x + offset;
        const int textY = far || loose ? random.bounded(side) : y + 20;
        elements.append(QJsonObject{{"type", "text"},
                                    {"id", QStringLiteral("t%1").arg(i)},
                                    {"text", QStringLiteral("Label %1").arg(i)},
                                    {"x", textX},
                                    {"y", textY},
                                    {"width", 60},
                                    {"height", 20}});
        elements.append(QJsonObject{
            {"type", "arrow"},
            {"id", QStringLiteral("a%1").arg(i)},
            {"startBinding", QJsonObject{{"elementId", QStringLiteral("s%1").arg(i)}}},
            {"endBinding", QJsonObject{{"elementId", QStringLiteral("s%1").arg(random.bounded(shapes))}}}});
    }
    return QJsonObject{{"type", "excalidraw"}, {"elements", elements}};
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const std::pair<Layout, const char*> layouts[] = {
        {Layout::Scattered, "shapes scattered, texts inside, beside or anywhere"},
        {Layout::Loose, "shapes scattered, every text anywhere"},
        {Layout::Column, "shapes in one column, texts inside, beside or anywhere"},
        {Layout::Far, "shapes scattered, every text far from every shape"}};
    for (const auto& entry : layouts) {
        const Layout layout = entry.first;
        std::printf("%s:\n", entry.second);
        double previousMs = 0;
        int previousShapes = 0;
        for (const int shapes : {5000, 10000, 20000, 40000}) {
            const QJsonObject scene = drawing(shapes, layout, 7);
            QString summary;
            const double ms =
                norv::bench::medianMs(3, [&] { summary = app::note_chat::summarizeScene(scene); });
            if (previousShapes > 0)
                std::printf("%6d shapes: %8.1f ms (grows as shapes^%.2f)\n", shapes, ms,
                            std::log(ms / previousMs) / std::log(double(shapes) / previousShapes));
            else
                std::printf("%6d shapes: %8.1f ms\n", shapes, ms);
            previousMs = ms;
            previousShapes = shapes;
        }
    }
    return 0;
}
