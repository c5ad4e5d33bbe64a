#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "app/features/notes/views/note_screen/note_screen_state.h"
#include "platform/async/timer.h"

class QStackedWidget;
class QToolButton;

namespace norv {
class AppLifecycle;
class Router;
}  // namespace norv

namespace app {

class NoteChatPanel;
class NoteCommunityActions;
class NoteEditorFrame;
class NoteGraphPane;
class NoteSidebarMenus;
class NoteSidebarTree;
class SidebarItemActions;
class ExcalidrawScreen;
class ExcalidrawPageKeeper;
class PdfViewerWidget;
class SearchNoteWidget;

// What the main area shows; the first that applies wins, in this order.
enum class NoteMainPane {
    Graph,       // the graph switch is on
    Canvas,      // a canvas is open
    Pdf,         // the PDF viewer is on and its row exists
    PdfMissing,  // the PDF viewer is on and no row has the selected id
    Welcome,     // nothing open
    Editor,      // the open note
};
NoteMainPane mainPaneFor(const NoteScreenState& state);

// The /notes workspace: a resizable sidebar (toolbar, folder tree, graph switch), the main area showing one
// pane at a time, and, when switched on, the chat panel's slot with its own resize handle.
class NoteScreen : public QWidget {
    Q_OBJECT

public:
    // `router`: the router that shows the screen, watched so that leaving /notes saves; none in tests of the
    // screen alone. `lifecycle` as for NoteScreenState.
    explicit NoteScreen(norv::Router* router = nullptr, norv::AppLifecycle* lifecycle = nullptr,
                        QWidget* parent = nullptr);
    ~NoteScreen() override;

    NoteScreenState& state() const { return *state_; }
    NoteSidebarTree* tree() const { return tree_; }
    NoteSidebarMenus* menus() const { return menus_; }
    SidebarItemActions* actions() const { return actions_; }
    NoteMainPane shownPane() const { return shownPane_; }
    NoteEditorFrame* editorFrame() const { return editorFrame_; }
    // The graph pane while the graph is shown, else null.
    NoteGraphPane* graphPane() const { return graph_; }
    // The search panel while the search is open, else null.
    SearchNoteWidget* searchPanel() const { return searchPanel_; }
    // The visibility pill, the like and the floating buttons of a shared note.
    NoteCommunityActions* community() const { return community_; }
    // The chat panel while it is shown, else null; as wide as its slot.
    NoteChatPanel* chatPanel() const;
    int chatPanelWidth() const;

    // Saves the open note, closes an open canvas, then inverts the graph switch (which closes the note).
    QCoro::Task<void> toggleGraphView();
    void toggleCommentsPanel();
    void toggleSearch();
    // Horizontal drags of the two handles by `dx` pixels (right is positive), kept within their bounds.
    void dragSidebarHandle(double dx);
    void dragChatPanelHandle(double dx);

protected:
    // A tap that no control took closes an open search panel.
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildSidebar();
    QWidget* buildMainArea();
    // Makes or drops the chat panel as it is shown, and hands it the open note and the PDF in view.
    void syncChatPanel();
    void refresh(NoteScreenState::Changes what);
    void showPane(NoteMainPane pane);
    // Puts a viewer of the selected PDF row in its pane (a new one for another row), or removes it.
    void showPdfViewer(bool shown);
    // Builds the open canvas's drawing view, or removes the one shown.
    // Has the keeper load a page once the screen has settled, when the user has a canvas to open.
    void keepPageIfLikelyNeeded();
    void showCanvas(bool shown);
    // Puts the note graph in its pane (anew when `graphViewKey` changed), or removes it.
    void showGraph(bool shown);
    // Makes the search panel when the search opens and drops it when it closes; gives it the hits.
    void showSearchPanel(NoteScreenState::Changes what);
    // A tap on a graph node: the open note is saved first, then the note, canvas or PDF opens.
    QCoro::Task<void> openGraphNode(QString id, QString type);

    std::unique_ptr<NoteScreenState> state_;
    QWidget* sidebar_ = nullptr;
    NoteSidebarTree* tree_ = nullptr;
    SidebarItemActions* actions_ = nullptr;
    NoteSidebarMenus* menus_ = nullptr;
    QToolButton* chatButton_ = nullptr;
    QStackedWidget* panes_ = nullptr;
    QWidget* graphPane_ = nullptr;
    QWidget* canvasPane_ = nullptr;
    QWidget* pdfPane_ = nullptr;
    PdfViewerWidget* pdfViewer_ = nullptr;
    NoteGraphPane* graph_ = nullptr;
    QPointer<ExcalidrawScreen> canvasView_;
    // A drawing page loaded ahead for the next canvas (when keeping pages is on), once the user has a
    // canvas to open or is making one.
    ExcalidrawPageKeeper* pageKeeper_ = nullptr;
    norv::Timer pagePreload_;
    quint64 graphKey_ = 0;
    QString pdfViewerId_;
    QWidget* pdfMissing_ = nullptr;
    QWidget* welcomePane_ = nullptr;
    NoteEditorFrame* editorFrame_ = nullptr;
    QWidget* chatHandle_ = nullptr;
    QWidget* chatSlot_ = nullptr;
    QPointer<QWidget> chatPanel_;
    NoteMainPane shownPane_ = NoteMainPane::Welcome;
    SearchNoteWidget* searchPanel_ = nullptr;
    NoteCommunityActions* community_ = nullptr;
};

}  // namespace app
