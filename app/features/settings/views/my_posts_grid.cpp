/*
 * Lays out and paints a wrapping grid of cards inside a larger scrolling page, and reports clicks
 * on a card's button. Cards enter through the model's setCards(); its reset signal makes the grid
 * fix its height to the rows they need, while a resize makes layoutCards() work out the card size
 * anew. The delegate paints a card from the model's list, using the rectangles of
 * MyPostsCardLayout. buttonRect() builds the same kind of layout for the pointer, so both follow
 * one set of rules.
 */
#include "app/features/settings/views/my_posts_grid.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <utility>

#include "app/common/theme.h"
#include "app/features/settings/views/my_posts_screen.h"

namespace app {

namespace {

constexpr int kCardPadding = 12;
constexpr int kRowHeight = 28;
constexpr int kHeadingPixels = 15;
constexpr int kBodyPixels = 13;
constexpr int kSmallPixels = 12;

QFont myPostsCardFont(int pixels, bool bold) {
    QFont font;
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// The text laid out in `width` over at most `lines` lines, the last cut with an ellipsis when more follows.
QStringList cutLines(const QString& text, const QFont& font, int width, int lines) {
    QStringList out;
    const QFontMetrics metrics(font);
    QString rest = text;
    rest.replace(QLatin1Char('\t'), QLatin1Char(' '));
    // One output line per pass. For the text a, b, c on three lines and `lines` = 2, the first
    // pass gives "a"; the second gives "b…", because "c" is still left over.
    while (!rest.isEmpty() && out.size() < lines) {
        const qsizetype newline = rest.indexOf(QLatin1Char('\n'));
        QString line = newline < 0 ? rest : rest.left(newline);
        QString remaining = newline < 0 ? QString() : rest.mid(newline + 1);
        if (metrics.horizontalAdvance(line) > width) {
            // The longest prefix that fits.
            QTextLayout layout(line, font);
            layout.beginLayout();
            QTextLine first = layout.createLine();
            first.setLineWidth(width);
            layout.endLayout();
            // At least one character is taken, as a pass that takes none would leave `rest`
            // unchanged and the loop would not end.
            const int fits = std::max(1, first.textLength());
            // The part cut off goes back in front of the later lines, with the newline between
            // them restored. This has to read `line` before the next statement shortens it.
            remaining = line.mid(fits) + (newline < 0 ? QString() : QStringLiteral("\n") + remaining);
            line = line.left(fits);
        }
        if (out.size() == lines - 1 && !remaining.isEmpty())
            line = metrics.elidedText(line + QStringLiteral("…"), Qt::ElideRight, width);
        out.append(line);
        rest = remaining;
    }
    return out;
}

class MyPostsCardDelegate : public QStyledItemDelegate {
public:
    MyPostsCardDelegate(MyPostsGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return grid_->cardSize();
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The whole card is read from the model's list by row; data() would give just the heading.
        const MyPostsCard& card = grid_->cards()->cards().at(index.row());
        const QRect rect = option.rect;
        const MyPostsCardLayout layout(rect, card);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(theme::color::grey300, 1));
        painter->setBrush(theme::color::white);
        // Half a pixel inwards puts the outline, 1 wide, on pixel centres and keeps it inside the
        // card.
        painter->drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);

        const QFont heading = myPostsCardFont(kHeadingPixels, card.boldHeading);
        painter->setFont(heading);
        painter->setPen(theme::color::text);
        painter->drawText(
            layout.heading, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(heading).elidedText(card.heading, Qt::ElideRight, layout.heading.width()));
        if (!card.pill.isEmpty()) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(card.pillColor);
            painter->drawRoundedRect(layout.pill, layout.pill.height() / 2.0, layout.pill.height() / 2.0);
            painter->setFont(myPostsCardFont(kSmallPixels, true));
            painter->setPen(theme::color::white);
            painter->drawText(layout.pill, Qt::AlignCenter, card.pill);
        }
        if (!card.body.isEmpty()) {
            const QFont body = myPostsCardFont(kBodyPixels, false);
            painter->setFont(body);
            painter->setPen(theme::color::grey700);
            const QStringList lines = cutLines(card.body, body, layout.body.width(), card.bodyLines);
            const int lineHeight = QFontMetrics(body).lineSpacing();
            for (int i = 0; i < lines.size(); ++i)
                painter->drawText(QRect(layout.body.left(), layout.body.top() + i * lineHeight,
                                        layout.body.width(), lineHeight),
                                  Qt::AlignLeft | Qt::AlignVCenter, lines[i]);
        }
        painter->setFont(myPostsCardFont(kSmallPixels, false));
        painter->setPen(theme::color::grey600);
        painter->drawText(layout.time, Qt::AlignLeft | Qt::AlignVCenter,
                          MyPostsScreen::_formatDateTime(card.time));
        if (!card.button.isEmpty()) {
            painter->setPen(theme::color::blue);
            painter->drawText(layout.button, Qt::AlignCenter, card.button);
        }
        painter->restore();
    }

private:
    MyPostsGrid* grid_;
};

}  // namespace

MyPostsCardModel::MyPostsCardModel(QObject* parent) : QAbstractListModel(parent) {}

void MyPostsCardModel::setCards(QList<MyPostsCard> cards) {
    // The list is replaced between the two reset calls, so the grid's modelReset handler already
    // counts the new cards.
    beginResetModel();
    cards_ = std::move(cards);
    endResetModel();
}

int MyPostsCardModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(cards_.size());
}

QVariant MyPostsCardModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= cards_.size() || role != Qt::DisplayRole) return {};
    return cards_[index.row()].heading;
}

// The bottom row is placed from the lower edge, and the body takes what is left between it and the
// heading. For a card at (0, 0), 400 by 133, the inner area runs from 12 to 387 across and from 6
// to 126 down, so the bottom row starts at 126 - 28 + 1 = 99. If the heading ends at 27, the body
// starts at 29 and is 99 - 27 - 4 = 68 high.
MyPostsCardLayout::MyPostsCardLayout(const QRect& card, const MyPostsCard& content) {
    const QRect inner = card.adjusted(kCardPadding, kCardPadding / 2, -kCardPadding, -kCardPadding / 2);
    // Measured in bold even for a plain heading, so the heading's height does not depend on the
    // card.
    const int headingHeight = QFontMetrics(myPostsCardFont(kHeadingPixels, true)).height() + 4;
    heading = QRect(inner.left(), inner.top(), inner.width(), headingHeight);
    if (!content.pill.isEmpty()) {
        const int pillWidth =
            QFontMetrics(myPostsCardFont(kSmallPixels, true)).horizontalAdvance(content.pill) + 16;
        // QRect::right() is the last pixel inside, hence the + 1. In a card whose inner area ends
        // at 387, a pill 60 wide starts at 328 and the heading then ends at 320.
        pill = QRect(inner.right() - pillWidth + 1, heading.top() + 2, pillWidth, headingHeight - 4);
        heading.setRight(pill.left() - 8);
    }
    time = QRect(inner.left(), inner.bottom() - kRowHeight + 1, inner.width() / 2, kRowHeight);
    if (!content.button.isEmpty()) {
        const int buttonWidth =
            QFontMetrics(myPostsCardFont(kSmallPixels, false)).horizontalAdvance(content.button) + 16;
        button = QRect(inner.right() - buttonWidth + 1, time.top(), buttonWidth, kRowHeight);
    }
    body = QRect(inner.left(), heading.bottom() + 2, inner.width(),
                 std::max(0, time.top() - heading.bottom() - 4));
}

MyPostsGrid::MyPostsGrid(double ratio, QWidget* parent)
    : QListView(parent), ratio_(ratio), model_(new MyPostsCardModel(this)) {
    setModel(model_);
    setItemDelegate(new MyPostsCardDelegate(this));
    setViewMode(QListView::IconMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setSpacing(0);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The page scrolls the grid with what stands above it.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    viewport()->setMouseTracking(true);
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { setFixedHeight(sizeHint().height()); });
    layoutCards();
}

// Takes the fewest columns that keep a card within the maximum width. At width 800, ceil(810 /
// 410) gives 2 columns, (800 - 10) / 2 makes the cards 395 wide, and a ratio of 3 makes them 132
// high. Setting the height can cause another resize event, but the result depends on the width
// alone, so that pass arrives at the same height.
void MyPostsGrid::layoutCards() {
    const int width = std::max(1, viewport()->width());
    const int columns = std::max(1, int(std::ceil(double(width + kGap) / (kMaxCardWidth + kGap))));
    const int cardWidth = std::max(1, (width - (columns - 1) * kGap) / columns);
    cardSize_ = QSize(cardWidth, std::max(1, int(std::round(cardWidth / ratio_))));
    setGridSize(cardSize_ + QSize(kGap, kGap));
    // As tall as its rows: the page around it scrolls.
    setFixedHeight(sizeHint().height());
}

QRect MyPostsGrid::cardRect(int row) const {
    const QRect cell = visualRect(model_->index(row));
    return QRect(cell.topLeft(), cardSize_);
}

// A row outside the list and a card without a button both give an empty rectangle. It contains no
// point, so mouseReleaseEvent() emits nothing for them.
QRect MyPostsGrid::buttonRect(int row) const {
    if (row < 0 || row >= model_->cards().size()) return {};
    return MyPostsCardLayout(cardRect(row), model_->cards()[row]).button;
}

// Rows are rounded up: 5 cards in 2 columns need (5 + 1) / 2 = 3 rows, and an empty list needs
// none, so its height is 0. cardSize_ must be set before, which layoutCards() sees to.
QSize MyPostsGrid::sizeHint() const {
    const int width = std::max(1, viewport()->width());
    const int columns = std::max(1, (width + kGap) / (cardSize_.width() + kGap));
    const int rows = int((model_->cards().size() + columns - 1) / columns);
    return QSize(width, rows * (cardSize_.height() + kGap));
}

QSize MyPostsGrid::minimumSizeHint() const {
    // Width 0 lets the page become narrower than the grid is now.
    return QSize(0, sizeHint().height());
}

void MyPostsGrid::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    layoutCards();
}

void MyPostsGrid::mouseReleaseEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index.isValid() &&
        buttonRect(index.row()).contains(event->position().toPoint())) {
        // The receiver gets a reference into the model's list, valid until the next setCards();
        // what is needed later has to be copied.
        emit buttonPressed(model_->cards()[index.row()]);
        event->accept();
        return;
    }
    QListView::mouseReleaseEvent(event);
}

}  // namespace app
