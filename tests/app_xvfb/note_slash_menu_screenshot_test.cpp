#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include "app/common/theme.h"
#include "app/features/notes/views/note_screen/editor/note_editor_frame.h"
#include "app/features/notes/views/note_screen/editor/slash_command_menu.h"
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

class NoteSlashMenuScreenshotTest : public NoteScreenFixture {};

// The editor with the slash menu open after a "/" at the start of a line: the dark panel over the note
// column, eleven rows of white icons and titles, the first row highlighted with its light-blue bar.
TEST_F(NoteSlashMenuScreenshotTest, TheSlashMenuFloatsOverTheNoteColumn) {
    addNote(QStringLiteral("회의록"));
    QWidget root;
    NoteScreen* screen = showNoteScreenWithFirstNote(root);
    ASSERT_NE(screen, nullptr);
    NoteScreenState& state = screen->state();
    rt::RichTextController* controller = state.controller();
    controller->setDocument(
        rt::Document::fromJson(QJsonArray{QJsonObject{{"insert", "회의록\n안건 정리\n/\n"}}}),
        rt::TextSelection::collapsed(11));
    NoteEditorFrame* frame = screen->editorFrame();
    ASSERT_TRUE(waitUntil([&] { return !frame->editor()->caretRect().isNull(); }));
    state.showSlashCommandMenu(true);
    SlashCommandMenu* menu = frame->slashMenu();
    ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));

    const QImage image = settledPicture(root);
    image.save(QCoreApplication::applicationDirPath() + QStringLiteral("/note_slash_menu.png"));
    const qreal scale = image.width() / qreal(root.width());
    const auto onImage = [&](QWidget* widget) {
        return QRect(widget->mapTo(&root, QPoint(0, 0)) * scale, widget->size() * scale);
    };
    // Below the caret's line, over the note column.
    EXPECT_FALSE(state.slashMenuAbove);
    EXPECT_TRUE(frame->rect().contains(menu->geometry()));
    const QRect panel = onImage(menu);
    EXPECT_EQ(menu->width(), 250);
    EXPECT_GT(countIn(image, panel, [](QColor c) { return near(c, theme::color::grey900, 12); }),
              panel.width() * panel.height() / 2);
    // White icons and titles on every row.
    for (SlashCommandItem* row : menu->rows()) {
        SCOPED_TRACE(row->title().toStdString());
        EXPECT_GT(countIn(image, onImage(row), [](QColor c) { return c.lightness() > 200; }), 30);
    }
    // The first row's bar is light blue; the second row has none.
    const QRect firstBar(onImage(menu->rows()[0]).topLeft(),
                         QSize(3 * scale, onImage(menu->rows()[0]).height()));
    const QRect secondBar(onImage(menu->rows()[1]).topLeft(), firstBar.size());
    const auto blue = [](QColor c) { return near(c, theme::color::lightBlue, 30); };
    EXPECT_GT(countIn(image, firstBar, blue), firstBar.width() * firstBar.height() * 3 / 4);
    EXPECT_EQ(countIn(image, secondBar, blue), 0);
}

}  // namespace
}  // namespace app::test
