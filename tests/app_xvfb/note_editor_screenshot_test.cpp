#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>
#include <QToolButton>

#include "app/common/theme.h"
#include "app/common/utils/tag_utils.h"
#include "app/common/widgets/resizable_quill_image.h"
#include "app/features/notes/services/note_images.h"
#include "app/features/notes/views/note_screen/editor/note_colors.h"
#include "app/features/notes/views/note_screen/editor/note_editor_frame.h"
#include "app/features/notes/views/note_screen/editor/note_header_row.h"
#include "app/features/notes/views/note_screen/editor/selection_toolbar.h"
#include "app/features/notes/views/note_screen/menus/color_picker_dialog.h"
#include "app/features/notes/views/note_screen/note_screen.h"
#include "platform/richtext/controller.h"
#include "platform/richtext/document.h"
#include "platform/richtext/view/rich_text_editor.h"
#include "tests/app/notes/note_screen_fixture.h"
#include "tests/app_xvfb/note_screen_window.h"
#include "tests/support/picture.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

using norv::test::countIn;
using norv::test::near;
using norv::test::settledPicture;

namespace rt = norv::richtext;

QJsonObject line(const QString& insert, QJsonObject attributes = {}) {
    QJsonObject op{{"insert", insert}};
    if (!attributes.isEmpty()) op.insert(QStringLiteral("attributes"), attributes);
    return op;
}

using NoteEditorScreenshotTest = NoteScreenFixture;

// The open note with a selection: the header row of a shared note, the editor's text and the dark toolbar
// floating over it; then the colour dialog over the dimmed window. Both pictures are kept beside the program.
TEST_F(NoteEditorScreenshotTest, FloatingToolbarAndColourDialog) {
    addNote(QStringLiteral("주간 계획"), std::nullopt, true);
    QWidget root;
    NoteScreen* screen = showNoteScreenWithFirstNote(root);
    ASSERT_NE(screen, nullptr);
    NoteScreenState& state = screen->state();
    rt::RichTextController* controller = state.controller();
    controller->setReadOnly(false);
    controller->setDocument(rt::Document::fromJson(
        QJsonArray{line(QStringLiteral("주간 계획")), line(QStringLiteral("\n"), {{"header", 1}}),
                   line(QStringLiteral("월요일: 보고서 마감, 화요일: 회의 준비\n")),
                   line(QStringLiteral("자료 정리")), line(QStringLiteral("\n"), {{"list", "bullet"}}),
                   line(QStringLiteral("발표 연습")), line(QStringLiteral("\n"), {{"list", "checked"}})}));
    NoteEditorFrame* frame = screen->editorFrame();
    // A selection over the second line; the toolbar follows after its delay, anchored at its start.
    controller->updateSelection({6, 14});
    ASSERT_TRUE(waitUntil([&] { return state.showSelectionToolbar; }));
    frame->calculateSelectedTextPosition();
    SelectionToolbar* toolbar = frame->toolbar();
    ASSERT_TRUE(toolbar->isVisible());

    QImage image = settledPicture(root);
    const qreal scale = image.width() / qreal(root.width());
    const auto onImage = [&](QWidget* widget) {
        return QRect(widget->mapTo(&root, QPoint(0, 0)) * scale, widget->size() * scale);
    };
    image.save(QCoreApplication::applicationDirPath() + QStringLiteral("/note_editor_toolbar.png"));
    // The bar is dark with light controls on it; the editor shows its text in ink around it.
    const QRect bar = onImage(toolbar);
    const int barArea = bar.width() * bar.height();
    EXPECT_GT(countIn(image, bar, [](QColor c) { return near(c, QColor(0x2B, 0x2C, 0x30)); }), barArea / 2);
    EXPECT_GT(countIn(image, bar, [](QColor c) { return c.lightness() > 200; }), 40);
    EXPECT_GT(countIn(image, onImage(frame->editor()), [](QColor c) { return c.lightness() < 80; }), 300);
    // The header row of the shared note stands above the editor.
    EXPECT_LT(frame->headerRow()->mapTo(&root, QPoint(0, 0)).y(),
              frame->editor()->mapTo(&root, QPoint(0, 0)).y());

    // The colour dialog for a selection in blue: the window dims, the panel is dark, the blue tile is framed.
    note_colors::applyColorOption(*controller, note_colors::textPalette()[6], false);
    QTest::mouseClick(toolbar->colorButton(), Qt::LeftButton);
    auto* panel = root.findChild<ColorPickerPanel*>();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(waitUntil([&] { return panel->isVisible(); }));
    EXPECT_EQ(panel->currentText(), QStringLiteral("#2b83a4"));
    image = settledPicture(root);
    image.save(QCoreApplication::applicationDirPath() + QStringLiteral("/note_color_dialog.png"));
    const QRect dialog = onImage(panel);
    EXPECT_GE(panel->width(), 200);
    EXPECT_GT(countIn(image, dialog, [](QColor c) { return near(c, theme::color::darkDialog); }),
              dialog.width() * dialog.height() / 3);
    // Left of the dialog, the white main area is dimmed to a mid grey.
    const QRect dimmed(dialog.left() - 60 * scale, dialog.center().y(), 20 * scale, 20 * scale);
    EXPECT_GT(countIn(image, dimmed, [](QColor c) { return near(c, QColor(117, 117, 117), 20); }),
              dimmed.width() * dimmed.height() * 9 / 10);
    ColorTile* blue = panel->textTiles()[6];
    EXPECT_TRUE(blue->isSelected());
    EXPECT_GT(countIn(image, onImage(blue), [](QColor c) { return near(c, theme::color::blue, 30); }), 20);
    // A background tile shows its own colour with a black letter.
    ColorTile* yellow = panel->backgroundTiles()[4];
    EXPECT_GT(countIn(image, onImage(yellow), [](QColor c) { return near(c, QColor(0xFD, 0xF3, 0xC9)); }),
              (onImage(yellow).width() * onImage(yellow).height()) / 2);
    EXPECT_GT(countIn(image, onImage(yellow), [](QColor c) { return c.lightness() < 60; }), 10);

    // Choosing a background applies it and closes the dialog.
    QTest::mouseClick(yellow, Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return root.findChild<ColorPickerPanel*>() == nullptr; }));
    EXPECT_EQ(controller->selectionStyle().value(QStringLiteral("background")).toString(),
              QStringLiteral("#fdf3c9"));
}

// A note with a tagged line and an image picked on this machine: the tag stands in white on its colour, the
// image fills its box, and the hovered image shows its blue frame and the resize handle.
TEST_F(NoteEditorScreenshotTest, ATaggedLineAndAHoveredImage) {
    addNote(QStringLiteral("여행 메모"));
    QImage picture(240, 160, QImage::Format_RGB32);
    picture.fill(QColor(0xE5, 0x39, 0x35));
    const QString path = dir.filePath(QStringLiteral("travel.png"));
    ASSERT_TRUE(picture.save(path));
    rememberInsertedImage(path);
    QWidget root;
    NoteScreen* screen = showNoteScreenWithFirstNote(root);
    ASSERT_NE(screen, nullptr);
    NoteScreenState& state = screen->state();
    rt::RichTextController* controller = state.controller();
    controller->setDocument(rt::Document::fromJson(
        QJsonArray{line(QStringLiteral("여행 메모\n오늘 #Travel 기록\n")),
                   QJsonObject{{"insert", QJsonObject{{"image", path}}},
                               {"attributes", QJsonObject{{"width", 240}, {"height", 160}}}},
                   line(QStringLiteral("\n"))}));
    state.applyInlineTagStyles();
    rt::RichTextEditor* editor = screen->editorFrame()->editor();
    ResizableQuillImage* image = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        image = editor->findChild<ResizableQuillImage*>();
        return image && image->isVisible() && image->showsPicture();
    }));
    // The pointer is the display's: a late leave from the window's own placing can drop the hover, so the
    // picture counts only when the image is hovered before and after it is taken.
    QImage shot;
    ASSERT_TRUE(waitUntil([&] {
        if (!image->hovered()) QTest::mouseMove(image, image->rect().center());
        if (!image->hovered()) return false;
        shot = settledPicture(root);
        return image->hovered();
    }));
    shot.save(QCoreApplication::applicationDirPath() + QStringLiteral("/note_editor_tag_image.png"));
    const qreal scale = shot.width() / qreal(root.width());
    const auto onImage = [&](QWidget* widget, QRect rect) {
        return QRect(widget->mapTo(&root, rect.topLeft()) * scale, rect.size() * scale);
    };
    // The tag "#Travel" (positions 9 to 16) on its colour, with white letters.
    const QColor chip = QColor::fromRgba(colorForTag(QStringLiteral("#travel")));
    QRect tag = editor->characterRect(9).united(editor->characterRect(15));
    const QRect tagArea = onImage(editor->textArea(), tag);
    EXPECT_GT(countIn(shot, tagArea, [&](QColor c) { return near(c, chip, 20); }),
              tagArea.width() * tagArea.height() / 3);
    EXPECT_GT(countIn(shot, tagArea, [](QColor c) { return c.lightness() > 230; }), 10);
    // The word before it is plain ink on white.
    const QRect plain =
        onImage(editor->textArea(), editor->characterRect(6).united(editor->characterRect(7)));
    EXPECT_EQ(countIn(shot, plain, [&](QColor c) { return near(c, chip, 20); }), 0);
    // The image fills its 240 x 160 box; its frame and the handle are blue.
    EXPECT_EQ(image->size(), QSize(240, 160));
    const QRect box = onImage(image, image->rect());
    EXPECT_GT(countIn(shot, box, [](QColor c) { return near(c, QColor(0xE5, 0x39, 0x35)); }),
              box.width() * box.height() * 3 / 4);
    const QRect handle = onImage(image, image->handleRect().adjusted(2, 2, -2, -2));
    EXPECT_GT(countIn(shot, handle, [](QColor c) { return near(c, theme::color::blue, 20); }),
              handle.width() * handle.height() / 2);
    const QRect topEdge = onImage(image, QRect(10, 0, 200, 2));
    EXPECT_GT(countIn(shot, topEdge, [](QColor c) { return near(c, theme::color::blue, 30); }),
              topEdge.width() * topEdge.height() / 2);
}

}  // namespace
}  // namespace app::test
