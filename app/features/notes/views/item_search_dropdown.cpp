/*
 * Shows notes, canvases and PDFs as one searchable list and hands the picked entry to a callback.
 * The constructor turns the three inputs into one item type, filterItems derives the visible
 * subset from the full list, and showItems rebuilds the widget rows from that subset. Row numbers
 * therefore double as indexes into filteredItems_, which the click handler and keyPressEvent both
 * rely on, so the two must change together. A delegate paints each row from its display text and
 * the kind stored under Qt::UserRole.
 */
#include "app/features/notes/views/item_search_dropdown.h"

#include <QAction>
#include <QFontMetrics>
#include <QHash>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <stdexcept>
#include <utility>

#include "app/common/icons.h"
#include "app/common/theme.h"

namespace app {

namespace {

constexpr int kBadgePadding = 6;

// The match is exact and case-sensitive. Any other kind falls to grey, which kindIcon pairs with
// the help icon.
QColor kindColor(const QString& kind) {
    if (kind == QLatin1String("note")) return theme::color::blue;
    if (kind == QLatin1String("canvas")) return theme::color::purple;
    if (kind == QLatin1String("pdf")) return theme::color::green;
    return theme::color::grey500;
}

QIcon kindIcon(const QString& kind) {
    const QColor color = kindColor(kind);
    if (kind == QLatin1String("note")) return icons::note(color);
    if (kind == QLatin1String("canvas")) return icons::tree(color);
    if (kind == QLatin1String("pdf")) return icons::pdf(color);
    return icons::help(color);
}

// A row: the kind's icon, the name on one line cut with an ellipsis, and the kind in upper case on a badge
// of its colour. Painted, not built from widgets, so a long list opens at once.
class ItemRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Drawn once per kind: rows repaint as the pointer moves over them.
    const QIcon& iconOf(const QString& kind) const {
        // The returned reference points into the hash, and a later insert may move its entries, so
        // use it at once, as paint does.
        auto it = icons_.find(kind);
        if (it == icons_.end()) it = icons_.insert(kind, kindIcon(kind));
        return *it;
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        // The height does not depend on the row's text, which is what allows setUniformItemSizes
        // on the list.
        return QSize(option.rect.width(), theme::size::searchResultRowHeight);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const QString kind = index.data(Qt::UserRole).toString();
        const QString name = index.data(Qt::DisplayRole).toString();
        const QColor color = kindColor(kind);
        // The view goes on painting with this painter, so the font, pen, brush and hint set below
        // have to be undone by the restore at the end.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (option.state & (QStyle::State_MouseOver | QStyle::State_Selected))
            painter->fillRect(option.rect, theme::color::grey700);
        const QRect box = option.rect.adjusted(theme::size::rowPadding, 0, -theme::size::rowPadding, 0);
        const QRect icon(box.left(), box.center().y() - theme::size::rowIcon / 2, theme::size::rowIcon,
                         theme::size::rowIcon);
        iconOf(kind).paint(painter, icon);

        QFont badgeFont = option.font;
        badgeFont.setPixelSize(10);
        badgeFont.setBold(true);
        const QString badgeText = kind.toUpper();
        const QFontMetrics badgeMetrics(badgeFont);
        const int badgeWidth = badgeMetrics.horizontalAdvance(badgeText) + 2 * kBadgePadding;
        // The badge hugs the right edge and is 18 pixels high, hence the 9 above the centre. A
        // text 30 wide gives a badge of 30 + 2 * 6 = 42.
        const QRect badge(box.right() - badgeWidth, box.center().y() - 9, badgeWidth, 18);
        QColor badgeFill = color;
        // 51 of 255 is 20 percent, so the fill is a pale tint under text in the full colour.
        badgeFill.setAlpha(51);
        painter->setPen(Qt::NoPen);
        painter->setBrush(badgeFill);
        painter->drawRoundedRect(badge, 4, 4);
        painter->setFont(badgeFont);
        painter->setPen(color);
        painter->drawText(badge, Qt::AlignCenter, badgeText);

        QFont nameFont = option.font;
        nameFont.setPixelSize(14);
        // The name gets what lies between icon and badge, less one padding on each side. With the
        // icon ending at 40, the badge starting at 200 and a padding of 10, it starts at 50 and is
        // 140 wide.
        const QRect text(icon.right() + theme::size::rowPadding, box.top(),
                         badge.left() - icon.right() - 2 * theme::size::rowPadding, box.height());
        painter->setFont(nameFont);
        painter->setPen(theme::color::white);
        painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                          QFontMetrics(nameFont).elidedText(name, Qt::ElideRight, text.width()));
        painter->restore();
    }

private:
    // Mutable because painting is const; it gains one entry for each distinct kind.
    mutable QHash<QString, QIcon> icons_;
};

}  // namespace

SearchableItem SearchableItem::fromNote(const NoteModel& note) {
    if (!note.id) throw std::invalid_argument("a note without id cannot be picked");
    return {*note.id, note.title, QStringLiteral("note")};
}

SearchableItem SearchableItem::fromCanvas(const CanvasModel& canvas) {
    if (!canvas.id) throw std::invalid_argument("a canvas without id cannot be picked");
    return {*canvas.id, canvas.title, QStringLiteral("canvas")};
}

SearchableItem SearchableItem::fromPdf(const QVariantMap& row) {
    // An absent key reads as an invalid QVariant and so becomes an empty string.
    return {row.value(QStringLiteral("id")).toString(), row.value(QStringLiteral("file_name")).toString(),
            QStringLiteral("pdf")};
}

ItemSearchDropdown::ItemSearchDropdown(const QList<NoteModel>& notes, const QList<CanvasModel>& canvases,
                                       const QList<QVariantMap>& pdfs, OnSelect onSelect, QWidget* parent)
    : QWidget(parent), onSelect_(std::move(onSelect)) {
    setObjectName(QStringLiteral("itemSearchDropdown"));
    // Entries without an id cannot be linked; they are left out rather than failing the whole picker.
    for (const NoteModel& note : notes)
        if (note.id) allItems_.append(SearchableItem::fromNote(note));
    for (const CanvasModel& canvas : canvases)
        if (canvas.id) allItems_.append(SearchableItem::fromCanvas(canvas));
    for (const QVariantMap& row : pdfs) allItems_.append(SearchableItem::fromPdf(row));
    // Must be filled before showItems runs at the end of the constructor, since the rows are built
    // from this list.
    filteredItems_ = allItems_;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("itemSearchField"));
    search_->setPlaceholderText(QStringLiteral("노트, 캔버스, PDF 검색..."));
    search_->addAction(icons::search(theme::color::grey400), QLineEdit::LeadingPosition);
    search_->setFocusPolicy(Qt::ClickFocus);
    column->addWidget(search_);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("itemSearchList"));
    // setItemDelegate does not take ownership; the list as parent is what deletes the delegate.
    list_->setItemDelegate(new ItemRowDelegate(list_));
    list_->setMouseTracking(true);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setStyleSheet(QStringLiteral("QListWidget { background: transparent; }"));
    list_->setUniformItemSizes(true);
    column->addWidget(list_, 1);

    connect(search_, &QLineEdit::textChanged, this, &ItemSearchDropdown::filterItems);
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const int row = list_->row(item);
        if (row < 0 || row >= filteredItems_.size() || !onSelect_) return;
        // The callback may close the dialog holding this view: it gets its own copy of the item.
        const SearchableItem chosen = filteredItems_[row];
        onSelect_(chosen);
    });
    showItems();
}

void ItemSearchDropdown::filterItems(const QString& query) {
    if (query.isEmpty()) {
        filteredItems_ = allItems_;
    } else {
        // Both sides are lowered, so "PLAN" finds "Weekly planning". The query is not trimmed: a
        // single space matches just the names that hold a space.
        const QString needle = query.toLower();
        filteredItems_.clear();
        // The search starts from allItems_ and not from the last result, so deleting a character
        // brings entries back.
        for (const SearchableItem& item : std::as_const(allItems_))
            if (item.name.toLower().contains(needle)) filteredItems_.append(item);
    }
    showItems();
}

void ItemSearchDropdown::keyPressEvent(QKeyEvent* event) {
    // The list and the field leave Enter to their parent.
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    const QListWidgetItem* highlighted = list_->currentItem();
    // A list can have a current row that is not selected, and such a row does not count as
    // highlighted.
    int row = highlighted && highlighted->isSelected() ? list_->row(highlighted) : -1;
    // Typing until one entry is left and pressing Enter picks it without touching the list. With
    // two left and none highlighted, row stays -1 and nothing happens.
    if (row < 0 && filteredItems_.size() == 1) row = 0;
    if (row < 0 || row >= filteredItems_.size() || !onSelect_) return;
    // Copied for the same reason as in the click handler: the callback may destroy this view and
    // its lists.
    const SearchableItem chosen = filteredItems_[row];
    onSelect_(chosen);
}

void ItemSearchDropdown::showItems() {
    // Clearing deletes the rows and drops the selection, so after each change of the query no row
    // is highlighted.
    list_->clear();
    for (const SearchableItem& item : std::as_const(filteredItems_)) {
        // Passing the list to the constructor appends the row and makes the list its owner.
        auto* row = new QListWidgetItem(item.name, list_);
        row->setData(Qt::UserRole, item.kind);
        row->setToolTip(item.name);
    }
}

}  // namespace app
