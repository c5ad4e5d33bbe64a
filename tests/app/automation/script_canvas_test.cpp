/*
 * Checks the scenario canvas in two layers: plain functions for link geometry, placement, cycle
 * checks and edits, then a live view driven by simulated mouse events. A link is stored twice, as
 * an id in the source's next list and in the target's previous list, and both ends have to change
 * together. Positions are kept apart from the nodes, in a map from id to point that the view fills
 * after painting a frame. The view tests therefore wait for that map before they aim at a node.
 */
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QPushButton>
#include <QtTest/QTest>
#include <chrono>

#include "app/features/automation/views/new_scenario_screen/scenario_edits.h"
#include "app/features/automation/views/script_tree/script_tree_view.h"
#include "tests/support/case_name.h"
#include "tests/support/wait.h"

namespace app {
namespace {

using norv::test::waitUntil;

// Sets both directions, the parent in the node and the node among the root's children. Tables are
// built from the root, so a node missing from its children would not be found. The id doubles as
// the name.
ScriptNodePtr canvasNode(const ScriptNodePtr& root, const QString& id) {
    auto node = std::make_shared<ScriptNode>(id, id, ScriptNodeOptions{.isCustomScript = true});
    node->parent = root;
    root->children.append(node);
    return node;
}

// Writes both ends of the link, since neither call touches the other node.
void canvasLink(const ScriptNodePtr& from, const ScriptNodePtr& to) {
    from->addConnection(to->id);
    to->addPreviousConnection(from->id);
}

// One link and the points expected for it. source and target are node positions, that is top left
// corners; the centre lies 40 right of and 40 below each. deleteCorner is the top left of a 24 by
// 24 button centred on the link's middle.
struct GeometryCase {
    const char* name;
    QPointF source;
    QPointF target;
    QPointF start;
    QPointF end;
    QPointF tip;
    QPointF deleteCorner;
};

class LinkGeometry : public ::testing::TestWithParam<GeometryCase> {};

// The control points lie 100 to the right of the start and 100 to the left of the end whatever way
// the link runs, and the arrow head points right even when the target is on the left.
TEST_P(LinkGeometry, PullsBackFromTheCentresAndPointsTheArrowRight) {
    const GeometryCase& c = GetParam();
    const ConnectionGeometry g = connectionGeometry(c.source, c.target);
    // A tolerance is needed because the pull-back scales a direction by its length, which need not
    // give exact decimals.
    const auto near = [](QPointF a, QPointF b) {
        return std::abs(a.x() - b.x()) < 1e-9 && std::abs(a.y() - b.y()) < 1e-9;
    };
    EXPECT_TRUE(near(g.start, c.start)) << g.start.x() << "," << g.start.y();
    EXPECT_TRUE(near(g.end, c.end)) << g.end.x() << "," << g.end.y();
    EXPECT_TRUE(near(g.control1, QPointF(c.start.x() + 100, c.start.y())));
    EXPECT_TRUE(near(g.control2, QPointF(c.end.x() - 100, c.end.y())));
    EXPECT_TRUE(near(g.tip, c.tip)) << g.tip.x() << "," << g.tip.y();
    // The head: 12 back from the tip along +x, 7.2 to each side.
    EXPECT_TRUE(near(g.wing1, c.tip + QPointF(-12, 7.2)));
    EXPECT_TRUE(near(g.wing2, c.tip + QPointF(-12, -7.2)));
    EXPECT_EQ(connectionDeleteButton(c.source, c.target), QRectF(c.deleteCorner, QSizeF(24, 24)));
}

// Worked through for the diagonal: the centres are (40, 40) and (340, 440), 500 apart, so 40 along
// the line is (24, 32). That gives start (64, 72) and end (316, 408), with the tip 5 further
// right. The middle is (190, 240), less 12 each way for the button's corner. With both nodes in
// the same place there is no direction, and start and end stay on the centre.
INSTANTIATE_TEST_SUITE_P(
    Links, LinkGeometry,
    ::testing::Values(
        GeometryCase{"rightwards", {0, 0}, {300, 0}, {80, 40}, {300, 40}, {305, 40}, {178, 28}},
        GeometryCase{
            "leftwards still points right", {300, 0}, {0, 0}, {300, 40}, {80, 40}, {85, 40}, {178, 28}},
        GeometryCase{"downwards", {0, 0}, {0, 400}, {40, 80}, {40, 400}, {45, 400}, {28, 228}},
        GeometryCase{"same place", {10, 10}, {10, 10}, {50, 50}, {50, 50}, {55, 50}, {38, 38}},
        GeometryCase{"diagonal 3-4-5", {0, 0}, {300, 400}, {64, 72}, {316, 408}, {321, 408}, {178, 228}}),
    norv::test::CaseName());

// Index 0 is the spot 100 above the centre. From 1 on, column k % 3 and row k / 3 choose a cell
// 200 apart, starting 200 left of and 200 above the centre. For k = 7 that is column 1, row 2:
// (1500, 1400).
TEST(NodePlacement, PlacesNewNodesOnTheGridAroundTheCentre) {
    const QSizeF size(3000, 2400);
    const QList<QPointF> expected{{1500, 1100}, {1500, 1000}, {1700, 1000}, {1300, 1200}, {1500, 1200},
                                  {1700, 1200}, {1300, 1400}, {1500, 1400}, {1700, 1400}, {1300, 1600}};
    for (int k = 0; k < expected.size(); ++k)
        EXPECT_EQ(findAvailablePositionWithIndex(size, k, 1500, 1200), expected[k]) << k;
    // Held 80 inside a small view's edges; index 0 is not held.
    EXPECT_EQ(findAvailablePositionWithIndex({200, 150}, 0, 100, 75), QPointF(100, -25));
    // Unheld this would be (100, -125). The height of 150 leaves a lower limit of 80 and an upper
    // one of 150 - 80 = 70, and where they cross the upper one wins, hence 70.
    EXPECT_EQ(findAvailablePositionWithIndex({200, 150}, 1, 100, 75), QPointF(100, 70));
    // Unheld (400, 0): x comes down to 400 - 80 = 320 and y goes up to 80.
    EXPECT_EQ(findAvailablePositionWithIndex({400, 400}, 2, 200, 200), QPointF(320, 80));

    auto root = std::make_shared<ScriptNode>("root", "Root");
    auto a = canvasNode(root, "a");
    auto b = canvasNode(root, "b");
    NodePositions positions{{"a", {1500, 1100}}};
    // The result counts the nodes placed in this pass. Node a already has a position, so b is the
    // one counted.
    EXPECT_EQ(initializeIndependentNodes(ScriptNodeTable::fromRoot(root), positions, size), 1);
    // Each pass starts at k = 0: the spot just above the centre, taken or not.
    EXPECT_EQ(positions.value("b"), QPointF(1500, 1100));
    EXPECT_FALSE(positions.contains("root"));
}

// The links that exist and one proposed link from one id to another, which is only asked about and
// not added.
struct CycleCase {
    const char* name;
    QList<std::pair<QString, QString>> links;
    QString from;
    QString to;
    bool refused;
};

class CycleCheck : public ::testing::TestWithParam<CycleCase> {};

TEST_P(CycleCheck, RefusesLinksThatCloseOrReachACycle) {
    const CycleCase& c = GetParam();
    auto root = std::make_shared<ScriptNode>("root", "Root");
    for (const QString id : {"a", "b", "c", "d"}) canvasNode(root, id);
    const ScriptNodeTable table = ScriptNodeTable::fromRoot(root);
    // The table was made before the links. That works because it holds the same shared nodes, so
    // links added afterwards are seen through it.
    for (const auto& [from, to] : c.links) canvasLink(table.value(from), table.value(to));
    EXPECT_EQ(wouldCreateCycle(*table.value(c.from), *table.value(c.to), table), c.refused);
}

// A link is refused when its source can be reached from its target, or when the walk from the
// target runs into a cycle, even one the source is not part of, as with c to a. Repeating an
// existing link forward is no cycle, and b to c in the diamond is allowed because c leads to d and
// not back to b.
INSTANTIATE_TEST_SUITE_P(
    Links, CycleCheck,
    ::testing::Values(
        CycleCase{"back along a link", {{"a", "b"}}, "b", "a", true},
        CycleCase{"to itself", {}, "a", "a", true}, CycleCase{"forward again", {{"a", "b"}}, "a", "b", false},
        CycleCase{"a cycle downstream of the target", {{"a", "b"}, {"b", "a"}}, "c", "a", true},
        CycleCase{"diamond closed back", {{"a", "b"}, {"a", "c"}, {"b", "d"}, {"c", "d"}}, "d", "a", true},
        CycleCase{"diamond side link", {{"a", "b"}, {"a", "c"}, {"b", "d"}, {"c", "d"}}, "b", "c", false},
        CycleCase{"link into a removed id", {{"a", "b"}}, "c", "a", false}),
    norv::test::CaseName());

TEST(CycleCheckSpeed, ADeepLadderOfDiamondsIsWalkedOnce) {
    // 60 layers of diamonds: 2^60 paths; a walk that does not skip explored ids never ends.
    auto root = std::make_shared<ScriptNode>("root", "Root");
    ScriptNodePtr top = canvasNode(root, "n0");
    for (int layer = 1; layer <= 60; ++layer) {
        auto left = canvasNode(root, QStringLiteral("l%1").arg(layer));
        auto right = canvasNode(root, QStringLiteral("r%1").arg(layer));
        auto bottom = canvasNode(root, QStringLiteral("n%1").arg(layer));
        canvasLink(top, left);
        canvasLink(top, right);
        canvasLink(left, bottom);
        canvasLink(right, bottom);
        // The bottom of one layer is the top of the next, so after the loop top is n60.
        top = bottom;
    }
    auto loose = canvasNode(root, "loose");
    const ScriptNodeTable table = ScriptNodeTable::fromRoot(root);
    // Nothing leads to loose, so the walk has to cover the whole ladder, 1 + 60 * 3 = 181 nodes,
    // before it can say no. Meeting a bottom node again from its other side must not be taken for
    // a cycle.
    EXPECT_FALSE(wouldCreateCycle(*loose, *table.value("n0"), table));
    EXPECT_TRUE(wouldCreateCycle(*top, *table.value("n0"), table));
}

TEST(ScenarioEdits, RemovingANodeDropsItsLinksAndPosition) {
    auto root = std::make_shared<ScriptNode>("root", "Root");
    auto a = canvasNode(root, "a");
    auto b = canvasNode(root, "b");
    auto c = canvasNode(root, "c");
    canvasLink(a, b);
    canvasLink(b, c);
    canvasLink(a, c);
    NodePositions positions{{"a", {0, 0}}, {"b", {200, 0}}, {"c", {400, 0}}};
    // Both links of b go, from a's next list and from c's previous list. The direct link from a to
    // c has to survive, and is the one link still drawn.
    removeNodeFromScenario(root, b, positions);
    EXPECT_EQ(root->children, QList<ScriptNodePtr>({a, c}));
    EXPECT_EQ(a->nextNodeIds, QStringList({"c"}));
    EXPECT_EQ(c->previousNodeIds, QStringList({"a"}));
    EXPECT_FALSE(positions.contains("b"));
    EXPECT_EQ(drawnConnections(ScriptNodeTable::fromRoot(root), positions).size(), 1);
}

// Numbering starts at 2, so with _2 taken the answer is _3. An id that is free comes back
// unchanged.
TEST(ScenarioEdits, ATakenIdGetsTheFirstFreeSuffix) {
    auto root = std::make_shared<ScriptNode>("root", "Root");
    canvasNode(root, "server_script_7");
    canvasNode(root, "server_script_7_2");
    const ScriptNodeTable table = ScriptNodeTable::fromRoot(root);
    EXPECT_EQ(uniqueNodeId(table, "server_script_7"), "server_script_7_3");
    EXPECT_EQ(uniqueNodeId(table, "server_script_8"), "server_script_8");
}

// The canvas itself, offscreen.
class Canvas : public ::testing::Test {
protected:
    // Sets the handlers and the tree before showing the view. Placement follows the first painted
    // frame, so the wait at the end is what guarantees that a and b have positions when a test
    // begins.
    void SetUp() override {
        a = canvasNode(root, "a");
        b = canvasNode(root, "b");
        view.resize(1000, 800);
        view.setTreeSize({3000, 2400});
        handlers.onNodeTap = [this](const ScriptNodePtr& node) { tapped.append(node->id); };
        handlers.onRemoveNode = [this](const ScriptNodePtr& node) { removed.append(node->id); };
        handlers.onAddServerScript = [](const ScriptNodePtr&) {};
        view.setHandlers(handlers);
        view.setTree(root, &positions, 1);
        view.show();
        ASSERT_TRUE(waitUntil([&] { return positions.size() == 2; }));
    }

    // The result depends on the camera, so ask for it after zooming and panning, not before.
    QPoint onScreen(QPointF canvasPoint) { return view.toScreen(canvasPoint).toPoint(); }

    ScriptNodePtr root = std::make_shared<ScriptNode>("root", "Root");
    ScriptNodePtr a, b;
    // The view is given a pointer to this map. Members are destroyed in reverse order, so
    // declaring it above the view keeps it alive for as long as the view.
    NodePositions positions;
    ScriptTreeHandlers handlers;
    ScriptTreeView view;
    QStringList tapped, removed;
};

TEST_F(Canvas, PlacesAfterTheFirstFrameOfANewKeyOnly) {
    EXPECT_EQ(positions.value("a"), QPointF(1500, 1100));
    EXPECT_EQ(positions.value("b"), QPointF(1500, 1000));
    auto c = canvasNode(root, "c");
    view.setTree(root, &positions, 1);  // same key: nothing is placed
    // Paints a frame and runs the events that follow it. Without this the check below would pass
    // simply because nothing had had the chance to place c.
    view.repaint();
    QCoreApplication::processEvents();
    EXPECT_FALSE(positions.contains("c"));
    view.setTree(root, &positions, 2);
    EXPECT_FALSE(positions.contains("c"));  // not before the frame
    ASSERT_TRUE(waitUntil([&] { return positions.contains("c"); }));
    EXPECT_EQ(positions.value("c"), QPointF(1500, 1100));
}

// The drag of (60, 40) window units moves the node by exactly (60, 40) at zoom 0.5, where dividing
// by the zoom would give (120, 80). The two moves also show that the distance is not counted
// twice, which would end at (90, 60).
TEST_F(Canvas, DragsInWindowUnitsWhateverTheZoom) {
    view.camera().setZoom(0.5, QPointF());
    // Brings canvas point (1400, 900) to the view's top left corner. The distance is measured at
    // the current zoom, so the zoom has to be set first.
    view.camera().panBy(-view.camera().toScreen({1400, 900}));
    const QPoint start = onScreen(positions.value("a") + QPointF(50, 40));
    QTest::mousePress(&view, Qt::LeftButton, {}, start);
    QTest::mouseMove(&view, start + QPoint(30, 20));
    QTest::mouseMove(&view, start + QPoint(60, 40));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, start + QPoint(60, 40));
    EXPECT_EQ(positions.value("a"), QPointF(1560, 1140));
}

TEST_F(Canvas, ConnectModeTapsPickNodesAndLinksLoseTheirDeleteButton) {
    canvasLink(a, b);
    view.setConnectionMode(true, std::nullopt);
    view.camera().panBy(-view.camera().toScreen({1300, 800}));
    const QPoint tapA = onScreen(positions.value("a") + QPointF(50, 40));
    QTest::mouseClick(&view, Qt::LeftButton, {}, tapA);
    EXPECT_EQ(tapped, QStringList({"a"}));
    // No drag in connect mode.
    QTest::mousePress(&view, Qt::LeftButton, {}, tapA);
    QTest::mouseMove(&view, tapA + QPoint(40, 0));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, tapA + QPoint(40, 0));
    EXPECT_EQ(positions.value("a"), QPointF(1500, 1100));

    // From a at (1500, 1100) to b at (1500, 1000) the middle is (1540, 1090), between the two
    // nodes. Clicking there removes the link at both ends, and does so while connect mode is on.
    const QRectF button = connectionDeleteButton(positions.value("a"), positions.value("b"));
    QTest::mouseClick(&view, Qt::LeftButton, {}, onScreen(button.center()));
    EXPECT_TRUE(a->nextNodeIds.isEmpty());
    EXPECT_TRUE(b->previousNodeIds.isEmpty());
    EXPECT_TRUE(drawnConnections(view.allNodes(), positions).isEmpty());
}

TEST_F(Canvas, HoverShowsTheRemoveButtonOutsideConnectModeOnly) {
    view.camera().panBy(-view.camera().toScreen({1300, 800}));
    QTest::mouseMove(&view, onScreen(positions.value("b") + QPointF(50, 40)));
    // Stops here if the hover did not register, as the click below relies on b showing its remove
    // button. The handler merely records the id, so b itself stays in the tree.
    ASSERT_EQ(view.hoveredNodeId(), "b");
    QTest::mouseClick(&view, Qt::LeftButton, {}, onScreen(view.removeButtonRect("b").center()));
    EXPECT_EQ(removed, QStringList({"b"}));

    view.setConnectionMode(true, std::nullopt);
    QTest::mouseMove(&view, onScreen(positions.value("a") + QPointF(50, 60)));
    EXPECT_FALSE(view.hoveredNodeId());
}

TEST_F(Canvas, ATapOpensTheNodesActionsWithEditRestrictedForOthersScripts) {
    // Set after the tree was handed over; the view shares the node, so the tap sees the new owner.
    b->userId = "someone-else";
    view.camera().panBy(-view.camera().toScreen({1300, 800}));
    QTest::mouseClick(&view, Qt::LeftButton, {}, onScreen(positions.value("b") + QPointF(50, 40)));
    // The dialog is looked up straight after the click, so the tap must open it without blocking;
    // a nested event loop would keep the click from returning.
    auto* dialog = view.findChild<NodeActionDialog*>();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->entryTitles(), QStringList({"📚 Add Saved Script", "View Code", "Edit Restricted"}));
    // Editing stays listed under another title but cannot be chosen.
    EXPECT_FALSE(dialog->entry("Edit Restricted")->isEnabled());
    // Wide enough that its title is not cut.
    EXPECT_GE(dialog->minimumWidth(), dialog->fontMetrics().horizontalAdvance("Add to Scenario") + 160);
}

}  // namespace
}  // namespace app
