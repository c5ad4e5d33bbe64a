/*
 * Paints a flat list of sources and people, with an optional remove cross or check mark at the
 * right end of a row. The model holds the rows and hands them out by role; the delegate reads them
 * only through those roles, so the numbers from Qt::UserRole to Qt::UserRole + 4 must agree in
 * data() and paint(). A click on the cross changes nothing here: the delegate emits the row
 * number, and the row stays until someone sets a new list. Ticks likewise change only through the
 * model's setters.
 */
#include "app/features/command/views/spaces/source_list.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "app/common/theme.h"

namespace app {

namespace {

QColor tintOf(SourceRow::Kind kind) {
    switch (kind) {
        case SourceRow::Kind::file:
            return theme::color::blue;
        case SourceRow::Kind::note:
            return theme::color::green;
        case SourceRow::Kind::video:
            return theme::color::red;
        case SourceRow::Kind::web:
            return theme::color::lightBlue;
        case SourceRow::Kind::person:
            return theme::color::avatar;
    }
    // Reached only by a value outside the enum, which is possible because paint() casts the kind
    // from an int.
    return theme::color::grey500;
}

// A small glyph per kind, drawn in the icon box.
void drawGlyph(QPainter& painter, SourceRow::Kind kind, const QRectF& box, const QColor& color) {
    painter.setPen(QPen(color, 2));
    painter.setBrush(Qt::NoBrush);
    // The 40 by 40 icon box leaves a glyph area 18 wide and 22 high.
    const QRectF inner = box.adjusted(11, 9, -11, -9);
    switch (kind) {
        case SourceRow::Kind::file:
        case SourceRow::Kind::note:
            painter.drawRect(inner);
            painter.drawLine(QPointF(inner.left() + 4, inner.center().y() - 3),
                             QPointF(inner.right() - 4, inner.center().y() - 3));
            painter.drawLine(QPointF(inner.left() + 4, inner.center().y() + 3),
                             QPointF(inner.right() - 4, inner.center().y() + 3));
            break;
        case SourceRow::Kind::video: {
            QPainterPath triangle;
            triangle.moveTo(inner.left() + 2, inner.top());
            triangle.lineTo(inner.right(), inner.center().y());
            triangle.lineTo(inner.left() + 2, inner.bottom());
            triangle.closeSubpath();
            painter.setBrush(color);
            painter.drawPath(triangle);
            break;
        }
        case SourceRow::Kind::web:
            painter.drawEllipse(inner);
            painter.drawLine(QPointF(inner.left(), inner.center().y()),
                             QPointF(inner.right(), inner.center().y()));
            break;
        // Nothing to draw: paint() sends people to paintAvatar() instead.
        case SourceRow::Kind::person:
            break;
    }
}

}  // namespace

void paintAvatar(QPainter& painter, const QRectF& box, const QPixmap& picture, const QString& initial,
                 const QFont& font) {
    QPainterPath circle;
    circle.addEllipse(box);
    if (!picture.isNull()) {
        // The saved state confines the circular clip to the picture; without the restore, whatever
        // is painted next would be clipped too. The letter branch below saves nothing and leaves
        // its brush, font and pen set on the painter.
        painter.save();
        painter.setClipPath(circle);
        // Scaled to cover the box, then centred, so the longer side is cropped evenly: a 200 by
        // 100 picture in a 40 by 40 box becomes 80 by 40 and loses 20 at each side.
        const QPixmap scaled =
            picture.scaled(box.size().toSize(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        painter.drawPixmap(
            QPointF(box.center().x() - scaled.width() / 2.0, box.center().y() - scaled.height() / 2.0),
            scaled);
        painter.restore();
        return;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme::color::avatar);
    painter.drawPath(circle);
    QFont letter = font;
    letter.setPixelSize(int(box.height() / 2));
    letter.setBold(true);
    painter.setFont(letter);
    painter.setPen(theme::color::avatarText);
    painter.drawText(box, Qt::AlignCenter, initial);
}

namespace {}  // namespace

void SourceListModel::setRows(QList<SourceRow> rows) {
    // The reset makes attached views drop what they knew of the old rows. Ticks are part of the
    // rows, so they are replaced as well.
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

void SourceListModel::setChecked(int row, bool checked) {
    // An out-of-range row or an unchanged tick is ignored, so no needless repaint is signalled.
    if (row < 0 || row >= rows_.size() || rows_[row].checked == checked) return;
    rows_[row].checked = checked;
    Q_EMIT dataChanged(index(row), index(row));
}

void SourceListModel::setRemovable(bool removable) {
    if (removable_ == removable) return;
    removable_ = removable;
    // Every row may gain or lose its cross, so the range covers them all. An empty list is skipped
    // because it has no valid first or last index.
    if (!rows_.isEmpty()) Q_EMIT dataChanged(index(0), index(int(rows_.size()) - 1));
}

int SourceListModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a row, and rows of a flat list have no children.
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant SourceListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size()) return {};
    const SourceRow& row = rows_[index.row()];
    if (role == Qt::DisplayRole) return row.first;
    if (role == Qt::ToolTipRole) return removable_ ? QStringLiteral("삭제") : QVariant();
    if (role == Qt::UserRole) return row.second;
    if (role == Qt::UserRole + 1) return int(row.kind);
    // A checkable row is never removable, since its check mark takes the same place as the cross.
    if (role == Qt::UserRole + 2) return removable_ && !row.checkable;
    if (role == Qt::UserRole + 3) return row.checkable;
    // For a row that is not checkable the empty variant reads as 0 in paint(), which is not
    // Qt::Checked, so such a row is not highlighted even if its checked field is set.
    if (role == Qt::CheckStateRole)
        return row.checkable ? QVariant(row.checked ? Qt::Checked : Qt::Unchecked) : QVariant();
    // May be a null pixmap, in which case paintAvatar() draws the InitialRole letter instead.
    if (role == Qt::DecorationRole && row.kind == SourceRow::Kind::person) return row.picture;
    if (role == InitialRole && row.kind == SourceRow::Kind::person)
        return row.first.isEmpty() ? QStringLiteral("?") : row.first.left(1).toUpper();
    return {};
}

QRect SourceRowDelegate::removeRect(const QRect& row) {
    // Both painting and the click test use this, so the cross lies where clicks count. For a row
    // at x 0 and 300 wide, right() is 299 and the control starts at 299 - 8 - 28 = 263.
    return QRect(row.right() - 8 - kRemoveSize, row.center().y() - kRemoveSize / 2, kRemoveSize, kRemoveSize);
}

QSize SourceRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return QSize(option.rect.width(), kRowHeight);
}

void SourceRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Trims the 60 high item to a 52 high card, which leaves a gap of 8 between neighbours.
    // editorEvent() applies the same trim.
    const QRect row = option.rect.adjusted(0, 4, 0, -4);
    const bool checkable = index.data(Qt::UserRole + 3).toBool();
    const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    painter->setPen(checked ? QPen(theme::color::blue, 1.5) : QPen(Qt::NoPen));
    QColor fill = checked ? theme::color::blue : theme::color::grey900;
    // A faint tint, 40 of 255, so the blue text stays readable on the blue card.
    if (checked) fill.setAlpha(40);
    painter->setBrush(fill);
    painter->drawRoundedRect(row, 8, 8);
    painter->setPen(Qt::NoPen);

    const auto kind = SourceRow::Kind(index.data(Qt::UserRole + 1).toInt());
    const QColor tint = tintOf(kind);
    const QRectF box(row.left() + 10, row.center().y() - kIconBox / 2.0, kIconBox, kIconBox);
    if (kind == SourceRow::Kind::person) {
        paintAvatar(*painter, box, index.data(Qt::DecorationRole).value<QPixmap>(),
                    index.data(SourceListModel::InitialRole).toString(), option.font);
    } else {
        QColor boxFill = tint;
        boxFill.setAlpha(50);
        painter->setBrush(boxFill);
        painter->drawRoundedRect(box, 6, 6);
        drawGlyph(*painter, kind, box, tint);
    }

    const bool removable = index.data(Qt::UserRole + 2).toBool();
    const int textLeft = int(box.right()) + 12;
    // The right end is kept free for either control. In a 300 wide row at x 0 the text starts at
    // 62 and ends at 255 with a control, or at 289 without one.
    const int textRight = removable || checkable ? removeRect(row).left() - 8 : row.right() - 10;
    QFont first = option.font;
    first.setPixelSize(14);
    first.setBold(checked);
    painter->setFont(first);
    painter->setPen(checked ? theme::color::blue : theme::color::white);
    const QFontMetrics firstMetrics(first);
    const QRect firstRect(textLeft, row.top() + 8, textRight - textLeft, firstMetrics.height());
    painter->drawText(
        firstRect, Qt::AlignLeft | Qt::AlignVCenter,
        firstMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, firstRect.width()));
    QFont second = option.font;
    second.setPixelSize(12);
    painter->setFont(second);
    painter->setPen(theme::color::grey500);
    const QFontMetrics secondMetrics(second);
    // Placed from the first line's real font height, so the two lines do not overlap whatever the
    // font.
    const QRect secondRect(textLeft, firstRect.bottom() + 4, textRight - textLeft, secondMetrics.height());
    painter->drawText(
        secondRect, Qt::AlignLeft | Qt::AlignVCenter,
        secondMetrics.elidedText(index.data(Qt::UserRole).toString(), Qt::ElideRight, secondRect.width()));
    if (checkable) {
        // A circle 20 across inside the control's 28 square; the tick is two strokes that meet at
        // its lower middle.
        const QRect mark = removeRect(row).adjusted(4, 4, -4, -4);
        painter->setPen(QPen(checked ? theme::color::blue : theme::color::grey500, 2));
        painter->setBrush(checked ? theme::color::blue : Qt::transparent);
        painter->drawEllipse(mark);
        if (checked) {
            painter->setPen(QPen(theme::color::white, 2));
            painter->drawLine(QPoint(mark.left() + 5, mark.center().y()),
                              QPoint(mark.center().x() - 1, mark.bottom() - 5));
            painter->drawLine(QPoint(mark.center().x() - 1, mark.bottom() - 5),
                              QPoint(mark.right() - 4, mark.top() + 6));
        }
    }
    if (removable) {
        // Insets of 9 leave a cross 10 across, much smaller than the 28 square that takes the
        // click.
        const QRect cross = removeRect(row).adjusted(9, 9, -9, -9);
        painter->setPen(QPen(theme::color::grey400, 2));
        painter->drawLine(cross.topLeft(), cross.bottomRight());
        painter->drawLine(cross.topRight(), cross.bottomLeft());
    }
    painter->restore();
}

bool SourceRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                    const QStyleOptionViewItem& option, const QModelIndex& index) {
    // Acts on the release, and only for rows whose removable role is true, so a click on a check
    // mark goes on to the base class.
    if (event->type() == QEvent::MouseButtonRelease && index.data(Qt::UserRole + 2).toBool()) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // The mouse position and option.rect are both in viewport coordinates, so they compare
        // directly even when the list is scrolled.
        if (removeRect(option.rect.adjusted(0, 4, 0, -4)).contains(mouse->position().toPoint())) {
            Q_EMIT removeRequested(index.row());
            // Returning true marks the event as handled and keeps it from the base class.
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

SourceListView::SourceListView(QWidget* parent)
    : QListView(parent), model_(new SourceListModel(this)), delegate_(new SourceRowDelegate(this)) {
    setModel(model_);
    setItemDelegate(delegate_);
    // Lets the view measure one row and reuse its size, which holds because sizeHint() gives every
    // row the same height.
    setUniformItemSizes(true);
    // The highlight comes from a row's checked state, not from the view's selection.
    setSelectionMode(QAbstractItemView::NoSelection);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    setMouseTracking(true);
}

void SourceListView::setRows(QList<SourceRow> rows) {
    model_->setRows(std::move(rows));
}

}  // namespace app
