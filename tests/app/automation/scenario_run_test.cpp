/*
 * Runs small scenarios through ScenarioRunner with a live Python session in the shared virtual
 * environment. A test hangs nodes with Python cells below the root, starts the run and reads the
 * outcome from the result list, the snack bar, the captured console or files that the cells wrote.
 * The fixture must have the environment and a ready session before it creates the runner.
 * runScenario() keeps the event loop going until the run ends and answers the consent dialog on
 * the way, while tests that need to look into a running scenario call runAndMark() themselves. The
 * last test uses a session of its own to check what happens when it is deleted during its start.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QWidget>

#include "app/common/widgets/snack_bar.h"
#include "app/features/automation/services/virtual_environment.h"
#include "app/features/automation/views/new_scenario_screen/scenario_runner.h"
#include "app/features/automation/views/output_line_view.h"
#include "app/features/automation/views/python_variables_overlay.h"
#include "platform/python/process_registry.h"
#include "tests/app/automation/library_fixture.h"
#include "tests/app/automation/python_home.h"
#include "tests/support/case_name.h"
#include "tests/support/console_capture.h"
#include "tests/support/wait.h"

namespace app {
namespace {

using norv::test::wait;
using norv::test::waitUntil;

// Creates a node below the root, with its id as its name, which is why results are titled "first -
// Cell 1". The owner decides whether a run asks for consent: in these tests ann is signed in, so a
// node of bob counts as hidden code.
ScriptNodePtr addRunNode(const ScriptNodePtr& root, const QString& id, QStringList cells,
                         std::optional<QString> owner, std::optional<QStringList> modes = std::nullopt) {
    auto node = std::make_shared<ScriptNode>(id, id,
                                             ScriptNodeOptions{.customScriptCells = cells,
                                                               .customScriptExecutionModes = modes,
                                                               .isCustomScript = true,
                                                               .userId = owner});
    // The tree is kept in both directions, so parent and children have to be set together.
    node->parent = root;
    root->children.append(node);
    return node;
}

// Writes the link at both ends, as the next id of one node and the previous id of the other;
// setting one end alone would leave the two nodes in disagreement.
void linkForRun(const ScriptNodePtr& from, const ScriptNodePtr& to) {
    from->addConnection(to->id);
    to->addPreviousConnection(from->id);
}

// A screen stand-in holding the run side over a real session on the shared environment.
// Runs the scenario and sets `done` at its end. Arguments, not lambda captures: a closure called in place is
// gone once its coroutine first suspends.
QCoro::Task<> runAndMark(ScenarioRunner* runner, ScriptNodePtr root, bool* done) {
    auto running = runner->executeScripts(std::move(root));
    co_await running;
    *done = true;
}

// Base of the run tests: a shown window for bars and dialogs, a started session, and a runner
// joining the two. Nodes go below root, and each test gets its own set, since googletest builds a
// new fixture object per test.
class ScenarioRun : public test::LibraryFixture {
protected:
    void SetUp() override {
        fixture::PythonHome::instance();
        LibraryFixture::SetUp();
        signIn(QStringLiteral("ann@example.com"));
        window.resize(800, 600);
        window.show();
        // The environment and the session are made once up front: under load that outlasts one wait.
        wait(VirtualEnvironmentManager::instance().getVirtualEnvironment(), 300000);
        wait(session.start(), 60000);
        // A fatal failure in SetUp() keeps the test body from running, so no test goes on with a
        // session that never came up.
        ASSERT_TRUE(session.isReady());
        // No variables controller is given here; the test of the variables panel replaces this
        // runner with one that has it.
        runner = new ScenarioRunner(&window, &session, nullptr);
        runner->setPythonPath(QStringLiteral("python3"));
    }
    void TearDown() override {
        // The session is closed and waited for while the base fixture is still set up.
        wait(session.close());
        LibraryFixture::TearDown();
    }

    QString barText() {
        SnackBar* bar = SnackBar::current(&window);
        // Without a bar the text is empty, so a missing message shows up as a failed comparison
        // instead of a crash.
        return bar ? bar->text() : QString();
    }
    QColor barColour() {
        SnackBar* bar = SnackBar::current(&window);
        return bar ? bar->background() : QColor();
    }
    // Runs the scenario and answers the consent dialog, if one comes, with `run`.
    void runScenario(bool run = true) {
        bool done = false;
        // The task stays in scope for the whole loop, and the coroutine writes to done through a
        // pointer, so both must outlive the run.
        auto running = runAndMark(runner, root, &done);
        while (!done) {
            // Wakes for whichever comes first, the end of the run or a consent dialog. A failed
            // assertion leaves only this helper, not the test that called it.
            ASSERT_TRUE(waitUntil([&] { return done || window.findChild<HiddenCodeConsentDialog*>(); }));
            if (auto* consent = window.findChild<HiddenCodeConsentDialog*>()) {
                // Copied before the click, because the dialog and its listing are gone afterwards.
                consentShown = consent->listing()->text();
                (run ? consent->runButton() : consent->cancelButton())->click();
                // Waits until the answered dialog has disappeared; otherwise the next turn of the
                // loop could find it again and click a second time.
                ASSERT_TRUE(waitUntil([&] { return !window.findChild<HiddenCodeConsentDialog*>(); }));
            }
        }
    }

    QWidget window;
    GlobalPythonSession session;
    ScenarioRunner* runner = nullptr;
    ScriptNodePtr root = std::make_shared<ScriptNode>(QStringLiteral("root"), QStringLiteral("Root"));
    // Text of the latest consent dialog; it stays empty if no run has asked.
    QString consentShown;
    QTemporaryDir scratch;
};

TEST_F(ScenarioRun, RunsNodesInLinkOrderSharingTheSessionAndListsEachCell) {
    // The node that must run last is added first, so the expected order can only come from the
    // link and not from the order of the children.
    auto second = addRunNode(root, "second", {"print(x * 2)"}, ann);
    auto first = addRunNode(root, "first", {"", "x = 2", "print(x)"}, ann);
    linkForRun(first, second);
    runScenario();
    QStringList names, outputs;
    for (const ScriptResultEntry& entry : runner->results()) {
        names.append(entry.scriptName);
        outputs.append(entry.output);
        EXPECT_TRUE(entry.error.isEmpty()) << entry.scriptName.toStdString() << entry.error.toStdString();
    }
    // Each node adds an entry per cell and then a summary: three cells and one, then one cell and
    // one, six in all. The empty cell is skipped but still counts in "Executed 3 cells". The 4
    // comes from x = 2, set by the other node in the same session.
    EXPECT_EQ(names, QStringList({"first - Cell 1", "first - Cell 2", "first - Cell 3", "first - Summary",
                                  "second - Cell 1", "second - Summary"}));
    EXPECT_EQ(outputs,
              QStringList({"(빈 셀 - 건너뜀)", "(실행 완료 - 출력 없음)", "2\n",
                           "Executed 3 cells successfully", "4\n", "Executed 1 cells successfully"}));
    EXPECT_TRUE(runner->hasResults());
    EXPECT_EQ(barText(), "모든 스크립트가 성공적으로 실행되었습니다.");
    EXPECT_EQ(barColour(), theme::color::green);
    EXPECT_FALSE(window.findChild<PackageInstallProgress*>());
}

struct SummaryCase {
    const char* name;
    QStringList cells;
    int failed;
};

// ScenarioRun already derives from the googletest base class, so only the parameter interface is
// added; TestWithParam would bring in that base a second time.
class RunSummary : public ScenarioRun, public ::testing::WithParamInterface<SummaryCase> {};

TEST_P(RunSummary, ClaimsSuccessOnlyWhenNoCellFailed) {
    const SummaryCase& c = GetParam();
    addRunNode(root, "node", c.cells, ann);
    runScenario();
    if (c.failed == 0) {
        EXPECT_EQ(barText(), "모든 스크립트가 성공적으로 실행되었습니다.");
        EXPECT_EQ(barColour(), theme::color::green);
    } else {
        // A failing cell does not stop the ones after it: "raise KeyError(1)", "pip install" and
        // "1/0" each fail, and the bar reports 3.
        EXPECT_EQ(barText(), QStringLiteral("스크립트 실행이 끝났습니다. 실패한 셀: %1개").arg(c.failed));
        EXPECT_EQ(barColour(), QColor(0xFF, 0x98, 0x00));
        // The last entry is the summary of the node, which carries an error of its own as soon as
        // one cell has failed.
        EXPECT_EQ(runner->results().last().error,
                  "Some cells had errors - check individual cell results above");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cells, RunSummary,
    ::testing::Values(SummaryCase{"all good", {"a = 1", "print(a)"}, 0},
                      SummaryCase{"one raises", {"a = 1", "raise ValueError('no')"}, 1},
                      SummaryCase{"every cell fails", {"raise KeyError(1)", "pip install", "1/0"}, 3},
                      SummaryCase{"an option word is not a package", {"pip install --index-url=x y"}, 1}),
    norv::test::CaseName());

TEST_F(ScenarioRun, HiddenCodeRunsOnlyAfterConsentNamingItsAuthor) {
    // The cells create files, so a file on disk proves that the code ran, independently of what
    // the result list says.
    const QString marker = scratch.filePath("ran");
    addRunNode(root, "mine", {"open(r'" + marker + ".mine', 'w').close()"}, ann);
    addRunNode(root, "bobs", {"open(r'" + marker + "', 'w').close()"}, bob);
    runScenario(false);
    // Only the node of bob is listed; the one owned by ann needs no consent.
    EXPECT_EQ(consentShown, "• bobs — " + bob);
    // Declined: the run ends before its first cell, even the user's own.
    EXPECT_FALSE(QFile::exists(marker));
    EXPECT_FALSE(QFile::exists(marker + ".mine"));
    EXPECT_TRUE(runner->results().isEmpty());

    // The same scenario again, now agreed to. Both files were absent a moment ago, so this run
    // must have made them.
    runScenario(true);
    EXPECT_TRUE(QFile::exists(marker));
    EXPECT_TRUE(QFile::exists(marker + ".mine"));
}

// Calls the check directly, without a run. Its map leads from a node id to the creator of the
// template the node came from, and for a node in that map the creator outweighs the owner the node
// claims.
TEST_F(ScenarioRun, ANodeFromAnotherUsersTemplateIsJudgedByTheTemplatesCreator) {
    auto claimed = addRunNode(root, "claimed", {"print(1)"}, ann);
    // The node claims the viewer as its owner; the template it came from is bob's.
    QList<HiddenCodeNode> hidden = hiddenCodeNodes(root->children, ann, {{claimed->id, bob}});
    ASSERT_EQ(hidden.size(), 1);
    EXPECT_EQ(hidden[0].author, bob);
    // A public "fork_edit" node of that template may be read.
    claimed->isPublic = true;
    claimed->shareLevel = "fork_edit";
    EXPECT_TRUE(hiddenCodeNodes(root->children, ann, {{claimed->id, bob}}).isEmpty());
    // From the viewer's own template the node's owner counts.
    claimed->isPublic = false;
    // The same private node as in the first check; only the creator in the map has changed, from
    // bob to ann.
    EXPECT_TRUE(hiddenCodeNodes(root->children, ann, {{claimed->id, ann}}).isEmpty());
}

TEST_F(ScenarioRun, APressOfRunWhileARunGoesOnIsRefused) {
    // The sleep keeps the first run busy long enough for the second press to fall inside it.
    addRunNode(root, "slow", {"import time\ntime.sleep(0.3)\nprint('slow')"}, ann);
    bool firstDone = false;
    auto first = runAndMark(runner, root, &firstDone);
    // The progress window serves as the sign that the first run is under way.
    ASSERT_TRUE(waitUntil([&] { return window.findChild<PackageInstallProgress*>() != nullptr; }));
    EXPECT_TRUE(runner->isRunning());
    bool secondDone = false;
    // A refused run finishes without suspending, so its flag is already set when this call
    // returns.
    auto second = runAndMark(runner, root, &secondDone);
    // Refused at once, before the first run's cell has ended.
    EXPECT_TRUE(secondDone);
    EXPECT_FALSE(firstDone);
    ASSERT_TRUE(waitUntil([&] { return firstDone; }));
    // One cell and one summary, both from the first run; the refused press added nothing and
    // cleared nothing.
    EXPECT_EQ(runner->results().size(), 2);
    EXPECT_FALSE(runner->isRunning());
}

// The text of a cell can outweigh its mode. The first is marked "inline" but imports tkinter, so
// it starts detached. The second is marked "subprocess" but is a pip command, so it gets the pip
// error. The third merely begins with the letters "pip" and runs in the session.
TEST_F(ScenarioRun, CellsAreRoutedToInstallDetachedOrSession) {
    addRunNode(root, "routes",
               {"import tkinter  # graphical", "  pip install", "pipeline = 1\nprint(pipeline)"}, ann,
               QStringList{"inline", "subprocess", "inline"});
    runScenario();
    const QList<ScriptResultEntry>& r = runner->results();
    ASSERT_EQ(r.size(), 4);
    EXPECT_TRUE(r[0].output.startsWith("Detached process started (PID ")) << r[0].output.toStdString();
    EXPECT_EQ(r[1].error, "Invalid pip command format");
    EXPECT_EQ(r[2].output, "1\n");
}

TEST_F(ScenarioRun, TheConsoleGetsTheBeginningOfALargeCellResult) {
    addRunNode(root, "large", {"print('o' * 100000)", "print('p')\nraise ValueError('e' * 100000)"}, ann);
    // Created before the run, so that the lines the run writes are caught.
    norv::test::ConsoleCapture console;
    runScenario();
    // Two cells and the summary.
    ASSERT_EQ(runner->results().size(), 3);
    // The cell keeps all of it; the console line only its beginning and its size.
    EXPECT_EQ(runner->results()[0].output.size(), 100001);
    const QStringList output = console.startingWith("Cell 1 Output: ");
    ASSERT_EQ(output.size(), 1);
    EXPECT_TRUE(output[0].startsWith("Cell 1 Output: ooo"));
    EXPECT_TRUE(output[0].endsWith("... (100001 characters)")) << output[0].right(40).toStdString();
    // The limit covers the prefix and the size note as well as the shortened text, and is far
    // below the 100001 characters of the result, which are 100000 letters and a line break.
    EXPECT_LE(output[0].size(), 2100);
    const QStringList error = console.startingWith("Cell 2 Error: ");
    ASSERT_EQ(error.size(), 1);
    EXPECT_TRUE(error[0].startsWith("Cell 2 Error: Error: eee"));
    EXPECT_LE(error[0].size(), 2100);
    // A short output is logged whole and without a size note, and what a cell printed before it
    // raised is logged too.
    EXPECT_EQ(console.startingWith("Cell 2 Output: "), QStringList{"Cell 2 Output: p\n"});
}

TEST_F(ScenarioRun, TheResultsDialogsCloseButtonEmptiesTheResults) {
    addRunNode(root, "one", {"print('a')"}, ann);
    runScenario();
    runner->showScriptResults();
    auto* dialog = window.findChild<ScriptResultsDialog*>();
    ASSERT_TRUE(dialog);
    // One row for the cell and one for the summary of its node.
    EXPECT_EQ(dialog->model()->rowCount(), 2);
    // A press on the screen around it dismisses it; the results stay.
    QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(waitUntil([&] { return !window.findChild<ScriptResultsDialog*>(); }));
    EXPECT_TRUE(runner->hasResults());
    runner->showScriptResults();
    ASSERT_TRUE(waitUntil([&] { return window.findChildren<ScriptResultsDialog*>().size() == 1; }));
    window.findChild<ScriptResultsDialog*>()->closeButton()->click();
    EXPECT_FALSE(runner->hasResults());
    EXPECT_TRUE(runner->results().isEmpty());
}

TEST_F(ScenarioRun, TheResultsDialogShowsALargeOutputWholeOnlyBelowTheList) {
    // Eleven characters repeated 900000 times, 9.9 million in all.
    const QString large = QString("0123456789\n").repeated(900000);
    ScriptResultsDialog dialog({{"big - Cell 1", large, QString()}}, &window);
    // The top row is the entry; its first child is the output part, which holds a shortened text
    // under the heading "Output".
    const QModelIndex part = dialog.model()->index(0, 0, dialog.model()->index(0, 0));
    // The extra 20 leave room for what is added to the preview, such as the heading and its line
    // break.
    EXPECT_LE(part.data().toString().size(), ScriptResultsDialog::kPreview + 20);
    EXPECT_TRUE(part.data().toString().startsWith("Output\n0123456789\n"));
    dialog.show();
    dialog.list()->setCurrentIndex(part);
    ASSERT_TRUE(dialog.detail()->isVisible());
    EXPECT_EQ(dialog.detail()->store().size(), large.size());
    EXPECT_EQ(dialog.detail()->toPlainText(), large);
}

TEST_F(ScenarioRun, TheVariablesPanelShowsTheRunsNamesShortlyAfterTheRun) {
    PythonVariablesController controller;
    // The panel reaches Python only through this callback, so it queries the same session in which
    // the cells run.
    PythonVariablesOverlay overlay([this](QString code) { return session.execute(std::move(code)); },
                                   session.isReady(), &controller, &window);
    // The runner of the fixture has no controller, so it is replaced by one that shares its
    // controller with the panel; that is how the panel learns of the run.
    delete runner;
    runner = new ScenarioRunner(&window, &session, &controller);
    runner->setPythonPath(QStringLiteral("python3"));
    addRunNode(root, "vars", {"n = 5\ndef f():\n    pass"}, ann);
    runScenario();
    // The panel loads the names after the run has ended, so the test waits for rows and for the
    // end of loading.
    ASSERT_TRUE(waitUntil([&] { return overlay.model().rowCount() > 0 && !overlay.isLoading(); }));
    QStringList names;
    for (const auto& variable : overlay.model().variables()) names.append(variable.name);
    // The cell defines a number and a function, and only the number is listed.
    EXPECT_EQ(names, QStringList{"n"});
    EXPECT_EQ(overlay.model().variables().first().type, "int");
    EXPECT_TRUE(overlay.isVisible());
}

TEST_F(ScenarioRun, TheRunGateRefusesWithoutAnInterpreter) {
    addRunNode(root, "one", {"print('a')"}, ann);
    runner->setPythonPath(std::nullopt);
    runScenario();
    EXPECT_EQ(barText(), "Python is not installed...");
    EXPECT_EQ(barColour(), theme::color::red);
    EXPECT_TRUE(runner->results().isEmpty());
    // A path is set this time, but no file exists there, and the run is refused just as without a
    // path.
    runner->setPythonPath(scratch.filePath("no-python"));
    runScenario();
    EXPECT_EQ(barText(), "Python is not installed...");
}

TEST(ScenarioSessionStart, AScreenLeftWhileTheEnvironmentIsMadeStartsNothing) {
    fixture::PythonHome::instance();
    // Removes the environment, so that the start has to make it again and is still busy when the
    // session is deleted.
    wait(VirtualEnvironmentManager::instance().cleanup(), 60000);
    const std::size_t before = norv::python::ProcessRegistry::instance().children().size();
    norv::test::ConsoleCapture console;
    // On the heap, because the test has to end its life in the middle of the start.
    auto* session = new GlobalPythonSession;
    auto starting = session->start();
    EXPECT_FALSE(session->isReady());
    delete session;
    // The start goes on to its end, which is after the environment is made, and starts no interpreter.
    wait(std::move(starting), 300000);
    EXPECT_FALSE(console.contains("Global Python executable: "));
    // Compared with the count taken before the start, so child processes left from earlier tests
    // do not matter.
    EXPECT_EQ(norv::python::ProcessRegistry::instance().children().size(), before);
}

}  // namespace
}  // namespace app
