#include <QAbstractItemModel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <memory>

#include "app/common/theme.h"
#include "app/features/notes/views/note_screen/note_screen.h"
#include "app/features/notes/views/note_screen/tree/note_sidebar_tree.h"
#include "app/features/notes/views/note_screen/tree/note_tree_model.h"
#include "app/features/notes/views/note_screen/tree/note_tree_view.h"
#include "platform/richtext/view/rich_text_editor.h"
#include "tests/app/notes/note_screen_fixture.h"
#include "tests/app_xvfb/note_screen_window.h"
#include "tests/support/picture.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

using norv::test::countIn;
using norv::test::settledPicture;

bool isSidebarDark(QColor c) {
    return c.red() < 60 && c.green() < 60 && c.blue() < 60;
}
bool isLight(QColor c) {
    return c.lightness() > 150;
}
bool isInk(QColor c) {
    return c.lightness() < 120;
}

class NoteScreenScreenshotTest : public NoteScreenFixture {};

// The whole note screen as the X server shows it, with a tree of folders, notes, a canvas and a PDF row;
// then with a note open and the chat panel's slot beside it. Both pictures are kept beside the program.
TEST_F(NoteScreenScreenshotTest, SidebarTreeAndMainArea) {
    const QString work = addFolder(QStringLiteral("업무"));
    addFolder(QStringLiteral("회의록"), work);
    addFolder(QStringLiteral("개인"));
    addNote(QStringLiteral("주간 계획"), work, false, QStringLiteral("월요일: 보고서 마감"));
    addNote(QStringLiteral("아이디어"));
    addNote(QStringLiteral("읽을 책"));
    addCanvas(QStringLiteral("구조도"), work);
    addPdf(QStringLiteral("논문.pdf"));

    QWidget root;
    NoteScreen* screen = showNoteScreen(root);
    ASSERT_NE(screen, nullptr);
    NoteScreenState& state = screen->state();
    ASSERT_TRUE(waitUntil([&] { return state.pdfDocuments.size() == 1 && state.canvases.size() == 1; }));
    screen->tree()->view()->expandAll();

    QImage image = settledPicture(root);
    ASSERT_FALSE(image.isNull());
    const qreal scale = image.width() / qreal(root.width());
    const auto onImage = [&](QWidget* widget, QRect r = {}) {
        if (r.isNull()) r = widget->rect();
        return QRect(widget->mapTo(&root, r.topLeft()) * scale, r.size() * scale);
    };

    // A dark sidebar 250 wide; right of the handle the white welcome pane with its handwritten lines.
    QWidget* sidebar = screen->findChild<QWidget*>(QStringLiteral("noteSidebar"));
    ASSERT_EQ(sidebar->width(), 250);
    const QRect sidebarGap = onImage(sidebar, QRect(2, 2, 246, 16));
    EXPECT_GT(countIn(image, sidebarGap, isSidebarDark), sidebarGap.width() * sidebarGap.height() * 9 / 10);
    QWidget* welcome = screen->findChild<QWidget*>(QStringLiteral("noteWelcomePane"));
    ASSERT_TRUE(welcome->isVisible());
    ASSERT_TRUE(waitUntil([&] {
        image = settledPicture(root);
        return countIn(image, onImage(welcome), isInk) > 200;
    })) << "the welcome lines never appeared";
    image.save(QCoreApplication::applicationDirPath() + QStringLiteral("/note_screen.png"));
    EXPECT_GT(countIn(image, onImage(welcome), isLight),
              onImage(welcome).width() * onImage(welcome).height() / 2);

    // Six tools, each with a glyph drawn in light strokes on the dark bar.
    for (const char* name : {"createCanvasButton", "selectPdfButton", "createNoteButton",
                             "createFolderButton", "searchNoteButton", "chatButton"}) {
        SCOPED_TRACE(name);
        auto* button = screen->findChild<QToolButton*>(QString::fromLatin1(name));
        EXPECT_GT(countIn(image, onImage(button), isLight), 10);
    }

    // Every row of the tree shows its icon and title: light strokes on the dark sidebar.
    QTreeView* view = screen->tree()->view();
    QAbstractItemModel* model = view->model();
    int rows = 0;
    for (QModelIndex index = model->index(0, 0); index.isValid(); index = view->indexBelow(index)) {
        SCOPED_TRACE(index.data().toString().toStdString());
        const QRect row = onImage(view->viewport(), view->visualRect(index));
        EXPECT_GT(countIn(image, row, [](QColor c) { return !isSidebarDark(c); }), 30);
        ++rows;
    }
    // 업무 (회의록, 주간 계획, 구조도), 개인, and at the top level 아이디어, 읽을 책 and 논문.pdf.
    EXPECT_GE(rows, 9);

    // The graph row at the bottom, 50 high, with its label.
    auto* graphRow = screen->findChild<QPushButton*>(QStringLiteral("graphViewRow"));
    EXPECT_EQ(graphRow->mapTo(&root, QPoint(0, graphRow->height())).y(), 800);
    EXPECT_GT(countIn(image, onImage(graphRow), isLight), 50);

    // A note open with the chat slot beside it: the editor shows the text, the slot stands at the right.
    wait(state.selectNote(state.noteIndexOf(*state.notes[0].id)));
    QTest::mouseClick(screen->findChild<QToolButton*>(QStringLiteral("chatButton")), Qt::LeftButton);
    auto* editor = screen->findChild<norv::richtext::RichTextEditor*>(QStringLiteral("noteEditor"));
    ASSERT_TRUE(editor->isVisible());
    QWidget* chatSlot = screen->findChild<QWidget*>(QStringLiteral("noteChatPanelSlot"));
    ASSERT_TRUE(chatSlot->isVisible());
    EXPECT_EQ(chatSlot->width(), 450);
    EXPECT_EQ(chatSlot->mapTo(&root, QPoint(chatSlot->width(), 0)).x(), 1300);
    image = settledPicture(root,
                           [&](const QImage& shown) { return countIn(shown, onImage(editor), isInk) > 100; });
    image.save(QCoreApplication::applicationDirPath() + QStringLiteral("/note_screen_open_note.png"));
    EXPECT_GT(countIn(image, onImage(editor), isInk), 100);
}

}  // namespace
}  // namespace app::test
