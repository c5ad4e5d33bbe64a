/*
 * Shows a code cell's output view and the list of a session's Python variables as real widgets,
 * and reads back what they display. The output tests hand over an output and an error, whole or in
 * pieces, and check title, text and visibility; long or appended text may reach the body later, so
 * they wait for it. The variable tests run code in a real interpreter and then refresh through the
 * controller, because the overlay does not follow the session by itself.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QToolButton>

#include "app/features/automation/views/enhanced_code_cell_output.h"
#include "app/features/automation/views/python_variables_overlay.h"
#include "platform/python/python_session.h"
#include "tests/app/automation/python_home.h"
#include "tests/support/await_task.h"
#include "tests/support/case_name.h"
#include "tests/support/wait.h"

namespace app {
namespace {

using norv::test::wait;
using norv::test::waitUntil;

// The title and text are compared only when `shown` is true, so the hidden case leaves them empty.
struct OutputCase {
    const char* name;
    std::optional<QString> output;
    std::optional<QString> error;
    bool shown;
    QString title;
    QString text;
};

class CellOutput : public ::testing::TestWithParam<OutputCase> {};

TEST_P(CellOutput, ShowsTheErrorFirstAndTheTextUnchanged) {
    const OutputCase& c = GetParam();
    QWidget window;
    auto* view = new EnhancedCodeCellOutput(c.output, c.error, 3, &window);
    // A child widget counts as visible only once its window is shown, so visibility cannot be
    // checked before this.
    window.show();
    EXPECT_EQ(view->isVisible(), c.shown);
    if (!c.shown) return;
    EXPECT_EQ(view->title(), c.title);
    EXPECT_EQ(view->shownText(), c.text);
    EXPECT_EQ(view->body()->toPlainText(), c.text);
    view->copyButton()->click();
    EXPECT_EQ(QApplication::clipboard()->text(), c.text);
}

// Blank text decides only whether something is shown. Text that is shown is not trimmed: "  a\n\n"
// keeps its leading spaces and both line breaks, in the view and on the clipboard.
INSTANTIATE_TEST_SUITE_P(
    Cells, CellOutput,
    ::testing::Values(OutputCase{"output and error show the error", "out", "Error: bad", true, "Cell 3 Error",
                                 "Error: bad"},
                      OutputCase{"blank output shows nothing", " \n \n", std::nullopt, false, {}, {}},
                      OutputCase{"blank error beside output shows the output", "x = 1\n", "  ", true,
                                 "Cell 3 Output", "x = 1\n"},
                      OutputCase{"leading blanks and trailing line breaks are kept", "  a\n\n", std::nullopt,
                                 true, "Cell 3 Output", "  a\n\n"}),
    norv::test::CaseName());

TEST(CellOutputCopy, TheButtonShowsAPaintedIconRatherThanAGlyphNoFontHas) {
    EnhancedCodeCellOutput view(QStringLiteral("out"), std::nullopt, 1);
    EXPECT_TRUE(view.copyButton()->text().isEmpty());
    const QImage icon = view.copyButton()->icon().pixmap(16, 16).toImage();
    ASSERT_FALSE(icon.isNull());
    // Counts the pixels that are more than half opaque. An empty or nearly transparent icon stays
    // at or below 20 and fails, whatever colour or shape is drawn.
    int painted = 0;
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x) painted += qAlpha(icon.pixel(x, y)) > 128;
    EXPECT_GT(painted, 20);
}

TEST(CellOutputStream, AppendsPiecesAndSwitchesToTheErrorWhenOneComes) {
    QWidget window;
    auto* view = new EnhancedCodeCellOutput(std::nullopt, std::nullopt, 1, &window);
    window.show();
    EXPECT_FALSE(view->isVisible());
    view->appendOutput("a\n");
    EXPECT_TRUE(view->isVisible());
    view->appendOutput("b\n");
    view->appendOutput("c\n");
    ASSERT_TRUE(waitUntil([&] { return view->body()->toPlainText() == "a\nb\nc\n"; }));
    view->appendError("Traceback");
    EXPECT_EQ(view->title(), "Cell 1 Error");
    // Read without waiting: the switch to the error has to replace the collected output at once.
    EXPECT_EQ(view->body()->toPlainText(), "Traceback");
}

TEST(CellOutputStream, ALongTextGoesInWithoutLosingAnything) {
    QWidget window;
    auto* view = new EnhancedCodeCellOutput(std::nullopt, std::nullopt, 1, &window);
    window.show();
    QString text;
    for (int i = 0; i < 20000; ++i) text += QStringLiteral("line %1 한글\n").arg(i);
    view->setCell(text, std::nullopt, 1);
    // Only the sizes are compared while waiting, which is cheap to repeat. The full text is
    // compared once, after the last piece is in.
    ASSERT_TRUE(waitUntil([&] { return view->body()->toPlainText().size() == text.size(); }));
    EXPECT_EQ(view->body()->toPlainText(), text);
}

// The overlay over a real session on the machine's interpreter.
class VariablesOverlay : public ::testing::Test {
protected:
    void SetUp() override {
        fixture::PythonHome::instance();
        const bool ready = wait(session.start(
            norv::python::SessionLaunch{"python3", QProcessEnvironment::systemEnvironment(), {}}));
        ASSERT_TRUE(ready);
        // The overlay asks for the variables by running code through this function, so the session
        // has to be ready before the first refresh.
        overlay = new PythonVariablesOverlay(
            [this](QString code) { return session.execute(std::move(code)); }, true, &controller, &window);
        window.show();
    }
    void TearDown() override { wait(session.close()); }

    QStringList shownNames() const {
        QStringList names;
        for (const auto& variable : overlay->model().variables()) names << variable.name;
        return names;
    }

    // The members are destroyed in reverse order: the window goes first and takes the overlay with
    // it, then the controller, then the session. The overlay points to both of those, so this
    // order has to stay.
    norv::python::PythonSession session{[] {
        norv::python::SessionOptions options;
        options.readyTimeout = std::chrono::minutes(2);
        return options;
    }()};
    PythonVariablesController controller;
    QWidget window;
    PythonVariablesOverlay* overlay = nullptr;
};

TEST_F(VariablesOverlay, ListsTheUsersVariablesAfterARefresh) {
    EXPECT_FALSE(overlay->isVisible()) << "no variable known yet";
    wait(session.execute("n = 5\ntext = 'x' * 150\ndef f():\n    pass\nimport json as np\nvalue = 'mine'"));
    wait(controller.refreshVariables());
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_FALSE(overlay->isLoading());
    // The function f is left out, while the imported module is listed under its alias. The names
    // come in the order in which they were defined.
    EXPECT_EQ(shownNames(), QStringList({"n", "text", "np", "value"}));
    EXPECT_EQ(overlay->model().variables()[0].value, "5");
    EXPECT_EQ(overlay->model().variables()[0].type, "int");
    // The text of 150 characters is cut to 97 and three dots, 100 in all, and carries no quotes.
    EXPECT_EQ(overlay->model().variables()[1].value, QString(97, 'x') + "...");
    EXPECT_EQ(overlay->model().variables()[2].type, "module");
    EXPECT_EQ(overlay->list()->model()->rowCount(), 4);
}

TEST_F(VariablesOverlay, ListsABoundedNumberAndSaysHowManyMore) {
    // Defines v0 to v1004 and also leaves _i behind. The list holds the first 1000 and one closing
    // row. That row says 5, so _i is not counted.
    wait(session.execute("for _i in range(1005):\n    globals()['v%d' % _i] = _i"));
    wait(controller.refreshVariables());
    const auto& variables = overlay->model().variables();
    ASSERT_EQ(variables.size(), 1001);
    EXPECT_EQ(variables[0].name, "v0");
    EXPECT_EQ(variables[999].name, "v999");
    EXPECT_EQ(variables.last().name, "…");
    EXPECT_EQ(variables.last().value, "5 more not listed");
}

TEST_F(VariablesOverlay, CollapsesToItsHeaderAndEmptiesWhenTheSessionGoes) {
    wait(session.execute("a = 1"));
    wait(controller.refreshVariables());
    overlay->arrow()->click();
    EXPECT_FALSE(overlay->isExpanded());
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_FALSE(overlay->list()->isVisible());
    // Passing false tells the overlay that there is no session any more: it drops its variables
    // and hides.
    overlay->update(false, &controller);
    EXPECT_TRUE(overlay->model().variables().isEmpty());
    EXPECT_FALSE(overlay->isVisible());
}

TEST_F(VariablesOverlay, AControllerWithoutPanelDoesNothingAndClearEmpties) {
    wait(session.execute("a = 1"));
    wait(controller.refreshVariables());
    controller.clearVariables();
    EXPECT_FALSE(overlay->isVisible());
    // Deleting a child takes it out of its parent, so the window will not delete it a second time.
    // The controller is still alive, and its refresh must end without reaching for the panel that
    // is gone.
    delete overlay;
    overlay = nullptr;
    wait(controller.refreshVariables());
}

}  // namespace
}  // namespace app
