/*
 * Checks the tick box that CheckboxBuilder supplies to the rich text editor, first on its own and
 * then inside a live editor. The standalone tests build a box with a callback, drive it by tap or
 * value change, and render it to an image to read its colours. The last test hands the builder to
 * an editor through its settings and follows a mouse click to the list attribute in the document
 * and back to the painted pixels.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTest>
#include <QTextEdit>
#include <memory>
#include <optional>
#include <vector>

#include "app/common/theme.h"
#include "app/features/notes/views/checkbox_builder.h"
#include "platform/richtext/controller.h"
#include "platform/richtext/view/rich_text_editor.h"
#include "tests/support/qt_printers.h"

namespace app::test {
namespace {

namespace rt = norv::richtext;

QImage painted(const rt::CheckboxView& view) {
    QImage image(view.size(), QImage::Format_ARGB32);
    // A new QImage holds unspecified pixels, so it is filled before painting. The empty-box check
    // relies on untouched pixels staying exactly white.
    image.fill(Qt::white);
    QPainter painter(&image);
    view.paint(painter, image.rect());
    return image;
}

struct ChangeCase {
    const char* name;
    bool checked;
    bool tap;  // a tap, else a change of the box's value to `value`
    // For a change, an empty optional means "no value", and the box must then leave the callback
    // alone. Tap rows leave it empty and do not read it.
    std::optional<bool> value;
    std::vector<bool> passed;  // what the editor's callback receives
};

TEST(CheckboxBuilder, PassesTrueAndFalseToTheEditorAndIgnoresNoValue) {
    const ChangeCase cases[] = {
        {"tap on an unticked box ticks it", false, true, std::nullopt, {true}},
        {"tap on a ticked box unticks it", true, true, std::nullopt, {false}},
        {"change to true", false, false, true, {true}},
        {"change to false", true, false, false, {false}},
        {"change to no value", true, false, std::nullopt, {}},
        {"change to no value on an unticked box", false, false, std::nullopt, {}},
    };
    for (const ChangeCase& c : cases) {
        std::vector<bool> passed;
        const auto view = CheckboxBuilder().build(c.checked, [&](bool value) { passed.push_back(value); });
        auto* box = dynamic_cast<CheckboxBuilder::Box*>(view.get());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->checked(), c.checked) << c.name;
        if (c.tap)
            box->tap();
        else
            box->change(c.value);
        // Comparing the full list also catches a callback that fires twice: {true} fits exactly
        // one call.
        EXPECT_EQ(passed, c.passed) << c.name;
    }
}

TEST(CheckboxBuilder, TickedBoxIsLightBlue) {
    const auto ticked = CheckboxBuilder().build(true, [](bool) {});
    const auto unticked = CheckboxBuilder().build(false, [](bool) {});
    const QImage tickedImage = painted(*ticked);
    const QImage untickedImage = painted(*unticked);
    // A corner of the fill, away from the tick.
    const QPoint fill(4, 4);
    EXPECT_EQ(tickedImage.pixelColor(fill), theme::color::lightBlue);
    EXPECT_NE(untickedImage.pixelColor(fill), theme::color::lightBlue);
    EXPECT_EQ(untickedImage.pixelColor(untickedImage.rect().center()), QColor(Qt::white)) << "an empty box";
}

TEST(CheckboxBuilder, InTheEditorATapTogglesTheLine) {
    rt::RichTextController controller(rt::Document(
        rt::Delta()
            .insert(QStringLiteral("buy milk"))
            .insert(QStringLiteral("\n"), rt::Attributes{{rt::keys::list, rt::list_values::unchecked}})));
    rt::EditorSettings settings;
    settings.checkboxBuilder = std::make_shared<CheckboxBuilder>();
    rt::RichTextEditor editor(&controller, std::move(settings));
    editor.resize(400, 200);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    auto* area = qobject_cast<QTextEdit*>(editor.textArea());
    ASSERT_NE(area, nullptr);
    QWidget* viewport = area->viewport();

    // The box sits just left of the line's text, centred on its row.
    const QRect caret = editor.characterRect(0);
    // Clicks and grabs use viewport coordinates, so the point is mapped from the text area. With a
    // caret left of 40 and a centre y of 20, the click is aimed at (25, 20) and the fill sample at
    // (20, 15), before mapping.
    const QPoint box = viewport->mapFrom(area, QPoint(caret.left() - 15, caret.center().y()));
    const QPoint fill = box + QPoint(-5, -5);
    EXPECT_NE(viewport->grab().toImage().pixelColor(fill), theme::color::lightBlue);

    QTest::mouseClick(viewport, Qt::LeftButton, {}, box);
    EXPECT_EQ(controller.document().line(0).attributes.value(rt::keys::list).toString(),
              rt::list_values::checked);
    EXPECT_EQ(viewport->grab().toImage().pixelColor(fill), theme::color::lightBlue);

    // A second click on the same point must undo the first, which shows the toggle working in both
    // directions.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, box);
    EXPECT_EQ(controller.document().line(0).attributes.value(rt::keys::list).toString(),
              rt::list_values::unchecked);
}

}  // namespace
}  // namespace app::test
