/*
 * Turns handed lists of notes, canvases and PDF rows, plus the relations it watches, into a graph
 * with overlays on top. Every filter control, tag choice and new relation list ends in redraw(),
 * which rebuilds graph_ from the stored lists and filters_ and hands it to the graph view. The
 * view reports taps and hovers as vertex indexes, which are looked up in graph_, so the two must
 * be replaced together. The overlays are children of body_, which has no layout, so
 * placeOverlays() positions them by hand on each redraw and on each resize of body_.
 */
#include "app/features/notes/views/graph/graph_view_screen.h"

#include <QCheckBox>
#include <QEasingCurve>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPropertyAnimation>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

#include "app/common/icons.h"
#include "app/common/theme.h"
#include "app/common/utils/tag_utils.h"
#include "app/common/widgets/custom_loading_indicator.h"
#include "app/features/authentication/repo/authentication_repository.h"
#include "app/features/notes/repo/note_repository.h"
#include "app/features/notes/views/tag_toggle_button.h"
#include "platform/graph/graph_layout.h"
#include "platform/graph/graph_view.h"
#include "platform/state/errors.h"
#include "platform/state/view_watch.h"

namespace app {

namespace {

// Serves both as the fixed width of the panel and as the distance it slides in, so the panel ends
// flush with the right edge.
constexpr int kPanelWidth = 300;
constexpr int kHoverPanelWidth = 220;
const QColor kNoteBlue(0x21, 0x96, 0xF3);
const QColor kPdfRed(0xF4, 0x43, 0x36);

// A round glyph in `color`, for the kinds the shared icon set has no picture of.
QIcon dotIcon(const QColor& color, const QString& letter) {
    // The square is inset by 4 on each side (4 + 24 + 4 = 32), and the letter is centred in that
    // same rectangle, so a change of size has to touch both.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(QRectF(4, 4, 24, 24), 5, 5);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(16);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRectF(4, 4, 24, 24), Qt::AlignCenter, letter);
    return QIcon(pixmap);
}

// `tag` matters only for the "tag" kind, where it picks the colour; other kinds ignore it, which
// is why the panel can pass an empty one. An unknown type gets a grey question mark rather than an
// empty icon.
QIcon kindIcon(const QString& type, const QString& tag) {
    if (type == "note") return dotIcon(kNoteBlue, "N");
    if (type == "canvas") return dotIcon(theme::color::purple, "C");
    if (type == "pdf") return icons::pdf(kPdfRed);
    if (type == "tag") return icons::tag(QColor::fromRgba(colorForTag(tag)));
    return dotIcon(Qt::gray, "?");
}

}  // namespace

GraphViewScreen::GraphViewScreen(QList<NoteModel> notes, QList<CanvasModel> canvases,
                                 QList<QJsonObject> pdfRows, NodeTap onNodeTap, QWidget* parent)
    : QWidget(parent),
      notes_(std::move(notes)),
      canvases_(std::move(canvases)),
      pdfRows_(std::move(pdfRows)),
      onNodeTap_(std::move(onNodeTap)),
      layout_(norv::graph::makeNoteGraphLayout()) {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    // Comes after the root layout is installed and before the stack is added: the bar appends
    // itself to this->layout(), and the order of adding puts it on top.
    buildBar(this);

    // Pages go in as loading, status, body. The first page added becomes the current one, so the
    // spinner shows until something switches, and the watcher below returns to it by index 0; keep
    // it first.
    stack_ = new QStackedWidget(this);
    root->addWidget(stack_, 1);
    auto* loading = new QWidget(stack_);
    auto* loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addWidget(new CustomLoadingIndicator(40, std::nullopt, loading), 0, Qt::AlignCenter);
    stack_->addWidget(loading);
    status_ = new QLabel(stack_);
    status_->setAlignment(Qt::AlignCenter);
    stack_->addWidget(status_);

    body_ = new QWidget(stack_);
    // body_ gets its size from the stack, so its own resize event is the moment at which the
    // overlays can be placed against the right dimensions.
    body_->installEventFilter(this);
    graphView_ = new norv::graph::GraphView(body_);
    graphView_->setGraphLayout(layout_);
    graphView_->camera() = norv::graph::GraphCamera(0.5, 5.5);
    connect(graphView_, &norv::graph::GraphView::vertexTapped, this, &GraphViewScreen::onVertexTapped);
    connect(graphView_, &norv::graph::GraphView::hoverChanged, this,
            [this](int vertex, int) { onHoverChanged(vertex); });
    tagButton_ = new TagToggleButton(
        {}, std::nullopt, [this](std::optional<QString> tag) { setSelectedTag(tag); }, body_);
    buildPanel(body_);

    hoverPanel_ = new QFrame(body_);
    hoverPanel_->setFixedWidth(kHoverPanelWidth);
    hoverPanel_->setStyleSheet(
        "QFrame { background: rgba(0, 0, 0, 200); border-radius: 8px; } QLabel { color: white; }");
    auto* hoverLayout = new QHBoxLayout(hoverPanel_);
    hoverIcon_ = new QLabel(hoverPanel_);
    hoverLayout->addWidget(hoverIcon_, 0, Qt::AlignTop);
    auto* hoverText = new QVBoxLayout;
    hoverTitle_ = new QLabel(hoverPanel_);
    hoverTitle_->setWordWrap(true);
    hoverDate_ = new QLabel(hoverPanel_);
    hoverText->addWidget(hoverTitle_);
    hoverText->addWidget(hoverDate_);
    hoverLayout->addLayout(hoverText, 1);
    hoverPanel_->hide();
    // Both timers are single shot and share one delay; onHoverChanged() starts one and stops the
    // other, so a brief pass over a vertex opens nothing and a brief exit closes nothing.
    hoverShow_.setSingleShot(true);
    hoverShow_.setInterval(kHoverDelayMs);
    hoverHide_.setSingleShot(true);
    hoverHide_.setInterval(kHoverDelayMs);
    connect(&hoverShow_, &QTimer::timeout, this, &GraphViewScreen::showHoverPanel);
    connect(&hoverHide_, &QTimer::timeout, hoverPanel_, &QWidget::hide);
    stack_->addWidget(body_);

    const std::optional<AuthUser> user = norv::container().read(autRepo)->user();
    if (!user) {
        // Nobody to read relations for: the items alone.
        stack_->setCurrentWidget(body_);
        redraw();
        return;
    }
    norv::watch(this, noteRelationsProvider(user->id),
                [this](const norv::AsyncValue<QList<NoteRelationModel>>& state) {
                    // A state holding both a value and an error goes to the error page. A state
                    // that has a value and no error keeps the graph on screen, whatever else is
                    // going on; with neither, the spinner returns.
                    if (state.hasValue() && !state.hasError()) {
                        relations_ = state.value();
                        stack_->setCurrentWidget(body_);
                        redraw();
                    } else if (state.hasError()) {
                        status_->setText("Error: " + norv::describeError(state.error()));
                        stack_->setCurrentWidget(status_);
                    } else {
                        stack_->setCurrentIndex(0);
                    }
                });
}

GraphViewScreen::~GraphViewScreen() = default;

void GraphViewScreen::buildBar(QWidget* root) {
    auto* bar = new QFrame(root);
    bar->setStyleSheet("QFrame { background: #212121; } QLabel { color: white; font-weight: 600; }");
    auto* layout = new QHBoxLayout(bar);
    layout->addWidget(new QLabel("Graph view", bar));
    layout->addStretch();
    filterButton_ = new QToolButton(bar);
    filterButton_->setAutoRaise(true);
    filterButton_->setIcon(icons::search(Qt::white));
    connect(filterButton_, &QToolButton::clicked, this, [this] { setPanelShown(!panelShown_); });
    layout->addWidget(filterButton_);
    // The cast relies on the constructor having given this widget a QVBoxLayout; without it the
    // pointer would be null here.
    static_cast<QVBoxLayout*>(this->layout())->addWidget(bar);
}

void GraphViewScreen::buildPanel(QWidget* body) {
    panel_ = new QFrame(body);
    panel_->setFixedWidth(kPanelWidth);
    panel_->setStyleSheet("QFrame { background: #2B2B2B; } QLabel, QCheckBox { color: white; }");
    auto* layout = new QVBoxLayout(panel_);
    auto* header = new QHBoxLayout;
    header->addWidget(new QLabel("Filters", panel_));
    header->addStretch();
    reset_ = new QToolButton(panel_);
    reset_->setText("↻");
    connect(reset_, &QToolButton::clicked, this, [this] {
        // The flags and the query are set directly because the controls' signals are blocked
        // below. Unblocked, each changed control would rebuild the graph by itself; this way one
        // redraw covers them all. The selected tag is left as it is.
        filters_.showNotes = filters_.showCanvases = filters_.showPdfs = true;
        for (QCheckBox* box : switches_) {
            const QSignalBlocker block(box);
            box->setChecked(true);
        }
        const QSignalBlocker block(search_);
        search_->clear();
        filters_.query.clear();
        redraw();
    });
    auto* close = new QToolButton(panel_);
    close->setIcon(icons::clear(Qt::white));
    connect(close, &QToolButton::clicked, this, [this] { setPanelShown(false); });
    header->addWidget(reset_);
    header->addWidget(close);
    layout->addLayout(header);

    search_ = new QLineEdit(panel_);
    search_->setPlaceholderText("Search...");
    search_->addAction(icons::search(Qt::gray), QLineEdit::LeadingPosition);
    search_->setClearButtonEnabled(true);
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        filters_.query = text;
        redraw();
    });
    layout->addWidget(search_);
    layout->addWidget(new QLabel("Node Types", panel_));

    const QString names[3] = {"Notes", "Canvases", "PDFs"};
    const QString types[3] = {"note", "canvas", "pdf"};
    const qsizetype sizes[3] = {notes_.size(), canvases_.size(), pdfRows_.size()};
    // The four arrays run in parallel: index 0 is notes, 1 canvases, 2 PDFs. Pointers to members
    // let one loop wire every switch to its own filter flag.
    bool NoteGraphFilters::*flags[3] = {&NoteGraphFilters::showNotes, &NoteGraphFilters::showCanvases,
                                        &NoteGraphFilters::showPdfs};
    for (int kind = 0; kind < 3; ++kind) {
        auto* row = new QHBoxLayout;
        auto* icon = new QLabel(panel_);
        icon->setPixmap(kindIcon(types[kind], {}).pixmap(18, 18));
        row->addWidget(icon);
        row->addWidget(new QLabel(names[kind], panel_), 1);
        // Counts come from the full lists and are written once, so filtering does not change them.
        counts_[kind] = new QLabel(QString::number(sizes[kind]), panel_);
        row->addWidget(counts_[kind]);
        switches_[kind] = new QCheckBox(panel_);
        // Checked before the signal is connected, so building the panel does not trigger a redraw
        // while widgets that redraw() uses are still null.
        switches_[kind]->setChecked(true);
        // The member pointer is captured by value, since the array it comes from is gone once this
        // function returns.
        connect(switches_[kind], &QCheckBox::toggled, this, [this, flag = flags[kind]](bool on) {
            filters_.*flag = on;
            redraw();
        });
        row->addWidget(switches_[kind]);
        layout->addLayout(row);
    }
    layout->addStretch();
    panel_->hide();
    slide_ = new QPropertyAnimation(panel_, "pos", this);
    slide_->setDuration(300);
    slide_->setEasingCurve(QEasingCurve::InOutQuad);
}

void GraphViewScreen::setPanelShown(bool shown) {
    panelShown_ = shown;
    filterButton_->setIcon(icons::search(shown ? QColor(0x21, 0x96, 0xF3) : QColor(Qt::white)));
    // Stopped first in both directions: a slide still running would go on moving the panel after
    // it was hidden or placed at a new start.
    slide_->stop();
    if (!shown) {
        panel_->hide();
        return;
    }
    // Height is set here because placeOverlays() skips the panel during a slide. With a body 1000
    // wide, the panel starts at x = 1000, just out of sight, and stops at 700. Hiding has no
    // animation.
    panel_->setFixedHeight(body_->height());
    panel_->move(body_->width(), 0);
    panel_->show();
    panel_->raise();
    slide_->setStartValue(QPoint(body_->width(), 0));
    slide_->setEndValue(QPoint(body_->width() - kPanelWidth, 0));
    slide_->start();
}

void GraphViewScreen::setSelectedTag(std::optional<QString> tag) {
    filters_.selectedTag = std::move(tag);
    redraw();
}

void GraphViewScreen::redraw() {
    // Rebuilds everything from the stored lists; nothing is patched in place. graph_ is replaced
    // before the view is told, and the pending hover is cancelled below because its index belonged
    // to the previous graph.
    graph_ = buildNoteGraph(notes_, canvases_, pdfRows_, relations_, filters_);
    graphView_->setGraph(graph_.data, graph_.vertexTagColors);
    tagButton_->setTags(graph_.allTagColors, filters_.selectedTag);
    tagButton_->setVisible(!graph_.allTagColors.isEmpty());
    hoverShow_.stop();
    hoverPanel_->hide();
    placeOverlays();
}

void GraphViewScreen::onVertexTapped(int vertex) {
    const auto& vertices = graph_.data.vertices();
    // An index outside the current vertices is ignored, which covers a tap on no vertex as well as
    // one that no longer fits the graph.
    if (vertex < 0 || vertex >= int(vertices.size())) return;
    const QVariantMap& data = vertices[vertex].data;
    // Type and id are copied out of the vertex, because selecting a tag redraws and replaces
    // graph_, leaving `data` dangling.
    const QString type = data.value("type").toString();
    const QString id = data.value("tag").toString();
    if (type == "tag") {
        // A tap on the tag already selected clears the selection; a tap on another one replaces
        // it.
        setSelectedTag(filters_.selectedTag == id ? std::nullopt : std::optional<QString>(id));
        return;
    }
    // The callback may be empty. Its task is not awaited, so the screen stays usable while the
    // item opens.
    if (onNodeTap_) onNodeTap_(id, type);
}

void GraphViewScreen::onHoverChanged(int vertex) {
    // Entering a vertex cancels a pending hide and restarts the full delay. Moving straight from
    // one vertex to another therefore leaves the old details up until the new ones replace them
    // 500 ms later.
    if (vertex >= 0) {
        hoverHide_.stop();
        pendingHover_ = vertex;
        hoverShow_.start();
        return;
    }
    // Leaving after 300 ms stops the show timer, so the panel never opens; if it is already open,
    // it lingers for the hide delay.
    hoverShow_.stop();
    if (hoverPanel_->isVisible()) hoverHide_.start();
}

void GraphViewScreen::showHoverPanel() {
    const auto& vertices = graph_.data.vertices();
    if (pendingHover_ < 0 || pendingHover_ >= int(vertices.size())) return;
    const QVariantMap& data = vertices[pendingHover_].data;
    const QString type = data.value("type").toString();
    hoverIcon_->setPixmap(kindIcon(type, data.value("tag").toString()).pixmap(20, 20));
    hoverTitle_->setText(data.value("title").toString() + " (" + type.toUpper() + ")");
    hoverDate_->setText("생성날짜: " + data.value("createdAt").toString());
    const auto& positions = graphView_->positions();
    // The view may hold fewer positions than there are vertices; the panel then falls back to the
    // origin instead of reading past the end.
    QPointF at = pendingHover_ < int(positions.size())
                     ? graphView_->camera().toScreen(positions[pendingHover_])
                     : QPointF();
    // Shifts from the vertex centre to 8 pixels beyond its right edge. The radius grows with the
    // zoom: radius 10 at zoom 2 gives 28 pixels.
    at += QPointF(graphView_->vertexRadius() * graphView_->camera().zoom() + 8, 0);
    // The wrapped title changes the height, so the panel is resized after its texts are set and
    // before it is shown.
    hoverPanel_->adjustSize();
    hoverPanel_->move(at.toPoint());
    hoverPanel_->show();
    hoverPanel_->raise();
}

void GraphViewScreen::placeOverlays() {
    graphView_->setGeometry(body_->rect());
    tagButton_->move(8, 8);
    tagButton_->raise();
    // During a slide the animation owns the position, and moving the panel here would make it
    // jump. The panel is raised after the tag button, so it covers the button where they overlap.
    if (panelShown_ && slide_->state() != QAbstractAnimation::Running) {
        panel_->setFixedHeight(body_->height());
        panel_->move(body_->width() - kPanelWidth, 0);
        panel_->raise();
    }
}

bool GraphViewScreen::eventFilter(QObject* watched, QEvent* event) {
    // Only observes: the event goes on to the base class, so body_ still handles its own resize.
    if (watched == body_ && event->type() == QEvent::Resize) placeOverlays();
    return QWidget::eventFilter(watched, event);
}

}  // namespace app
