/*
 * Feeds model answers holding fenced JSON blocks to processCodeActions against a real
 * CustomScriptEditPanel, and checks the reported lines, the cells left behind and the runs asked
 * for. Shown plays the drawer's part: the callbacks from host() record what they are told, and
 * process() drives the coroutine to its end before a test checks anything. The EditorAction tests
 * work on a panel that is not shown; ConsentedRun shows one, waits for its session and lets files
 * in a temporary directory prove which runs took place. Blocks count cells from 0, while the
 * reported lines count them from 1.
 */
#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <algorithm>

#include "app/features/automation/views/custom_script_edit_panel/code_cell_card.h"
#include "app/features/automation/views/custom_script_edit_panel/code_editor.h"
#include "app/features/automation/views/custom_script_edit_panel/custom_script_edit_panel.h"
#include "app/features/automation/views/script_assistant/assistant_text.h"
#include "app/features/automation/views/script_assistant/code_actions.h"
#include "tests/app/automation/live_editor.h"
#include "tests/support/case_name.h"
#include "tests/support/console_capture.h"
#include "tests/support/wait.h"

namespace app::script_assistant {
namespace {

using norv::test::wait;
using norv::test::waitUntil;

// The texts become the panel's starting cells in the given order; the remaining values are the
// same for each test.
ScriptNodePtr nodeWith(QStringList cells) {
    return std::make_shared<ScriptNode>(
        QStringLiteral("node"), QStringLiteral("n"),
        ScriptNodeOptions{
            .customScriptCells = std::move(cells), .isCustomScript = true, .userId = QStringLiteral("me")});
}

// What the drawer would show while blocks are handled: its lines, its busy flag over time, and the runs
// it was asked to confirm, answered from `answers` in order.
struct Shown {
    QStringList lines;
    // Each handled block adds true and then false, so two blocks leave {true, false, true, false}.
    QList<bool> processing;
    QList<RunConsent> asked;
    // Used up from the front. Once the list is empty each further question gets a no, so a test
    // that sets no answers confirms nothing.
    QList<bool> answers;
    // Set by the last statement of the coroutine in process() and reset at the start of each call,
    // so one Shown can serve several answers.
    bool done = false;

    // The callbacks capture this, so the Shown has to outlive the host and the coroutine that uses
    // it.
    CodeActionHost host() {
        return CodeActionHost{[this](const QString& line) { lines.append(line); },
                              [this](bool on) { processing.append(on); },
                              [this](RunConsent consent) -> QCoro::Task<bool> {
                                  // The question is recorded before it is answered, so a declined
                                  // run shows up in `asked` too.
                                  asked.append(consent);
                                  co_return answers.isEmpty() ? false : answers.takeFirst();
                              }};
    }
    // Returns once the whole answer has been handled, which lets callers check right after it.
    // ASSERT_TRUE leaves only this helper: after a timeout the caller's own checks still run and
    // report.
    void process(CustomScriptEditPanel* panel, const QString& answer) {
        done = false;
        // The lambda captures nothing and takes its values as parameters because parameters are
        // copied into the coroutine frame. Captures would live in the lambda object, a temporary
        // that is gone after this statement, while the coroutine may still be suspended.
        [](Shown* shown, QPointer<CustomScriptEditPanel> editor, QString text) -> QCoro::Task<> {
            auto processing = processCodeActions(editor, shown->host(), text);
            co_await processing;
            shown->done = true;
        }(this, panel, answer);
        ASSERT_TRUE(waitUntil([this] { return done; }));
    }
};

// No newline follows the closing fence, so block(a) + block(b) puts six backticks in a row. Tests
// that join blocks this way still expect each one to be found.
QString block(const QString& json) {
    return QStringLiteral("```json\n") + json + QStringLiteral("\n```");
}

// One row of the table below: `lines` is the complete list of reported lines in order, and
// `cellsAfter` is compared with both the panel's cell texts and the text in the card editors.
struct ActionCase {
    const char* name;
    QStringList cells;
    QString answer;
    QStringList lines;
    QStringList cellsAfter;
};

// The rows register as Blocks/EditorAction, so the plain TEST(EditorAction, ...) cases further
// down form a suite of their own under the bare name.
class EditorAction : public ::testing::TestWithParam<ActionCase> {};

TEST_P(EditorAction, ChangesWhatTheEditorShowsAndSaysSo) {
    const ActionCase& c = GetParam();
    CustomScriptEditPanel panel(
        nodeWith(c.cells), [](ScriptNodePtr) {}, [] {});
    // The first cell starts with a result showing, so the rows that fix or read it do so on a card
    // that already has output.
    panel.cells().first()->setResults(QStringLiteral("old output"), std::nullopt);
    Shown shown;
    norv::test::ConsoleCapture console;
    shown.process(&panel, c.answer);
    EXPECT_EQ(shown.lines, c.lines);
    EXPECT_EQ(panel.getCurrentCells(), c.cellsAfter);
    // The cell texts and the widgets are checked apart, since a change could reach one and not the
    // other; the streamed index names the cell that differs.
    for (int i = 0; i < c.cellsAfter.size(); ++i)
        EXPECT_EQ(panel.card(i)->editor()->toPlainText(), c.cellsAfter[i]) << i;
    EXPECT_TRUE(shown.asked.isEmpty()) << "nothing here asks to run";
    // Counts blocks with the production finder, so a block that cannot be read or names an unknown
    // action must still switch the busy flag on and off. The row with three blocks expects 6
    // entries, the one with plain text 0.
    const int blocks = int(findActionBlocks(c.answer).size());
    ASSERT_EQ(shown.processing.size(), 2 * blocks);
    for (int i = 0; i < shown.processing.size(); ++i) EXPECT_EQ(shown.processing[i], i % 2 == 0);
}

// A cell of spaces counts as blank: in {"a = 1", " ", ""} the new code lands at index 1, reported
// as cell 2, and the later empty cell stays. In the broken json row the trailing comma defeats the
// strict parser, and the fallback turns the doubled backslash before the n into a line break. The
// last row shows that an error ends only its own block: the create after it fills the empty cell,
// and the read after that already sees "y = 2".
INSTANTIATE_TEST_SUITE_P(
    Blocks, EditorAction,
    ::testing::Values(
        ActionCase{"an answer without blocks does nothing", {"a = 1"}, "Just text.", {}, {"a = 1"}},
        ActionCase{"create fills the first blank cell",
                   {"a = 1", " ", ""},
                   block(R"~({"action": "create_cell", "code": "b = 2", "description": "Second"})~"),
                   {"✅ Added code to existing empty cell 2: Second"},
                   {"a = 1", "b = 2", ""}},
        ActionCase{"create appends when no cell is blank",
                   {"a = 1"},
                   block(R"~({"action": "create_cell", "code": "b = 2\nprint(b)"})~"),
                   {"✅ Created new code cell"},
                   {"a = 1", "b = 2\nprint(b)"}},
        ActionCase{"triple quotes decode as a string",
                   {"a = 1"},
                   block("{\"action\": \"create_cell\", \"code\": \"\"\"print('x')\"\"\"}"),
                   {"✅ Created new code cell"},
                   {"a = 1", "print('x')"}},
        ActionCase{
            "broken json runs through the fallback",
            {"a = 1"},
            block(R"~({"action": "fix_cell", "cell_index": 0, "code": "print(\"fixed\")\\nb = 1", })~"),
            {"🔧 Fixed cell 1"},
            {"print(\"fixed\")\nb = 1"}},
        ActionCase{
            "fix replaces the cell's code",
            {"a = ", "c = 3"},
            block(
                R"~({"action": "fix_cell", "cell_index": 0, "code": "a = 1", "description": "Fixed syntax error"})~"),
            {"🔧 Fixed cell 1: Fixed syntax error"},
            {"a = 1", "c = 3"}},
        ActionCase{"fix outside the cells changes nothing",
                   {"a = 1"},
                   block(R"~({"action": "fix_cell", "cell_index": 3, "code": "x"})~"),
                   {"🔧 Fixed cell 4"},
                   {"a = 1"}},
        ActionCase{"read shows the code",
                   {"a = 1", "for i in range(3):\n    print(i)"},
                   block(R"~({"action": "read_cell", "cell_index": 1})~"),
                   {"📖 Cell 2 content:\n```python\nfor i in range(3):\n    print(i)\n```"},
                   {"a = 1", "for i in range(3):\n    print(i)"}},
        ActionCase{"read outside the cells says not found",
                   {"a", "b", "c"},
                   block(R"~({"action": "read_cell", "cell_index": 5})~"),
                   {"❌ Cell 6 not found or is empty"},
                   {"a", "b", "c"}},
        ActionCase{"read of a blank cell says not found",
                   {"a", "  "},
                   block(R"~({"action": "read_cell", "cell_index": 1})~"),
                   {"❌ Cell 2 not found or is empty"},
                   {"a", "  "}},
        ActionCase{"missing code is an error",
                   {"a = 1"},
                   block(R"~({"action": "create_cell", "description": "no code"})~"),
                   {"❌ Error processing code action: Exception: \"code\" must be a text",
                    "💡 Tip: Please use proper JSON format with escaped quotes for multi-line code."},
                   {"a = 1"}},
        ActionCase{"an index given as text is an error",
                   {"a = 1"},
                   block(R"~({"action": "read_cell", "cell_index": "0"})~"),
                   {"❌ Error processing code action: Exception: \"cell_index\" must be a whole number",
                    "💡 Tip: Please use proper JSON format with escaped quotes for multi-line code."},
                   {"a = 1"}},
        ActionCase{"an unknown action does nothing",
                   {"a = 1"},
                   block(R"~({"action": "delete_everything", "cell_index": 0})~"),
                   {},
                   {"a = 1"}},
        ActionCase{"an unreadable block does nothing", {"a = 1"}, block("{ what }"), {}, {"a = 1"}},
        ActionCase{"two blocks run in order, the second after a failed first",
                   {""},
                   "Here.\n" + block(R"~({"action": "fix_cell", "code": "x"})~") + "\n\n" +
                       block(R"~({"action": "create_cell", "code": "y = 2"})~") + "\n" +
                       block(R"~({"action": "read_cell", "cell_index": 0})~"),
                   {"❌ Error processing code action: Exception: \"cell_index\" must be a whole number",
                    "💡 Tip: Please use proper JSON format with escaped quotes for multi-line code.",
                    "✅ Added code to existing empty cell 1", "📖 Cell 1 content:\n```python\ny = 2\n```"},
                   {"y = 2"}}),
    norv::test::CaseName());

// The trailing comma makes the strict parse fail, and the fallback then reads a block that has no
// code. The console therefore gets the switch to the fallback, the error itself, and the block's
// JSON as written, without its fences.
TEST(EditorAction, ReportsTheFallbackAndTheFailedBlock) {
    CustomScriptEditPanel panel(
        nodeWith({"a"}), [](ScriptNodePtr) {}, [] {});
    Shown shown;
    norv::test::ConsoleCapture console;
    shown.process(&panel, block(R"~({"action": "create_cell", "cell_index": 1,})~"));
    EXPECT_TRUE(console.contains("JSON parsing failed, trying alternative parsing: "));
    EXPECT_TRUE(console.contains("Error processing code action: Exception: \"code\" must be a text"));
    EXPECT_TRUE(console.contains("Original JSON string: {\"action\": \"create_cell\", \"cell_index\": 1,}"));
}

// Each question must carry the exact code that would run, because that text is what the user
// decides on. Afterwards the test looks for every trace a run could leave: a running flag, an
// output or error, a python process and a panel error.
TEST(EditorAction, ASkippedRunRunsNothing) {
    CustomScriptEditPanel panel(
        nodeWith({"print('cell')", "b = 2"}), [](ScriptNodePtr) {}, [] {});
    Shown shown;
    shown.answers = {false, false};
    shown.process(&panel,
                  block(R"~({"action": "execute_cell", "cell_index": 0})~") +
                      block(R"~({"action": "execute_code", "code": "import os\nprint(os.getcwd())"})~"));
    ASSERT_EQ(shown.asked.size(), 2);
    EXPECT_EQ(shown.asked[0].title, "Run cell 1?");
    EXPECT_EQ(shown.asked[0].code, "print('cell')");
    EXPECT_EQ(shown.asked[1].title, "Run this code?");
    EXPECT_EQ(shown.asked[1].code, "import os\nprint(os.getcwd())");
    EXPECT_EQ(shown.lines, (QStringList{"⏭️ Skipped running cell 1", "⏭️ Skipped running the code"}));
    EXPECT_FALSE(panel.cells()[0]->isRunning);
    // Both are optionals, so this fails as soon as either holds a value, even an empty text.
    EXPECT_FALSE(panel.cells()[0]->output || panel.cells()[0]->error);
    EXPECT_FALSE(panel.session()->hasProcess());
    EXPECT_FALSE(panel.lastError());
}

// Index 4 lies past the single cell, so there is no code to put before the user and no question is
// asked.
TEST(EditorAction, ARunOutsideTheCellsAsksNothing) {
    CustomScriptEditPanel panel(
        nodeWith({"a = 1"}), [](ScriptNodePtr) {}, [] {});
    Shown shown;
    shown.process(&panel, block(R"~({"action": "execute_cell", "cell_index": 4})~"));
    EXPECT_TRUE(shown.asked.isEmpty());
    EXPECT_EQ(shown.lines, QStringList{"▶️ Executing cell 5..."});
    EXPECT_FALSE(panel.cells()[0]->isRunning);
}

// The consent callback itself edits the cell and then says yes. A confirmation covers only the
// code that was shown, so processing has to compare the cell again after the answer; otherwise
// "import shutil" would run on a yes given to "a = 1".
TEST(EditorAction, ACellChangedWhileAskingIsNotRun) {
    CustomScriptEditPanel panel(
        nodeWith({"a = 1"}), [](ScriptNodePtr) {}, [] {});
    QStringList lines;
    bool done = false;
    CodeActionHost host{[&](const QString& line) { lines.append(line); }, [](bool) {},
                        [&](RunConsent) -> QCoro::Task<bool> {
                            panel.onUpdateCell(0, QStringLiteral("import shutil"));
                            co_return true;
                        }};
    // The host is taken by value so the coroutine frame holds its own copies of the callbacks
    // while the processing is suspended.
    [](QPointer<CustomScriptEditPanel> editor, CodeActionHost host, bool* done) -> QCoro::Task<> {
        auto processing =
            processCodeActions(editor, host, block(R"~({"action": "execute_cell", "cell_index": 0})~"));
        co_await processing;
        *done = true;
    }(&panel, host, &done);
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(lines, QStringList{"⏭️ Cell 1 changed before the run was confirmed; nothing was run"});
    EXPECT_FALSE(panel.cells()[0]->isRunning);
}

// Runs the model asks for, against a shown editor whose python3 session is live: the same answer asks to
// run an inline cell, a detached cell and a piece of code, each writing a file of its own, and only what
// the user lets run leaves anything behind.

struct RunCase {
    const char* name;
    QList<bool> answers;  // for the inline cell, the detached cell and the code
    // Compared in full. The detached cell adds only its executing line here; its output is checked
    // on the cell.
    QStringList lines;
};

class ConsentedRun : public ::testing::TestWithParam<RunCase> {
protected:
    // Runs once before the first row and not per row, so the rows share what it prepares.
    static void SetUpTestSuite() { fixture::prepareSharedEnvironment(); }
    // The order matters: the second cell's mode is set and the result recorder attached before the
    // window is shown, so the recorder is in place by the time the session starts. Each row gets a
    // panel and session of its own.
    void SetUp() override {
        window.resize(900, 900);
        panel = new CustomScriptEditPanel(
            nodeWith({writing("inline"), writing("detached")}), [](ScriptNodePtr) {}, [] {}, &window);
        panel->resize(900, 900);
        panel->setCellMode(1, PythonExecutionMode::Subprocess);
        raised = std::make_unique<fixture::RaisedResults>(panel);
        window.show();
        ASSERT_TRUE(waitUntil([&] { return panel->isSessionActive(); }, 120000));
    }

    // A cell that writes the file `name` and says so.
    QString writing(const QString& name) const {
        // For "inline" this gives a line writing 'ran' to the file and a second one, print('inline
        // ran'). The two-argument arg() replaces both places in one pass, so a path that happens
        // to contain %2 is left alone.
        return QStringLiteral("open(%1, 'w').write('ran')\nprint('%2 ran')")
            .arg(quoted(files.filePath(name)), name);
    }
    // Makes a Python string literal without escaping, so the text must hold no single quote or
    // backslash. Qt builds file paths with forward slashes.
    static QString quoted(const QString& text) { return u'\'' + text + u'\''; }
    // Lists names in the fixed order inline, detached, code, whichever run finished first, so the
    // result can be compared with a list directly.
    QStringList written() const {
        QStringList names;
        for (const char* name : {"inline", "detached", "code"})
            if (QFile::exists(files.filePath(name))) names.append(name);
        return names;
    }
    // Letting Qt serialise the object escapes the quotes and line breaks in the code, which a
    // hand-written block would have to do itself.
    static QString action(const QJsonObject& object) {
        return block(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
    }

    // Members go in reverse order of declaration: the recorder before the panel it watches, then
    // the window, which deletes its child panel, and last the folders that the runs used.
    QTemporaryDir files;
    fixture::RunFolder runFolder;
    QWidget window;
    CustomScriptEditPanel* panel = nullptr;
    std::unique_ptr<fixture::RaisedResults> raised;
};

// One answer asks for all three runs, and the row decides which are let through. The files show
// what really ran, the raised results show that each run ended without error, and the process id
// shows that the session was not replaced meanwhile.
TEST_P(ConsentedRun, RunsWhatIsConfirmedAndLeavesNoTraceOfWhatIsSkipped) {
    const RunCase& c = GetParam();
    const qint64 session = panel->session()->processId();
    const QString code =
        QStringLiteral("open(%1, 'w').write('ran')\nprint(6 * 7)").arg(quoted(files.filePath("code")));
    Shown shown;
    shown.answers = c.answers;
    shown.process(panel, QStringLiteral("Running all three.\n") +
                             action({{"action", "execute_cell"}, {"cell_index", 0}}) +
                             action({{"action", "execute_cell"}, {"cell_index", 1}}) +
                             action({{"action", "execute_code"}, {"code", code}}));
    // A no to one run does not cut off the questions for the next, so all three are asked in each
    // row. The assert guards the indexing below.
    ASSERT_EQ(shown.asked.size(), 3);
    EXPECT_EQ(shown.asked[0].code, panel->cells()[0]->code);
    EXPECT_EQ(shown.asked[1].code, panel->cells()[1]->code);
    EXPECT_EQ(shown.asked[2].code, code);
    EXPECT_EQ(shown.lines, c.lines);

    // A run in a detached process starts at once; what was sent to the session has ended once a later
    // run there has.
    EXPECT_EQ(
        panel->cells()[1]->isRunning || !runFolder.runFolders().isEmpty() || written().contains("detached"),
        c.answers[1]);
    // This run raises a result of its own with index -1, which the counts below have to include.
    EXPECT_EQ(wait(panel->onExecuteCode(QStringLiteral("print('after')")), 120000), "after\n");
    // What ran has ended and reported; the cells show their own output.
    const qsizetype confirmed = std::count(c.answers.begin(), c.answers.end(), true) + 1;
    // The expected number is the confirmed runs plus the later one: 4, 1 and 2 for the three rows.
    // The detached cell runs outside the session, so the later run says nothing about its end and
    // it has to be waited for here.
    ASSERT_TRUE(waitUntil(
        [&] {
            return raised->results.size() == confirmed && !panel->cells()[0]->isRunning &&
                   !panel->cells()[1]->isRunning;
        },
        120000));
    QList<int> reported;
    for (const ExecutionResult& result : raised->results) {
        // The streamed part is evaluated only when the check fails, so the optional is
        // dereferenced only when it holds an error.
        EXPECT_FALSE(result.error) << result.error->toStdString();
        reported.append(result.cellIndex);
    }
    // The detached run can finish before or after the session's runs, so the order of arrival is
    // not compared. `expected` is built in ascending order; with all confirmed it is {-1, -1, 0,
    // 1}.
    std::sort(reported.begin(), reported.end());
    QList<int> expected{-1};  // the later run
    if (c.answers[2]) expected.append(-1);
    for (int i = 0; i < 2; ++i)
        if (c.answers[i]) expected.append(i);
    EXPECT_EQ(reported, expected);
    QStringList wanted;
    for (int i = 0; i < 3; ++i)
        if (c.answers[i]) wanted.append(QStringList{"inline", "detached", "code"}[i]);
    EXPECT_EQ(written(), wanted);
    EXPECT_EQ(panel->cells()[0]->output,
              c.answers[0] ? std::optional<QString>("inline ran\n") : std::nullopt);
    EXPECT_EQ(panel->cells()[1]->output.has_value(), c.answers[1]);
    if (c.answers[1]) {
        // Only part of the detached output is compared, while the inline cell's output must match
        // to the last character.
        EXPECT_TRUE(panel->cells()[1]->output->text().contains("detached ran"));
    }
    EXPECT_FALSE(panel->cells()[0]->error || panel->cells()[1]->error);
    EXPECT_FALSE(panel->lastError());
    // The session is the one that was there: nothing restarted it.
    EXPECT_EQ(panel->session()->processId(), session);
    // The folder of a detached run may go away after its result is raised, so its removal is
    // waited for.
    ASSERT_TRUE(waitUntil([&] { return runFolder.runFolders().isEmpty(); }, 60000));
}

// The mixed row shows that each answer applies to its own block: a yes between two noes starts the
// detached cell alone.
INSTANTIATE_TEST_SUITE_P(
    Answers, ConsentedRun,
    ::testing::Values(RunCase{"all confirmed",
                              {true, true, true},
                              {"▶️ Executing cell 1...", "▶️ Executing cell 2...",
                               "⚡ Executing code...", "📤 Execution result: 42\n"}},
                      RunCase{"all skipped",
                              {false, false, false},
                              {"⏭️ Skipped running cell 1", "⏭️ Skipped running cell 2",
                               "⏭️ Skipped running the code"}},
                      RunCase{"only the detached cell confirmed",
                              {false, true, false},
                              {"⏭️ Skipped running cell 1", "▶️ Executing cell 2...",
                               "⏭️ Skipped running the code"}}),
    norv::test::CaseName());

}  // namespace
}  // namespace app::script_assistant
