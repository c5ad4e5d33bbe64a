/*
 * Runs the note screen as a whole and checks that what its state holds and what its widgets show
 * stay in step. Most tests open the screen directly through the fixture, find widgets by object
 * name, act by mouse click, drag or state update, and then compare state fields with geometry,
 * visibility or the current pane. The last test reaches the screen through the router instead,
 * because it is about what happens when the route is left. Effects that arrive through the event
 * loop are polled with waitUntil, while the others are checked straight after the action.
 */
#include "app/features/notes/views/note_screen/note_screen.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <memory>

#include "app/common/theme.h"
#include "app/features/notes/views/graph/graph_view_screen.h"
#include "app/features/notes/views/note_screen/tree/note_sidebar_tree.h"
#include "app/features/pdfviewer/views/pdf_viewer_widget.h"
#include "app/router.h"
#include "app/router_redirect.h"
#include "platform/graph/graph_view.h"
#include "platform/richtext/view/rich_text_editor.h"
#include "tests/app/notes/note_screen_view_fixture.h"
#include "tests/support/console_capture.h"

namespace app::test {
namespace {

using Change = NoteScreenState::Change;

// Drags `handle` by the given steps with the left button held, as a person does.
void dragBy(QWidget* handle, std::initializer_list<int> steps) {
    // The position is kept in global coordinates and mapped to the handle afresh for each event,
    // so the drag stays right even if the handle moves along with the pane it resizes.
    QPoint at = handle->mapToGlobal(QPoint(1, handle->height() / 2));
    const auto send = [handle](QEvent::Type type, QPoint global, Qt::MouseButtons buttons) {
        // Qt's convention for mouse events: a move names no button of its own and reports the held
        // one in `buttons`, while a release names the left button but no longer counts it as held.
        QMouseEvent event(type, handle->mapFromGlobal(QPointF(global)), QPointF(global),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        // sendEvent delivers before it returns, so callers can read the new widths right after
        // dragBy.
        QApplication::sendEvent(handle, &event);
    };
    send(QEvent::MouseButtonPress, at, Qt::LeftButton);
    for (int step : steps) {
        // Steps are relative and add up: {200, 200} ends 400 to the right of the press.
        at.rx() += step;
        send(QEvent::MouseMove, at, Qt::LeftButton);
    }
    send(QEvent::MouseButtonRelease, at, Qt::NoButton);
}

using NoteScreenTest = NoteScreenViewFixture;

TEST_F(NoteScreenTest, TheToolbarOffersSixToolsInOrder) {
    // The fixture owns the screen; the reference holds until TearDown.
    NoteScreen& s = open();
    struct Tool {
        const char* name;
        QString tooltip;
        bool enabled;
    };
    const Tool tools[] = {
        {"createCanvasButton", QStringLiteral("Create Excalidraw Canvas"), true},
        {"selectPdfButton", QStringLiteral("Select PDF File"), true},
        {"createNoteButton", QStringLiteral("Create Note"), true},
        {"createFolderButton", QStringLiteral("Create Folder"), true},
        {"searchNoteButton", QStringLiteral("Search Note"), true},
        {"chatButton", QStringLiteral("Start AI chat"), true},
    };
    // Starts below 0 so that a first button at x = 0 still passes the strict comparison.
    int previousX = -1;
    for (const Tool& tool : tools) {
        SCOPED_TRACE(tool.name);
        auto* button = child<QToolButton>(QString::fromLatin1(tool.name));
        // Stops the test here, since the lines below dereference the button.
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->toolTip(), tool.tooltip);
        EXPECT_EQ(button->isEnabled(), tool.enabled);
        EXPECT_GT(button->x(), previousX);
        previousX = button->x();
    }

    // Search and chat switch their flags; the chat icon turns light blue while the panel is on.
    const auto iconColour = [&] {
        // Takes the first fully opaque pixel, row by row, because the half transparent pixels at a
        // shape's edge are no reliable sample of its colour. An icon without an opaque pixel gives
        // an invalid QColor, which equals neither theme colour, so the check fails.
        const QImage image = child<QToolButton>(QStringLiteral("chatButton"))->icon().pixmap(24).toImage();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) == 255) return image.pixelColor(x, y);
        return QColor();
    };
    EXPECT_EQ(iconColour(), theme::color::white);
    QTest::mouseClick(child<QToolButton>(QStringLiteral("chatButton")), Qt::LeftButton);
    EXPECT_TRUE(s.state().showChatPanel);
    EXPECT_TRUE(child(QStringLiteral("noteChatPanelSlot"))->isVisible());
    EXPECT_EQ(child(QStringLiteral("noteChatPanelSlot"))->width(), 450);
    EXPECT_EQ(iconColour(), theme::color::lightBlue);
    QTest::mouseClick(child<QToolButton>(QStringLiteral("chatButton")), Qt::LeftButton);
    EXPECT_FALSE(s.state().showChatPanel);
    EXPECT_FALSE(child(QStringLiteral("noteChatPanelSlot"))->isVisible());
    QTest::mouseClick(child<QToolButton>(QStringLiteral("searchNoteButton")), Qt::LeftButton);
    EXPECT_TRUE(s.state().showSearch);

    // The tree fills the sidebar between the toolbar and the graph row, which is 50 high at the bottom.
    auto* graphRow = child<QPushButton>(QStringLiteral("graphViewRow"));
    ASSERT_NE(graphRow, nullptr);
    EXPECT_EQ(graphRow->text(), QStringLiteral("Graph View"));
    EXPECT_EQ(graphRow->height(), 50);
    // QRect::bottom() is y + height - 1. In a screen 800 high the row covers 750 to 799, and the
    // tree above it ends at 749, hence the + 1 on the next line.
    EXPECT_EQ(graphRow->geometry().bottom(), s.height() - 1);
    EXPECT_EQ(s.tree()->geometry().bottom() + 1, graphRow->y());
    EXPECT_EQ(s.tree()->width(), 250);
}

TEST_F(NoteScreenTest, HandlesKeepBothWidthsWithinTheirBounds) {
    NoteScreen& s = open();
    // The panel is switched on first, as half of the cases drag its handle and measure its slot.
    QTest::mouseClick(child<QToolButton>(QStringLiteral("chatButton")), Qt::LeftButton);
    QWidget* sidebarHandle = child(QStringLiteral("noteSidebarHandle"));
    QWidget* chatHandle = child(QStringLiteral("noteChatPanelHandle"));
    ASSERT_TRUE(sidebarHandle && chatHandle);
    EXPECT_EQ(sidebarHandle->width(), 2);
    EXPECT_EQ(sidebarHandle->cursor().shape(), Qt::SplitHCursor);
    EXPECT_EQ(chatHandle->cursor().shape(), Qt::SplitHCursor);

    struct Case {
        const char* what;
        bool sidebar;
        std::initializer_list<int> steps;
        double expected;
    };
    // The cases share one screen, so each starts from the width the one before it left, and their
    // order matters. Sidebar: 250 + 50 = 300, then 300 + 400 is held at 400, then 400 - 500 is
    // held at 250. The chat panel grows to the left, so its steps count the other way round: 450 +
    // 50 = 500, then 500 + 600 is held at 700, then 700 - 1000 is held at 300.
    const Case cases[] = {
        {"sidebar widens", true, {30, 20}, 300},
        {"sidebar far right stops at 400", true, {200, 200}, 400},
        {"sidebar far left stops at 250", true, {-100, -400}, 250},
        {"chat panel widens dragged left", false, {-50}, 500},
        {"chat panel far left stops at 700", false, {-300, -300}, 700},
        {"chat panel far right stops at 300", false, {500, 500}, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dragBy(c.sidebar ? sidebarHandle : chatHandle, c.steps);
        const double width = c.sidebar ? s.state().sidebarWidth : s.state().chatPanelWidth;
        EXPECT_EQ(width, c.expected);
        QWidget* pane =
            c.sidebar ? child(QStringLiteral("noteSidebar")) : child(QStringLiteral("noteChatPanelSlot"));
        // The state and the laid out widget are held to the same number, so a width that was
        // stored but not applied fails here.
        EXPECT_EQ(pane->width(), c.expected);
    }
}

TEST_F(NoteScreenTest, TheMainAreaShowsOnePaneByPrecedence) {
    addNote(QStringLiteral("first"));
    addCanvas(QStringLiteral("sketch"));
    const QString pdf = addPdf(QStringLiteral("paper.pdf"));
    NoteScreen& s = open();
    ASSERT_TRUE(waitLoaded());
    struct Case {
        const char* what;
        bool graph;
        qint64 canvas;
        bool pdfViewer;
        std::optional<QString> pdfId;
        qint64 note;
        NoteMainPane pane;
        const char* widget;
    };
    // Has the form of an id but belongs to no PDF added above.
    const QString missing = QStringLiteral("11111111-1111-1111-1111-111111111111");
    // Index 0 is the one note or canvas added above, and -1 means none. The upper rows leave
    // lower-ranking panes selected too, so only the precedence can decide: graph, canvas, PDF,
    // note, welcome. An unknown PDF id still wins over the selected note, whereas a viewer without
    // any id falls through to it.
    const Case cases[] = {
        {"graph over everything", true, 0, true, pdf, 0, NoteMainPane::Graph, "noteGraphPane"},
        {"canvas over PDF and note", false, 0, true, pdf, 0, NoteMainPane::Canvas, "noteCanvasPane"},
        {"PDF over note", false, -1, true, pdf, 0, NoteMainPane::Pdf, "notePdfPane"},
        {"unknown PDF", false, -1, true, missing, 0, NoteMainPane::PdfMissing, "notePdfMissing"},
        {"viewer without an id", false, -1, true, std::nullopt, 0, NoteMainPane::Editor, "noteEditorPane"},
        {"PDF id without the viewer", false, -1, false, pdf, -1, NoteMainPane::Welcome, "noteWelcomePane"},
        {"nothing open", false, -1, false, std::nullopt, -1, NoteMainPane::Welcome, "noteWelcomePane"},
        {"note", false, -1, false, std::nullopt, 0, NoteMainPane::Editor, "noteEditorPane"},
    };
    auto* panes = child(QStringLiteral("noteMainArea"))->findChild<QStackedWidget*>();
    ASSERT_NE(panes, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All five fields change in one update, and the checks follow without running the event
        // loop, so the screen has to switch panes before update() returns.
        s.state().update(Change::MainArea | Change::Selection, [&] {
            s.state().showGraphView = c.graph;
            s.state().selectedCanvasIndex = c.canvas;
            s.state().showPdfViewer = c.pdfViewer;
            s.state().selectedPdfId = c.pdfId;
            s.state().selectedNoteIndex = c.note;
        });
        EXPECT_EQ(s.shownPane(), c.pane);
        EXPECT_EQ(panes->currentWidget()->objectName(), QString::fromLatin1(c.widget));
        EXPECT_TRUE(panes->currentWidget()->isVisible());
        // The PDF pane holds a viewer only while it shows one, and then the viewer of the selected row.
        qsizetype viewers = 0;
        // The count is also taken without an event loop in between: when "unknown PDF" follows
        // "PDF over note", a viewer still parented to the pane and merely waiting for deletion
        // would be counted.
        for (QWidget* widget : child(QStringLiteral("notePdfPane"))->findChildren<QWidget*>())
            viewers += dynamic_cast<PdfViewerWidget*>(widget) != nullptr;
        EXPECT_EQ(viewers, c.pane == NoteMainPane::Pdf ? 1 : 0);
    }
    // The last case shows the editor, so this text is read from a hidden pane.
    EXPECT_EQ(child<QLabel>(QStringLiteral("notePdfMissingText"))->text(),
              QStringLiteral("선택된 PDF 문서를 찾을 수 없습니다."));
}

TEST_F(NoteScreenTest, TheEditorShowsTheSelectedNoteAndTheGraphRowClosesIt) {
    addNote(QStringLiteral("first"), std::nullopt, false, QStringLiteral("hello there"));
    NoteScreen& s = open();
    ASSERT_TRUE(waitLoaded());
    // Runs the selection to its end, so that the note's content is in the editor before it is
    // read.
    wait(s.state().selectNote(0));
    auto* editor = child<norv::richtext::RichTextEditor>(QStringLiteral("noteEditor"));
    ASSERT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->controller(), s.state().controller());
    // The document ends with a line break that the text given to addNote did not have.
    EXPECT_EQ(editor->controller()->document().toPlainText(), QStringLiteral("hello there\n"));
    // A private note is edited in place.
    EXPECT_FALSE(editor->controller()->readOnly());

    // Graph on: the note closes; graph off again: the welcome pane.
    QTest::mouseClick(child<QPushButton>(QStringLiteral("graphViewRow")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return s.state().showGraphView; }));
    EXPECT_EQ(s.state().selectedNoteIndex, -1);
    EXPECT_EQ(s.shownPane(), NoteMainPane::Graph);
    QTest::mouseClick(child<QPushButton>(QStringLiteral("graphViewRow")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !s.state().showGraphView; }));
    EXPECT_EQ(s.shownPane(), NoteMainPane::Welcome);

    // The graph pane holds the note graph; tapping the note's vertex opens the note and closes the graph.
    QTest::mouseClick(child<QPushButton>(QStringLiteral("graphViewRow")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return s.state().showGraphView; }));
    // The graph shown before goes once its events are done; then one graph stands in the pane.
    const auto graphs = [&] {
        return child(QStringLiteral("noteGraphPane"))->findChildren<GraphViewScreen*>();
    };
    // The graph is built once the relations are read, so the hidden one may still be the only one for a
    // moment.
    ASSERT_TRUE(waitUntil([&] { return graphs().size() == 1 && graphs().first()->isVisible(); }));
    // Fetched only once a single visible graph is left; a pointer taken earlier could belong to
    // the previous graph, which is about to go.
    GraphViewScreen* graph = graphs().first();
    // The graph is drawn once the user's relations have been read.
    int vertex = -1;
    // Searches again on each poll, since the vertices appear only when the data has been read.
    // `vertex` stays -1 until a note is among them, and with one note seeded the match is
    // unambiguous.
    ASSERT_TRUE(waitUntil([&] {
        const auto& vertices = graph->noteGraph().data.vertices();
        for (int i = 0; i < int(vertices.size()); ++i)
            if (vertices[i].data.value(QStringLiteral("type")).toString() == QStringLiteral("note"))
                vertex = i;
        return vertex >= 0;
    }));
    // Emitting the signal stands in for the tap, so the test needs no knowledge of where the
    // layout put the vertex.
    Q_EMIT graph->graphView()->vertexTapped(vertex);
    ASSERT_TRUE(waitUntil([&] { return s.state().selectedNoteIndex == 0; }));
    EXPECT_FALSE(s.state().showGraphView);
    EXPECT_EQ(s.shownPane(), NoteMainPane::Editor);
    // The pane gives up its graph once closed, so `graph` must not be used from here on.
    ASSERT_TRUE(waitUntil(
        [&] { return child(QStringLiteral("noteGraphPane"))->findChild<GraphViewScreen*>() == nullptr; }));
}

TEST_F(NoteScreenTest, LeavingNotesThroughTheRouterSavesAndTheHookGoesWithTheScreen) {
    addNote(QStringLiteral("first"));
    // The callback is global to the process. Clearing it first makes the check below prove that
    // this screen installed it.
    globalNoteSaveCallback = nullptr;
    // open() is not called in this test, so the fixture's `screen` stays null and child(), which
    // dereferences it, must not be used.
    show();
    settleAt(QStringLiteral("/notes"));
    // A QPointer turns null when its object is destroyed, which is how the test later sees that
    // the screen has gone.
    QPointer<NoteScreen> shown = visible<NoteScreen>();
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(globalNoteSaveCallback);
    ASSERT_TRUE(waitUntil([&] { return shown->state().notes.size() == 1; }));
    EXPECT_EQ(shown->state().currentRouterLocation(), QStringLiteral("/notes"));
    // Leaving has something to save only because a note is open; the second visit below is the
    // opposite case.
    wait(shown->state().selectNote(0));

    // Capturing starts after the note is open, so the messages counted are those of leaving.
    norv::test::ConsoleCapture console;
    goToLocation(QStringLiteral("/board"));
    settleAt(QStringLiteral("/board"));
    EXPECT_GE(console.count(QStringLiteral("Note saved via global callback")), 1);
    EXPECT_TRUE(console.contains(QStringLiteral("Successfully saved note before route exit")));
    // The screen may outlive the route change for a moment, so the hook is checked only after its
    // destruction.
    ASSERT_TRUE(waitUntil([&] { return shown.isNull(); }));
    EXPECT_FALSE(globalNoteSaveCallback);

    // Back on /notes a new screen starts with nothing open; leaving it saves nothing.
    goToLocation(QStringLiteral("/notes"));
    settleAt(QStringLiteral("/notes"));
    ASSERT_NE(visible<NoteScreen>(), nullptr);
    EXPECT_EQ(visible<NoteScreen>()->state().selectedNoteIndex, -1);
    // Drops the messages of the first leave; otherwise the check below would find the earlier
    // save.
    console.clear();
    goToLocation(QStringLiteral("/calendar"));
    settleAt(QStringLiteral("/calendar"));
    EXPECT_FALSE(console.contains(QStringLiteral("Note saved via global callback")));
    // The router records the route it reached; the test ends once that is written.
    EXPECT_TRUE(waitUntil(
        [&] { return storedPreference(QString::fromLatin1(kLastRouteKey)) == QStringLiteral("/calendar"); }));
}

}  // namespace
}  // namespace app::test
