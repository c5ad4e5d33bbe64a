/*
 * Paints the sidebar tree and turns mouse input into taps, menu requests, drags and drops. A left
 * press only remembers the entry; a later move can make it a drag, and a release makes it a tap or
 * folds a folder. The pressed entry and the open folders are kept by id, not by index, because the
 * model may rebuild its rows between two events, and a model reset opens the remembered folders
 * again. While a drag is over the view, each move works out the folder under the pointer, and the
 * drop sends that folder, or none for the top level, along with the data.
 */
#include "app/features/notes/views/note_screen/tree/note_tree_view.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QIcon>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>

#include "app/common/console.h"
#include "app/common/icons.h"
#include "app/common/theme.h"

namespace app {

namespace {

using TreeKind = NoteTreeModel::Kind;

// Used by both the rows and the drag chip, so icon and title stand equally far apart in the two.
constexpr int kTreeIconGap = 8;
constexpr QColor kFolderIconColor{0xFF, 0xC1, 0x07};
constexpr QColor kCanvasIconColor{0x4F, 0xC3, 0xF7};

// The kinds' glyphs, drawn once per process.
const QIcon& treeIcon(TreeKind kind) {
    // Statics inside a function are made on the first call. At namespace scope they would be drawn
    // before main runs, ahead of the application object.
    static const QIcon folder = icons::drawn(kFolderIconColor, [](QPainter& painter) {
        QPainterPath path;
        path.moveTo(2, 5);
        path.lineTo(9, 5);
        path.lineTo(11, 7.5);
        path.lineTo(22, 7.5);
        path.lineTo(22, 20);
        path.lineTo(2, 20);
        path.closeSubpath();
        painter.fillPath(path, kFolderIconColor);
    });
    static const QIcon note = icons::drawn(theme::color::white70, [](QPainter& painter) {
        painter.drawRoundedRect(QRectF(5, 3, 14, 18), 2, 2);
        for (const double y : {8.0, 12.0, 16.0}) painter.drawLine(QPointF(8.5, y), QPointF(15.5, y));
    });
    static const QIcon canvas = icons::drawn(kCanvasIconColor, [](QPainter& painter) {
        painter.drawEllipse(QPointF(12, 12), 9, 9);
        // The brush is set only after the ring is drawn, so that it fills the dots and not the
        // ring.
        painter.setBrush(kCanvasIconColor);
        for (const QPointF& dot : {QPointF(8.5, 10), QPointF(12, 7), QPointF(15.5, 10)})
            painter.drawEllipse(dot, 1, 1);
    });
    static const QIcon pdf = icons::pdf(theme::color::red);
    // The empty-folder text has no glyph; a null icon paints nothing.
    static const QIcon none;
    switch (kind) {
        case TreeKind::Folder:
            return folder;
        case TreeKind::Note:
            return note;
        case TreeKind::Canvas:
            return canvas;
        case TreeKind::Pdf:
            return pdf;
        case TreeKind::EmptyFolder:
            break;
    }
    return none;
}

void paintTreeIcon(QPainter& painter, const QRectF& box, TreeKind kind) {
    treeIcon(kind).paint(&painter, box.toRect());
}

QString shownTitle(const QModelIndex& index) {
    return index.data(Qt::DisplayRole).toString();
}

// Paints one row: background, icon, elided title and the menu dots; the empty-folder text in small grey.
class TreeRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The height must be the same for each row, since the view is set to uniform row heights and
    // does not measure rows one by one. The width hardly matters, as the last section stretches to
    // fill the view.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {100, theme::size::treeRowHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const auto kind = TreeKind(index.data(NoteTreeModel::KindRole).toInt());
        const QRect row = option.rect;
        // Font, pen, brush and render hint must not leak into the next row, so both ways out of
        // this method restore the painter.
        painter->save();
        if (kind == TreeKind::EmptyFolder) {
            QFont font = option.font;
            // A 10 pt font becomes 8.5 pt.
            font.setPointSizeF(font.pointSizeF() * 0.85);
            painter->setFont(font);
            painter->setPen(theme::color::grey500);
            painter->drawText(row.adjusted(8, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft,
                              index.data(Qt::DisplayRole).toString());
            painter->restore();
            return;
        }
        if ((kind == TreeKind::Note || kind == TreeKind::Canvas || kind == TreeKind::Pdf) &&
            index.data(NoteTreeModel::SelectedRole).toBool())
            painter->fillRect(row, theme::color::blueGrey700);
        const QRect icon(row.left() + 4, row.center().y() - theme::size::menuIcon / 2 + 1,
                         theme::size::menuIcon, theme::size::menuIcon);
        paintTreeIcon(*painter, icon, kind);
        // QRect::right() is the last pixel inside the rectangle, hence the + 1. In a row 200 wide
        // starting at 0 it is 199, so a button 24 wide would start at 176 and end with the row.
        // The place must match menuButtonRect, which decides whether a press hits the dots.
        const QRect menu(row.right() - NoteTreeView::kMenuButtonWidth + 1, row.top(),
                         NoteTreeView::kMenuButtonWidth, row.height());
        // The title fills what lies between icon and menu. With an icon ending at pixel 21, a gap
        // of 8 and a menu starting at 176, it starts at 30 and is 146 wide, so it stops right
        // before the menu.
        const QRect text(icon.right() + 1 + kTreeIconGap, row.top(),
                         menu.left() - icon.right() - 1 - kTreeIconGap, row.height());
        painter->setFont(option.font);
        painter->setPen(theme::color::white);
        const QString elided =
            QFontMetrics(option.font).elidedText(shownTitle(index), Qt::ElideRight, text.width());
        painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft, elided);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(theme::color::white70);
        // Three dots, 5 pixels apart, centred on the middle of the menu area.
        for (int dot = -1; dot <= 1; ++dot)
            painter->drawEllipse(QPointF(menu.center().x() + 0.5, menu.center().y() + 0.5 + dot * 5), 1.6,
                                 1.6);
        painter->restore();
    }
};

bool acceptedByFolders(const QString& type) {
    return type == QStringLiteral("pdf") || type == QStringLiteral("note") ||
           type == QStringLiteral("canvas") || type == QStringLiteral("folder");
}

}  // namespace

NoteTreeView::NoteTreeView(NoteTreeModel* model, QWidget* parent) : QTreeView(parent), model_(model) {
    setModel(model);
    // The view does not take ownership of a delegate; the parent given here deletes it.
    setItemDelegate(new TreeRowDelegate(this));
    setHeaderHidden(true);
    header()->setStretchLastSection(true);
    setIndentation(kIndentation);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    // The highlighted row comes from the model's SelectedRole, painted by the delegate, not from
    // the view's own selection.
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(false);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    // The view itself starts no drags; startEntryDrag does, from the mouse handlers below.
    setDragDropMode(QAbstractItemView::DropOnly);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);

    // These two signals come from taps and from restoreExpansion alike, so the set of open folders
    // follows both.
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        if (const NoteTreeModel::Node* n = model_->node(index)) expandedFolders_.insert(n->id);
    });
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        if (const NoteTreeModel::Node* n = model_->node(index)) expandedFolders_.remove(n->id);
    });
    // Connected after the view's own reset handling, so the rows exist again when this runs.
    connect(model, &QAbstractItemModel::modelReset, this, &NoteTreeView::restoreExpansion);
}

// Gives an invalid index when nothing has been pressed yet or the entry has left the tree.
QModelIndex NoteTreeView::pressedIndex() const {
    return pressed_ ? model_->itemIndex(pressed_->first, pressed_->second) : QModelIndex();
}

void NoteTreeView::restoreExpansion() {
    // Works on a copy because the loop changes the member: directly when a folder is gone, and
    // through the expanded signal when one is opened.
    const QSet<QString> wanted = expandedFolders_;
    for (const QString& id : wanted) {
        const QModelIndex folder = model_->folderIndex(id);
        // A folder that left the tree forgets its state; it comes back collapsed.
        if (!folder.isValid()) {
            expandedFolders_.remove(id);
            continue;
        }
        // The set has no order, so a subfolder may come before its parent; the view remembers it
        // as open even while the parent is still closed.
        setExpanded(folder, true);
    }
}

QRect NoteTreeView::menuButtonRect(const QModelIndex& index) const {
    const QRect row = visualRect(index);
    return {row.right() - kMenuButtonWidth + 1, row.top(), kMenuButtonWidth, row.height()};
}

QPoint NoteTreeView::toWindow(QPoint viewportPos) const {
    return viewport()->mapTo(window(), viewportPos);
}

void NoteTreeView::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    const TreeKind kind = model_->kind(index);
    event->accept();
    if (event->button() == Qt::RightButton) {
        // A right click on an entry asks for the menu of the folder that holds it, placed at that
        // folder's row rather than at the pointer. Entries at the top level that are not folders
        // have none, and nothing happens.
        const QModelIndex folder = model_->owningFolder(index);
        if (folder.isValid()) Q_EMIT folderMenuAsked(folder, toWindow(visualRect(folder).topLeft()));
        return;
    }
    if (event->button() != Qt::LeftButton || !index.isValid()) return;
    // The menu opens on the press. Returning before `pressing_` is set keeps the release that
    // follows from counting as a tap.
    if (kind != TreeKind::EmptyFolder && menuButtonRect(index).contains(pos)) {
        Q_EMIT menuPressed(index, toWindow(pos) - kMenuOffset);
        return;
    }
    const NoteTreeModel::Node* node = model_->node(index);
    if (!node) return;
    pressed_ = std::make_pair(node->kind, node->id);
    pressPos_ = pos;
    pressing_ = true;
}

void NoteTreeView::mouseDoubleClickEvent(QMouseEvent* event) {
    // A second click is one more tap, as on the rows' own widgets.
    mousePressEvent(event);
}

void NoteTreeView::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    const QModelIndex pressed = pressedIndex();
    if (!pressing_ || !(event->buttons() & Qt::LeftButton) || !pressed.isValid()) return;
    // The distance is the sum of both directions: with a threshold of 10, moving 6 across and 5
    // down gives 11 and starts the drag.
    if ((event->position().toPoint() - pressPos_).manhattanLength() < QApplication::startDragDistance())
        return;
    // Cleared before the drag runs, so that neither a further move starts a second drag nor a
    // release counts as a tap.
    pressing_ = false;
    if (model_->kind(pressed) == TreeKind::EmptyFolder) return;
    startEntryDrag(pressed, pressPos_);
}

void NoteTreeView::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    // Read before the flag is cleared on the next line, which happens for a release of any button.
    const bool wasTap = pressing_ && event->button() == Qt::LeftButton;
    pressing_ = false;
    if (!wasTap) return;
    // A tap is a release on the entry pressed: the rows may have been built anew meanwhile, and the entry
    // may have moved away from the pointer (no tap then) or stayed under it.
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid() || index != pressedIndex()) return;
    if (model_->kind(index) == TreeKind::Folder) {
        setExpanded(index, !isExpanded(index));
        return;
    }
    if (model_->kind(index) != TreeKind::EmptyFolder) Q_EMIT tapped(index);
}

QPixmap NoteTreeView::dragChip(const QModelIndex& index) const {
    const QString name = shownTitle(index);
    const QFontMetrics metrics(font());
    const int padding = 8;
    const QSize size(
        padding + theme::size::menuIcon + kTreeIconGap + metrics.horizontalAdvance(name) + padding,
        theme::size::treeRowHeight);
    const qreal ratio = devicePixelRatioF();
    // The pixmap is sized in device pixels: a chip of 120 by 32 at a ratio of 1.5 takes 180 by 48.
    // With the ratio set before the painter opens, all drawing below uses logical pixels. A new
    // pixmap has undefined content, hence the transparent fill.
    QPixmap chip(size * ratio);
    chip.setDevicePixelRatio(ratio);
    chip.fill(Qt::transparent);
    QPainter painter(&chip);
    painter.setRenderHint(QPainter::Antialiasing);
    // A soft edge under the chip stands for its raised look.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 60));
    painter.drawRoundedRect(QRectF(1, 2, size.width() - 1, size.height() - 2), 6, 6);
    painter.setBrush(theme::color::grey800);
    painter.drawRoundedRect(QRectF(0, 0, size.width() - 1, size.height() - 2), 6, 6);
    // Icon and title are centred on height - 2, the face of the chip; the lowest 2 pixels show
    // just the shadow.
    paintTreeIcon(painter,
                  QRectF(padding, (size.height() - 2 - theme::size::menuIcon) / 2.0, theme::size::menuIcon,
                         theme::size::menuIcon),
                  model_->kind(index));
    painter.setFont(font());
    painter.setPen(theme::color::white);
    painter.drawText(QRect(padding + theme::size::menuIcon + kTreeIconGap, 0,
                           metrics.horizontalAdvance(name) + 1, size.height() - 2),
                     Qt::AlignVCenter | Qt::AlignLeft, name);
    return chip;
}

void NoteTreeView::startEntryDrag(const QModelIndex& index, QPoint grabbedAt) {
    const QVariantMap data = model_->dragData(index);
    // The empty-folder text carries no data and cannot be dragged.
    if (data.isEmpty()) return;
    // These three are read before the drag starts. Events are still handled while it runs, so a
    // drop may rebuild the rows and leave `index` stale by the time the closing line is printed.
    const bool isPdf = model_->kind(index) == TreeKind::Pdf;
    const bool inFolder = model_->parent(index).isValid();
    const QString name = index.data(Qt::DisplayRole).toString();
    // Not deleted here: Qt disposes of the drag object once the drag is over.
    auto* drag = new QDrag(this);
    drag->setMimeData(NoteTreeModel::makeMimeData(data));
    const QPixmap chip = dragChip(index);
    drag->setPixmap(chip);
    // The chip is held where the entry was grabbed.
    const QPoint grab = grabbedAt - visualRect(index).topLeft();
    const QSize chipSize = chip.deviceIndependentSize().toSize();
    // The chip can be narrower than the row, so the point is kept inside it: a grab at x = 150 on
    // a chip 100 wide is held at 99. The size is the logical one, as the mouse position is.
    drag->setHotSpot(
        QPoint(qBound(0, grab.x(), chipSize.width() - 1), qBound(0, grab.y(), chipSize.height() - 1)));
    if (isPdf)
        printLine((inFolder ? QStringLiteral("🚀 폴더 내 PDF 드래그 시작: ")
                            : QStringLiteral("🚀 PDF 드래그 시작: ")) +
                  name);
    // Blocks until the drop or the cancel, so the line printed below marks the end of the drag.
    drag->exec(Qt::MoveAction);
    if (isPdf)
        printLine((inFolder ? QStringLiteral("🏁 폴더 내 PDF 드래그 종료: ")
                            : QStringLiteral("🏁 PDF 드래그 종료: ")) +
                  name);
}

// Lists the folder ids from the innermost outwards: over a note in B, which lies in A, the result
// is B, A. It is empty over a top-level entry that is not a folder.
QStringList NoteTreeView::foldersAt(QPoint pos) const {
    QStringList chain;
    for (QModelIndex folder = model_->owningFolder(indexAt(pos)); folder.isValid();
         folder = model_->parent(folder))
        chain.append(folder.data(NoteTreeModel::IdRole).toString());
    return chain;
}

void NoteTreeView::resolveDropTarget(QPoint pos, const QString& type) {
    const QStringList chain = foldersAt(pos);
    // Drag moves arrive in quick succession, so the answer is kept while the pointer stays within
    // the same folders. No value means not asked yet, which differs from an empty list, the answer
    // for the top level.
    if (askedTargets_ == chain) return;
    askedTargets_ = chain;
    dropTarget_.reset();
    // The innermost folder that accepts wins. If none does, the target stays empty and the drop
    // goes to the top level.
    for (const QString& folder : chain) {
        printLine(QStringLiteral("🤔 드롭 가능 여부 확인: ") + type);
        if (acceptedByFolders(type)) {
            dropTarget_ = folder;
            return;
        }
    }
}

void NoteTreeView::dragEnterEvent(QDragEnterEvent* event) {
    // A drag that comes in asks its targets anew.
    askedTargets_.reset();
    dragMoveEvent(event);
}

std::optional<QVariantMap> NoteTreeView::answerDrag(QDropEvent* event) {
    std::optional<QVariantMap> data = NoteTreeModel::readMimeData(event->mimeData());
    // A drag without the tree's own data is refused.
    if (!data) {
        event->ignore();
        return std::nullopt;
    }
    resolveDropTarget(event->position().toPoint(), data->value(QStringLiteral("type")).toString());
    // Accepted wherever the pointer is in the view, because a place outside the folders means the
    // top level. The action matches the one that startEntryDrag offers.
    event->setDropAction(Qt::MoveAction);
    event->accept();
    return data;
}

void NoteTreeView::dragMoveEvent(QDragMoveEvent* event) {
    answerDrag(event);
}

void NoteTreeView::dragLeaveEvent(QDragLeaveEvent* event) {
    askedTargets_.reset();
    dropTarget_.reset();
    event->accept();
}

void NoteTreeView::dropEvent(QDropEvent* event) {
    // Works out the target once more for the place of the drop, which may differ from that of the
    // last move.
    const std::optional<QVariantMap> data = answerDrag(event);
    // Copied before the drag state is cleared, and cleared before the signal, so a handler that
    // changes the tree finds no drag under way.
    const std::optional<QString> target = dropTarget_;
    askedTargets_.reset();
    dropTarget_.reset();
    if (data) Q_EMIT dropped(target, *data);
}

void NoteTreeView::drawBranches(QPainter*, const QRect&, const QModelIndex&) const {
    // The menu button stands where an expansion arrow would.
}

}  // namespace app
