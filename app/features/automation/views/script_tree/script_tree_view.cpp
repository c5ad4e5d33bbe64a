/*
 * Shows the scenario as a canvas of round node icons and links, and turns mouse, wheel and
 * file-drop events into camera moves, node drags, link removal or handler calls. setTree supplies
 * the nodes and a position map that the view reads and writes through a pointer; painting and hit
 * tests use the same rectangles in canvas units, which the camera maps to the window. A press
 * records what it hit, moves beyond the slop pan or drag, and the release runs the tap action only
 * if nothing moved. A changed tree key marks placement as pending, and the next paint queues it. A
 * small dialog offers a node's actions and runs the chosen handler.
 */
#include "app/features/automation/views/script_tree/script_tree_view.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTextLayout>
#include <QTextOption>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>
#include <utility>

#include "app/common/theme.h"

namespace app {

namespace {

// A press that moves less than this (window units) is a tap.
constexpr double kTapSlop = 4;

QColor nodeColour(const ScriptNode& node, bool connectionMode, bool selected) {
    QColor base = node.isCustomScript ? theme::color::purple : theme::color::blue;
    if (!connectionMode) return base;
    // The selected node keeps its full opacity, while the others fade to 0.7.
    if (selected) return theme::color::orange;
    base.setAlphaF(0.7);
    return base;
}

}  // namespace

NodeActionDialog::NodeActionDialog(const ScriptNodePtr& node, const ScriptTreeHandlers& handlers,
                                   const std::optional<QString>& viewer, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Add to Scenario"));
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Add to Scenario"));
    layout->addWidget(title);
    // Wide enough for the title bar to show its title whole, beside the window's buttons.
    setMinimumWidth(std::max(kMinimumWidth, fontMetrics().horizontalAdvance(windowTitle()) + 160));
    // Adds one button and wires it to its handler. An empty handler leaves the button visible but
    // disabled, which is how "Edit Restricted" is shown.
    const auto add = [this, layout, node](const QString& text, const QString& subtitle,
                                          const ScriptTreeHandlers::NodeHandler& action) {
        auto* button = new QPushButton(subtitle.isEmpty() ? text : text + u'\n' + subtitle);
        // The title alone is the object name, so entry() finds the button whatever its subtitle
        // is.
        button->setObjectName(text);
        layout->addWidget(button);
        if (!action) {
            button->setEnabled(false);
            return;
        }
        connect(button, &QPushButton::clicked, this, [this, action, node] {
            // Accepted first, so the dialog is no longer open and modal when the handler opens a
            // window of its own.
            accept();
            action(node);
        });
    };
    // Without a handler this entry is left out, whereas the saved-script entry below stays and is
    // greyed out.
    if (handlers.onAddCustomScript)
        add(QStringLiteral("🔧 Make Custom Script"), {}, handlers.onAddCustomScript);
    add(QStringLiteral("📚 Add Saved Script"), QStringLiteral("From cloud storage"),
        handlers.onAddServerScript);
    if (node->isCustomScript) {
        add(QStringLiteral("View Code"), {}, handlers.onShowCodePreview);
        if (node->canEdit(viewer)) {
            if (handlers.onEditCustomScript)
                add(QStringLiteral("Edit Script"), {}, handlers.onEditCustomScript);
        } else {
            add(QStringLiteral("Edit Restricted"), QStringLiteral("You cannot edit this script"), {});
        }
    }
}

QPushButton* NodeActionDialog::entry(const QString& title) const {
    // The layout makes the buttons direct children of the dialog, so a search of that one level
    // reaches them.
    return findChild<QPushButton*>(title, Qt::FindDirectChildrenOnly);
}

QStringList NodeActionDialog::entryTitles() const {
    QStringList titles;
    for (QPushButton* button : findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly))
        titles.append(button->objectName());
    return titles;
}

ScriptTreeView::ScriptTreeView(QWidget* parent) : QWidget(parent) {
    // Without tracking, Qt sends move events only while a button is held, and hovering would go
    // unnoticed.
    setMouseTracking(true);
    setAcceptDrops(true);
    // Qt then does not clear the background first, so paintEvent has to fill the whole rectangle
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // positions_ points at the empty map when there is no other, so the rest of the class can use
    // it without a null check.
    positions_ = &noPositions_;
}

// The position map stays the caller's: it must outlive its use here, and both dragging and
// placement write to it.
void ScriptTreeView::setTree(ScriptNodePtr root, NodePositions* positions, quint64 treeKey) {
    root_ = std::move(root);
    positions_ = positions ? positions : &noPositions_;
    // The table is a snapshot of the tree. Nodes added later appear only after another setTree,
    // while links are read from the nodes at each paint.
    table_ = root_ ? ScriptNodeTable::fromRoot(root_) : ScriptNodeTable();
    // treeKey_ starts at 0, so a first call with key 0 asks for no placement. The same key again
    // swaps the tree without placing anything.
    if (treeKey != treeKey_) {
        treeKey_ = treeKey;
        placementPending_ = true;
    }
    // A removed node must not stay hovered, or its remove button would still take clicks at the
    // place of an id with no node.
    if (hovered_ && !table_.contains(*hovered_)) hovered_.reset();
    update();
}

void ScriptTreeView::setConnectionMode(bool on, std::optional<QString> selectedSourceId) {
    connectionMode_ = on;
    if (on) hovered_.reset();
    selectedSource_ = std::move(selectedSourceId);
    update();
}

void ScriptTreeView::centerContent() {
    // Starting from a new camera makes the result depend on the view's size alone, so repeated
    // calls do not add up. A view of 1200 × 900 is panned by (-800, -600).
    camera_ = norv::graph::GraphCamera(kMinZoom, kMaxZoom);
    camera_.setZoom(0.8, QPointF());
    camera_.panBy(QPointF(-width() / 1.5, -height() / 1.5));
    update();
}

QRectF ScriptTreeView::nodeRect(const QString& id) const {
    // A node without a position is taken to be at (0, 0). paintEvent draws it there too, so hits
    // and picture agree until it is placed.
    const QPointF at = positions_->value(id);
    return {at.x(), at.y(), canvas::kNodeWidth, canvas::kNodeHeight};
}

QRectF ScriptTreeView::removeButtonRect(const QString& id) const {
    const QRectF node = nodeRect(id);
    // The button is the view's top right corner: a node at (200, 100) has it from x 276 to 300 and
    // y 100 to 124.
    return {node.right() - canvas::kRemoveButton, node.top(), canvas::kRemoveButton, canvas::kRemoveButton};
}

void ScriptTreeView::initializeNodePositions() {
    if (!placementPending_) return;
    // Several frames may have been painted and have queued this call before it runs; clearing the
    // flag lets the first one place the nodes and the others return.
    placementPending_ = false;
    // With the default 3000 × 2400 area the first node placed goes to (1500, 1100).
    initializeIndependentNodes(table_, *positions_, treeSize_);
    update();
}

void ScriptTreeView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), theme::color::grey100);
    painter.setRenderHint(QPainter::Antialiasing);
    // Translating before scaling puts canvas point p at pan + zoom * p; the other order would
    // scale the pan as well.
    painter.translate(camera_.pan());
    painter.scale(camera_.zoom(), camera_.zoom());
    // Links are painted first so that the nodes cover their ends.
    ConnectionPainter(*positions_, table_).paint(painter);
    if (root_) {
        for (const ScriptNodePtr& node : table_.nodes()) {
            if (node->id == QLatin1String("root")) continue;
            paintNode(painter, *node, positions_->value(node->id));
        }
    }
    if (connectionMode_) {
        QColor red = theme::color::red;
        red.setAlphaF(0.8);
        QFont cross = font();
        cross.setPixelSize(14);
        painter.setFont(cross);
        // These buttons come after the nodes and so lie on top of them, which is why a press tests
        // them before nodeAt.
        for (const DrawnConnection& link : drawnConnections(table_, *positions_)) {
            const QRectF button = connectionDeleteButton(link.source, link.target);
            painter.setPen(QPen(QColor(0, 0, 0, 77), 3));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(button.adjusted(-1, 0, 1, 2));
            painter.setPen(QPen(theme::color::white, 2));
            painter.setBrush(red);
            painter.drawEllipse(button.adjusted(1, 1, -1, -1));
            painter.drawText(button, Qt::AlignCenter, QStringLiteral("×"));
        }
    }
    // The painter is ended before the signal, so a slot runs with no painter active on this
    // widget.
    painter.end();
    emit framePainted();
    // Queued, so that positions change and update() is called between frames and not from inside
    // this one.
    if (placementPending_)
        QMetaObject::invokeMethod(this, &ScriptTreeView::initializeNodePositions, Qt::QueuedConnection);
}

void ScriptTreeView::paintNode(QPainter& painter, const ScriptNode& node, QPointF at) const {
    using namespace canvas;
    const bool selected = connectionMode_ && selectedSource_ == node.id;
    const QRectF view(at, QSizeF(kNodeWidth, kNodeHeight));
    if (selected) {
        QColor glow = theme::color::orange;
        glow.setAlphaF(0.5);
        painter.setPen(QPen(glow, 6));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(view.adjusted(-3, -3, 3, 3), 14, 14);
        painter.setPen(QPen(theme::color::orange, 3));
        painter.drawRoundedRect(view, 12, 12);
    }
    const QRectF circle(at.x() + (kNodeWidth - kCircle) / 2, at.y(), kCircle, kCircle);
    painter.setPen(Qt::NoPen);
    painter.setBrush(nodeColour(node, connectionMode_, selected));
    painter.drawEllipse(circle);
    // The texts are laid out once per node and name, not on every frame of a drag.
    NodeLabels& labels = labels_[node.id];
    // A blank entry has an empty nameText, which equals the name of an unnamed node; the empty
    // symbol is what shows that nothing has been laid out yet.
    if (labels.nameText != node.name || labels.symbol.text().isEmpty() ||
        labels.isCustomScript != node.isCustomScript)
        labels = layOutLabels(node);
    painter.setFont(labels.symbolFont);
    painter.setPen(theme::color::white);
    // drawStaticText takes the top left corner, so half the text's size is taken off the circle's
    // centre.
    painter.drawStaticText(
        circle.center() - QPointF(labels.symbol.size().width(), labels.symbol.size().height()) / 2,
        labels.symbol);
    painter.setFont(labels.nameFont);
    painter.setPen(theme::color::text);
    painter.drawStaticText(QPointF(at.x(), circle.bottom() + kNameGap), labels.name);

    // The same conditions guard the press on this button, so it can be clicked exactly when it is
    // drawn.
    if (!connectionMode_ && hovered_ == node.id && handlers_.onRemoveNode) {
        const QRectF button = removeButtonRect(node.id);
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme::color::red);
        painter.drawEllipse(button);
        QFont cross = font();
        cross.setPixelSize(16);
        painter.setFont(cross);
        painter.setPen(theme::color::white);
        painter.drawText(button, Qt::AlignCenter, QStringLiteral("×"));
    }
}

ScriptTreeView::NodeLabels ScriptTreeView::layOutLabels(const ScriptNode& node) const {
    using namespace canvas;
    NodeLabels labels;
    labels.isCustomScript = node.isCustomScript;
    labels.symbolFont = font();
    labels.symbolFont.setPixelSize(30);
    labels.symbol.setText(node.isCustomScript ? QStringLiteral("</>") : QStringLiteral("▤"));
    labels.symbol.setTextFormat(Qt::PlainText);
    labels.symbol.prepare(QTransform(), labels.symbolFont);
    labels.nameFont = font();
    labels.nameFont.setPixelSize(11);
    // At most two lines of the node's width, centred; longer names are cut with an ellipsis.
    const QString shown =
        QFontMetrics(labels.nameFont).elidedText(node.name, Qt::ElideRight, int(kNodeWidth) * 2 - 8);
    // The name is cut to 2 × 100 − 8 = 192 pixels, measured as one line; wrapping to a width of
    // 100 comes only afterwards.
    labels.name.setText(shown);
    labels.name.setTextFormat(Qt::PlainText);
    labels.name.setTextWidth(kNodeWidth);
    QTextOption centred(Qt::AlignHCenter);
    centred.setWrapMode(QTextOption::WordWrap);
    labels.name.setTextOption(centred);
    labels.name.prepare(QTransform(), labels.nameFont);
    // The full name is kept, not the shortened one, because paintNode compares it with node.name;
    // otherwise a long name would be laid out again on every frame.
    labels.nameText = node.name;
    return labels;
}

std::optional<QString> ScriptTreeView::nodeAt(QPointF canvasPoint) const {
    const QList<ScriptNodePtr> nodes = table_.nodes();
    // Later views lie above earlier ones.
    for (qsizetype i = nodes.size() - 1; i >= 0; --i) {
        if (nodes[i]->id == QLatin1String("root")) continue;
        // The whole 100 × 112 view counts as a hit, name included, not just the circle.
        if (nodeRect(nodes[i]->id).contains(canvasPoint)) return nodes[i]->id;
    }
    return std::nullopt;
}

std::optional<DrawnConnection> ScriptTreeView::deleteButtonAt(QPointF canvasPoint) const {
    const QList<DrawnConnection> links = drawnConnections(table_, *positions_);
    // Backwards, so that where buttons overlap the one painted last wins.
    for (qsizetype i = links.size() - 1; i >= 0; --i)
        if (connectionDeleteButton(links[i].source, links[i].target).contains(canvasPoint)) return links[i];
    return std::nullopt;
}

void ScriptTreeView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPointF point = camera_.toGraph(event->position());
    // Distances are measured in global coordinates, while the hit tests use the canvas point.
    pressPosition_ = lastPanPosition_ = event->globalPosition();
    moved_ = false;
    pressedNode_.reset();
    pressedLink_.reset();
    // The assignment is intended: it keeps the link found for the release and tests whether there
    // was one.
    if (connectionMode_ && (pressedLink_ = deleteButtonAt(point))) {
        press_ = Press::DeleteLink;
    } else if (!connectionMode_ && hovered_ && handlers_.onRemoveNode &&
               removeButtonRect(*hovered_).contains(point)) {
        // Tested before nodeAt, because the button lies inside its node's own rectangle and would
        // otherwise count as a press on the node.
        press_ = Press::RemoveButton;
        pressedNode_ = hovered_;
    } else if ((pressedNode_ = nodeAt(point))) {
        press_ = Press::Node;
    } else {
        press_ = Press::Pan;
    }
}

void ScriptTreeView::mouseMoveEvent(QMouseEvent* event) {
    if (press_ == Press::None) {
        const std::optional<QString> over =
            connectionMode_ ? std::nullopt : nodeAt(camera_.toGraph(event->position()));
        if (over != hovered_) {
            hovered_ = over;
            update();
        }
        return;
    }
    const QPointF movement = event->globalPosition() - lastPanPosition_;
    // This advances even below the slop, so the first small steps are dropped: a press at x 100
    // with moves to 102 and then 105 pans by 3, not 5.
    lastPanPosition_ = event->globalPosition();
    if (!moved_ && (event->globalPosition() - pressPosition_).manhattanLength() < kTapSlop) return;
    // Stays set until the next press, so moving back to the starting point does not turn a drag
    // into a tap.
    moved_ = true;
    if (press_ == Press::Pan) {
        camera_.panBy(movement);
        update();
    } else if (press_ == Press::Node && !connectionMode_) {
        // In window units, as the pointer moved; a node not placed yet has nothing to move.
        const auto stored = positions_->find(*pressedNode_);
        // At zoom 0.5 a pointer movement of 10 adds 10 canvas units, which shows as 5 on the
        // screen.
        if (stored == positions_->end()) return;
        *stored += movement;
        update();
    }
}

void ScriptTreeView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // The press is cleared before any handler runs, so a handler that lets further events through
    // meets no press in progress.
    const Press press = std::exchange(press_, Press::None);
    if (moved_) return;
    // Looked up again by id, since the tree may have been replaced between press and release; a
    // node that has gone gives null and no action.
    const ScriptNodePtr node = pressedNode_ ? table_.value(*pressedNode_) : nullptr;
    switch (press) {
        case Press::DeleteLink:
            removeConnection(pressedLink_->sourceId, pressedLink_->targetId);
            break;
        case Press::RemoveButton:
            if (node && handlers_.onRemoveNode) handlers_.onRemoveNode(node);
            break;
        case Press::Node:
            if (!node) break;
            if (connectionMode_) {
                if (handlers_.onNodeTap) handlers_.onNodeTap(node);
            } else {
                showAddOptions(node);
            }
            break;
        case Press::Pan:
        case Press::None:
            break;
    }
}

// Qt sends a first press and release before this event, so the single-tap action has had its turn.
// No press is recorded here, and the second release finds Press::None.
void ScriptTreeView::mouseDoubleClickEvent(QMouseEvent* event) {
    const std::optional<QString> id = nodeAt(camera_.toGraph(event->position()));
    if (id && handlers_.onNodeDoubleTap) handlers_.onNodeDoubleTap(table_.value(*id));
}

void ScriptTreeView::leaveEvent(QEvent*) {
    if (hovered_) {
        // No more move events arrive once the pointer is outside, so the hover has to be dropped
        // here.
        hovered_.reset();
        update();
    }
}

void ScriptTreeView::wheelEvent(QWheelEvent* event) {
    // Qt reports 120 for one notch of a common wheel. Two notches up zoom by 1.1² = 1.21, one down
    // by 1 / 1.1, and finer steps from a touchpad give fractions.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0) return;
    camera_.zoomBy(std::pow(1.1, steps), event->position());
    update();
}

void ScriptTreeView::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void ScriptTreeView::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void ScriptTreeView::dropEvent(QDropEvent* event) {
    QStringList paths;
    // Dragged web links also pass the hasUrls test, so they are filtered out here and the handler
    // may receive an empty list.
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) paths.append(url.toLocalFile());
    event->acceptProposedAction();
    if (handlers_.onFilesDropped) handlers_.onFilesDropped(paths);
}

void ScriptTreeView::removeConnection(const QString& sourceId, const QString& targetId) {
    const ScriptNodePtr source = table_.value(sourceId);
    const ScriptNodePtr target = table_.value(targetId);
    if (!source || !target) return;
    // A link is recorded at both ends, as a next id in the source and a previous id in the target,
    // so both must change together.
    source->removeConnection(targetId);
    target->removePreviousConnection(sourceId);
    update();
}

// open() returns at once and the dialog deletes itself when closed. Its buttons hold copies of the
// handlers, so a later setHandlers does not affect a dialog already open.
void ScriptTreeView::showAddOptions(const ScriptNodePtr& node) {
    auto* dialog = new NodeActionDialog(node, handlers_,
                                        handlers_.currentUser ? handlers_.currentUser() : std::nullopt, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

}  // namespace app
