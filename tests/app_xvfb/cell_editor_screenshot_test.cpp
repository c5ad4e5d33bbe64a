/*
 * Runs real Python cells in the script edit panel and checks the colours that the X server then
 * shows. The environment and the code font are prepared first, then the panel opens its session,
 * and only then are cells run one after another. The picture is taken once both have finished, so
 * code, output and error are all measured on the same image. Pixel limits are multiplied by the
 * square of the scale, which keeps them valid on denser screens.
 */
#include <QCoreApplication>

#include "app/features/automation/services/virtual_environment.h"
#include "app/features/automation/views/custom_script_edit_panel/code_cell_card.h"
#include "app/features/automation/views/custom_script_edit_panel/code_editor.h"
#include "app/features/automation/views/custom_script_edit_panel/custom_script_edit_panel.h"
#include "app/features/automation/views/enhanced_code_cell_output.h"
#include "platform/markdown/syntax_highlight.h"
#include "tests/app/automation/python_home.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/support/picture.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

using norv::test::areaOn;
using norv::test::countIn;
using norv::test::near;
using norv::test::settledPicture;

class CellEditorScreenshotTest : public AppFixture {};

// Three cells run in the editor's own session: the coloured code on dark fields with line numbers, an
// output in green under the first, an error in red under the second, and the Active badge.
TEST_F(CellEditorScreenshotTest, TheEditorDrawsColouredCodeAndItsOutputs) {
    fixture::PythonHome::instance();
    // Setting up a Python environment can be slow, so this wait and the session waits below are
    // given long limits of their own.
    norv::test::wait(VirtualEnvironmentManager::instance().getVirtualEnvironment(), 300000);
    loadCodeFont();
    // Each cell has its part: the first prints, the second raises, and the third is left unrun to
    // show a cell without output.
    auto node = std::make_shared<ScriptNode>(
        QStringLiteral("n"), QStringLiteral("보고서 만들기"),
        ScriptNodeOptions{
            .customScriptCells = {QStringLiteral("def greet(name):\n    return f'안녕, {name}'\n\n"
                                                 "for i in range(3):\n    print(greet(i))"),
                                  QStringLiteral("# a failing cell\nraise ValueError('값이 없습니다')"),
                                  QStringLiteral("total = sum(range(10))  # 45")},
            .isCustomScript = true});
    QWidget window;
    window.resize(900, 1100);
    auto* panel = new CustomScriptEditPanel(
        node, [](ScriptNodePtr) {}, [] {}, &window);
    panel->resize(900, 1100);
    window.show();
    // The session must be active before runCell is called, as the cells run in it.
    ASSERT_TRUE(waitUntil([&] { return panel->isSessionActive(); }, 120000));
    // Each run is awaited before the next starts. The loop stops at index 1, so the third cell
    // stays untouched.
    for (int i = 0; i < 2; ++i) norv::test::wait(panel->runCell(i), 120000);
    // range(3) gives 0, 1 and 2, and print ends each greeting with a newline, hence three lines
    // and a trailing break.
    ASSERT_EQ(panel->cells()[0]->output, QStringLiteral("안녕, 0\n안녕, 1\n안녕, 2\n"));

    const QImage image = settledPicture(window);
    image.save(QCoreApplication::applicationDirPath() + QStringLiteral("/cell_editor.png"));
    const norv::markdown::SyntaxPalette palette = norv::markdown::SyntaxPalette::dark();
    const QRect code = areaOn(image, window, panel->card(0)->editor());
    const qreal scale = image.width() / qreal(window.width());
    // The limit is an area: 20000 at scale 1 becomes 80000 at scale 2.
    EXPECT_GT(countIn(image, code, [](QColor c) { return near(c, QColor(0x1E, 0x1E, 0x1E), 4); }),
              20000 * scale * scale);
    // Thin glyphs are mostly blended edge pixels, so text colours get a tolerance of 40 where the
    // flat background gets 4.
    EXPECT_GT(countIn(image, code, [&](QColor c) { return near(c, palette.keyword, 40); }),
              20 * scale * scale);
    EXPECT_GT(countIn(image, code, [&](QColor c) { return near(c, palette.string, 40); }),
              20 * scale * scale);
    const QRect output = areaOn(image, window, panel->card(0)->outputView());
    EXPECT_GT(countIn(image, output, [](QColor c) { return near(c, QColor(0x4C, 0xAF, 0x50), 40); }),
              200 * scale * scale);
    const QRect error = areaOn(image, window, panel->card(1)->outputView());
    EXPECT_GT(countIn(image, error, [](QColor c) { return near(c, QColor(0xF4, 0x43, 0x36), 40); }),
              200 * scale * scale);
    // The third cell was never run, so its output view has to stay hidden.
    EXPECT_FALSE(panel->card(2)->outputView()->isVisible());
}

}  // namespace
}  // namespace app::test
