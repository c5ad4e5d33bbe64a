/*
 * Builds the notes workspace once, then keeps it in step with a single NoteScreenState. Clicks,
 * drags and graph taps change that state, its `changed` signal brings a mask of flags to
 * refresh(), and refresh() sizes the side areas, picks one main pane and updates the search and
 * chat panels. The PDF viewer, drawing view, graph, search panel and chat panel are made when the
 * state calls for them and dropped when it no longer does. The coroutines save the open note
 * before they switch views, and check that the screen still exists after that wait. On destruction
 * the views must go before the state they read.
 */
#include "app/features/notes/views/note_screen/note_screen.h"

#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

#include "app/common/icons.h"
#include "app/common/theme.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/canvas/views/excalidraw_page_keeper.h"
#include "app/features/canvas/views/excalidraw_screen.h"
#include "app/features/canvas/views/excalidraw_screen_state.h"
#include "app/features/notes/views/note_chat/note_chat_panel.h"
#include "app/features/notes/views/note_screen/community/note_community_actions.h"
#include "app/features/notes/views/note_screen/editor/note_editor_frame.h"
#include "app/features/notes/views/note_screen/menus/note_sidebar_menus.h"
#include "app/features/notes/views/note_screen/note_graph_pane.h"
#include "app/features/notes/views/note_screen/search_note_widget.h"
#include "app/features/notes/views/note_screen/sidebar_item_actions.h"
#include "app/features/notes/views/note_screen/tree/note_sidebar_tree.h"
#include "app/features/notes/views/note_welcome_screen.h"
#include "app/features/pdfviewer/views/pdf_viewer_widget.h"

namespace app {

namespace {

using namespace std::chrono_literals;

// How long after the screen is built the drawing page for the first canvas may start loading.
constexpr auto kPagePreloadDelay = 2s;
constexpr int kHandleWidth = 2;
constexpr int kToolGap = 10;
constexpr int kSidebarGap = 20;
constexpr int kGraphRowHeight = 50;
constexpr QColor kSidebarBackground = theme::color::grey900;
constexpr int kGripHeight = 28;

// A 2 px wide strip with the column-resize cursor; reports each horizontal drag step. With `grip`, a
// darker piece in the middle shows where to take it.
class NoteResizeHandle : public QWidget {
public:
    // `dragged` must hold a callable, because each drag step calls it without a check. The handle
    // changes no width itself: it only reports how far the pointer moved.
    NoteResizeHandle(const QString& name, std::function<void(double)> dragged, QWidget* parent = nullptr,
                     bool grip = false)
        : QWidget(parent), dragged_(std::move(dragged)), grip_(grip) {
        setObjectName(name);
        setFixedWidth(kHandleWidth);
        setCursor(Qt::SplitHCursor);
        // Qt paints the style sheet's background before paintEvent() runs, so the grip drawn there
        // lies on top of the grey strip.
        setAttribute(Qt::WA_StyledBackground);
        setStyleSheet(QStringLiteral("background: %1;").arg(theme::css(theme::color::grey300)));
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QWidget::paintEvent(event);
        if (!grip_) return;
        QPainter painter(this);
        // Centres the grip vertically: in a strip 600 px high it starts at (600 - 28) / 2 = 286.
        // In a strip lower than 28 px the top turns negative and the clipped grip covers the whole
        // height.
        painter.fillRect(QRect(0, (height() - kGripHeight) / 2, width(), kGripHeight), theme::color::grey600);
    }

    void mousePressEvent(QMouseEvent* event) override {
        // Global coordinates are needed because the handle itself moves as the drag resizes its
        // neighbour. Positions relative to the handle would shift under the pointer and falsify
        // the next step.
        lastX_ = event->globalPosition().x();
        // An accepted press ends here. Passed on to the parents, it would reach
        // NoteScreen::mousePressEvent() and close an open search panel.
        event->accept();
    }
    // Reports differences between successive positions, not the distance from the press: a press
    // at 300 followed by moves to 304 and 301 reports +4 and then -3.
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!(event->buttons() & Qt::LeftButton)) return;
        const double x = event->globalPosition().x();
        const double dx = x - lastX_;
        lastX_ = x;
        // A purely vertical move has no width to change, so it causes no state update and no
        // refresh.
        if (dx != 0) dragged_(dx);
    }

private:
    std::function<void(double)> dragged_;
    bool grip_;
    // Global x of the last press or drag step. Each step is measured from it, so it must be
    // updated before the callback runs.
    double lastX_ = 0;
};

// --- The sidebar's glyphs ---

void drawCanvasGlyph(QPainter& p) {
    p.drawLine(QPointF(5, 19), QPointF(16, 8));
    p.drawLine(QPointF(16, 8), QPointF(19, 5));
    p.drawRoundedRect(QRectF(3, 3, 18, 18), 3, 3);
}

void drawNoteGlyph(QPainter& p) {
    p.drawRoundedRect(QRectF(5, 3, 14, 18), 2, 2);
    p.drawLine(QPointF(12, 8), QPointF(12, 16));
    p.drawLine(QPointF(8, 12), QPointF(16, 12));
}

void drawFolderGlyph(QPainter& p) {
    QPainterPath folder;
    folder.moveTo(3, 6);
    folder.lineTo(9, 6);
    folder.lineTo(11, 8);
    folder.lineTo(21, 8);
    folder.lineTo(21, 19);
    folder.lineTo(3, 19);
    folder.closeSubpath();
    p.drawPath(folder);
    p.drawLine(QPointF(12, 11), QPointF(12, 16));
    p.drawLine(QPointF(9.5, 13.5), QPointF(14.5, 13.5));
}

void drawChatGlyph(QPainter& p) {
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(3, 4, 18, 13), 4, 4);
    p.drawPath(bubble);
    p.drawLine(QPointF(8, 17), QPointF(6, 21));
    p.drawLine(QPointF(6, 21), QPointF(12, 17));
}

void drawGraphGlyph(QPainter& p) {
    p.drawLine(QPointF(6, 6), QPointF(18, 12));
    p.drawLine(QPointF(18, 12), QPointF(8, 18));
    p.drawLine(QPointF(6, 6), QPointF(8, 18));
    // The outline glyphs leave the brush alone. Here the node dots are filled, in the pen's
    // colour, so that they follow whatever colour the icon is drawn in.
    p.setBrush(p.pen().color());
    for (const QPointF& node : {QPointF(6, 6), QPointF(18, 12), QPointF(8, 18)})
        p.drawEllipse(node, 2.5, 2.5);
}

// The parent owns the button. The caller still has to put it in a layout and connect its click.
QToolButton* toolButton(const QString& name, const QString& tooltip, const QIcon& icon, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setToolTip(tooltip);
    button->setIcon(icon);
    button->setIconSize(QSize(22, 22));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// A plain pane with a name and the main area's white background, for what the area shows before the view
// that fills it is part of the screen.
QWidget* namedPane(const QString& name, QWidget* parent) {
    // The pane paints no background of its own, so what shows is the white of the main area behind
    // it.
    auto* pane = new QWidget(parent);
    pane->setObjectName(name);
    return pane;
}

}  // namespace

// Reads only the state, so the choice can be made again on every refresh. Several switches may be
// on at once and the order settles it: with both a canvas open and the PDF viewer on, the result
// is Canvas.
NoteMainPane mainPaneFor(const NoteScreenState& state) {
    if (state.showGraphView) return NoteMainPane::Graph;
    if (state.selectedCanvasIndex != -1) return NoteMainPane::Canvas;
    // The switch alone is not enough: without a selected id the choice falls through to the open
    // note or the welcome page, whereas an id without a row gives PdfMissing.
    if (state.showPdfViewer && state.selectedPdfId)
        return state.pdfRow(*state.selectedPdfId) ? NoteMainPane::Pdf : NoteMainPane::PdfMissing;
    return state.openNote() ? NoteMainPane::Editor : NoteMainPane::Welcome;
}

NoteScreen::NoteScreen(norv::Router* router, norv::AppLifecycle* lifecycle, QWidget* parent)
    : QWidget(parent), state_(std::make_unique<NoteScreenState>(lifecycle)) {
    setObjectName(QStringLiteral("noteScreen"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildSidebar());
    layout->addWidget(new NoteResizeHandle(
        QStringLiteral("noteSidebarHandle"), [this](double dx) { dragSidebarHandle(dx); }, this));
    layout->addWidget(buildMainArea(), 1);

    const QPointer<NoteScreen> self(this);
    state_->setMessageSink([self](const QString& text, bool error) { showSnackBar(self, text, error); });
    state_->setDialogHost(this);
    connect(state_.get(), &NoteScreenState::changed, this, &NoteScreen::refresh);
    // The animation belongs to the state and may step while there is no panel, hence the check.
    // Each value it passes through moves the panel.
    connect(state_->animationController(), &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) {
                if (searchPanel_) searchPanel_->place(value.toDouble());
            });
    // With every flag set, this first pass applies the widths, the pane, the search and the chat
    // panel. It must follow both build methods, because refresh() uses their widgets without null
    // checks.
    refresh(NoteScreenState::Changes(~0u));
    community_ = new NoteCommunityActions(*state_, this, editorFrame_, tree_);
    // Watching starts last, so whatever the router sets off finds the screen complete. Without a
    // router the screen works on its own.
    if (router) state_->watchRouter(router);
}

NoteScreen::~NoteScreen() {
    // The views read the state (the editor its controller), so they go before it.
    delete menus_;
    // The menus hold a reference to the actions, so the actions may go only after them.
    delete actions_;
    delete community_;
    // Left to QWidget's own destructor, the child widgets would be deleted after this class's
    // members, and so after the state. Deleting them here reverses that order. The search panel is
    // a direct child too, which is why its callbacks may hold a plain pointer to the state.
    qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
    state_.reset();
}

QWidget* NoteScreen::buildSidebar() {
    sidebar_ = new QWidget(this);
    sidebar_->setObjectName(QStringLiteral("noteSidebar"));
    sidebar_->setAttribute(Qt::WA_StyledBackground);
    // The selector names the sidebar's id, so the background is not inherited by the buttons and
    // the tree inside it.
    sidebar_->setStyleSheet(
        QStringLiteral("#noteSidebar { background: %1; }").arg(theme::css(kSidebarBackground)));
    auto* column = new QVBoxLayout(sidebar_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addSpacing(kSidebarGap);

    auto* toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(0, 0, 0, 0);
    toolbar->setSpacing(0);
    toolbar->addStretch();
    QToolButton* canvas =
        toolButton(QStringLiteral("createCanvasButton"), QStringLiteral("Create Excalidraw Canvas"),
                   icons::drawn(theme::color::white, drawCanvasGlyph), sidebar_);
    QToolButton* pdf = toolButton(QStringLiteral("selectPdfButton"), QStringLiteral("Select PDF File"),
                                  icons::pdf(theme::color::white), sidebar_);
    QToolButton* note = toolButton(QStringLiteral("createNoteButton"), QStringLiteral("Create Note"),
                                   icons::drawn(theme::color::white, drawNoteGlyph), sidebar_);
    QToolButton* folder = toolButton(QStringLiteral("createFolderButton"), QStringLiteral("Create Folder"),
                                     icons::drawn(theme::color::white, drawFolderGlyph), sidebar_);
    QToolButton* search = toolButton(QStringLiteral("searchNoteButton"), QStringLiteral("Search Note"),
                                     icons::search(theme::color::white), sidebar_);
    chatButton_ = toolButton(QStringLiteral("chatButton"), QStringLiteral("Start AI chat"),
                             icons::drawn(theme::color::white, drawChatGlyph), sidebar_);
    // Each button is followed by a gap, the last one included, and the stretches on both sides
    // keep the row in the middle at any sidebar width.
    for (QToolButton* button : {canvas, pdf, note, folder, search, chatButton_}) {
        toolbar->addWidget(button);
        toolbar->addSpacing(kToolGap);
    }
    toolbar->addStretch();
    column->addLayout(toolbar);
    column->addSpacing(kSidebarGap);

    tree_ = new NoteSidebarTree(*state_, sidebar_);
    // The stretch factor gives the tree all the height left over, which keeps the graph row at the
    // bottom of the sidebar.
    column->addWidget(tree_, 1);
    actions_ = new SidebarItemActions(*state_, this);
    // The menus take a reference to the actions, so these must have been created first.
    menus_ = new NoteSidebarMenus(*state_, *actions_, this);
    // The tree only signals that a menu is wanted for an item. Choosing and showing the menu is
    // left to `menus_`.
    connect(tree_, &NoteSidebarTree::noteMenuRequested, menus_, &NoteSidebarMenus::showContextMenu);
    connect(tree_, &NoteSidebarTree::folderMenuRequested, menus_, &NoteSidebarMenus::showFolderContextMenu);
    connect(tree_, &NoteSidebarTree::canvasMenuRequested, menus_, &NoteSidebarMenus::showCanvasContextMenu);
    connect(tree_, &NoteSidebarTree::pdfMenuRequested, menus_, &NoteSidebarMenus::showSupabasePdfContextMenu);

    connect(canvas, &QToolButton::clicked, this, [this] {
        // The page loads while the user names the new canvas.
        if (pageKeeper_) pageKeeper_->prepare();
        menus_->showCreateCanvasDialog();
    });
    connect(pdf, &QToolButton::clicked, this, [this] { actions_->addPdf(); });
    connect(note, &QToolButton::clicked, this, [this] { actions_->createNote(); });
    connect(folder, &QToolButton::clicked, this, [this] { menus_->showCreateFolderDialog(); });
    connect(search, &QToolButton::clicked, this, &NoteScreen::toggleSearch);
    connect(chatButton_, &QToolButton::clicked, this, &NoteScreen::toggleCommentsPanel);

    auto* graphRow = new QPushButton(icons::drawn(theme::color::white, drawGraphGlyph),
                                     QStringLiteral("Graph View"), sidebar_);
    graphRow->setObjectName(QStringLiteral("graphViewRow"));
    graphRow->setFixedHeight(kGraphRowHeight);
    graphRow->setFlat(true);
    graphRow->setCursor(Qt::PointingHandCursor);
    graphRow->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: none; background: transparent; }")
            .arg(theme::css(theme::color::white)));
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle, so the click handler returns while a save may still be going on.
    connect(graphRow, &QPushButton::clicked, this, [this] { toggleGraphView(); });
    column->addWidget(graphRow);
    return sidebar_;
}

QWidget* NoteScreen::buildMainArea() {
    auto* area = new QWidget(this);
    area->setObjectName(QStringLiteral("noteMainArea"));
    area->setAttribute(Qt::WA_StyledBackground);
    area->setStyleSheet(
        QStringLiteral("#noteMainArea { background: %1; }").arg(theme::css(theme::color::white)));
    auto* row = new QHBoxLayout(area);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    panes_ = new QStackedWidget(area);
    // The graph, the drawing page and the PDF viewer fill their panes when they join the screen.
    graphPane_ = namedPane(QStringLiteral("noteGraphPane"), panes_);
    auto* graphLayout = new QVBoxLayout(graphPane_);
    graphLayout->setContentsMargins(0, 0, 0, 0);
    canvasPane_ = namedPane(QStringLiteral("noteCanvasPane"), panes_);
    auto* canvasLayout = new QVBoxLayout(canvasPane_);
    canvasLayout->setContentsMargins(0, 0, 0, 0);
    // When keeping pages is off, `pageKeeper_` stays null and no timer starts. Every use of the
    // keeper therefore checks for null.
    if (ExcalidrawPageKeeper::isEnabled()) {
        pageKeeper_ = new ExcalidrawPageKeeper(canvasPane_);
        // Once the screen has settled, so that the page's loading does not slow the first screen.
        pagePreload_ = norv::Timer::singleShot(kPagePreloadDelay, [this] { keepPageIfLikelyNeeded(); });
    }
    pdfPane_ = namedPane(QStringLiteral("notePdfPane"), panes_);
    auto* pdfLayout = new QVBoxLayout(pdfPane_);
    pdfLayout->setContentsMargins(0, 0, 0, 0);
    pdfMissing_ = namedPane(QStringLiteral("notePdfMissing"), panes_);
    auto* missingColumn = new QVBoxLayout(pdfMissing_);
    missingColumn->addStretch();
    auto* missingIcon = new QLabel(pdfMissing_);
    missingIcon->setObjectName(QStringLiteral("notePdfMissingIcon"));
    missingIcon->setPixmap(icons::error(theme::color::red).pixmap(48, 48));
    missingIcon->setAlignment(Qt::AlignCenter);
    missingColumn->addWidget(missingIcon);
    auto* missingText = new QLabel(QStringLiteral("선택된 PDF 문서를 찾을 수 없습니다."), pdfMissing_);
    missingText->setObjectName(QStringLiteral("notePdfMissingText"));
    missingText->setAlignment(Qt::AlignCenter);
    missingColumn->addWidget(missingText);
    missingColumn->addStretch();
    // The callback reads `actions_` when it is called, not now, so it depends only on the actions
    // existing by the time of the click.
    welcomePane_ = new NoteWelcomeScreen([this] { actions_->createNote(); }, panes_);
    welcomePane_->setObjectName(QStringLiteral("noteWelcomePane"));
    editorFrame_ = new NoteEditorFrame(*state_, panes_);
    // The cast gives all elements of the braced list one type. Without it the list's type could
    // not be deduced, since NoteEditorFrame* differs from QWidget*.
    for (QWidget* pane :
         {graphPane_, canvasPane_, pdfPane_, pdfMissing_, welcomePane_, static_cast<QWidget*>(editorFrame_)})
        panes_->addWidget(pane);
    // Only the panes stretch. The chat slot has a fixed width, so widening it takes room from the
    // pane beside it.
    row->addWidget(panes_, 1);

    chatHandle_ = new NoteResizeHandle(
        QStringLiteral("noteChatPanelHandle"), [this](double dx) { dragChatPanelHandle(dx); }, area, true);
    row->addWidget(chatHandle_);
    // The slot stays for the life of the screen and carries the width and visibility, while the
    // chat panel inside it comes and goes.
    chatSlot_ = namedPane(QStringLiteral("noteChatPanelSlot"), area);
    auto* chatColumn = new QVBoxLayout(chatSlot_);
    chatColumn->setContentsMargins(0, 0, 0, 0);
    row->addWidget(chatSlot_);
    return area;
}

// The mask saves work for the panels, but the pane is checked on every call. A drag step with only
// Widths set resizes the side areas and rechecks the pane, and leaves the search and chat panels
// as they are. showPane() and the methods it calls must therefore cope with being called again
// when nothing has changed.
void NoteScreen::refresh(NoteScreenState::Changes what) {
    if (what & (NoteScreenState::Widths | NoteScreenState::MainArea)) {
        // The state keeps the fractional width and only the widget gets whole pixels, so small
        // drag steps add up instead of being rounded away: 250.4 shows as 250, and a further 0.3
        // makes it 251.
        sidebar_->setFixedWidth(qRound(state_->sidebarWidth));
        chatSlot_->setFixedWidth(qRound(state_->chatPanelWidth));
        chatHandle_->setVisible(state_->showChatPanel);
        chatSlot_->setVisible(state_->showChatPanel);
        chatButton_->setIcon(icons::drawn(
            state_->showChatPanel ? theme::color::lightBlue : theme::color::white, drawChatGlyph));
    }
    if (what & NoteScreenState::Canvases) keepPageIfLikelyNeeded();
    showPane(mainPaneFor(*state_));
    showSearchPanel(what);
    // Selection counts as well as MainArea, because opening another note or PDF changes the
    // context the chat panel works with.
    if (what & (NoteScreenState::MainArea | NoteScreenState::Selection)) syncChatPanel();
}

void NoteScreen::syncChatPanel() {
    if (!state_->showChatPanel) {
        // A hidden panel goes; what it still runs finds it gone.
        if (chatPanel_) chatPanel_->deleteLater();
        // Cleared at once rather than when the deletion happens, so switching the chat on again
        // straight away builds a new panel and does not pick up the one about to go.
        chatPanel_ = nullptr;
        return;
    }
    const NoteModel* note = state_->openNote();
    std::optional<QString> noteId = note ? note->id : std::nullopt;
    // A selected id can remain while the viewer is off, so it counts as context only while the
    // viewer is on.
    std::optional<QString> pdfId = state_->showPdfViewer ? state_->selectedPdfId : std::nullopt;
    // A panel already there is kept and only told the new context, so moving to another note does
    // not replace it.
    if (NoteChatPanel* panel = chatPanel()) {
        panel->setContext(std::move(noteId), std::move(pdfId));
        return;
    }
    chatPanel_ =
        new NoteChatPanel(std::move(noteId), std::move(pdfId), NoteChatPanel::defaultServices(), chatSlot_);
    chatSlot_->layout()->addWidget(chatPanel_);
}

NoteChatPanel* NoteScreen::chatPanel() const {
    // The cast holds because syncChatPanel() is the only writer of `chatPanel_` and stores nothing
    // but a NoteChatPanel or null.
    return static_cast<NoteChatPanel*>(chatPanel_.data());
}

int NoteScreen::chatPanelWidth() const {
    return chatPanel_ ? chatPanel_->width() : 0;
}

void NoteScreen::showSearchPanel(NoteScreenState::Changes what) {
    if (!(what & (NoteScreenState::MainArea | NoteScreenState::Search))) return;
    if (!state_->showSearch) {
        // A tap on a hit closes the panel from inside its own handler: it goes once that has returned.
        if (searchPanel_) {
            searchPanel_->hide();
            searchPanel_->deleteLater();
            // This is a plain pointer that does not clear itself, and the animation and resize
            // handlers test it, so it must be reset here.
            searchPanel_ = nullptr;
        }
        return;
    }
    if (searchPanel_) {
        // An open panel gets new hits only when the search changed. A MainArea change alone leaves
        // its list untouched.
        if (what & NoteScreenState::Search)
            searchPanel_->setResults(state_->searchResults, state_->searchResultsKept,
                                     state_->searchComplete);
        return;
    }
    NoteScreenState* state = state_.get();
    SearchNoteWidget::Actions actions{
        [state](const QString& query) {
            // The query is kept in the state before the search starts, so a panel made later opens
            // with the same text.
            state->searchQuery = query;
            state->searchAction(query);
        },
        [state](const QString& noteId) { state->navigateToNote(noteId); },
        [this] { toggleSearch(); },
    };
    searchPanel_ = new SearchNoteWidget(state_->searchQuery, std::move(actions), state_->searchResults,
                                        state_->currentUserId(), this);
    // Places the new panel at the animation's present value, so it does not appear elsewhere until
    // the next step.
    searchPanel_->place(state_->animationValue());
    searchPanel_->show();
    // The panel is in no layout and overlaps the sidebar or main area, so it has to be lifted
    // above its siblings.
    searchPanel_->raise();
}

void NoteScreen::mousePressEvent(QMouseEvent* event) {
    if (state_->showSearch) toggleSearch();
    QWidget::mousePressEvent(event);
}

void NoteScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // No layout moves the panel, so a change of the screen's size has to place it again.
    if (searchPanel_) searchPanel_->place(state_->animationValue());
}

void NoteScreen::showPane(NoteMainPane pane) {
    shownPane_ = pane;
    // All three are called for every pane: at most one is told to show, and the others drop their
    // views. This comes before the page is switched, so the stack turns to a pane that is already
    // filled.
    showPdfViewer(pane == NoteMainPane::Pdf);
    showCanvas(pane == NoteMainPane::Canvas);
    showGraph(pane == NoteMainPane::Graph);
    switch (pane) {
        case NoteMainPane::Graph:
            panes_->setCurrentWidget(graphPane_);
            break;
        case NoteMainPane::Canvas:
            panes_->setCurrentWidget(canvasPane_);
            break;
        case NoteMainPane::Pdf:
            panes_->setCurrentWidget(pdfPane_);
            break;
        case NoteMainPane::PdfMissing:
            panes_->setCurrentWidget(pdfMissing_);
            break;
        case NoteMainPane::Welcome:
            panes_->setCurrentWidget(welcomePane_);
            break;
        case NoteMainPane::Editor:
            panes_->setCurrentWidget(editorFrame_);
            break;
    }
}

void NoteScreen::showPdfViewer(bool shown) {
    // An empty id stands for "no viewer wanted", which lets one comparison cover showing,
    // switching and hiding.
    const QString id = shown && state_->selectedPdfId ? *state_->selectedPdfId : QString();
    // With "a" on show, another call for "a" returns here, "b" replaces the viewer, and hiding
    // makes the id empty and removes it. A row that changes under the same id does not rebuild the
    // viewer. If an earlier call found no row, the missing viewer lets this one try again.
    if (id == pdfViewerId_ && (pdfViewer_ || id.isEmpty())) return;
    // A viewer shows one row; another row gets a fresh one, and a viewer that goes removes its copy.
    delete pdfViewer_;
    pdfViewer_ = nullptr;
    pdfViewerId_ = id;
    if (id.isEmpty()) return;
    if (const QVariantMap* row = state_->pdfRow(id)) {
        pdfViewer_ = new PdfViewerWidget(*row, pdfPane_);
        pdfPane_->layout()->addWidget(pdfViewer_);
    }
}

// Called by the preload timer and whenever the canvas list changes. While the timer is still
// running, such a change does nothing, since the timer will make the same check when it fires.
void NoteScreen::keepPageIfLikelyNeeded() {
    // A drawing page and its engine take a hundred megabytes and more: a user without canvases gets one
    // only when making the first (the naming dialog gives the page its time to load). While a canvas is
    // open its page is the one in use; the next is loaded once it is left.
    if (!pageKeeper_ || pagePreload_.isActive() || canvasView_ || state_->canvases.isEmpty()) return;
    pageKeeper_->prepare();
}

void NoteScreen::showCanvas(bool shown) {
    const qint64 index = state_->selectedCanvasIndex;
    const bool open = shown && state_->openCanvas();
    const QString key = open ? state_->canvasKey(index) : QString();
    // Views are recorded by canvas key, so a refresh with the same canvas open finds its view here
    // and does not build a second one.
    ExcalidrawScreen* view = open ? state_->excalidrawKeys.value(key).data() : nullptr;
    // Each canvas has its own view: the page of another canvas leaves the screen (its disposal starts a
    // last save of what the page holds).
    if (canvasView_ && canvasView_ != view) {
        canvasView_->hide();
        canvasView_->deleteLater();
        canvasView_ = nullptr;
        // Each page serves one canvas: the next canvas gets a fresh one, loaded from now on.
        if (pageKeeper_) pageKeeper_->prepare();
    }
    if (!open) return;
    if (view) {
        // The open view is handed the canvas as the list now has it on every refresh, so
        // setCanvas() is called even when nothing about the canvas changed.
        view->setCanvas(state_->canvases[index]);
    } else {
        // The callbacks guard the state with a QPointer because a view that has been left may
        // still be saving when the screen and its state are gone.
        const QPointer<NoteScreenState> state(state_.get());
        view = new ExcalidrawScreen(
            state_->canvases[index],
            [state](CanvasModel canvas) {
                if (state) state->updateCanvas(std::move(canvas));
            },
            canvasPane_, pageKeeper_ ? pageKeeper_->take() : KeptExcalidrawPage{});
        // Said here: a save that could not reach the page is mostly the one made as the canvas is left.
        connect(view->state(), &ExcalidrawScreenState::saveFailed, state_.get(),
                [state](const QString& message) {
                    if (state) state->showMessage(message, true);
                });
        canvasPane_->layout()->addWidget(view);
        // Must be recorded before the next refresh, which would otherwise find no view for the key
        // and make another.
        state_->excalidrawKeys.insert(key, view);
    }
    canvasView_ = view;
}

void NoteScreen::showGraph(bool shown) {
    // Nothing to do if the graph is already as wanted. When it is to be shown, the key must match
    // as well: a graph built under key 3 is replaced once the state's key is 4.
    if (shown == (graph_ != nullptr) && (!shown || graphKey_ == state_->graphViewKey)) return;
    // A tap in the graph can close it: the view goes once its own handling has returned.
    if (graph_) {
        graph_->hide();
        graph_->deleteLater();
    }
    graph_ = nullptr;
    if (!shown) return;
    // Remembers which key this graph was built for, which is what the next call compares.
    graphKey_ = state_->graphViewKey;
    QList<QJsonObject> pdfRows;
    for (const QVariantMap& row : std::as_const(state_->pdfDocuments))
        pdfRows.append(QJsonObject::fromVariantMap(row));
    // The note is copied, because the related notes load asynchronously and a pointer into the
    // state could go stale meanwhile.
    std::optional<NoteModel> open;
    if (const NoteModel* note = state_->openNote()) open = *note;
    const QPointer<NoteScreen> self(this);
    graph_ = new NoteGraphPane(
        getRelatedNotes(state_->noteRepo(), state_->currentUserId(), std::move(open)), state_->canvases,
        pdfRows,
        [self](QString id, QString type) -> QCoro::Task<void> {
            // The captured `self` lives in the lambda object, not in the coroutine's frame, so it
            // is read only before the first wait.
            if (!self) co_return;
            auto opening = self->openGraphNode(std::move(id), std::move(type));
            co_await opening;
        },
        graphPane_);
    graphPane_->layout()->addWidget(graph_);
}

// The parameters are taken by value: they are needed after the save, when the caller's own strings
// may be gone.
QCoro::Task<void> NoteScreen::openGraphNode(QString id, QString type) {
    const bool opens = type == QLatin1StringView("note") || type == QLatin1StringView("canvas") ||
                       type == QLatin1StringView("pdf");
    // A tag node is the graph's own business: nothing is saved or opened for it.
    if (!opens) co_return;
    const QPointer<NoteScreen> self(this);
    if (state_->selectedNoteIndex != -1) {
        auto saving = state_->saveNote();
        co_await saving;
        // The screen can be destroyed while the save is under way, and from here on its members
        // are used.
        if (!self) co_return;
    }
    // Opening an item turns the graph off; an item no longer in the lists changes nothing. The state is
    // not touched after the last await: the screen may be gone by then.
    NoteScreenState& s = *state_;
    if (type == QLatin1StringView("note")) {
        auto navigating = s.navigateToNote(id);
        co_await navigating;
    } else if (type == QLatin1StringView("canvas")) {
        // The position is looked up after the save, not before, because the list may have changed
        // during the wait.
        if (const qint64 i = s.canvasIndexOf(id); i != -1) {
            auto selecting = s.selectCanvas(i);
            co_await selecting;
        }
    } else if (const QVariantMap* row = s.pdfRow(id)) {
        auto navigating = s.navigateToPdf(*row);
        co_await navigating;
    }
}

QCoro::Task<void> NoteScreen::toggleGraphView() {
    const QPointer<NoteScreen> self(this);
    // Comes before the first wait, so it takes effect within the click itself and not after the
    // save.
    state_->cancelOpening();
    if (state_->selectedNoteIndex != -1) {
        auto saving = state_->saveNote();
        co_await saving;
        if (!self) co_return;
    }
    // An open canvas is saved and closed first.
    auto leaving = state_->cleanupExcalidrawBeforeTransition(
        NoteScreenState::MainArea | NoteScreenState::Selection, [state = state_.get()] {
            // The switch is inverted when this runs, not when the button was clicked, so two quick
            // clicks toggle twice. The PDF viewer goes off in both directions, while the note is
            // deselected only when the graph comes on.
            state->showGraphView = !state->showGraphView;
            state->showPdfViewer = false;
            if (state->showGraphView) state->selectedNoteIndex = -1;
        });
    co_await leaving;
}

void NoteScreen::toggleCommentsPanel() {
    // MainArea covers all that the switch affects in refresh(): the visibility of handle and slot,
    // the button's colour, and the making or dropping of the panel.
    state_->update(NoteScreenState::MainArea, [this] { state_->showChatPanel = !state_->showChatPanel; });
}

void NoteScreen::toggleSearch() {
    state_->toggleSearch();
}

void NoteScreen::dragSidebarHandle(double dx) {
    // The sum is clamped, not the step: 300 with a step of +4 gives 304 if the bounds allow it,
    // and at the upper bound a further step to the right changes nothing.
    state_->update(NoteScreenState::Widths, [&] {
        state_->sidebarWidth =
            std::clamp(state_->sidebarWidth + dx, NoteScreenState::kSidebarMin, NoteScreenState::kSidebarMax);
    });
}

void NoteScreen::dragChatPanelHandle(double dx) {
    // Dragging to the left widens the panel, which stands to the right of its handle.
    state_->update(NoteScreenState::Widths, [&] {
        // The step is subtracted: from 400, a drag of -10 gives 410, again within the bounds.
        state_->chatPanelWidth = std::clamp(state_->chatPanelWidth - dx, NoteScreenState::kChatPanelMin,
                                            NoteScreenState::kChatPanelMax);
    });
}

}  // namespace app
