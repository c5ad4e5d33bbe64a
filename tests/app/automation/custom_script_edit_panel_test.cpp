/*
 * Works the panel in which a script's cells are written, run and saved, mostly through its own
 * buttons and cell cards. Code enters through a node, the editor or the assistant's hooks; a run
 * then goes to the panel's own Python session, to a detached process or to pip, and its end
 * reaches the cell, the card's view and the result stream. Showing the panel starts its session,
 * so tests that run code prepare the shared environment first. A detached run goes on after
 * runCell() has ended, so those tests wait for its output, its result or its run folder.
 */
#include "app/features/automation/views/custom_script_edit_panel/custom_script_edit_panel.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolButton>

#include "app/common/widgets/custom_loading_indicator.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/automation/services/global_python_session.h"
#include "app/features/automation/services/virtual_environment.h"
#include "app/features/automation/views/custom_script_edit_panel/code_cell_card.h"
#include "app/features/automation/views/custom_script_edit_panel/code_editor.h"
#include "app/features/automation/views/enhanced_code_cell_output.h"
#include "app/features/automation/views/new_scenario_screen/new_scenario_screen.h"
#include "app/features/automation/views/script_save_dialog.h"
#include "platform/markdown/syntax_highlight.h"
#include "platform/python/process_registry.h"
#include "tests/app/automation/library_fixture.h"
#include "tests/app/automation/python_home.h"
#include "tests/platform/python/python_test_support.h"
#include "tests/support/case_name.h"
#include "tests/support/wait.h"

namespace app {
namespace {

using norv::test::wait;
using norv::test::waitUntil;

// The folder of the wheel the pip cells install from; pip reads no index.
QString wheelFolder() {
    // Both are static, so the wheel is written once and its folder lasts until the program ends;
    // every later pip call reads from it.
    static QTemporaryDir folder;
    static const bool written = fixture::writeWheel(folder.path(), QStringLiteral("norvcell"));
    EXPECT_TRUE(written);
    return folder.path();
}

// The test program's one shared environment, prepared once, its pip pointed at the wheel folder.
void prepareEnvironment() {
    // A static initializer runs once per program, so every test may call this at little cost. If
    // the preparation throws, the variable counts as not initialized and the next call tries
    // again.
    static const bool prepared = [] {
        fixture::PythonHome::instance();
        // Child processes inherit these variables, so they have to be set before any pip starts.
        // Together they make pip look in the wheel folder alone, without a network.
        qputenv("PIP_NO_INDEX", "1");
        qputenv("PIP_FIND_LINKS", wheelFolder().toUtf8());
        // Making the environment can take long on a slow machine, so the limit is 300000 ms, five
        // minutes.
        wait(VirtualEnvironmentManager::instance().getVirtualEnvironment(), 300000);
        return true;
    }();
    (void)prepared;
}

// Leaving the modes out gives a node that has no mode list at all, which is not the same as a list
// that is too short.
ScriptNodePtr nodeWith(QStringList cells, std::optional<QStringList> modes = std::nullopt) {
    return std::make_shared<ScriptNode>(QStringLiteral("node"), QStringLiteral("수집기"),
                                        ScriptNodeOptions{.customScriptCells = std::move(cells),
                                                          .customScriptExecutionModes = std::move(modes),
                                                          .isCustomScript = true,
                                                          .userId = QStringLiteral("me")});
}

// What the panel hands back to the scenario screen.
struct Callbacks {
    QList<ScriptNodePtr> saved;
    int closed = 0;
    // The function keeps a pointer to this object, so a test declares its Callbacks before the
    // panel and lets it outlive the panel. The saved pointers are shared, so a test can tell
    // whether it got back the very node it passed in.
    std::function<void(ScriptNodePtr)> onSave() {
        return [this](ScriptNodePtr node) { saved.append(std::move(node)); };
    }
    std::function<void()> onClose() {
        return [this] { ++closed; };
    }
};

// Every end raised on a panel's result stream.
struct Heard {
    // The connection keeps this object's address, so a Heard has to stay where it was made: on the
    // stack or behind a unique_ptr. It hears only what is raised after it was connected.
    explicit Heard(CustomScriptEditPanel* panel) {
        QObject::connect(panel->executionResultStream(), &ExecutionResultStream::raised,
                         panel->executionResultStream(),
                         [this](const ExecutionResult& result) { results.append(result); });
    }
    QList<ExecutionResult> results;
};

// With no message on the window this gives an empty string, so a comparison simply fails, or goes
// on waiting, without touching a null pointer.
QString shownMessage(QWidget* window) {
    SnackBar* bar = SnackBar::current(window);
    return bar ? bar->text() : QString();
}

// Opening.

struct OpeningCase {
    const char* name;
    // False passes a null node, which is how the panel is told to start a new script.
    bool withNode;
    QStringList cells;
    std::optional<QStringList> modes;
    QList<PythonExecutionMode> expected;
};

class Opening : public ::testing::TestWithParam<OpeningCase> {};

TEST_P(Opening, MakesOneCellPerTextWithItsMode) {
    const OpeningCase& c = GetParam();
    Callbacks callbacks;
    CustomScriptEditPanel panel(c.withNode ? nodeWith(c.cells, c.modes) : nullptr, callbacks.onSave(),
                                callbacks.onClose());
    ASSERT_EQ(panel.cells().size(), c.expected.size());
    for (int i = 0; i < c.expected.size(); ++i) {
        EXPECT_EQ(panel.cells()[i]->executionMode, c.expected[i]) << i;
        // One mode has three spellings: PythonExecutionMode::Subprocess in the cell, "Detached" on
        // the button and "subprocess" in the node's list.
        EXPECT_EQ(panel.card(i)->modeButton()->text(),
                  c.expected[i] == PythonExecutionMode::Subprocess ? "Detached" : "Inline");
        EXPECT_EQ(panel.card(i)->titleLabel()->text(), QStringLiteral("Cell %1").arg(i + 1));
        // A panel keeps at least one cell, so the delete button works only when there are two or
        // more.
        EXPECT_EQ(panel.card(i)->deleteButton()->isEnabled(), c.expected.size() >= 2);
    }
    EXPECT_EQ(panel.titleLabel()->text(), c.withNode ? "Edit Python Script" : "Create Python Script");
    EXPECT_EQ(panel.nameField()->text(), c.withNode ? "수집기" : "Custom Script");
    // Buttons are looked up by their text, so finding one already proves its caption.
    EXPECT_EQ(panel.button(c.withNode ? "Update" : "Save") != nullptr, true);
    EXPECT_EQ(panel.sessionBadge()->text(), "Inactive");
    EXPECT_FALSE(panel.session()->hasProcess()) << "nothing starts before the panel is shown";
}

// The mode lists use the node's own spelling. In the first case one entry serves three cells: cell
// 0 gets "subprocess", and the two without an entry fall back to inline.
INSTANTIATE_TEST_SUITE_P(
    Nodes, Opening,
    ::testing::Values(OpeningCase{"a short mode list leaves the rest inline",
                                  true,
                                  {"a = 1", "b = 2", "c = 3"},
                                  QStringList{"subprocess"},
                                  {PythonExecutionMode::Subprocess, PythonExecutionMode::Inline,
                                   PythonExecutionMode::Inline}},
                      OpeningCase{"a graphical cell opens detached whatever its mode",
                                  true,
                                  {"import tkinter", "x = 1"},
                                  QStringList{"inline", "inline"},
                                  {PythonExecutionMode::Subprocess, PythonExecutionMode::Inline}},
                      OpeningCase{"a node without cells opens with one empty inline cell",
                                  true,
                                  {},
                                  std::nullopt,
                                  {PythonExecutionMode::Inline}},
                      OpeningCase{"a new script opens with one empty inline cell",
                                  false,
                                  {},
                                  std::nullopt,
                                  {PythonExecutionMode::Inline}}),
    norv::test::CaseName());

// Saving into the node.

TEST(CellEditorSave, OnlyBlankCellsCloseAndSaveNothing) {
    Callbacks callbacks;
    CustomScriptEditPanel panel(nullptr, callbacks.onSave(), callbacks.onClose());
    // The panel now holds its first, empty cell and one of spaces and a line break. Both are
    // blank, so there is no code to save and the button only closes.
    panel.onCreateNewCell("   \n");
    panel.button("Save")->click();
    EXPECT_EQ(callbacks.closed, 1);
    EXPECT_TRUE(callbacks.saved.isEmpty());
}

TEST(CellEditorSave, UpdatesTheSameNodeWithEveryCellAndMode) {
    Callbacks callbacks;
    const ScriptNodePtr node = nodeWith({"a = 1"});
    node->description = "kept";
    CustomScriptEditPanel panel(node, callbacks.onSave(), callbacks.onClose());
    // An empty cell between two with code is kept in the node, as the saved list shows. Blank
    // cells stop a save only when there is no other kind.
    panel.onCreateNewCell("");
    panel.onCreateNewCell("print(a)");
    panel.setCellMode(2, PythonExecutionMode::Subprocess);
    panel.nameField()->setText("  이름  ");
    panel.button("Update")->click();
    ASSERT_EQ(callbacks.saved.size(), 1);
    EXPECT_EQ(callbacks.saved[0], node) << "the very node passed in";
    EXPECT_EQ(node->name, "  이름  ");
    EXPECT_EQ(node->customScriptCells, QStringList({"a = 1", "", "print(a)"}));
    // The modes are saved one per cell and in the same order, blank cells included, so that index
    // i means the same cell in both lists.
    EXPECT_EQ(node->customScriptExecutionModes, QStringList({"inline", "inline", "subprocess"}));
    EXPECT_EQ(node->description, "kept");
    // Saving does not call the close callback; closing is left to whoever receives the node.
    EXPECT_EQ(callbacks.closed, 0);
}

TEST(CellEditorSave, ANewScriptWithABlankNameIsACustomScript) {
    Callbacks callbacks;
    CustomScriptEditPanel panel(nullptr, callbacks.onSave(), callbacks.onClose());
    panel.card(0)->editor()->setPlainText("x = 1");
    EXPECT_EQ(panel.cells()[0]->code, "x = 1") << "typing writes the cell at once";
    // A name of nothing but spaces is replaced by the default. A name with other characters keeps
    // its outer spaces, as the test before this one shows.
    panel.nameField()->setText("   ");
    panel.button("Save")->click();
    ASSERT_EQ(callbacks.saved.size(), 1);
    EXPECT_EQ(callbacks.saved[0]->name, "Custom Script");
    EXPECT_TRUE(callbacks.saved[0]->id.startsWith("custom_"));
    EXPECT_EQ(callbacks.saved[0]->customScriptCells, QStringList({"x = 1"}));
}

TEST(CellEditorSave, CancelAndTheHeadersCloseButtonClose) {
    Callbacks callbacks;
    CustomScriptEditPanel panel(nodeWith({"a"}), callbacks.onSave(), callbacks.onClose());
    panel.button("Cancel")->click();
    panel.closeButton()->click();
    // The panel only reports the wish to close and stays as it is, so the second button still
    // works and the count reaches 2.
    EXPECT_EQ(callbacks.closed, 2);
    EXPECT_TRUE(callbacks.saved.isEmpty());
}

// The cell list and the assistant's hooks without a session.

TEST(CellEditorList, HooksReadAndChangeTheCells) {
    Callbacks callbacks;
    CustomScriptEditPanel panel(nodeWith({"a = 1", "b = 2"}), callbacks.onSave(), callbacks.onClose());
    // Gives the cell an old result and a run time, so that the update can be seen to clear both:
    // they belonged to the code that was replaced.
    panel.cells()[1]->setResults(QStringLiteral("old"), std::nullopt);
    panel.cells()[1]->executedAt = QDateTime::currentDateTime();
    panel.onUpdateCell(1, "b = 3");
    EXPECT_EQ(panel.cells()[1]->code, "b = 3");
    EXPECT_FALSE(panel.cells()[1]->output);
    EXPECT_FALSE(panel.cells()[1]->executedAt);
    EXPECT_EQ(panel.card(1)->editor()->toPlainText(), "b = 3") << "a hook's change shows on the redraw";
    // With two cells the valid indexes are 0 and 1. The assistant may name any number, so -1 and 2
    // must change nothing and run nothing.
    panel.onUpdateCell(-1, "x");
    panel.onUpdateCell(2, "x");
    panel.onExecuteCell(-1);
    panel.onExecuteCell(2);
    panel.onCreateNewCell("c = 4");
    EXPECT_EQ(panel.getCurrentCells(), QStringList({"a = 1", "b = 3", "c = 4"}));
    EXPECT_EQ(panel.cells()[2]->executionMode, PythonExecutionMode::Inline);
    EXPECT_FALSE(panel.cells()[2]->isRunning) << "a new cell is not run";
    EXPECT_FALSE(panel.session()->hasProcess());
}

TEST(CellEditorList, ReorderingMovesTheCellAndClearsEveryResult) {
    QWidget window;
    Callbacks callbacks;
    auto* panel = new CustomScriptEditPanel(nodeWith({"a", "b", "c"}), callbacks.onSave(),
                                            callbacks.onClose(), &window);
    // Copies the shared pointers, so a cell can still be followed after it has changed its place.
    const QList<CodeCellPtr> before = panel->cells();
    for (const CodeCellPtr& cell : before) cell->setResults(QStringLiteral("out"), QStringLiteral("err"));
    // Sets the flag by hand, with no run behind it, to see that clearing the results does not
    // reset it.
    before[2]->isRunning = true;
    // The target index is counted before the cell is taken out. Moving "a" from 0 to 2 puts it in
    // front of "c", which is index 1 once "a" is removed, so the result is b, a, c and not b, c,
    // a.
    panel->reorderCells(0, 2);
    EXPECT_EQ(panel->getCurrentCells(), QStringList({"b", "a", "c"}));
    for (const CodeCellPtr& cell : panel->cells()) {
        EXPECT_FALSE(cell->output);
        EXPECT_FALSE(cell->error);
    }
    EXPECT_TRUE(before[2]->isRunning) << "a running cell goes on running";
    EXPECT_EQ(panel->card(0)->cell(), before[1]);
    EXPECT_EQ(panel->card(1)->titleLabel()->text(), "Cell 2");
    // When moving towards the front, nothing before the target shifts, so the index holds as it
    // is: "c" goes from 2 to 0.
    panel->reorderCells(2, 0);
    EXPECT_EQ(panel->getCurrentCells(), QStringList({"c", "b", "a"}));
}

TEST(CellEditorList, DeletingNeedsTwoCells) {
    Callbacks callbacks;
    CustomScriptEditPanel panel(nodeWith({"a", "b"}), callbacks.onSave(), callbacks.onClose());
    panel.card(0)->deleteButton()->click();
    EXPECT_EQ(panel.getCurrentCells(), QStringList({"b"}));
    EXPECT_FALSE(panel.card(0)->deleteButton()->isEnabled());
    // Calls the method directly, past the disabled button: the last cell is protected in
    // deleteCell() too.
    panel.deleteCell(0);
    EXPECT_EQ(panel.getCurrentCells(), QStringList({"b"}));
    panel.button("Add Cell")->click();
    EXPECT_EQ(panel.getCurrentCells(), QStringList({"b", ""}));
}

TEST(CellEditorList, ExecuteCodeWithoutASessionFailsAndStartsNone) {
    prepareEnvironment();
    Callbacks callbacks;
    CustomScriptEditPanel panel(nullptr, callbacks.onSave(), callbacks.onClose());
    Heard heard(&panel);
    const QString answer = wait(panel.onExecuteCode("print(1)"));
    // The same failure goes three ways: returned to the assistant with "Error: " before it, kept
    // as the panel's last error, and raised on the stream. The index -1 stands for code that
    // belongs to no cell.
    EXPECT_EQ(answer, "Error: Python session is not active");
    EXPECT_EQ(panel.lastError(), "Python session is not active");
    ASSERT_EQ(heard.results.size(), 1);
    EXPECT_EQ(heard.results[0].cellIndex, -1);
    EXPECT_EQ(heard.results[0].error, "Python session is not active");
    EXPECT_FALSE(panel.session()->hasProcess());
}

// The code field.

TEST(CellEditorField, ColoursPythonByTheChatsRulesAndNumbersItsLines) {
    PythonCodeEditor editor;
    editor.setPlainText("def f():\n    return 'x'  # note\n\n\n");
    const QTextBlock first = editor.document()->firstBlock();
    const QList<QTextLayout::FormatRange> formats = first.layout()->formats();
    // Looks up the colour painted at one position of a line. A position that no format covers
    // gives an invalid colour, which equals none of the palette's.
    const auto colourAt = [](const QTextBlock& block, int position) {
        for (const QTextLayout::FormatRange& range : block.layout()->formats())
            if (position >= range.start && position < range.start + range.length)
                return range.format.foreground().color();
        return QColor();
    };
    const norv::markdown::SyntaxPalette palette = norv::markdown::SyntaxPalette::dark();
    EXPECT_EQ(colourAt(first, 0), palette.keyword);
    EXPECT_EQ(colourAt(first, 4), palette.function);
    // In the second line four spaces, "return" and one more space fill positions 0 to 10. The
    // string starts at 11, and the comment's "#" is at 16.
    EXPECT_EQ(colourAt(first.next(), 11), palette.string);
    EXPECT_EQ(colourAt(first.next(), 16), palette.comment);
    // Five short lines do not fill the smallest height and 200 do not fit the largest, so the
    // editor has to stop at each bound.
    EXPECT_EQ(editor.height(), PythonCodeEditor::kMinHeight);
    EXPECT_GT(editor.gutterWidth(), 0);
    QString many;
    for (int i = 0; i < 200; ++i) many += "x = 1\n";
    editor.setPlainText(many);
    EXPECT_EQ(editor.height(), PythonCodeEditor::kMaxHeight);
}

TEST(CellEditorField, ATripleQuotedStringRunsOverLinesUntilClosed) {
    PythonCodeEditor editor;
    editor.setPlainText("s = \"\"\"one\ntwo\n\"\"\"\nx = 1");
    // The line "two" has no quotes of its own. It can be coloured as a string only if the open
    // string is carried over from the line before.
    const QTextBlock second = editor.document()->findBlockByNumber(1);
    ASSERT_FALSE(second.layout()->formats().isEmpty());
    EXPECT_EQ(second.layout()->formats()[0].format.foreground().color(),
              norv::markdown::SyntaxPalette::dark().string);
    // The closing quotes stand on line index 2, so by index 3 the string state must have ended.
    const QTextBlock last = editor.document()->findBlockByNumber(3);
    for (const auto& range : last.layout()->formats())
        EXPECT_NE(range.format.foreground().color(), norv::markdown::SyntaxPalette::dark().string);
}

// Runs on the panel's own session, from the shared environment.

class CellEditorRuns : public ::testing::Test {
protected:
    // Showing the panel starts its session from the shared environment, so the environment has to
    // exist before the first SetUp.
    static void SetUpTestSuite() { prepareEnvironment(); }
    void SetUp() override {
        window.resize(900, 1000);
        // The window owns the panel and deletes it, so the plain pointer is enough. cells() is
        // called here and not in a constructor, so a derived fixture's own list is used.
        panel =
            new CustomScriptEditPanel(nodeWith(cells()), callbacks.onSave(), callbacks.onClose(), &window);
        panel->resize(900, 1000);
        heard = std::make_unique<Heard>(panel);
        window.show();
        // The session starts in the background. Waiting for it here spares each test from racing
        // with the start.
        ASSERT_TRUE(waitUntil([&] { return panel->isSessionActive(); }, 120000));
        EXPECT_EQ(panel->sessionBadge()->text(), "Active");
    }
    virtual QStringList cells() const { return {"x = 1", "print(x)"}; }
    // Returns when runCell() has ended. For a cell in the session the result is then there; for a
    // detached cell it only means that the process has been started.
    void run(int index) { wait(panel->runCell(index), 120000); }

    // Declared before the window, so it is destroyed after the panel, whose callbacks point into
    // it.
    Callbacks callbacks;
    QWidget window;
    CustomScriptEditPanel* panel = nullptr;
    std::unique_ptr<Heard> heard;
};

TEST_F(CellEditorRuns, NamesPersistBetweenCellsAndEachEndIsRaised) {
    run(0);
    run(1);
    // A run that prints nothing still gets a text, so that a finished cell can be told from one
    // that never ran.
    EXPECT_EQ(panel->cells()[0]->output, "(실행 완료 - 출력 없음)");
    EXPECT_EQ(panel->cells()[1]->output, "1\n");
    EXPECT_FALSE(panel->cells()[1]->error);
    EXPECT_TRUE(panel->cells()[1]->executedAt);
    EXPECT_TRUE(panel->card(1)->lastRunLabel()->text().startsWith("Last run: "));
    EXPECT_EQ(panel->card(1)->outputView()->title(), "Cell 2 Output");
    EXPECT_EQ(panel->card(1)->outputView()->shownText(), "1\n");
    ASSERT_EQ(heard->results.size(), 2);
    EXPECT_EQ(heard->results[1].cellIndex, 1);
    EXPECT_FALSE(heard->results[1].error);
    // The hook uses the same session as the cells, so it sees the x = 1 that cell 0 set and prints
    // 2.
    EXPECT_EQ(wait(panel->onExecuteCode("print(x + 1)")), "2\n");
    EXPECT_EQ(wait(panel->onExecuteCode("y = 5")), QStringLiteral("(실행 완료 - 출력 없음)"));
    EXPECT_EQ(heard->results.last().cellIndex, -1);
}

TEST_F(CellEditorRuns, AnErrorAndKoreanOutputReachTheCell) {
    panel->onUpdateCell(0, "print('안녕하세요')");
    panel->onUpdateCell(1, "print('before')\nraise ValueError('나쁨')");
    run(0);
    run(1);
    EXPECT_EQ(panel->cells()[0]->output, "안녕하세요\n");
    // What was printed before the error stays, shown above the error and its traceback.
    const QString error = panel->cells()[1]->error->text();
    EXPECT_TRUE(
        error.startsWith(QString::fromUtf8("before\nError: 나쁨\nTraceback (most recent call last):\n")))
        << error.toStdString();
    EXPECT_TRUE(error.contains("line 2, in <module>")) << error.toStdString();
    EXPECT_TRUE(error.endsWith(QString::fromUtf8("ValueError: 나쁨"))) << error.toStdString();
    // The text printed before the error is kept twice: alone in the output, and at the head of the
    // error text, which is the one the view shows.
    EXPECT_EQ(panel->cells()[1]->output, "before\n");
    EXPECT_EQ(panel->lastError(), error);
    EXPECT_EQ(panel->card(1)->outputView()->title(), "Cell 2 Error");
    EXPECT_EQ(panel->card(1)->outputView()->shownText(), error);
    EXPECT_EQ(heard->results.last().error, error);
    // The first "Error: " is added by the hook, the second already begins the session's own error
    // text.
    EXPECT_TRUE(wait(panel->onExecuteCode("1/0")).startsWith("Error: Error: division by zero\nTraceback"));
}

TEST_F(CellEditorRuns, ASessionThatEndedIsNoLongerActiveAndTheNextRunStartsANewOne) {
    run(0);
    const qint64 before = panel->session()->processId();
    // exit() ends the interpreter in the middle of the request, so no normal answer can come. The
    // cell must get an error instead of waiting on.
    panel->onUpdateCell(1, "exit()");
    run(1);
    EXPECT_TRUE(panel->cells()[1]->error->text().startsWith("Execution error: "))
        << panel->cells()[1]->error->text().toStdString();
    ASSERT_TRUE(waitUntil([&] { return !panel->isSessionActive(); }));
    EXPECT_EQ(panel->sessionBadge()->text(), "Inactive");
    panel->onUpdateCell(1, "print('again')");
    // Nobody pressed Restart: the run itself finds that no session is active and starts one, which
    // has a new process id.
    run(1);
    EXPECT_EQ(panel->cells()[1]->output, "again\n");
    EXPECT_TRUE(panel->isSessionActive());
    EXPECT_EQ(panel->sessionBadge()->text(), "Active");
    EXPECT_NE(panel->session()->processId(), before);
}

TEST_F(CellEditorRuns, VariablesAreTheirOwnNotTheScenarioSessions) {
    run(0);
    // A second session beside the panel's. If the two shared an interpreter, x would be known here
    // and print(x) would succeed.
    GlobalPythonSession scenario;
    const norv::python::SessionResult result = wait(scenario.execute("print(x)"), 120000);
    EXPECT_TRUE(result.error.contains("name 'x' is not defined")) << result.error.toStdString();
    wait(scenario.close());
}

TEST_F(CellEditorRuns, RestartClearsVariablesAndResults) {
    run(0);
    const qint64 before = panel->session()->processId();
    panel->button("Restart")->click();
    // The click returns before the new process is ready, so the test waits for the message that
    // ends the restart.
    ASSERT_TRUE(waitUntil(
        [&] { return shownMessage(&window) == "Python session restarted. All variables cleared."; }, 120000));
    EXPECT_TRUE(panel->isSessionActive());
    EXPECT_NE(panel->session()->processId(), before);
    EXPECT_FALSE(panel->cells()[0]->output);
    EXPECT_FALSE(panel->lastError());
    // Cell 0 is not run again, so print(x) can succeed only if the old variables had survived.
    run(1);
    EXPECT_TRUE(panel->cells()[1]->error->text().contains("name 'x' is not defined"));
}

TEST_F(CellEditorRuns, AStoppedSessionRunRestartsTheSessionAtOnceAndTheOtherCellsKeepTheirResults) {
    panel->onUpdateCell(1, "print('shown')");
    // Leaves a result in the other cell, to see below that a stop does not clear it.
    run(1);
    // The sleep is far longer than the test is meant to take, so the run ends because of the stop
    // and not by itself.
    panel->onUpdateCell(0, "import time\ntime.sleep(120)");
    // Clicked and not called through run(), which would wait for the end of the cell and never get
    // to the stop.
    panel->card(0)->runButton()->click();
    ASSERT_TRUE(waitUntil([&] { return panel->card(0)->stopButton()->isVisible(); }));
    EXPECT_EQ(panel->card(0)->stopButton()->toolTip(), "Stop execution");
    EXPECT_FALSE(panel->card(0)->runButton()->isVisible());
    const qint64 before = panel->session()->processId();
    panel->card(0)->stopButton()->click();
    // Read straight after the click: the error, the flag and the first message are set at once,
    // without waiting for the old process.
    EXPECT_EQ(panel->cells()[0]->error, "Execution stopped by user");
    EXPECT_FALSE(panel->cells()[0]->isRunning);
    EXPECT_EQ(shownMessage(&window), "Execution stopped. Python session restarted.");
    // The stopped request ends with the old process, not 30 s later.
    ASSERT_TRUE(waitUntil([&] { return heard->results.size() >= 2; }));
    // Entry 0 is the end of cell 1's run above, so the stopped cell's end is entry 1.
    EXPECT_EQ(heard->results[1].cellIndex, 0);
    EXPECT_EQ(heard->results[1].error, "Execution stopped by user");
    // The restart goes on in the background. A new process id and the second message together show
    // that it is finished.
    ASSERT_TRUE(waitUntil(
        [&] {
            return panel->isSessionActive() && panel->session()->processId() != before &&
                   shownMessage(&window) == "Python session restarted. All variables cleared.";
        },
        120000));
    EXPECT_FALSE(norv::python::fixture::alive(before));
    // This is where a stop differs from the Restart button, which clears the results of the cells.
    EXPECT_EQ(panel->cells()[1]->output, "shown\n");
    EXPECT_EQ(panel->cells()[0]->error, "Execution stopped by user");
}

TEST_F(CellEditorRuns, PipCellsInstallOrAreRefused) {
    panel->onUpdateCell(0, "pip install norvcell");
    panel->onUpdateCell(1, "pip install");
    // The mode makes no difference to a pip cell: it starts no detached run, and its result is
    // there when runCell() ends.
    panel->setCellMode(0, PythonExecutionMode::Subprocess);
    run(0);
    EXPECT_FALSE(panel->hasDetachedRun(panel->cells()[0]));
    EXPECT_EQ(panel->cells()[0]->output, "Successfully installed norvcell");
    EXPECT_FALSE(panel->cells()[0]->error);
    run(1);
    EXPECT_EQ(panel->cells()[1]->error, "Invalid pip command format");
    // The session was already running during the installation, so the new package can be imported
    // without a restart.
    EXPECT_EQ(wait(panel->onExecuteCode("import norvcell\nprint(norvcell.VALUE)")), "42\n");
    EXPECT_EQ(wait(panel->onExecuteCode("!pip install norvcell")), "Successfully installed norvcell");
    // An option without a package name leaves nothing to install, so this is refused like the bare
    // "pip install".
    EXPECT_EQ(wait(panel->onExecuteCode("pip install --upgrade")), "Error: Invalid pip command format");
    // A first word that only begins with "pip" is code.
    EXPECT_EQ(wait(panel->onExecuteCode("pipeline = 1\nprint(pipeline)")), "1\n");
}

// Detached runs of the panel: a run folder of the test's own, so folders of programs beside it do not count.
class CellEditorDetached : public CellEditorRuns {
protected:
    void SetUp() override {
        before_ = qgetenv("TMPDIR");
        // The variable has to be set before the base SetUp makes the panel, so that its run
        // folders land in this test's folder and can be counted there.
        qputenv("TMPDIR", folder_.path().toUtf8());
        CellEditorRuns::SetUp();
    }
    void TearDown() override { qputenv("TMPDIR", before_); }
    // Each detached run works in a folder of its own. An empty list means that every run has ended
    // and cleaned up after itself.
    QStringList runFolders() const {
        return QDir(folder_.path()).entryList({"norvendale_cell_*"}, QDir::Dirs);
    }

    QTemporaryDir folder_;
    QByteArray before_;
};

TEST_F(CellEditorDetached, AGraphicalCellSwitchesToAProcessAndStreamsIntoTheCell) {
    // The word stands only in a comment and still switches the cell to a process: the choice is
    // made from the text of the code, not from what it really imports.
    panel->onUpdateCell(0, "# tkinter\nprint('a')\nimport sys\nprint('warn', file=sys.stderr)");
    run(0);
    EXPECT_EQ(panel->cells()[0]->executionMode, PythonExecutionMode::Subprocess);
    EXPECT_EQ(panel->card(0)->modeButton()->text(), "Detached");
    ASSERT_TRUE(waitUntil([&] { return !heard->results.isEmpty(); }, 60000));
    EXPECT_EQ(heard->results[0].cellIndex, 0);
    // What the process writes to standard error becomes the cell's error, although this script
    // ends normally. Both texts have lost their final line break.
    EXPECT_EQ(heard->results[0].error, "warn");
    EXPECT_EQ(panel->cells()[0]->output, "a");
    EXPECT_FALSE(panel->cells()[0]->isRunning);
    EXPECT_FALSE(panel->hasDetachedRun(panel->cells()[0]));
    EXPECT_TRUE(runFolders().isEmpty());
    panel->saveToNode();
    // The switch made by the run is saved with the node, so the cell opens detached the next time
    // as well.
    EXPECT_EQ(callbacks.saved[0]->customScriptExecutionModes[0], "subprocess");
}

TEST_F(CellEditorDetached, AStoppedProcessIsCancelledAndItsOutputShownMeanwhile) {
    // Python buffers output that goes to a pipe or a file. Without flush=True, "ready" would stay
    // in the process during the sleep and the test would time out.
    panel->onUpdateCell(0, "import time\nprint('ready', flush=True)\ntime.sleep(120)");
    panel->setCellMode(0, PythonExecutionMode::Subprocess);
    run(0);
    const CodeCellPtr cell = panel->cells()[0];
    ASSERT_TRUE(panel->hasDetachedRun(cell));
    EXPECT_EQ(panel->card(0)->stopButton()->toolTip(), "Stop detached process");
    // While the process runs the output is shown as it came, line break included. Once it has
    // ended the text is trimmed, so further down the same cell holds "ready".
    ASSERT_TRUE(waitUntil([&] { return cell->output == "ready\n"; }));
    ASSERT_TRUE(waitUntil([&] { return panel->card(0)->outputView()->body()->toPlainText() == "ready\n"; }));
    panel->card(0)->stopButton()->click();
    // An interim text, set by the click itself. The final one replaces it when the process has
    // really ended.
    EXPECT_EQ(cell->error, "Stopping process...");
    ASSERT_TRUE(waitUntil([&] { return !heard->results.isEmpty(); }, 60000));
    EXPECT_EQ(cell->error, "Execution cancelled by user.");
    EXPECT_EQ(cell->output, "ready");
    EXPECT_EQ(heard->results[0].error, "Execution cancelled by user.");
    EXPECT_TRUE(runFolders().isEmpty());
}

TEST_F(CellEditorDetached, ARunStartedAgainShowsTheNewRunsOutputNotTheEarliersStop) {
    panel->onUpdateCell(0, "import time\nprint('first', flush=True)\ntime.sleep(120)");
    panel->setCellMode(0, PythonExecutionMode::Subprocess);
    run(0);
    const CodeCellPtr cell = panel->cells()[0];
    ASSERT_TRUE(waitUntil([&] { return cell->output == "first\n"; }));
    const qint64 earlier = panel->detachedPid(cell);
    panel->onUpdateCell(0, "import time\nprint('second', flush=True)\ntime.sleep(120)");
    // The first process is still asleep. Running the cell again stops it and takes its place, and
    // its late end must not write into the cell.
    run(0);
    EXPECT_FALSE(cell->error);
    ASSERT_TRUE(waitUntil([&] { return cell->output == "second\n"; }));
    EXPECT_FALSE(cell->error);
    EXPECT_EQ(panel->card(0)->outputView()->title(), "Cell 1 Output");
    EXPECT_TRUE(waitUntil([&] { return !norv::python::fixture::alive(earlier); }));
    panel->card(0)->stopButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !heard->results.isEmpty(); }, 60000));
    // Only the second run raises a result; the one that was replaced ends unheard.
    EXPECT_EQ(heard->results.size(), 1);
    EXPECT_EQ(cell->error, "Execution cancelled by user.");
}

// A stop while the environment is still being made for the process: the process is stopped once it has
// started, and the editor's session is left alone.
TEST(CellEditorDetachedStart, AStopWhileTheProcessStartsStopsItOnceStartedAndLeavesTheSession) {
    prepareEnvironment();
    // Removes the prepared environment, so that the run below has to make it again. That leaves a
    // long enough span in which to press stop before any process exists.
    wait(VirtualEnvironmentManager::instance().cleanup(), 60000);
    Callbacks callbacks;
    // Not shown: its own session is not started.
    CustomScriptEditPanel panel(
        nodeWith({"import time\nprint('up', flush=True)\ntime.sleep(600)"}, {{"subprocess"}}),
        callbacks.onSave(), callbacks.onClose());
    Heard heard(&panel);
    // Kept and not awaited: the task runs up to its first wait and hands back control while the
    // start is still under way.
    auto running = panel.runCell(0);
    const CodeCellPtr cell = panel.cells()[0];
    ASSERT_TRUE(panel.isStartingDetachedRun(cell));
    ASSERT_TRUE(cell->isRunning);
    EXPECT_EQ(panel.card(0)->stopButton()->toolTip(), "Stop detached process");
    // There is no process to stop yet, so the panel has to remember the wish and carry it out once
    // the process is there.
    panel.card(0)->stopButton()->click();
    EXPECT_EQ(cell->error, "Stopping process...");
    wait(std::move(running), 300000);
    ASSERT_TRUE(waitUntil([&] { return !heard.results.isEmpty(); }, 60000));
    EXPECT_EQ(heard.results[0].error, "Execution cancelled by user.");
    EXPECT_FALSE(cell->isRunning);
    EXPECT_FALSE(panel.session()->hasProcess());
}

// The live processes of detached cell runs (of every panel).
std::vector<qint64> cellProcesses() {
    std::vector<qint64> pids;
    // The registry also lists other Python children, such as the editors' sessions. The name of
    // the temporary folder picks out the detached cell runs.
    for (const auto& child : norv::python::ProcessRegistry::instance().children())
        if (child->launchDetails().temporaryFolder.contains("norvendale_cell_")) pids.push_back(child->pid());
    return pids;
}

struct StartAgainCase {
    const char* name;
    bool stopBefore;  // the stop button pressed while the first start is under way
    bool stopAfter;   // pressed once the second start is under way too
};

class CellEditorDetachedStartAgain : public ::testing::TestWithParam<StartAgainCase> {};

// A cell run again while its process is still starting ("Run All" again, the assistant's execute_cell): the
// cell has one run, the latest; a stop pressed meanwhile holds; and nothing outlives the panel.
TEST_P(CellEditorDetachedStartAgain, KeepsOneRunPerCell) {
    const StartAgainCase& c = GetParam();
    prepareEnvironment();
    // The list covers every panel, so processes left by an earlier test must be gone before this
    // one starts counting.
    ASSERT_TRUE(waitUntil([] { return cellProcesses().empty(); }, 60000));
    wait(VirtualEnvironmentManager::instance().cleanup(), 60000);
    Callbacks callbacks;
    auto panel = std::make_unique<CustomScriptEditPanel>(
        nodeWith({"import os, signal, sys, time\ndef h(n, f):\n    open('/tmp/pys/sig_%d_%d' % (os.getpid(), "
                  "n), 'w').close()\n    sys.exit(5)\nsignal.signal(signal.SIGTERM, "
                  "h)\nsignal.signal(signal.SIGPIPE, h)\nsignal.signal(signal.SIGHUP, h)\nimport "
                  "atexit\natexit.register(lambda: open('/tmp/pys/sig_%d_exit' % os.getpid(), "
                  "'w').close())\nprint('up', flush=True)\ntime.sleep(600)"},
                 {{"subprocess"}}),
        callbacks.onSave(), callbacks.onClose());
    Heard heard(panel.get());
    const CodeCellPtr cell = panel->cells()[0];
    auto first = panel->runCell(0);
    ASSERT_TRUE(panel->isStartingDetachedRun(cell));
    // A stop before the second run applies to the first one only. The later run is a new wish, so
    // this case still ends with a live process.
    if (c.stopBefore) panel->card(0)->stopButton()->click();
    // Starts the cell a second time before the first task has got its process. Both tasks go on,
    // and they must agree on a single run.
    auto second = panel->runCell(0);
    if (c.stopAfter) panel->card(0)->stopButton()->click();
    // Both tasks are awaited, whichever of them ends up with the run, so that no start is still
    // under way when the processes are counted.
    wait(std::move(first), 300000);
    wait(std::move(second), 300000);
    if (c.stopAfter) {
        ASSERT_TRUE(waitUntil([&] { return !heard.results.isEmpty() && cellProcesses().empty(); }, 60000));
        // Two starts and one stop give one result, since a cell has one run however often it was
        // started.
        EXPECT_EQ(heard.results.size(), 1);
        EXPECT_EQ(heard.results[0].error, "Execution cancelled by user.");
        EXPECT_FALSE(cell->isRunning);
        return;
    }
    // Waits for exactly one process: none would mean that the early stop had won, and two that the
    // first start was never called off.
    ASSERT_TRUE(waitUntil([&] { return cellProcesses().size() == 1; }, 60000))
        << cellProcesses().size() << " processes";
    EXPECT_EQ(panel->detachedPid(cell), cellProcesses().front());
    EXPECT_TRUE(cell->isRunning);
    ASSERT_TRUE(waitUntil([&] { return cell->output == "up\n"; }, 60000));
    EXPECT_TRUE(heard.results.isEmpty());
    // Destroying the panel with the run still live must end the process, which would otherwise
    // sleep on for ten minutes.
    panel.reset();
    EXPECT_TRUE(waitUntil([] { return cellProcesses().empty(); }, 60000));
}

INSTANTIATE_TEST_SUITE_P(Cases, CellEditorDetachedStartAgain,
                         ::testing::Values(StartAgainCase{"run again", false, false},
                                           StartAgainCase{"stopped then run again", true, false},
                                           StartAgainCase{"run again then stopped", false, true}),
                         norv::test::CaseName());

// Numbered lines of Korean text and a character outside the basic plane, as the scripts below print them:
// line i is "<i in five digits> <word> 😀 " and i % 40 times `fill`.
QString numberedLines(int from, int to, const QString& word, QChar fill) {
    // The lines differ in length, so the borders between chunks fall at different places in a
    // line. For example, i = 41 with the word "안녕" and the fill 'x' gives "00041 안녕 😀 x", because
    // 41 % 40 is 1.
    QString text;
    for (int i = from; i < to; ++i)
        text += QStringLiteral("%1 %2 ").arg(i, 5, 10, QChar(u'0')).arg(word) + QString::fromUtf8("😀 ") +
                QString(i % 40, fill) + u'\n';
    return text;
}

// The script's part that prints those lines to `stream`.
QString printLines(int from, int to, const char* word, char fill, const char* stream) {
    // The first arg() fills %1 to %3 in one step, so a percent sign in the inserted text would not
    // be taken for a marker. The space in "i % 40" matters too: "%40" would itself be read as a
    // marker.
    return QStringLiteral(
               "sys.%1.write(''.join(f\"{i:05d} %2 😀 {'%3' * (i % 40)}\\n\" for i in range(%4, %5)))\n"
               "sys.%1.flush()\n")
        .arg(QString::fromLatin1(stream), QString::fromUtf8(word), QString(QChar(fill)))
        .arg(from)
        .arg(to);
}

TEST_F(CellEditorDetached, OutputOfManyChunksStaysWholeAndInOrderWhileTheScreenIsLeftAndEnteredAgain) {
    // The script waits for the file "go" before it prints the second part, and for "end" before it
    // exits. The test makes these files and so decides when each step happens.
    QTemporaryDir marks;
    const QString go = marks.filePath("go");
    const QString end = marks.filePath("end");
    const auto waitFor = [](const QString& path) {
        return QStringLiteral("while not os.path.exists(%1):\n    time.sleep(0.02)\n").arg("'" + path + "'");
    };
    panel->onUpdateCell(0, "import os, sys, time\n" + printLines(0, 2000, "안녕", 'x', "stdout") +
                               waitFor(go) + printLines(2000, 8000, "안녕", 'x', "stdout") + waitFor(end));
    panel->setCellMode(0, PythonExecutionMode::Subprocess);
    run(0);
    const CodeCellPtr cell = panel->cells()[0];
    const QString first = numberedLines(0, 2000, QString::fromUtf8("안녕"), u'x');
    const QString whole = first + numberedLines(2000, 8000, QString::fromUtf8("안녕"), u'x');
    // Makes sure that the text really spans several chunks; otherwise the test would pass without
    // crossing a border.
    ASSERT_GT(whole.size(), 3 * norv::python::ChunkedText::kChunk);
    ASSERT_TRUE(waitUntil([&] { return cell->output && cell->output->size() == first.size(); }, 60000));
    // Compared inside EXPECT_TRUE, so that a failure does not print two texts of thousands of
    // lines.
    EXPECT_TRUE(cell->output == first);
    const OutputLineView* body = panel->card(0)->outputView()->body();
    ASSERT_TRUE(waitUntil([&] { return body->store().size() == first.size(); }));
    EXPECT_EQ(body->toPlainText(), first);

    // The screen is left (another page over it) while the process goes on printing.
    window.hide();
    ASSERT_FALSE(panel->isVisible());
    // Opening the file for writing creates it, and that is all the script looks for. The temporary
    // QFile closes it again at once.
    QFile(go).open(QIODevice::WriteOnly);
    // The cell must go on collecting while its view is hidden; only the view has to catch up
    // later.
    ASSERT_TRUE(waitUntil([&] { return cell->output->size() == whole.size(); }, 60000));
    EXPECT_TRUE(cell->output == whole);
    EXPECT_TRUE(panel->hasDetachedRun(cell));

    // Back on the screen, the cell and its view hold all of it, in order.
    window.show();
    ASSERT_TRUE(waitUntil([&] { return body->store().size() == whole.size(); }));
    EXPECT_EQ(body->toPlainText(), whole);
    // The 8000 lines end in a line break, which opens one more, empty row: 8001.
    EXPECT_EQ(body->store().rowCount(), 8001);
    EXPECT_FALSE(panel->card(0)->outputView()->hasError());

    QFile(end).open(QIODevice::WriteOnly);
    ASSERT_TRUE(waitUntil([&] { return !heard->results.isEmpty(); }, 60000));
    EXPECT_FALSE(heard->results[0].error);
    // At the end the text is trimmed. It starts with a digit and its last line ends in 39 fill
    // letters, so only the final line break is lost.
    EXPECT_TRUE(cell->output == whole.trimmed());
    ASSERT_TRUE(waitUntil([&] { return body->store().size() == whole.trimmed().size(); }));
    EXPECT_EQ(panel->card(0)->outputView()->shownText(), whole.trimmed());
}

TEST_F(CellEditorDetached, StandardErrorAfterAStopIsTakenWholeAcrossChunks) {
    // The second printLines() goes into the body of term(), so each real line break gets four
    // spaces after it. The last four indent sys.exit(0), which follows directly. The "\n" inside
    // the Python string is a backslash and a letter here, and the replacement leaves it alone.
    panel->onUpdateCell(0, "import signal, sys, time\n" + printLines(0, 3000, "경고", 'w', "stderr") +
                               "def term(*_):\n"
                               "    " +
                               printLines(3000, 6000, "경고", 'w', "stderr").replace("\n", "\n    ") +
                               "sys.exit(0)\n"
                               "signal.signal(signal.SIGTERM, term)\n"
                               "print('ready', flush=True)\n"
                               "while True:\n    time.sleep(0.05)\n");
    panel->setCellMode(0, PythonExecutionMode::Subprocess);
    run(0);
    const CodeCellPtr cell = panel->cells()[0];
    const QString before = numberedLines(0, 3000, QString::fromUtf8("경고"), u'w');
    const QString after = numberedLines(3000, 6000, QString::fromUtf8("경고"), u'w');
    // The script prints "ready" only after it has installed its signal handler. Waiting for some
    // output as well as the whole error text keeps the stop from arriving before the handler is
    // there.
    ASSERT_TRUE(waitUntil([&] { return cell->output && cell->error && cell->error->size() == before.size(); },
                          60000));
    EXPECT_TRUE(cell->error == before);
    panel->card(0)->stopButton()->click();
    EXPECT_EQ(cell->error, "Stopping process...");
    ASSERT_TRUE(waitUntil([&] { return !heard->results.isEmpty(); }, 60000));
    // The notice comes first and replaces the interim "Stopping process..." text. Then follow the
    // lines written before the stop and those the handler wrote after it, trimmed as one text.
    const QString expected = "Execution cancelled by user.\n" + (before + after).trimmed();
    EXPECT_TRUE(cell->error == expected);
    EXPECT_EQ(heard->results[0].error, expected);
    EXPECT_EQ(panel->lastError(), expected);
    EXPECT_EQ(cell->output, "ready");
    EnhancedCodeCellOutput* view = panel->card(0)->outputView();
    ASSERT_TRUE(waitUntil([&] { return view->body()->store().size() == expected.size(); }));
    EXPECT_TRUE(view->hasError());
    EXPECT_EQ(view->shownText(), expected);
}

TEST_F(CellEditorDetached, ADeletedRunningCellStopsItsProcessAndRaisesNothing) {
    panel->onUpdateCell(1, "import time\nprint('ready', flush=True)\ntime.sleep(120)");
    panel->setCellMode(1, PythonExecutionMode::Subprocess);
    run(1);
    const CodeCellPtr cell = panel->cells()[1];
    ASSERT_TRUE(waitUntil([&] { return cell->output.has_value(); }));
    // The run's folder exists as long as the run does, so the wait below has something to see
    // disappear.
    ASSERT_EQ(runFolders().size(), 1);
    panel->deleteCell(1);
    ASSERT_TRUE(waitUntil([&] { return runFolders().isEmpty() && !panel->hasDetachedRun(cell); }, 60000));
    // Lets events that are still queued arrive first. Otherwise a late result could be raised just
    // after the check that there is none.
    EXPECT_TRUE(norv::test::flushEvents());
    EXPECT_TRUE(heard->results.isEmpty());
}

TEST_F(CellEditorDetached, RunAllSkipsBlankCellsAndSaysWhatStillRuns) {
    panel->onUpdateCell(0, "print('one')");
    panel->onUpdateCell(1, "   ");
    panel->onCreateNewCell("# tkinter\nimport time\ntime.sleep(120)");
    // Ends although the third cell is still asleep: Run All waits for cells in the session, but
    // only starts a detached one.
    wait(panel->runAllCells(), 120000);
    EXPECT_EQ(panel->cells()[0]->output, "one\n");
    // A cell that had run without printing would hold the placeholder text, so an empty result
    // shows that the blank cell was skipped.
    EXPECT_FALSE(panel->cells()[1]->output);
    EXPECT_TRUE(panel->cells()[2]->isRunning);
    EXPECT_EQ(shownMessage(&window), "Some cells are still running in detached mode.");
    // Read before the panel is deleted, since the session cannot be asked for it afterwards.
    const qint64 pid = panel->session()->processId();
    // Closing the editor stops its process; the folder goes when it has ended.
    delete panel;
    panel = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return runFolders().isEmpty() && !norv::python::fixture::alive(pid); }, 60000));
}

class CellEditorRunAllFailures : public CellEditorRuns {
protected:
    // One cell that works and two that fail in different ways: an exception in the session and a
    // refused pip command.
    QStringList cells() const override { return {"print('fine')", "raise KeyError('k')", "pip install"}; }
};

TEST_F(CellEditorRunAllFailures, ClaimsSuccessOnlyWhenNoCellFailed) {
    wait(panel->runAllCells(), 120000);
    EXPECT_EQ(shownMessage(&window), "Run All finished: 2 cell(s) failed.");
    // All three cells raised a result, so the failure in the second did not stop the third from
    // running.
    EXPECT_EQ(heard->results.size(), 3);
    // The higher index goes first. Deleting cell 1 first would move the pip cell to index 1 and
    // leave no cell 2.
    panel->deleteCell(2);
    panel->deleteCell(1);
    wait(panel->runAllCells(), 120000);
    EXPECT_EQ(shownMessage(&window), "All cells executed successfully!");
}

// The cloud save, for the signed-in user on the embedded backend.
class CellEditorCloud : public test::LibraryFixture {};

// The scenario screen opens the registered panel and takes what it saves.
TEST_F(CellEditorCloud, TheScreensRegisteredPanelOpensInTheSideSlotAndSavesANode) {
    prepareEnvironment();
    // The screen does not make the panel by itself, so the panel has to be registered before a
    // screen is asked to open one.
    CustomScriptEditPanel::registerWithScenarioScreen();
    NewScenarioScreen screen;
    screen.resize(1400, 900);
    screen.show();
    // A null node asks for a new script, and the root node is the parent to which the saved one is
    // added.
    screen.openCustomScriptPanel(nullptr, screen.rootNode());
    auto* panel = screen.customScriptPanelSlot()->findChild<CustomScriptEditPanel*>();
    ASSERT_NE(panel, nullptr);
    panel->onUpdateCell(0, "print('hi')");
    panel->button("Save")->click();
    // The panel may be deleted a little after the click, so the test waits until the slot no
    // longer holds one.
    ASSERT_TRUE(waitUntil(
        [&] { return screen.customScriptPanelSlot()->findChild<CustomScriptEditPanel*>() == nullptr; }));
    EXPECT_FALSE(screen.isCustomScriptPanelOpen());
    ASSERT_EQ(screen.rootNode()->children.size(), 1);
    EXPECT_EQ(screen.rootNode()->children[0]->customScriptCells, QStringList({"print('hi')"}));
}

TEST_F(CellEditorCloud, AnUpdateAfterTheEditedNodeLeftTheScenarioDoesNotBringItBack) {
    prepareEnvironment();
    CustomScriptEditPanel::registerWithScenarioScreen();
    NewScenarioScreen screen;
    screen.resize(1400, 900);
    screen.show();
    auto node = std::make_shared<ScriptNode>(
        "edited", "edited",
        ScriptNodeOptions{
            .customScriptCells = QStringList{"x = 1"}, .isCustomScript = true, .userId = QString()});
    screen.addServerScriptToScenario(node);
    screen.openCustomScriptPanel(node, nullptr);
    auto* panel = screen.customScriptPanelSlot()->findChild<CustomScriptEditPanel*>();
    ASSERT_NE(panel, nullptr);
    // Takes the node out of the scenario while the open panel still holds it, so the update below
    // comes for a node with no place in the tree.
    screen.performClearScenario();
    EXPECT_TRUE(screen.rootNode()->children.isEmpty());
    panel->onUpdateCell(0, "x = 2");
    panel->button("Update")->click();
    ASSERT_TRUE(waitUntil([&] { return !screen.isCustomScriptPanelOpen(); }));
    EXPECT_TRUE(screen.rootNode()->children.isEmpty());
    // The panel writes into the shared node, so the edit itself is not lost; only the return to
    // the scenario is prevented.
    EXPECT_EQ(node->customScriptCells, QStringList({"x = 2"}));
}

TEST_F(CellEditorCloud, SavesTheNonBlankCellsAsANewScript) {
    prepareEnvironment();
    QWidget window;
    Callbacks callbacks;
    auto* panel = new CustomScriptEditPanel(nodeWith({"a = 1", "  ", "print(a)"}), callbacks.onSave(),
                                            callbacks.onClose(), &window);
    window.show();
    // Not awaited here, because the task waits for the dialog, and the dialog is answered only
    // further down.
    auto saving = panel->saveToCloud();
    ScriptSaveDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = panel->findChild<ScriptSaveDialog*>()) != nullptr; }));
    EXPECT_EQ(dialog->titleField()->text(), "수집기");
    // Its headings keep the dialog's dark text, not the editor's light one.
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
        if (label->text() != "Save Script to Cloud") continue;
        // Qt applies style sheets when a widget is polished. Without this call the palette could
        // still hold the colour from before the style.
        label->ensurePolished();
        EXPECT_EQ(label->palette().color(QPalette::WindowText), theme::color::text);
    }
    dialog->saveButton()->click();
    // The dialog's answer may reach the panel a turn of the event loop later; while the write runs the
    // button says so and cannot be pressed again.
    ASSERT_TRUE(waitUntil([&] { return panel->isSaving() || saving.isReady(); }));
    // Looks the button up by its caption each time, so it may be called only when "Save to Cloud"
    // is showing again; during the write the caption is "Saving...".
    const auto spinner = [&] { return panel->button("Save to Cloud")->findChild<CustomLoadingIndicator*>(); };
    // The write may already be over when the wait ends. The checks on the busy button then have
    // nothing to look at and are skipped.
    if (!saving.isReady()) {
        ASSERT_NE(panel->button("Saving..."), nullptr);
        EXPECT_FALSE(panel->button("Saving...")->isEnabled());
        ASSERT_NE(panel->button("Saving...")->findChild<CustomLoadingIndicator*>(), nullptr);
        EXPECT_TRUE(panel->button("Saving...")->findChild<CustomLoadingIndicator*>()->isVisible());
    }
    wait(std::move(saving));
    EXPECT_FALSE(panel->isSaving());
    ASSERT_NE(panel->button("Save to Cloud"), nullptr);
    EXPECT_FALSE(panel->button("Save to Cloud")->icon().isNull());
    // The indicator may not exist at all if the busy state was never shown, so it has to be hidden
    // only when there is one.
    if (spinner()) {
        EXPECT_FALSE(spinner()->isVisible());
    }
    EXPECT_EQ(shownMessage(&window), "수집기이(가) 성공적으로 저장되었습니다!");
    EXPECT_TRUE(callbacks.saved.isEmpty()) << "the node is not changed by a cloud save";
}

TEST_F(CellEditorCloud, NeedsASignedInUserAndCode) {
    prepareEnvironment();
    QWidget window;
    Callbacks callbacks;
    auto* panel = new CustomScriptEditPanel(nullptr, callbacks.onSave(), callbacks.onClose(), &window);
    window.show();
    // The user is signed in but the only cell is empty, so the missing code is the single reason
    // to refuse.
    wait(panel->saveToCloud());
    EXPECT_EQ(shownMessage(&window), "실행할 코드를 입력해주세요.");
    wait(auth().signOut());
    // Now there is code but no user, so the sign-in message must come from the missing user alone.
    panel->onUpdateCell(0, "x = 1");
    wait(panel->saveToCloud());
    EXPECT_EQ(shownMessage(&window), "로그인이 필요합니다.");
    // Both refusals come before the dialog opens, so nobody fills in a form that cannot be saved.
    EXPECT_EQ(panel->findChild<ScriptSaveDialog*>(), nullptr);
}

}  // namespace
}  // namespace app
