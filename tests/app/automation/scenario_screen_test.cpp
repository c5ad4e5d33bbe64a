/*
 * Checks how dropped Python files are found and read, and how the scenario screen turns scripts,
 * drops and templates into nodes. The lower tests run the collecting and reading functions on a
 * small folder tree on disk. The others put a whole NewScenarioScreen in a window, act through its
 * methods and buttons, and read the outcome from the root node, the node positions, the runner and
 * the snack bar. Children appear under the root at once but their positions can follow later, so
 * tests that depend on positions wait for them.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>

#include "app/common/widgets/snack_bar.h"
#include "app/features/automation/repo/automation_template_repo.h"
#include "app/features/automation/services/virtual_environment.h"
#include "app/features/automation/views/new_scenario_screen/new_scenario_screen.h"
#include "app/features/automation/views/new_scenario_screen/python_file_drop.h"
#include "app/features/automation/views/template_browser_dialog.h"
#include "tests/app/automation/library_fixture.h"
#include "tests/app/automation/python_home.h"
#include "tests/support/case_name.h"
#include "tests/support/wait.h"

namespace app {
namespace {

using norv::test::wait;
using norv::test::waitUntil;

// Creates the folders above the file and writes the bytes unchanged, which allows content that is
// not valid text. ASSERT_TRUE returns from the function it stands in, so this one has to return
// void, and a failure here does not stop the caller.
void writeDropFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A folder as a desktop drop finds it: a.py, sub/B.PY, notes.txt, a link to a Python file outside, and a
// file that is not UTF-8.
class DropFolder {
public:
    DropFolder() {
        writeDropFile(path("project/a.py"), "print('a')\n");
        writeDropFile(path("project/sub/B.PY"), "import tkinter\n");
        writeDropFile(path("project/notes.txt"), "notes\n");
        writeDropFile(path("outside/linked.py"), "print('linked')\n");
        // The target lies outside the project folder, so a search that followed links would bring
        // in a file the user did not drop.
        QFile::link(path("outside/linked.py"), path("project/link.py"));
        // The bytes FF and FE never occur in UTF-8, so decoding has to fail.
        writeDropFile(path("bad/broken.py"), QByteArray("print('\xff\xfe')\n"));
        writeDropFile(path("bad/fine.py"), "x = 1\n");
    }
    QString path(const QString& relative) const { return dir_.filePath(relative); }

private:
    // Deletes the whole tree when the object goes, so paths taken from it must not be used after
    // that.
    QTemporaryDir dir_;
};

// Paths are relative to the test folder, except that an empty one is handed over as it is.
struct CollectCase {
    const char* name;
    QStringList dropped;
    QStringList expected;
};

class DropCollection : public ::testing::TestWithParam<CollectCase> {};

TEST_P(DropCollection, FindsEachPythonFileOnce) {
    // One folder serves all the cases, which is possible because they only read from it.
    static DropFolder folder;
    const CollectCase& c = GetParam();
    QStringList dropped, expected;
    // An empty path is not prefixed, as that would turn it into the test folder itself and the
    // case would search the whole tree.
    for (const QString& path : c.dropped) dropped.append(path.isEmpty() ? path : folder.path(path));
    for (const QString& path : c.expected) expected.append(QDir::cleanPath(folder.path(path)));
    EXPECT_EQ(collectPythonFilesFromDrop(dropped), expected);
}

// The expected lists fix the order too, with a.py before sub/B.PY. Dropping project/a.py twice,
// its folder and project/./a.py still gives two files, because the last spelling is reduced to the
// first. A link dropped by itself is returned under its own path, not that of its target.
INSTANTIATE_TEST_SUITE_P(
    Drops, DropCollection,
    ::testing::Values(
        CollectCase{"a folder gives its python files in any case and not its links",
                    {"project"},
                    {"project/a.py", "project/sub/B.PY"}},
        CollectCase{"a file twice and with its folder comes once",
                    {"project/a.py", "project/a.py", "project", "project/./a.py"},
                    {"project/a.py", "project/sub/B.PY"}},
        CollectCase{"a text file and an empty path are passed over", {"project/notes.txt", ""}, {}},
        CollectCase{"a link dropped itself is followed", {"project/link.py"}, {"project/link.py"}},
        CollectCase{"a missing path is passed over", {"nowhere.py"}, {}}),
    norv::test::CaseName());

TEST(DropReading, AFileThatIsNotUtf8CannotBeRead) {
    DropFolder folder;
    const QList<DroppedPythonFile> files = readDroppedPythonFiles({folder.path("bad")});
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files[0].name, "broken.py");
    // The unreadable file stays in the list without a text instead of being left out, so a caller
    // can count it as failed.
    EXPECT_FALSE(files[0].text);
    EXPECT_EQ(files[1].name, "fine.py");
    EXPECT_EQ(files[1].text, "x = 1\n");
}

// The screen offscreen, signed in as ann, on the program's shared environment.
class ScenarioScreen : public test::LibraryFixture {
protected:
    void SetUp() override {
        fixture::PythonHome::instance();
        LibraryFixture::SetUp();
        // Made before the screen exists, so its creation does not fall into the shorter waits of
        // the tests.
        wait(VirtualEnvironmentManager::instance().getVirtualEnvironment(), 300000);
        signIn(QStringLiteral("ann@example.com"));
        window.resize(1600, 1000);
        screen = new NewScenarioScreen(&window);
        screen->resize(window.size());
        window.show();
        // The Run gate finds the interpreter on PATH.
        ASSERT_TRUE(waitUntil([&] { return screen->runner()->pythonPath().has_value(); }));
    }

    // The screen goes before the backend and the providers it reads.
    void TearDown() override {
        // The window is its parent, but deleting the screen first takes it out of the window's
        // children, so it is not deleted twice.
        delete screen;
        // Lets events that are already queued run while the backend is still there.
        QCoreApplication::processEvents();
        LibraryFixture::TearDown();
    }

    QString barText() {
        SnackBar* bar = SnackBar::current(&window);
        return bar ? bar->text() : QString();
    }
    // Adds a script of ann whose name is its id. The screen keeps this same node and may change
    // its id, so a test reads the id from the returned pointer and does not assume the one it
    // passed.
    ScriptNodePtr addScript(const QString& id) {
        auto node =
            std::make_shared<ScriptNode>(id, id, ScriptNodeOptions{.isCustomScript = true, .userId = ann});
        screen->addServerScriptToScenario(node);
        return node;
    }

    QWidget window;
    NewScenarioScreen* screen = nullptr;
    DropFolder folder;
};

TEST_F(ScenarioScreen, AStoredScriptAddedTwiceGetsAnIdOfItsOwnAndPlacesAfterTheFrame) {
    EXPECT_TRUE(screen->addButton()->isVisible());
    auto first = addScript("server_script_1");
    auto second = addScript("server_script_1");
    EXPECT_EQ(first->id, "server_script_1");
    // The id was taken, so a number is appended: "server_script_1" becomes "server_script_1_2".
    // Links and positions go by id, so two nodes must not share one. The message below still shows
    // the unchanged name.
    EXPECT_EQ(second->id, "server_script_1_2");
    EXPECT_EQ(barText(), "Added \"server_script_1\" to scenario");
    EXPECT_FALSE(screen->addButton()->isVisible());
    // The positions come only after the nodes have been added, so the test has to let the event
    // loop run.
    ASSERT_TRUE(waitUntil([&] { return screen->nodePositions().size() == 2; }));
    EXPECT_EQ(screen->rootNode()->children, QList<ScriptNodePtr>({first, second}));
}

TEST_F(ScenarioScreen, TheBrowserOpensWithAHintWithoutASelectionAndSlidesBackOut) {
    screen->toggleServerScriptBrowser();
    EXPECT_EQ(barText(),
              "Scripts will be added to the root. Select a specific node first for different placement.");
    EXPECT_EQ(SnackBar::current(&window)->duration(), std::chrono::seconds(3));
    EXPECT_TRUE(screen->isServerScriptBrowserShown());
    screen->toggleServerScriptBrowser();
    // Still in sight while it slides out, gone once past the edge.
    EXPECT_TRUE(screen->isServerScriptBrowserShown());
    ASSERT_TRUE(waitUntil([&] { return !screen->isServerScriptBrowserShown(); }));
    // Opened again with the root chosen, it says nothing.
    showSnackBar(&window, QStringLiteral("other"));
    screen->toggleServerScriptBrowser();
    EXPECT_EQ(barText(), "other");
}

TEST_F(ScenarioScreen, ConnectModeLinksRefusesCyclesAndRemovalDropsLinks) {
    auto a = addScript("a");
    auto b = addScript("b");
    auto c = addScript("c");
    screen->toggleConnectionMode();
    EXPECT_TRUE(screen->barButton("Exit Connect"));
    screen->onNodeTap(a);
    // A second tap on the source neither links the node to itself nor gives up the choice.
    screen->onNodeTap(a);
    EXPECT_EQ(screen->connectionSourceNode(), a);
    screen->onNodeTap(b);
    EXPECT_EQ(a->nextNodeIds, QStringList({"b"}));
    EXPECT_EQ(b->previousNodeIds, QStringList({"a"}));
    // A finished link clears the source, so the next tap chooses a new one.
    EXPECT_FALSE(screen->connectionSourceNode());

    screen->onNodeTap(b);
    // With a leading to b, a link from b back to a would close a circle, so nothing is written.
    // The attempt still clears the source.
    screen->onNodeTap(a);
    EXPECT_EQ(barText(), "Cannot create connection: would create a cycle");
    EXPECT_TRUE(b->nextNodeIds.isEmpty());
    EXPECT_FALSE(screen->connectionSourceNode());

    screen->createConnection(b, c);
    // Waits until b has a position, since its absence after the removal would otherwise prove
    // nothing.
    ASSERT_TRUE(waitUntil([&] { return screen->nodePositions().size() == 3; }));
    screen->removeNode(b);
    // Removing the middle node drops its links from both neighbours, and a is not joined to c in
    // its place.
    EXPECT_TRUE(a->nextNodeIds.isEmpty());
    EXPECT_TRUE(c->previousNodeIds.isEmpty());
    EXPECT_FALSE(screen->nodePositions().contains("b"));
    EXPECT_EQ(screen->rootNode()->children, QList<ScriptNodePtr>({a, c}));
}

// The names are those of the nodes expected under the root, in order; a colour left out is invalid
// and is not compared.
struct DropCase {
    const char* name;
    QStringList dropped;
    QStringList names;
    QString message;
    // The bar's colour, where it tells the state.
    QColor colour = QColor();
};

// The screen fixture is already a googletest class, so the parameter comes through the interface
// alone.
class ScreenDrop : public ScenarioScreen, public ::testing::WithParamInterface<DropCase> {};

TEST_P(ScreenDrop, MakesANodePerReadableFile) {
    const DropCase& c = GetParam();
    QStringList dropped;
    for (const QString& path : c.dropped) dropped.append(folder.path(path));
    wait(screen->handlePythonFileDrop(dropped));
    QStringList names, ids;
    for (const ScriptNodePtr& node : screen->rootNode()->children) {
        names.append(node->name);
        ids.append(node->id);
        EXPECT_EQ(node->userId, ann);
    }
    EXPECT_EQ(names, c.names);
    // A set drops duplicates, so equal sizes mean that the ids are distinct.
    EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), ids.size());
    EXPECT_EQ(barText(), c.message);
    if (c.colour.isValid()) {
        EXPECT_EQ(SnackBar::current(&window)->background(), c.colour);
    }
}

// The folder and a file inside it together give two nodes, not three. One bad file among good ones
// is counted in the message and does not stop the import. Red stands for files that were found but
// not one could be read, orange for a drop without Python files.
INSTANTIATE_TEST_SUITE_P(
    Drops, ScreenDrop,
    ::testing::Values(
        DropCase{
            "a folder", {"project", "project/a.py"}, {"a.py", "B.PY"}, "Imported 2 Python file(s) as nodes."},
        DropCase{"one file not utf8", {"bad"}, {"fine.py"}, "Imported 1 Python file(s); failed to import 1."},
        DropCase{"none readable",
                 {"bad/broken.py"},
                 {},
                 "Failed to load the dropped Python files.",
                 theme::color::red},
        DropCase{"no python",
                 {"project/notes.txt"},
                 {},
                 "No Python files found in the dropped items.",
                 theme::color::orange}),
    norv::test::CaseName());

TEST_F(ScenarioScreen, AGraphicalFileDropsAsADetachedCell) {
    wait(screen->handlePythonFileDrop({folder.path("project/sub/B.PY")}));
    ASSERT_EQ(screen->rootNode()->children.size(), 1);
    // B.PY holds only "import tkinter", and its graphical import is what gives the cell the mode
    // "subprocess".
    EXPECT_EQ(screen->rootNode()->children[0]->customScriptExecutionModes, QStringList({"subprocess"}));
}

TEST_F(ScenarioScreen, AViewOnlyTemplateDisablesSavingUntilCleared) {
    TemplateLoadResult loaded;
    loaded.templateModel.createdBy = bob;
    loaded.templateModel.shareLevel = "view_only";
    auto node = std::make_shared<ScriptNode>("t1", "t1",
                                             ScriptNodeOptions{.customScriptCells = {"print(1)"},
                                                               .isCustomScript = true,
                                                               .position = QPointF(10, 20),
                                                               .userId = ann});
    loaded.nodes = {node};
    wait(screen->loadTemplateWithMetadata(loaded));
    EXPECT_EQ(barText(), "템플릿이 로드되었습니다. 1개 노드");
    EXPECT_EQ(screen->nodePositions().value("t1"), QPointF(10, 20));
    EXPECT_FALSE(screen->barButton("Save Template")->isEnabled());
    EXPECT_TRUE(screen->barButton("Clear Scenario")->isVisible());
    // The node claims ann; the template is bob's, so its code counts as hidden from ann.
    EXPECT_EQ(screen->runner()->templateCreators().value("t1"), bob);

    // Switched on before the clearing to show that the mode survives it, while the nodes, the
    // positions and the lock on saving do not.
    screen->toggleConnectionMode();
    screen->performClearScenario();
    EXPECT_EQ(barText(), "Scenario cleared successfully");
    EXPECT_TRUE(screen->barButton("Save Template")->isEnabled());
    EXPECT_FALSE(screen->barButton("Clear Scenario")->isVisible());
    EXPECT_TRUE(screen->isConnectionMode());
    EXPECT_TRUE(screen->addButton()->isVisible());
    EXPECT_TRUE(screen->nodePositions().isEmpty());
}

TEST_F(ScenarioScreen, LoadTemplateOpensTheBrowserAndItsLoadReplacesTheScenario) {
    // An earlier node that must be gone after the load.
    addScript("before");
    auto node =
        std::make_shared<ScriptNode>("n0", "Node", ScriptNodeOptions{.customScriptCells = {"print(1)"}});
    AutomationTemplateModel model =
        AutomationTemplateBuilder::createFromScriptNodes("x", "About", true, "Ann flow", {node}, "fork_edit");
    // Continues with the model as the repository returns it, since that is the stored template the
    // browser is asked to load.
    model = wait(norv::container().read(automationTemplateRepoProvider)->createTemplate(model));

    screen->barButton("Load Template")->click();
    // A QPointer becomes null when its dialog is deleted, so it never points to a browser that has
    // gone.
    QPointer<TemplateBrowserDialog> browser;
    ASSERT_TRUE(waitUntil([&] {
        browser = screen->findChild<TemplateBrowserDialog*>();
        return browser && browser->isVisible();
    }));
    wait(browser->_loadTemplate(model));
    ASSERT_TRUE(waitUntil([&] { return screen->runner()->templateCreators().contains("n0"); }));
    EXPECT_EQ(screen->runner()->templateCreators().value("n0"), ann);
    EXPECT_FALSE(screen->runner()->templateCreators().contains("before"));
}

TEST_F(ScenarioScreen, TheEditorSlotIsHeldBetweenItsBounds) {
    bool saved = false;
    // The factory is static and outlives this test, and the lambda refers to a local variable. It
    // is therefore reset right after use and before the first assertion that could leave the test
    // early.
    NewScenarioScreen::setCustomScriptPanelFactory(
        [&](ScriptNodePtr, std::function<void(ScriptNodePtr)>, std::function<void()>) {
            saved = true;
            return new QWidget;
        });
    screen->openCustomScriptPanel(nullptr, screen->rootNode());
    NewScenarioScreen::setCustomScriptPanelFactory({});
    ASSERT_TRUE(saved);
    EXPECT_TRUE(screen->customScriptPanelSlot()->isVisible());
    EXPECT_EQ(screen->customScriptPanelSlot()->width(), 900);
    // A negative change widens the panel. With a window 1600 wide the limit is the smaller of 0.8
    // * 1600 = 1280 and 1500, so it stops at 1280.
    screen->resizeCustomScriptPanel(-5000);
    EXPECT_EQ(screen->customScriptPanelWidth(), std::min(0.8 * window.width(), 1500.0));
    screen->resizeCustomScriptPanel(5000);
    // The 900 at which the panel opens is also its lower bound.
    EXPECT_EQ(screen->customScriptPanelWidth(), 900);
    // The canvas gets what the panel leaves, less 4 more: 1600 - 904 = 696 for a screen 1600 wide.
    EXPECT_EQ(screen->canvas()->width(), screen->width() - 904);
    screen->closeCustomScriptPanel();
    EXPECT_FALSE(screen->customScriptPanelSlot()->isVisible());
}

}  // namespace
}  // namespace app
