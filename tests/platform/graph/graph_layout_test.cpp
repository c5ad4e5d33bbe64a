/*
 * Tests the force layout from its single parts up to whole runs. The first tests call one step or
 * formula on a tiny state with known numbers; the later ones load a seeded random graph into a
 * ForceSimulation and call step() or stepPiece() until it settles or rests, reading forces,
 * positions and frame counts from its state. Because the graphs come from fixed seeds, limits on
 * step counts and errors can be tight. Comparisons between two simulations rely on both being set
 * up from the same graph.
 */
#include "platform/graph/graph_layout.h"

#include <gtest/gtest.h>

#include <QLineF>
#include <QPointF>
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "platform/graph/force_simulation.h"
#include "platform/graph/graph_data.h"
#include "platform/graph/layout_steps.h"
#include "platform/graph/repulsion.h"

namespace norv::graph {
namespace {

double length(QPointF p) {
    return std::hypot(p.x(), p.y());
}

// Each vector gets one entry, so vertex 0 is the only valid index. The default size is a QSizeF
// that is not valid, which stands for a view that has no size yet.
LayoutState oneVertex(QPointF position, QPointF force, QSizeF viewSize = {}) {
    LayoutState state;
    state.positions = {position};
    state.forces = {force};
    state.frames = {0};
    state.viewSize = viewSize;
    return state;
}

TEST(ForceDampingDecoratorTest, DampsOrStopsTheForce) {
    struct Case {
        QPointF force;
        double expectedLength;
    };
    // The limit of 0.02 applies to the length of the incoming force: 0.03 is kept although its
    // damped length, 0.03 × 0.65 = 0.0195, is below the limit. The last force has length 0.0141 ×
    // √2 ≈ 0.01994 and is stopped.
    const Case cases[] = {{{0.03, 0}, 0.0195}, {{0, -0.019}, 0}, {{0.6, 0.8}, 0.65}, {{0.0141, 0.0141}, 0}};
    ForceDampingDecorator damping(0.65, 0.02);
    for (const Case& c : cases) {
        LayoutState state = oneVertex({}, c.force);
        damping.run(0, state);
        EXPECT_NEAR(length(state.forces[0]), c.expectedLength, 1e-9) << c.force.x() << "," << c.force.y();
        // The ratio of the x parts shows that the direction is kept as well as the length. It
        // needs a force whose x is not 0, so a new case that is not stopped must have one.
        if (c.expectedLength > 0) {
            EXPECT_NEAR(state.forces[0].x() / c.force.x(), 0.65, 1e-9);
        }
    }
}

TEST(ClusterStabilizerDecoratorTest, StopsWeakForcesNearTheCentreOnly) {
    struct Case {
        double distance;
        double force;
        QSizeF viewSize;
        bool stopped;
    };
    const QSizeF view(800, 600);
    // With a radius of 155 and a limit of 0.015, a vertex is stopped only if it is near enough and
    // its force weak enough. A force of exactly 0.015 still counts as weak. The last case has no
    // view size and keeps its force.
    const Case cases[] = {{150, 0.01, view, true},
                          {160, 0.01, view, false},
                          {150, 0.02, view, false},
                          {0, 0.015, view, true},
                          {150, 0.01, {}, false}};
    ClusterStabilizerDecorator stabiliser(155, 0.015);
    for (const Case& c : cases) {
        // The centre comes from the 800 × 600 view, (400, 300), in the case without a size too. A
        // distance of 150 therefore puts the vertex at (400, 450).
        const QPointF centre(view.width() / 2, view.height() / 2);
        LayoutState state = oneVertex(centre + QPointF(0, c.distance), {c.force, 0}, c.viewSize);
        stabiliser.run(0, state);
        EXPECT_EQ(state.forces[0] == QPointF(), c.stopped) << c.distance << " " << c.force;
    }
}

TEST(SpringRestLengthTest, FollowsTheDegreeOfTheFarEnd) {
    // The lengths fit 110 × 0.65 = 71.5 up to degree 1 and 110 + 3.5 × degree from 2 on: degree 4
    // gives 124 and degree 10 gives 145.
    const std::pair<int, double> cases[] = {{0, 71.5}, {1, 71.5}, {2, 117}, {4, 124}, {10, 145}};
    for (auto [degree, expected] : cases) EXPECT_DOUBLE_EQ(springRestLength(110, degree), expected) << degree;

    // A leaf hanging off a vertex with two edges: the leaf's spring is 117 long, the other end's 71.5.
    GraphData graph;
    for (const char* id : {"a", "b", "c"}) graph.addVertex({id, {}, {}});
    graph.addEdge("a", "b");
    graph.addEdge("b", "c");
    ForceSimulation simulation;
    simulation.setGraph(graph.adjacency(), {}, {{0, 0}, {1, 0}, {2, 0}});
    // The results follow the vertex at the far end: b, index 1, has two edges and gives 117, while
    // a, index 0, has one and gives 71.5.
    EXPECT_DOUBLE_EQ(simulation.edgeRestLength(1), 117);
    EXPECT_DOUBLE_EQ(simulation.edgeRestLength(0), 71.5);
}

TEST(GraphDataTest, KeepsTheFirstVertexOfAnIdAndOneEdgeOfAKind) {
    GraphData graph;
    EXPECT_EQ(graph.addVertex({"a", {"x"}, {{"n", 1}}}), 0);
    // Adding a known id returns the index it already has and drops the new data, so n stays 1 and
    // the next new id gets index 1.
    EXPECT_EQ(graph.addVertex({"a", {}, {{"n", 2}}}), 0);
    EXPECT_EQ(graph.addVertex({"b", {"y", "x"}, {}}), 1);
    EXPECT_EQ(graph.vertices()[0].data.value("n").toInt(), 1);
    EXPECT_TRUE(graph.addEdge("a", "b", "k"));
    EXPECT_FALSE(graph.addEdge("a", "b", "k"));
    // Direction counts for edges: a to b and b to a of one kind are two edges. The adjacency below
    // still lists b once for a.
    EXPECT_TRUE(graph.addEdge("b", "a", "k"));
    EXPECT_FALSE(graph.addEdge("a", "missing", "k"));
    EXPECT_FALSE(graph.addEdge("a", "a", "k"));
    EXPECT_EQ(graph.edges().size(), 2u);
    EXPECT_EQ(graph.adjacency()[0], std::vector<int>{1});
    // Both vertices carry x, but the list names it once.
    EXPECT_EQ(graph.allTags(), QStringList({"x", "y"}));
}

// Random graph: `n` vertices in a square of `spread`, about `edgesPerVertex` × n edges, tags from `tagCount`.
struct RandomGraph {
    // Sorted, without repeats, and symmetric: if b is in the list of a, a is in the list of b.
    std::vector<std::vector<int>> neighbours;
    // Tags are plain numbers below tagCount; an empty list means a vertex without tags.
    std::vector<std::vector<int>> tags;
    std::vector<QPointF> positions;
};

// One generator supplies positions, tags and edges in turn, so the seed settles the whole graph.
// An added or moved draw changes every graph below and with it the numbers the limits were set
// for.
RandomGraph randomGraph(int n, double spread, int edgesPerVertex, int tagCount, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> coordinate(0, spread);
    std::uniform_int_distribution<int> vertex(0, n - 1);
    RandomGraph graph;
    graph.neighbours.resize(n);
    graph.tags.resize(n);
    for (int i = 0; i < n; ++i) {
        graph.positions.emplace_back(coordinate(random), coordinate(random));
        // Odd vertices stay without tags, so tagged and untagged ones mix. The test of tagCount
        // comes first because it also prevents a remainder by 0.
        if (tagCount > 0 && i % 2 == 0) graph.tags[i].push_back(int(random() % tagCount));
    }
    for (int e = 0; e < edgesPerVertex * n; ++e) {
        const int a = vertex(random), b = vertex(random);
        // A skipped draw is not repeated, so edgesPerVertex × n is an upper bound on the number of
        // edges.
        if (a == b) continue;
        graph.neighbours[a].push_back(b);
        graph.neighbours[b].push_back(a);
    }
    // The same pair can be drawn more than once, in either order. Sorting brings the repeats
    // together, as std::unique removes only neighbouring ones. Both ends lose the same repeats, so
    // the lists stay symmetric.
    for (auto& list : graph.neighbours) {
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
    }
    return graph;
}

TEST(RepulsionTest, BarnesHutStaysCloseToTheExactPush) {
    struct Case {
        int vertices;
        double spread;
        int edgesPerVertex;
        int tags;
        double theta;
        double tolerance;  // of the summed error over the summed exact force
    };
    // At theta 0 Barnes-Hut takes no group of vertices as one body, so only rounding may differ,
    // hence 1e-9. The limit loosens as theta grows: 0.02 at 0.5 and 0.05 at 0.8 for the same size
    // of graph. The graphs of 2 and 8 vertices have to match almost exactly even at 0.8.
    const Case cases[] = {
        {2, 100, 0, 0, 0.8, 1e-12},    {8, 50, 1, 2, 0.8, 1e-12},    {60, 400, 0, 0, 0.8, 0.05},
        {300, 1000, 3, 5, 0.8, 0.05},  {300, 1000, 3, 5, 0.5, 0.02}, {300, 1000, 3, 5, 0.0, 1e-9},
        {500, 3000, 2, 10, 0.8, 0.05}, {200, 30, 1, 3, 0.8, 0.05},
    };
    unsigned seed = 7;
    for (const Case& c : cases) {
        // The seed rises by one per case, so a case inserted in the middle changes the graphs of
        // all that follow.
        const RandomGraph random = randomGraph(c.vertices, c.spread, c.edgesPerVertex, c.tags, seed++);
        LayoutParameters parameters;
        parameters.theta = c.theta;
        ForceSimulation simulation(parameters);
        simulation.setGraph(random.neighbours, random.tags, random.positions);
        // No step runs between the two calls, so both see the same positions and differ only in
        // how the push is summed.
        const auto exact = simulation.repulsionForces(false);
        const auto approximate = simulation.repulsionForces(true);
        double error = 0, total = 0;
        for (int i = 0; i < c.vertices; ++i) {
            ASSERT_TRUE(std::isfinite(approximate[i].x()) && std::isfinite(approximate[i].y()));
            error += length(approximate[i] - exact[i]);
            total += length(exact[i]);
        }
        // The error is taken over the sums, not per vertex. A vertex whose pushes nearly cancel
        // has a tiny exact force, and its own relative error could be huge without meaning
        // anything.
        EXPECT_LE(error / total, c.tolerance) << c.vertices << " vertices, theta " << c.theta;
    }
}

TEST(RepulsionTest, PairFactorsCountCommonSourcesAndSharedTags) {
    // 0 and 1 share the sources 2, 3 and 4 and the tag 7; 0 and 5 share nothing.
    std::vector<std::vector<int>> neighbours = {{2, 3, 4}, {2, 3, 4}, {0, 1}, {0, 1}, {0, 1}, {}};
    std::vector<std::vector<int>> tags = {{7}, {3, 7}, {}, {}, {}, {1}};
    ForceSimulation simulation;
    simulation.setGraph(neighbours, tags, std::vector<QPointF>(6));
    // The factors fit 0.85 for each common source after the first, and 0.8 for a shared tag. Three
    // sources give 0.85 × 0.85; vertices 2 and 3 share the sources 0 and 1 and no tag, which gives
    // 0.85. With nothing in common the factor is 1.
    EXPECT_NEAR(simulation.pairRepulsionFactor(0, 1), 0.85 * 0.85 * 0.8, 1e-12);
    EXPECT_DOUBLE_EQ(simulation.pairRepulsionFactor(0, 5), 1.0);
    EXPECT_DOUBLE_EQ(simulation.pairRepulsionFactor(2, 3), 0.85);
    // The push is 1200 / 10² = 12 and points away from the second point, here along +x.
    const QPointF push = pairRepulsion({10, 0}, {0, 0}, 0, 1, 1200);
    EXPECT_NEAR(push.x(), 12, 1e-12);
    EXPECT_EQ(push.y(), 0);
}

// Sums the squared lengths of the forces. Squares cannot cancel, so the sum is 0 only when every
// force is 0.
double energy(const LayoutState& state) {
    double sum = 0;
    for (QPointF f : state.forces) sum += QPointF::dotProduct(f, f);
    return sum;
}

// The note graph's chain over `graph` in a view of `viewSize`.
void setUpNoteLayout(ForceSimulation& simulation, const RandomGraph& graph, QSizeF viewSize) {
    const auto layout = makeNoteGraphLayout();
    for (const auto& step : layout->motionSubSteps()) simulation.addMotionSubStep(step);
    simulation.setGraph(graph.neighbours, graph.tags, graph.positions);
    // Written straight into the state, because setGraph takes only neighbours, tags and positions.
    simulation.state().viewSize = viewSize;
}

// The default parameters with `change` made to them.
template <typename Change>
LayoutParameters parametersWith(Change change) {
    LayoutParameters parameters;
    change(parameters);
    return parameters;
}

TEST(ForceSimulationTest, StaysFiniteAndSettles) {
    struct Case {
        int vertices;
        double spread;
        int steps;
    };
    // The last case starts every vertex on one point.
    const Case cases[] = {{40, 800, 400}, {600, 800, 150}, {25, 0, 300}};
    for (const Case& c : cases) {
        // The smallest spread of 1e-9 keeps the range of the random numbers from being empty, yet
        // puts the 25 vertices on practically one point.
        RandomGraph random = randomGraph(c.vertices, std::max(c.spread, 1e-9), 3, 4, 11);
        ForceSimulation simulation;
        setUpNoteLayout(simulation, random, QSizeF(1280, 800));
        double early = 0;
        for (int s = 0; s < c.steps; ++s) {
            simulation.step();
            // Taken after the 21st step, when the first jolt is over. Each case runs longer than
            // that; a shorter one would leave early at 0.
            if (s == 20) early = energy(simulation.state());
        }
        const LayoutState& state = simulation.state();
        for (int i = 0; i < c.vertices; ++i) {
            ASSERT_TRUE(std::isfinite(state.positions[i].x()) && std::isfinite(state.positions[i].y()))
                << c.vertices << " vertex " << i;
            // Nothing flies off: everything stays within a few view sizes of the centre.
            EXPECT_LT(QLineF(state.positions[i], state.viewCentre()).length(), 5000) << c.vertices;
            // The loop ignores what step() returns, and the frame count of every vertex must still
            // equal the number of calls.
            EXPECT_EQ(state.frames[i], c.steps);
        }
        // The floor of 1e-6 keeps the strict comparison possible when the early energy is already
        // 0.
        EXPECT_LT(energy(state), std::max(early, 1e-6)) << c.vertices;
        EXPECT_LT(energy(state) / c.vertices, 1.0) << c.vertices;
        if (c.spread == 0) {
            // Vertices on one point give the repulsion no direction to push in; they have to come
            // apart all the same.
            EXPECT_GT(QLineF(state.positions[0], state.positions[1]).length(), 1.0);
        }
    }
}

TEST(ForceSimulationTest, ASmallGraphComesToRest) {
    RandomGraph random = randomGraph(12, 400, 1, 2, 5);
    ForceSimulation simulation;
    setUpNoteLayout(simulation, random, QSizeF(800, 600));
    int steps = 0;
    while (simulation.step() && steps < 5000) ++steps;
    // The loop also stops at 5000, so a smaller count proves that step() itself returned false.
    EXPECT_LT(steps, 5000);
    // At rest the forces are exactly zero, not just small, and a further step leaves the positions
    // equal to the last bit.
    for (QPointF force : simulation.state().forces) EXPECT_EQ(force, QPointF());
    const auto before = simulation.state().positions;
    EXPECT_FALSE(simulation.step());
    EXPECT_EQ(simulation.state().positions, before);
}

// Vertices far off the centre drift towards it for many seconds under its weak spring; the cooling ends the
// layout anyway, and new data starts it again.
TEST(ForceSimulationTest, CoolsDownToRestWhileTheWholeLayoutStillDrifts) {
    RandomGraph far = randomGraph(6, 200, 1, 2, 7);
    for (QPointF& p : far.positions) p += QPointF(6000, 4000);
    ForceSimulation simulation;
    setUpNoteLayout(simulation, far, QSizeF(800, 600));
    // A decay of 0 keeps this copy from cooling. It starts from the same graph and takes one step
    // more than the loop below counts, since the call that returned false is not in steps.
    ForceSimulation uncooled(parametersWith([](LayoutParameters& parameters) { parameters.alphaDecay = 0; }));
    setUpNoteLayout(uncooled, far, QSizeF(800, 600));
    int steps = 0;
    while (simulation.step() && steps < 1000) ++steps;
    EXPECT_LT(steps, 400);
    EXPECT_TRUE(simulation.cooled());
    // Without the cooling the same layout is still on its way at that point.
    for (int s = 0; s <= steps; ++s) ASSERT_TRUE(uncooled.step()) << s;
    for (QPointF force : simulation.state().forces) EXPECT_EQ(force, QPointF());
    const auto rested = simulation.state().positions;
    // The result says whether the frame is complete, not whether anything moved. Of the six
    // vertices the first call takes two; the second takes the other four and ends the frame.
    // frameMoved() then tells that nothing moved.
    EXPECT_FALSE(simulation.stepPiece(2));
    EXPECT_TRUE(simulation.stepPiece(100));
    EXPECT_FALSE(simulation.frameMoved());
    EXPECT_FALSE(simulation.step());
    EXPECT_EQ(simulation.state().positions, rested);

    // Setting the graph again puts the old far positions back and returns alpha to 1, so a layout
    // that had rested moves again.
    setUpNoteLayout(simulation, far, QSizeF(800, 600));
    EXPECT_EQ(simulation.alpha(), 1.0);
    EXPECT_TRUE(simulation.step());
    EXPECT_NE(simulation.state().positions, far.positions);
}

// A small layout spends the second half of its cooling creeping by less than a pixel a frame: it rests
// once it has looked still for a few frames, well before it has cooled, and moves nothing after that.
TEST(ForceSimulationTest, RestsOnceItLooksStillBeforeItHasCooled) {
    struct Case {
        int vertices;
        int edgesPerVertex;
        unsigned seed;
    };
    const Case cases[] = {{3, 1, 2}, {8, 1, 5}, {12, 2, 9}, {30, 1, 4}};
    for (const Case& c : cases) {
        const RandomGraph random = randomGraph(c.vertices, 800, c.edgesPerVertex, 2, c.seed);
        ForceSimulation simulation;
        setUpNoteLayout(simulation, random, QSizeF(1000, 700));
        // With a limit of 0 the rule for looking still has nothing to catch, so this copy runs
        // until cooling ends it and gives the count to compare with.
        ForceSimulation creeping(
            parametersWith([](LayoutParameters& parameters) { parameters.stillMove = 0; }));
        setUpNoteLayout(creeping, random, QSizeF(1000, 700));
        const LayoutParameters& parameters = simulation.parameters();
        int steps = 0;
        std::vector<double> moves;
        while (simulation.step() && steps < 1000) {
            ++steps;
            // Recorded only for steps that returned true. The call that finds the layout at rest
            // adds no entry, so the last entry is the last frame that ran.
            moves.push_back(simulation.frameLongestMove());
        }
        int creepingSteps = 0;
        while (creeping.step() && creepingSteps < 1000) ++creepingSteps;
        // Cooling alone takes about 200 frames; looking still ends it within about 130.
        EXPECT_GT(creepingSteps, 180) << c.vertices;
        EXPECT_LT(steps, 140) << c.vertices;
        // cooled() is true here although stillness, not the decay of alpha, ended the run.
        EXPECT_TRUE(simulation.cooled()) << c.vertices;
        // The loop below counts back from the end of moves and needs at least stillFrames entries.
        ASSERT_GE(int(moves.size()), parameters.stillFrames) << c.vertices;
        for (int i = 1; i <= parameters.stillFrames; ++i)
            EXPECT_LT(moves[moves.size() - i], parameters.stillMove) << c.vertices << " frame -" << i;
        // The frames before were not all still: it did not stop early.
        EXPECT_GE(*std::max_element(moves.begin(), moves.end()), parameters.stillMove) << c.vertices;
        const auto rested = simulation.state().positions;
        EXPECT_FALSE(simulation.step());
        EXPECT_EQ(simulation.state().positions, rested);
    }
}

TEST(ForceSimulationTest, TakesAStepInPiecesThatCoverEveryVertexOnce) {
    struct Case {
        int vertices;
        int piece;
    };
    // Below and above the vertex count where the quadtree takes over.
    const Case cases[] = {{50, 7}, {50, 50}, {600, 64}, {600, 1000}};
    for (const Case& c : cases) {
        const RandomGraph random = randomGraph(c.vertices, 800, 3, 4, 3);
        ForceSimulation pieces, whole;
        setUpNoteLayout(pieces, random, QSizeF(1280, 800));
        setUpNoteLayout(whole, random, QSizeF(1280, 800));
        // Rounds up: 50 vertices in pieces of 7 take (50 + 6) / 7 = 8 calls, the last one for a
        // single vertex. A piece larger than the graph gives one call.
        const int calls = (c.vertices + c.piece - 1) / c.piece;
        double early = 0;
        for (int frame = 0; frame < 40; ++frame) {
            for (int call = 1; call < calls; ++call) {
                // Only the call that finishes the frame returns true. Until then the progress is
                // the number of vertices done, 7, 14 and so on, and after it the count is back at
                // 0.
                ASSERT_FALSE(pieces.stepPiece(c.piece)) << c.vertices << "/" << c.piece;
                EXPECT_EQ(pieces.frameProgress(), call * c.piece);
            }
            ASSERT_TRUE(pieces.stepPiece(c.piece));
            EXPECT_EQ(pieces.frameProgress(), 0);
            whole.step();
            if (frame == 5) early = energy(pieces.state());
        }
        for (int i = 0; i < c.vertices; ++i) {
            EXPECT_EQ(pieces.state().frames[i], 40);
            ASSERT_TRUE(std::isfinite(pieces.state().positions[i].x()));
        }
        // Smaller pieces are held only to settling; equal positions are asked for just where one
        // piece covers the whole graph.
        EXPECT_LT(energy(pieces.state()), early) << c.vertices << "/" << c.piece;
        // One piece of every vertex is the whole step.
        if (c.piece >= c.vertices) {
            EXPECT_EQ(pieces.state().positions, whole.state().positions);
        }
    }
}

TEST(GraphLayoutTest, PlacesRememberedVerticesWhereTheyWere) {
    GraphLayout layout;
    GraphData first;
    first.addVertex({"a", {}, {}});
    first.addVertex({"b", {}, {}});
    layout.remember(first, {{5, 6}, {7, 8}});
    // The new vertex has index 0, which belonged to a before. The place of a, (5, 6), lies outside
    // the area, so a lookup by index instead of id would fail the check below.
    GraphData second;
    second.addVertex({"new", {}, {}});
    second.addVertex({"b", {}, {}});
    const QRectF area(100, 100, 50, 50);
    const auto positions = layout.place(second, area);
    EXPECT_TRUE(area.contains(positions[0]));
    // A remembered place wins over the area: (7, 8) is outside it and is kept.
    EXPECT_EQ(positions[1], QPointF(7, 8));
    EXPECT_TRUE(layout.remembers("a"));
    // Placing a vertex does not record it; that takes a call of remember().
    EXPECT_FALSE(layout.remembers("new"));
}

}  // namespace
}  // namespace norv::graph
