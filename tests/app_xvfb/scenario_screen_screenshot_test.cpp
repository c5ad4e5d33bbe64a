/*
 * Builds a small scenario through the screen's own calls and checks by colour that the canvas
 * painted its nodes, links and delete buttons. The Python environment is made ready first, then
 * three nodes are added, placed around the middle of the canvas tree, linked in a chain and the
 * first one tapped in connect mode. The camera is then moved so that the group lies in view, and
 * one grab is counted inside the canvas area. Limits grow with the square of the picture's scale,
 * since they are areas.
 */
#include <QCoreApplication>

#include "app/common/theme.h"
#include "app/features/automation/services/virtual_environment.h"
#include "app/features/automation/views/new_scenario_screen/new_scenario_screen.h"
#include "tests/app/automation/python_home.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/support/picture.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

using norv::test::countIn;
using norv::test::near;
using norv::test::settledPicture;

class ScenarioScreenScreenshotTest : public AppFixture {};

// Three script nodes, two links and connect mode on: the blue curves, their arrow heads and the red delete
// buttons lie between purple nodes, the chosen source orange.
TEST_F(ScenarioScreenScreenshotTest, TheCanvasDrawsNodesLinksAndDeleteButtons) {
    fixture::PythonHome::instance();
    // The environment is awaited before the screen is built, so its preparation does not run into
    // the drawing that is measured.
    norv::test::wait(VirtualEnvironmentManager::instance().getVirtualEnvironment(), 300000);
    NewScenarioScreen screen;
    screen.resize(1400, 900);
    screen.show();
    QList<ScriptNodePtr> nodes;
    for (const QString& name : {QStringLiteral("수집"), QStringLiteral("정리"), QStringLiteral("보고서")}) {
        auto node = std::make_shared<ScriptNode>(name, name, ScriptNodeOptions{.isCustomScript = true});
        screen.addServerScriptToScenario(node);
        nodes.append(node);
    }
    const QSizeF tree = screen.canvas()->treeSize();
    const QPointF centre(tree.width() / 2, tree.height() / 2);
    // Positions are keyed by node id, so the nodes must have been added first. Assigning the whole
    // map replaces whatever positions it held.
    screen.nodePositions() = {{nodes[0]->id, centre + QPointF(-400, 0)},
                              {nodes[1]->id, centre + QPointF(-100, -150)},
                              {nodes[2]->id, centre + QPointF(200, 50)}};
    screen.createConnection(nodes[0], nodes[1]);
    screen.createConnection(nodes[1], nodes[2]);
    // Connect mode has to be on before the tap, because the tap then picks the link's source,
    // which is what turns the node orange.
    screen.toggleConnectionMode();
    screen.onNodeTap(nodes[0]);
    // The camera is set only once no placement is pending, so that the two do not compete for the
    // view.
    ASSERT_TRUE(waitUntil([&] { return !screen.canvas()->isPlacementPending(); }));
    screen.canvas()->camera() = norv::graph::GraphCamera(ScriptTreeView::kMinZoom, ScriptTreeView::kMaxZoom);
    // Brings the point 650 left of and 350 above the centre to the origin. Measured from there the
    // nodes lie at (250, 350), (550, 200) and (850, 400), well inside the 1400 x 900 screen.
    screen.canvas()->camera().panBy(-(centre + QPointF(-650, -350)));
    screen.canvas()->update();

    const QImage image =
        settledPicture(screen, [](const QImage& shown) { return norv::test::showsSomething(shown); });
    image.save(QCoreApplication::applicationDirPath() + QStringLiteral("/scenario_screen.png"));
    const QRect canvas(screen.canvas()->mapTo(&screen, QPoint(0, 0)), screen.canvas()->size());
    const qreal scale = image.width() / qreal(screen.width());
    // The canvas rectangle in picture pixels; counting inside it keeps colours in the rest of the
    // screen out of the result.
    const QRect area(canvas.topLeft() * scale, canvas.size() * scale);
    // Drawn translucent over the light grey canvas: purple at 70 %, the link line at 70 %, red at 80 %.
    const auto purple = [](QColor c) { return near(c, QColor(183, 101, 197), 30); };
    // The expected values are blends: 0x2196F3 at 70 % over a grey of about 245 gives 33 * 0.7 +
    // 245 * 0.3 = 97 for red. A change of opacity or ground colour moves them.
    const auto blue = [](QColor c) { return near(c, QColor(97, 179, 244), 30); };
    const auto red = [](QColor c) { return near(c, QColor(244, 103, 92), 30); };
    const auto orange = [](QColor c) { return near(c, QColor(0xFF, 0x98, 0x00), 40); };
    // Two nodes at 70 % purple, one orange source, two links and their two buttons.
    EXPECT_GT(countIn(image, area, purple), 2 * 3000 * scale * scale);
    // Orange is compared unblended. At scale 2 the limit of 3000 becomes 12000.
    EXPECT_GT(countIn(image, area, orange), 3000 * scale * scale);
    EXPECT_GT(countIn(image, area, blue), 600 * scale * scale);
    EXPECT_GT(countIn(image, area, red), 2 * 200 * scale * scale);
}

}  // namespace
}  // namespace app::test
