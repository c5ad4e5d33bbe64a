/*
 * Tests the graph widget together with its camera, label and colour rules. Tests that need exact
 * coordinates give the view a layout without forces whose places are remembered beforehand, so
 * graph points are known and, with an untouched camera, equal widget points. The others let a
 * worker move the vertices and wait on painted frames or the rest signal instead of a fixed time.
 * A layout has to know its places before setGraph, which is when vertices are placed. Drawing is
 * checked by rendering into images and comparing pixels.
 */
#include "platform/graph/graph_view.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <optional>

#include "platform/graph/graph_camera.h"
#include "platform/graph/graph_layout.h"
#include "platform/graph/layout_steps.h"
#include "platform/graph/vertex_style.h"
#include "tests/support/idle_events.h"
#include "tests/support/wait.h"

namespace norv::graph {
namespace {

TEST(GraphCameraTest, MapsBothWaysAndZoomsAroundTheAnchor) {
    // The two arguments are the limits of the zoom. A pan of (30, -20) and a zoom of 2 around
    // (100, 100) leave the graph point (70, 120) under the anchor, so the pan becomes (100 - 140,
    // 100 - 240) = (-40, -140).
    GraphCamera camera(0.5, 5.5);
    camera.panBy({30, -20});
    camera.zoomBy(2.0, {100, 100});
    const QPointF graphPoint(12, 34);
    EXPECT_NEAR(QLineF(camera.toGraph(camera.toScreen(graphPoint)), graphPoint).length(), 0, 1e-9);
    // The point under the anchor stays under it.
    const QPointF under = camera.toGraph({250, 80});
    camera.zoomBy(1.7, {250, 80});
    EXPECT_NEAR(QLineF(camera.toScreen(under), QPointF(250, 80)).length(), 0, 1e-9);
    // The zoom is now 2 × 1.7 = 3.4, still within the limits, so 340 × 170 on screen shows 100 ×
    // 50 of the graph.
    EXPECT_EQ(camera.visibleArea(QSizeF(340, 170)).size(), QSizeF(100, 50));

    struct Case {
        double factor;
        double zoom;
    };
    // Factors that overshoot stop at the limits, which are 0.5 and 5.5 for a default camera too.
    // Zero and negative factors change nothing.
    const Case cases[] = {{100, 5.5}, {0.001, 0.5}, {2, 2}, {0, 1}, {-3, 1}};
    for (const Case& c : cases) {
        GraphCamera fresh;
        fresh.zoomBy(c.factor, {10, 10});
        EXPECT_DOUBLE_EQ(fresh.zoom(), c.zoom) << c.factor;
    }
}

TEST(LabelStyleTest, FollowsTheZoom) {
    struct Case {
        std::optional<double> zoom;
        int pixelSize;
        double opacity;
    };
    // The opacity rises just above zoom 1: 1.05 gives 0.9 while 1.0 gives 0.7. The size grows in
    // steps, 11 up to 1.1, 12 at 1.2 and 1.5, and 14 at 2. Without a zoom the style is that of
    // zoom 1.
    const Case cases[] = {{2.0, 14, 0.9},  {1.5, 12, 0.9}, {1.2, 12, 0.9}, {1.1, 11, 0.9},
                          {1.05, 11, 0.9}, {1.0, 11, 0.7}, {0.7, 11, 0.7}, {std::nullopt, 11, 0.7}};
    for (const Case& c : cases) {
        const LabelStyle style = labelStyle(c.zoom);
        EXPECT_EQ(style.pixelSize, c.pixelSize) << c.zoom.value_or(-1);
        // The tolerance leaves room for an alpha rounded to steps of 1/255.
        EXPECT_NEAR(style.color.alphaF(), c.opacity, 0.01) << c.zoom.value_or(-1);
        // The mask drops the alpha byte, so only the white of the text is compared.
        EXPECT_EQ(style.color.rgb() & 0xFFFFFF, 0xFFFFFFu);
        EXPECT_EQ(style.weight, 600);
    }
}

// Counts light pixels below the circle, where the label goes.
int labelPixels(std::optional<double> zoom) {
    // The circle's box starts at (90, 10) and the radius is 10, so the circle covers rows 10 to 30
    // and its centre is (100, 20). Counting starts at row 31.
    QImage image(200, 100, QImage::Format_ARGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    NoteVertexShape shape(0.65);
    shape.render(painter, {90, 10}, 10, {QColor(Qt::red)}, "Weekly plan", zoom);
    painter.end();
    int light = 0;
    for (int y = 31; y < 100; ++y) {
        // Pure red has a grey value of 87, below the limit of 100, so a stray pixel of the circle
        // would not be taken for label text.
        for (int x = 0; x < 200; ++x) light += qGray(image.pixel(x, y)) > 100 ? 1 : 0;
    }
    // Shows that the shape was drawn at all; otherwise a count of 0 could come from an empty
    // image.
    EXPECT_EQ(image.pixelColor(100, 20), QColor(Qt::red));
    return light;
}

TEST(NoteVertexShapeTest, DrawsTheLabelFromTheThresholdZoomOn) {
    EXPECT_GT(labelPixels(0.7), 0);
    EXPECT_GT(labelPixels(std::nullopt), 0);
    EXPECT_EQ(labelPixels(0.6), 0);
    NoteVertexShape shape(0.65);
    // The threshold itself still draws the label.
    EXPECT_TRUE(shape.drawsLabel(0.65));
    EXPECT_FALSE(shape.drawsLabel(0.64));
}

TEST(VertexColorsTest, TakesGivenColoursThenThePaletteByTagPosition) {
    QStringList allTags;
    for (int i = 0; i < 12; ++i) allTags << QString("t%1").arg(i);
    // t1 lies within the palette's positions and t11 beyond them, so one given colour replaces a
    // palette colour and the other stands where the palette has none.
    const QHash<QString, QColor> given = {{"t1", QColor(1, 2, 3)}, {"t11", QColor(4, 5, 6)}};
    struct Case {
        QStringList tags;
        QList<QColor> colors;
    };
    // A tag without a given colour takes the palette entry at its position in allTags. t9 still
    // has one and t10 does not, and the palette does not start over. A tag that yields no colour
    // is left out, so t11, t10, t9 give two colours. The tag unknown is not in allTags and gives
    // none.
    const Case cases[] = {
        {{"t0"}, {kTagPalette[0]}},
        {{"t1", "t5"}, {QColor(1, 2, 3), QColor::fromRgba(0xFF448AFF)}},
        {{"t10"}, {}},
        {{"t11", "t10", "t9"}, {QColor(4, 5, 6), kTagPalette[9]}},
        {{"unknown"}, {}},
        {{}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vertexColors(c.tags, given, allTags), c.colors) << c.tags.join(",").toStdString();
    // No colours at all mean the default colour; two blend in a radial gradient.
    EXPECT_EQ(vertexBrush({}, {}, 5).color(), kDefaultVertexColor);
    EXPECT_EQ(vertexBrush({QColor(1, 2, 3), QColor(4, 5, 6)}, {}, 5).style(), Qt::RadialGradientPattern);
}

// A layout with no forces: vertices stay where they were remembered.
std::shared_ptr<GraphLayout> stillLayout() {
    // All three forces have to be off: springs, repulsion and the pull to the centre would each
    // move the vertices from the places the tests count on.
    LayoutParameters parameters;
    parameters.springStiffness = 0;
    parameters.repulsion = 0;
    parameters.centreStiffness = 0;
    return std::make_shared<GraphLayout>(parameters);
}

// a - b - c in a row, d alone; all placed by the layout's memory.
struct PlacedView {
    GraphView view;
    // The places are remembered before setGraph, so every vertex is found and none is placed at
    // random. The indices follow the order of adding: a to d are 0 to 3, a-b is edge 0 and b-c is
    // edge 1.
    PlacedView() {
        view.resize(400, 300);
        auto layout = stillLayout();
        GraphData graph;
        for (const char* id : {"a", "b", "c", "d"}) graph.addVertex({id, {}, {}});
        graph.addEdge("a", "b");
        graph.addEdge("b", "c");
        layout->remember(graph, {{100, 100}, {200, 100}, {300, 100}, {200, 250}});
        view.setGraphLayout(layout);
        view.setGraph(graph);
        view.show();
    }
};

TEST(GraphViewTest, HitTestsVerticesAndEdgesThroughTheCamera) {
    PlacedView placed;
    GraphView& view = placed.view;
    struct Case {
        QPointF point;
        int vertex;
        int edge;
    };
    // The circles have a radius of 10: (108, 105) is about 9.4 from a and hits it, but is 5 off
    // the line and misses the edge. Points 2 and 3 off the line hit it, and 10 off misses. At
    // (100, 100) both answer, because an edge reaches to the centre of its end vertex.
    const Case plain[] = {{{100, 100}, 0, 0},   {{108, 105}, 0, -1}, {{150, 102}, -1, 0}, {{250, 97}, -1, 1},
                          {{150, 110}, -1, -1}, {{200, 250}, 3, -1}, {{50, 50}, -1, -1}};
    for (const Case& c : plain) {
        EXPECT_EQ(view.vertexAt(c.point), c.vertex) << c.point.x() << "," << c.point.y();
        EXPECT_EQ(view.edgeAt(c.point), c.edge) << c.point.x() << "," << c.point.y();
    }
    // Zoomed 2× around the origin and panned: vertex b is now at (400 - 50, 200 + 10), radius 20.
    view.camera().zoomBy(2, {0, 0});
    view.camera().panBy({-50, 10});
    EXPECT_EQ(view.vertexAt({350, 210}), 1);
    // The radius grows with the zoom to 20, so 18 to the side still hits and 22 does not.
    EXPECT_EQ(view.vertexAt({350 + 18, 210}), 1);
    EXPECT_EQ(view.vertexAt({350 + 22, 210}), -1);
    // a is now at (150, 210) and b at (350, 210), which makes this the middle of edge 0.
    EXPECT_EQ(view.edgeAt({250, 210}), 0);
}

TEST(GraphViewTest, TapsVerticesAndPansOnDrag) {
    PlacedView placed;
    GraphView& view = placed.view;
    QSignalSpy taps(&view, &GraphView::vertexTapped);
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(300, 100));
    ASSERT_EQ(taps.size(), 1);
    EXPECT_EQ(taps[0][0].toInt(), 2);
    // A click on empty ground sends no signal, so the count stays at 1.
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(taps.size(), 1);

    // The press is on c, yet the pointer moves too far for a tap, so the release must not add one.
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(300, 100));
    QTest::mouseMove(&view, QPoint(320, 110));
    QTest::mouseMove(&view, QPoint(340, 130));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(340, 130));
    EXPECT_EQ(taps.size(), 1);
    // The pan is the whole way from press to release, (340 - 300, 130 - 100). Nothing is lost
    // before the movement counts as a drag.
    EXPECT_EQ(view.camera().pan(), QPointF(40, 30));
    // c is under the pointer because the camera moved; its place in the graph is the same.
    EXPECT_EQ(view.vertexAt({340, 130}), 2);
}

TEST(GraphViewTest, FadesWhatIsNotNextToTheHoveredItem) {
    PlacedView placed;
    GraphView& view = placed.view;
    struct Case {
        QPoint pointer;
        std::vector<double> opacities;
    };
    // Over a vertex, it and its neighbours keep full opacity. (250, 100) is on the edge b-c and
    // keeps the two ends. Over empty ground nothing fades.
    const Case cases[] = {
        {{100, 100}, {1, 1, kFadedOpacity, kFadedOpacity}},
        {{200, 100}, {1, 1, 1, kFadedOpacity}},
        {{250, 100}, {kFadedOpacity, 1, 1, kFadedOpacity}},
        {{20, 20}, {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        // All the cases use one view, so the last one also shows that fading is undone when the
        // pointer leaves.
        QTest::mouseMove(&view, c.pointer);
        for (int i = 0; i < 4; ++i)
            EXPECT_DOUBLE_EQ(view.opacityOf(i), c.opacities[i]) << c.pointer.x() << " " << i;
    }
}

TEST(GraphViewTest, MovesVerticesAsTheWorkerPublishes) {
    GraphView view;
    view.resize(600, 400);
    view.setGraphLayout(makeNoteGraphLayout());
    GraphData graph;
    for (int i = 0; i < 30; ++i) graph.addVertex({QString("v%1").arg(i), {}, {}});
    for (int i = 1; i < 30; ++i) graph.addEdge("v0", QString("v%1").arg(i));
    view.setGraph(graph);
    view.show();
    // A copy taken before the event loop runs, to be compared with what the worker publishes
    // later.
    const auto start = view.positions();
    ASSERT_EQ(start.size(), 30u);
    ASSERT_TRUE(norv::test::waitUntil([&] { return view.framesPainted() > 3 && view.positions() != start; }));
}

// Keeps every vertex's force at nothing but a one-pixel tremble (so that the layout does not rest) until
// `go`; then moves each vertex 50 to the right in five frames and stops.
class DriftOnCue : public LayoutStep {
public:
    // Atomic because the test's thread sets it while the worker reads it in compute().
    std::atomic<bool> go = false;

protected:
    void compute(int vertex, LayoutState& state) override {
        // The vertex count is known only from the state, so the counters are sized on the first
        // call. New entries start at 0.
        if (int(moves_.size()) < state.vertexCount()) moves_.resize(state.vertexCount());
        QPointF& force = state.forces[vertex];
        if (!go) {
            // The sign changes with each frame, so the trembles cancel out and the vertex stays
            // near its place while it waits.
            force = QPointF(state.frames[vertex] % 2 ? 0.5 : -0.5, 0);
        } else if (moves_[vertex] < 5) {
            // Counted per vertex, because compute() handles one vertex at a time and each needs
            // its own five frames.
            ++moves_[vertex];
            force = QPointF(5, 0);
        } else {
            // A force of zero lets the layout come to rest, which the test waits for.
            force = {};
        }
    }

private:
    std::vector<int> moves_;  // the worker's alone
};

TEST(GraphViewTest, ATapSelectsWhatWasUnderThePointerAtThePress) {
    struct Case {
        QPoint press;
        int tapped;  // -1: none
    };
    // c (300, 100) is under the first press and has moved 50 away by the release; the second press is
    // on nothing, and c arrives under it by the release.
    const Case cases[] = {{{300, 100}, 2}, {{350, 100}, -1}};
    for (const Case& c : cases) {
        PlacedView placed;
        GraphView& view = placed.view;
        auto drift = std::make_shared<DriftOnCue>();
        view.graphLayout()->addMotionSubStep(drift);
        // Setting the same graph again starts the layout afresh, now with the drift step in it.
        view.setGraph(view.graph());
        QSignalSpy taps(&view, &GraphView::vertexTapped);
        QTest::mousePress(&view, Qt::LeftButton, {}, c.press);
        // Set only after the press, so that the press meets the vertices at their first places.
        drift->go = true;
        // c starts at 300 and ends near 350; the limit of 345 leaves room for the tremble before
        // the cue. Waiting for rest as well means that nothing moves between the hit test and the
        // release.
        ASSERT_TRUE(norv::test::waitUntil([&] {
            view.refreshPositions();
            return view.layoutAtRest() && view.positions()[2].x() > 345;
        }));
        // Confirms that a hit test at the release gives the opposite answer to the one at the
        // press. A tap decided at the release would therefore fail both cases.
        EXPECT_EQ(view.vertexAt(c.press), c.tapped >= 0 ? -1 : 2) << c.press.x();
        QTest::mouseRelease(&view, Qt::LeftButton, {}, c.press);
        ASSERT_EQ(taps.size(), c.tapped >= 0 ? 1 : 0) << c.press.x();
        if (c.tapped >= 0) {
            EXPECT_EQ(taps[0][0].toInt(), c.tapped);
        }
    }
}

// Every circle of the graph lies inside the view, as seen through `camera`.
bool allInside(const GraphView& view, const GraphCamera& camera) {
    // Positions are in graph units, so the radius is scaled by the zoom before the circle's box is
    // compared with the widget.
    const double radius = view.vertexRadius() * camera.zoom();
    for (QPointF p : view.positions()) {
        const QPointF centre = camera.toScreen(p);
        if (!QRectF(view.rect()).contains(QRectF(centre - QPointF(radius, radius), QSizeF(2, 2) * radius)))
            return false;
    }
    return true;
}

TEST(GraphViewTest, FitsTheFirstLayoutIntoASmallView) {
    GraphView view;
    view.setGraphLayout(makeNoteGraphLayout());
    GraphData graph;
    for (int i = 0; i < 12; ++i) graph.addVertex({QString("v%1").arg(i), {}, {}});
    for (int i = 1; i < 12; ++i) graph.addEdge("v0", QString("v%1").arg(i));
    // As the graph screen does: the data comes before the view has its size, so the vertices are placed
    // over an area larger than the view.
    view.setGraph(graph);
    EXPECT_TRUE(view.fitting());
    // The size arrives only after the graph, so the fit has to follow it.
    view.resize(320, 240);
    int frames = 0, framesOutside = 0, framesOutsideUnfitted = 0;
    // Connected before show(), so that the first painted frame is counted too.
    QObject::connect(&view, &GraphView::framePainted, [&] {
        ++frames;
        if (!allInside(view, view.camera())) ++framesOutside;
        // A default camera has zoom 1 and no pan. The same positions seen through it tell whether
        // a fit was needed at all.
        if (!allInside(view, GraphCamera())) ++framesOutsideUnfitted;
    });
    view.show();
    ASSERT_TRUE(norv::test::waitUntil([&] { return frames >= 40; }));
    EXPECT_EQ(framesOutside, 0) << view.camera().zoom();
    // Without the fit, the same positions would not all show.
    EXPECT_GT(framesOutsideUnfitted, 0);

    // A press hands the camera to the user: the layout moves on, the camera stays.
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(2, 2));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_FALSE(view.fitting());
    const double zoom = view.camera().zoom();
    const QPointF pan = view.camera().pan();
    // The wait for ten more frames gives the layout time to move on; a camera still following it
    // would differ by then.
    const int pressedAt = frames;
    ASSERT_TRUE(norv::test::waitUntil([&] { return frames >= pressedAt + 10; }));
    EXPECT_EQ(view.camera().zoom(), zoom);
    EXPECT_EQ(view.camera().pan(), pan);
}

TEST(GraphViewTest, LeavesTheCameraAloneForALayoutItRemembers) {
    PlacedView placed;
    // All four vertices are remembered, so no fit begins and the camera keeps zoom 1 and no pan
    // even after the view is shown.
    EXPECT_FALSE(placed.view.fitting());
    EXPECT_EQ(placed.view.camera().zoom(), 1.0);
    EXPECT_EQ(placed.view.camera().pan(), QPointF());
}

TEST(GraphViewTest, NeitherPaintsNorStepsOnceTheLayoutRests) {
    GraphView view;
    view.resize(480, 360);
    // The note graph's chain, cooling in about 70 frames rather than 200.
    LayoutParameters parameters;
    parameters.alphaDecay = 0.1;
    auto layout = std::make_shared<GraphLayout>(parameters);
    const auto noteLayout = makeNoteGraphLayout();
    // The steps are copied over because the ready-made layout comes with parameters of its own.
    for (const auto& step : noteLayout->motionSubSteps()) layout->addMotionSubStep(step);
    view.setGraphLayout(layout);
    GraphData graph;
    for (int i = 0; i < 8; ++i) graph.addVertex({QString("v%1").arg(i), {}, {}});
    for (int i = 1; i < 8; ++i) graph.addEdge("v0", QString("v%1").arg(i));
    // The spy is in place before the graph, so the signal cannot come too early to be counted.
    QSignalSpy rested(&view, &GraphView::layoutRested);
    view.setGraph(graph);
    view.show();
    EXPECT_TRUE(view.followingLayout());
    ASSERT_TRUE(norv::test::waitUntil([&] { return !rested.isEmpty(); }));
    EXPECT_TRUE(view.layoutAtRest());
    EXPECT_FALSE(view.followingLayout());
    // The last positions are painted...
    ASSERT_TRUE(norv::test::flushEvents());
    // Read after the events are flushed: the rest signal can arrive with the last repaint still
    // waiting, and that repaint would look like work done at rest.
    const std::uint64_t painted = view.framesPainted();
    const std::uint64_t steps = view.layoutSteps();
    EXPECT_GT(painted, 1u);
    EXPECT_GT(steps, 1u);

    // ...and several frame intervals later there has been no timer tick, paint or step since.
    norv::test::IdleEvents events(&view);
    ASSERT_TRUE(norv::test::processEventsFor(200));
    EXPECT_TRUE(events.take().isEmpty());
    EXPECT_EQ(view.framesPainted(), painted);
    EXPECT_EQ(view.layoutSteps(), steps);
    // The rest is announced once, not again for as long as it lasts.
    EXPECT_EQ(rested.size(), 1);

    // What the user does still repaints: a hover, a camera move.
    const QPoint onVertex = view.camera().toScreen(view.positions()[3]).toPoint();
    ASSERT_GE(view.vertexAt(onVertex), 0);
    QTest::mouseMove(&view, onVertex);
    // Compared with the hit test instead of index 3, because another circle could lie on top at
    // that point.
    ASSERT_EQ(view.hover().vertex, view.vertexAt(onVertex));
    ASSERT_TRUE(norv::test::waitUntil([&] { return view.framesPainted() > painted; }));
    const std::uint64_t hovered = view.framesPainted();
    // An angle of 120 is one notch of an ordinary mouse wheel.
    QWheelEvent wheel(QPointF(10, 10), view.mapToGlobal(QPointF(10, 10)), {}, {0, 120}, Qt::NoButton, {},
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&view, &wheel);
    ASSERT_TRUE(norv::test::waitUntil([&] { return view.framesPainted() > hovered; }));
    // Hovering and zooming repaint the view but do not wake the layout.
    EXPECT_EQ(view.layoutSteps(), steps);
    EXPECT_FALSE(view.followingLayout());

    // New data starts the layout again, until it rests once more.
    graph.addVertex({"v8", {}, {}});
    // The other vertices keep their places; the added one is enough to start the layout again, and
    // a second signal marks its new rest.
    graph.addEdge("v0", "v8");
    view.setGraph(graph);
    EXPECT_FALSE(view.layoutAtRest());
    EXPECT_TRUE(view.followingLayout());
    ASSERT_TRUE(norv::test::waitUntil([&] { return rested.size() == 2; }));
    EXPECT_GT(view.layoutSteps(), steps);
    EXPECT_FALSE(view.followingLayout());
    ASSERT_TRUE(norv::test::flushEvents());
    const std::uint64_t again = view.framesPainted();
    ASSERT_TRUE(norv::test::processEventsFor(200));
    EXPECT_EQ(view.framesPainted(), again);
}

TEST(GraphViewTest, APartialRepaintMatchesTheWholeFrame) {
    struct Case {
        int vertices;
        double radius;
    };
    // Every pair joined on a circle: few edges are drawn by the painter, many straight into the edge layer.
    const Case cases[] = {{8, 130}, {70, 30}};
    // Joining every pair gives 8 × 7 / 2 = 28 edges in the first case and 70 × 69 / 2 = 2415 in
    // the second.
    for (const auto [vertices, radius] : cases) {
        GraphView view;
        view.resize(400, 300);
        auto layout = stillLayout();
        GraphData graph;
        std::vector<QPointF> positions;
        for (int i = 0; i < vertices; ++i) {
            graph.addVertex({QString("v%1").arg(i), {}, {}});
            const double angle = 2 * M_PI * i / vertices;
            positions.push_back(QPointF(200 + radius * std::cos(angle), 150 + radius * std::sin(angle)));
        }
        for (int i = 0; i < vertices; ++i) {
            for (int j = i + 1; j < vertices; ++j)
                graph.addEdge(QString("v%1").arg(i), QString("v%1").arg(j));
        }
        layout->remember(graph, positions);
        view.setGraphLayout(layout);
        view.setGraph(graph);
        QImage whole(view.size(), QImage::Format_ARGB32_Premultiplied);
        view.render(&whole);
        const QRect part(150, 100, 70, 60);
        QImage partial(view.size(), QImage::Format_ARGB32_Premultiplied);
        // A colour the view does not use, so untouched pixels can be told from drawn ones.
        partial.fill(Qt::magenta);
        // render() puts the top left of the region at the given offset. Passing the region's own
        // corner keeps every pixel at the coordinates it has in the whole image.
        view.render(&partial, part.topLeft(), QRegion(part));
        int differing = 0, edgePixels = 0;
        for (int y = part.top(); y <= part.bottom(); ++y) {
            for (int x = part.left(); x <= part.right(); ++x) {
                differing += partial.pixel(x, y) != whole.pixel(x, y) ? 1 : 0;
                // The background has a grey value of 30, so a pixel above 40 belongs to something
                // drawn. The count makes sure that the part compared is not just background.
                edgePixels += qGray(whole.pixel(x, y)) > 40 ? 1 : 0;
            }
        }
        EXPECT_EQ(differing, 0) << vertices;
        EXPECT_GT(edgePixels, 100) << vertices;
        // Outside the part nothing was drawn.
        EXPECT_EQ(partial.pixelColor(10, 10), QColor(Qt::magenta)) << vertices;
    }
}

TEST(GraphViewTest, DrawsACrowdedViewWithItsColoursAndFading) {
    // 1,600 vertices on a grid 12 apart, too many for labels; every tenth is joined to the next.
    GraphView view;
    view.resize(620, 400);
    // With centres 12 apart, a radius of 4 leaves a gap of 4 between circles, so each sampled
    // centre shows one vertex only.
    view.setVertexRadius(4);
    auto layout = stillLayout();
    GraphData graph;
    std::vector<QPointF> positions;
    for (int row = 0; row < 32; ++row) {
        for (int column = 0; column < 50; ++column) {
            // vertexCount() is read before the vertex is added, so the name carries its index: row
            // × 50 + column.
            graph.addVertex({QString("v%1").arg(graph.vertexCount()), {}, {}});
            positions.push_back(QPointF(10 + 12 * column, 10 + 12 * row));
        }
    }
    for (int i = 0; i + 1 < graph.vertexCount(); i += 10)
        graph.addEdge(QString("v%1").arg(i), QString("v%1").arg(i + 1));
    layout->remember(graph, positions);
    view.setGraphLayout(layout);
    view.setGraph(graph);
    view.show();
    // A difference of 3 per channel allows for rounding when colours are blended.
    auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 &&
               std::abs(a.blue() - b.blue()) <= 3;
    };
    QImage frame(view.size(), QImage::Format_RGB32);
    view.render(&frame);
    // The two ends of the first row, one from the middle (row 15, column 27) and the last vertex.
    for (int i : {0, 49, 777, 1599})
        EXPECT_TRUE(near(frame.pixelColor(positions[i].toPoint()), kDefaultVertexColor)) << i;
    // (16, 16) lies between four circles, about 8.5 from each centre, and off the edge along row
    // 10, so only background shows.
    EXPECT_TRUE(near(frame.pixelColor(16, 16), QColor(0x1E, 0x1E, 0x1E)));

    // Hovering vertex 0 fades all but it and its neighbour 1.
    QTest::mouseMove(&view, positions[0].toPoint());
    ASSERT_EQ(view.hover().vertex, 0);
    view.render(&frame);
    auto faded = [&](int channel, int background) {
        // The fade is a blend: the vertex colour weighted by kFadedOpacity plus the background
        // weighted by the rest.
        return int(std::lround(channel * kFadedOpacity + background * (1 - kFadedOpacity)));
    };
    const QColor expected(faded(kDefaultVertexColor.red(), 0x1E), faded(kDefaultVertexColor.green(), 0x1E),
                          faded(kDefaultVertexColor.blue(), 0x1E));
    EXPECT_TRUE(near(frame.pixelColor(positions[0].toPoint()), kDefaultVertexColor));
    EXPECT_TRUE(near(frame.pixelColor(positions[1].toPoint()), kDefaultVertexColor));
    // Vertex 2 sits close to 0 and 1 on the grid but has no edge to either, so it fades. Joins
    // count here, not distance.
    for (int i : {2, 777, 1599}) EXPECT_TRUE(near(frame.pixelColor(positions[i].toPoint()), expected)) << i;

    // A part repainted alone matches the whole frame.
    const QRect part(100, 90, 150, 110);
    // The pointer is still on vertex 0, so this compares the faded drawing as well.
    QImage partial(view.size(), QImage::Format_RGB32);
    partial.fill(Qt::magenta);
    view.render(&partial, part.topLeft(), QRegion(part));
    int differing = 0;
    for (int y = part.top(); y <= part.bottom(); ++y) {
        for (int x = part.left(); x <= part.right(); ++x)
            differing += partial.pixel(x, y) != frame.pixel(x, y);
    }
    EXPECT_EQ(differing, 0);
}

TEST(GraphViewTest, KeepsPlacesAcrossNewData) {
    PlacedView placed;
    GraphView& view = placed.view;
    // a, b and d are missing from this graph, and c changes its index from 2 to 1. Its place must
    // follow the id.
    GraphData fewer;
    fewer.addVertex({"new", {}, {}});
    fewer.addVertex({"c", {}, {}});
    view.setGraph(fewer);
    EXPECT_EQ(view.positions()[1], QPointF(300, 100));
    // A vertex without a remembered place is put somewhere within what the camera shows.
    EXPECT_TRUE(view.camera().visibleArea(view.size()).contains(view.positions()[0]));
    const QPointF placedNew = view.positions()[0];
    GraphData again;
    // d and a come back after a graph without them and still get their old places, and the new
    // vertex keeps the one it was given.
    for (const char* id : {"d", "new", "a"}) again.addVertex({id, {}, {}});
    view.setGraph(again);
    // Exact equality holds because this layout has no forces. The order is that of the latest
    // graph: d, new, a.
    EXPECT_EQ(view.positions(), (std::vector<QPointF>{{200, 250}, placedNew, {100, 100}}));
}

}  // namespace
}  // namespace norv::graph
