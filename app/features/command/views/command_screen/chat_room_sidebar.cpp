/*
 * Shows the chat rooms in two lists, saved and recent, and reports what the user does with them as
 * signals. setRooms() splits the rooms between two models, and each list sits in a stack of pages
 * that shows loading, an error or the rooms. Ticks come in through setMultiSelect() and go to the
 * recent list alone; a click there only asks for a change, which shows once the owner calls back.
 * The delegate's painting and the press filter rely on the same row measures, so the painted
 * handle and the area that reacts to it must be changed together.
 */
#include "app/features/command/views/command_screen/chat_room_sidebar.h"

#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/common/icons.h"
#include "app/common/theme.h"
#include "app/common/widgets/custom_loading_indicator.h"
#include "app/common/widgets/plain_label.h"
#include "platform/state/errors.h"

namespace app {

namespace {

constexpr QColor kSavedStar = theme::color::railSparkle;
constexpr QColor kCancelOrange{0xFF, 0x98, 0x00};
// The fourth number is the alpha: 153 is 60 % and, for the ticked row below, 51 is 20 % of opaque.
constexpr QColor kSelectIcon{255, 255, 255, 153};
constexpr QColor kTickedRoom{0x03, 0xA9, 0xF4, 51};
constexpr int kRoomIcon = 16;
// The width kept for the checkbox; the box itself is drawn 4 px smaller.
constexpr int kRoomCheckbox = 20;
constexpr int kRoomPadding = 12;

// Walks ten points 36 degrees apart, switching between the outer and the inner radius. It starts
// at -90 degrees, which is the top because y grows downwards: with centre (12, 12.5) and an outer
// radius of 10 the first tip is at (12, 2.5).
QPainterPath starPath(QPointF centre, qreal outer, qreal inner) {
    QPainterPath path;
    for (int i = 0; i < 10; ++i) {
        const qreal radius = i % 2 == 0 ? outer : inner;
        const qreal angle = -M_PI / 2 + i * M_PI / 5;
        const QPointF point(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle));
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    path.closeSubpath();
    return path;
}

// Paints one room: the leading icon or checkbox, the title on one line with an ellipsis, and the options
// handle outside multi-select mode.
class RoomDelegate : public QStyledItemDelegate {
public:
    explicit RoomDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        // The height must be the one fitSavedList() multiplies by, or the saved list would be cut
        // off or leave a gap.
        return {100, ChatRoomSidebar::kRowHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The cast is unchecked, so this delegate may only serve a view that holds a
        // ChatRoomListModel directly; a proxy model in between would break it.
        const auto* model = static_cast<const ChatRoomListModel*>(index.model());
        const bool saved = index.data(ChatRoomListModel::SavedRole).toBool();
        const bool ticked = index.data(ChatRoomListModel::TickedRole).toBool();
        // A saved room keeps its star even if its model were in multi-select mode.
        const bool multiSelect = model->isMultiSelect() && !saved;
        const QRect row = option.rect;
        // The view hands the same painter to one row after another, so pen, brush and font must be
        // put back at the end.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (ticked) painter->fillRect(row, kTickedRoom);
        int left = row.left() + kRoomPadding;
        const int middle = row.center().y();
        if (multiSelect) {
            // A box of 16 px whose top is at middle - 10 + 2, which is 8 px above the middle and
            // so centres it in the row.
            const QRectF box(left, middle - kRoomCheckbox / 2.0 + 2, kRoomCheckbox - 4, kRoomCheckbox - 4);
            painter->setPen(QPen(ticked ? theme::color::lightBlue : theme::color::white70, 2));
            painter->setBrush(ticked ? QBrush(theme::color::lightBlue) : Qt::NoBrush);
            painter->drawRoundedRect(box, 2, 2);
            if (ticked) {
                painter->setPen(QPen(theme::color::white, 2));
                // The tick's three points are measured from the corner of that 16 px box and have
                // to be adapted if its size changes.
                painter->drawPolyline(QPolygonF{box.topLeft() + QPointF(3, 8), box.topLeft() + QPointF(7, 12),
                                                box.topLeft() + QPointF(13, 4)});
            }
            left += kRoomCheckbox + 8;
        } else {
            const QIcon icon =
                saved ? room_icons::star(kSavedStar, true) : room_icons::chat(theme::color::white70);
            icon.paint(painter, QRect(left, middle - kRoomIcon / 2, kRoomIcon, kRoomIcon));
            left += kRoomIcon + 8;
        }
        // From here `left` and `right` bound what remains for the title; each element drawn moves
        // its side inwards.
        int right = row.right() - kRoomPadding;
        if (!multiSelect && !saved) {
            // The options handle: a horizontal ellipsis.
            painter->setPen(Qt::NoPen);
            painter->setBrush(theme::color::white70);
            // The dots run leftwards from the edge. In a row whose right edge is 299, `right` is
            // 287, the dots stand at 285, 280 and 275, and the title ends at 265.
            for (int dot = 0; dot < 3; ++dot)
                painter->drawEllipse(QPointF(right - 2 - dot * 5, middle), 1.6, 1.6);
            right -= kRoomIcon + 6;
        }
        QFont font = option.font;
        font.setPointSize(12);
        font.setWeight(ticked ? QFont::Medium : QFont::Normal);
        painter->setFont(font);
        painter->setPen(ticked ? theme::color::lightBlue : theme::color::white);
        // In a very narrow row the two sides can cross; the width then stays at 0 instead of going
        // negative.
        const QRect textRect(left, row.top(), std::max(0, right - left), row.height());
        const QString title = index.data(Qt::DisplayRole).toString();
        // Shortened with the metrics of the very font it is drawn in, as a ticked title is set in
        // a heavier weight.
        painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                          QFontMetrics(font).elidedText(title, Qt::ElideRight, textRect.width()));
        painter->restore();
    }
};

QListView* roomList(ChatRoomListModel* model, QWidget* parent) {
    auto* list = new QListView(parent);
    list->setModel(model);
    // A view doesn't take ownership of its delegate, so the list is made its parent.
    list->setItemDelegate(new RoomDelegate(list));
    list->setFrameShape(QFrame::NoFrame);
    // Lets the view measure one row for all of them, which holds because the delegate gives each
    // the same height.
    list->setUniformItemSizes(true);
    list->setMouseTracking(true);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The view's own selection stays off: a ticked row is the model's state, painted by the
    // delegate.
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    // Leaves the viewport unfilled, so the sidebar's translucent ground shows through.
    list->viewport()->setAutoFillBackground(false);
    list->viewport()->setCursor(Qt::PointingHandCursor);
    return list;
}

QToolButton* entryButton(const QString& text, const QIcon& icon, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setIcon(icon);
    button->setIconSize(QSize(kRoomIcon, kRoomIcon));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The side padding is the one the delegate uses, which lines the buttons up with the rows.
    button->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; padding: 8px %2px;"
                                         " text-align: left; }")
                              .arg(theme::css(theme::color::lightBlue))
                              .arg(kRoomPadding));
    return button;
}

// Adds the pages in a fixed order: loading at 0, the error at 1, the list at 2. setRooms() picks
// the loading page by its index 0, so it must stay first; being first also makes it the page shown
// until rooms arrive. The stack becomes the parent of both `error` and `list`.
QStackedWidget* listPages(QListView* list, QLabel* error, QWidget* parent) {
    auto* pages = new QStackedWidget(parent);
    auto* loading = new QWidget(pages);
    auto* loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addWidget(new CustomLoadingIndicator(24, std::nullopt, loading), 0, Qt::AlignCenter);
    pages->addWidget(loading);
    error->setParent(pages);
    error->setWordWrap(true);
    error->setAlignment(Qt::AlignCenter);
    error->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::color::white70)));
    pages->addWidget(error);
    pages->addWidget(list);
    return pages;
}

}  // namespace

namespace room_icons {

QIcon chat(const QColor& color, bool filled) {
    return icons::drawn(color, [color, filled](QPainter& p) {
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(3, 4, 18, 13), 4, 4);
        // The tail is left open on purpose: its missing side runs along the bubble's lower edge at
        // y = 4 + 13 = 17. Filling closes it by itself.
        bubble.moveTo(7, 17);
        bubble.lineTo(6, 21);
        bubble.lineTo(11, 17);
        // The two lines of writing belong to the outline only; on the filled bubble they would
        // have the bubble's own colour.
        if (filled) {
            p.fillPath(bubble, color);
        } else {
            p.drawPath(bubble);
            p.drawLine(QPointF(7, 9), QPointF(17, 9));
            p.drawLine(QPointF(7, 13), QPointF(14, 13));
        }
    });
}

QIcon star(const QColor& color, bool filled) {
    return icons::drawn(color, [color, filled](QPainter& p) {
        // The centre is half a unit low because the star's lower tips don't reach as far down as
        // its top tip reaches up.
        const QPainterPath shape = starPath(QPointF(12, 12.5), 10, 4.2);
        if (filled)
            p.fillPath(shape, color);
        else
            p.drawPath(shape);
    });
}

QIcon edit(const QColor& color) {
    return icons::drawn(color, [](QPainter& p) {
        p.drawPolygon(
            QPolygonF{QPointF(4, 20), QPointF(5, 15), QPointF(16, 4), QPointF(20, 8), QPointF(9, 19)});
        p.drawLine(QPointF(13, 7), QPointF(17, 11));
    });
}

QIcon trash(const QColor& color) {
    return icons::drawn(color, [](QPainter& p) {
        p.drawLine(QPointF(4, 6), QPointF(20, 6));
        p.drawPolyline(QPolygonF{QPointF(9, 6), QPointF(9, 3), QPointF(15, 3), QPointF(15, 6)});
        p.drawPolyline(QPolygonF{QPointF(6, 6), QPointF(7, 21), QPointF(17, 21), QPointF(18, 6)});
        p.drawLine(QPointF(10, 10), QPointF(10, 17));
        p.drawLine(QPointF(14, 10), QPointF(14, 17));
    });
}

QIcon spaces(const QColor& color) {
    return icons::drawn(color, [](QPainter& p) {
        p.drawPolygon(QPolygonF{QPointF(12, 3), QPointF(21, 8), QPointF(12, 13), QPointF(3, 8)});
        p.drawPolyline(QPolygonF{QPointF(3, 12), QPointF(12, 17), QPointF(21, 12)});
        p.drawPolyline(QPolygonF{QPointF(3, 16), QPointF(12, 21), QPointF(21, 16)});
    });
}

}  // namespace room_icons

// Puts the menu 140 px to the left of the anchor, level with it, and moves it where it would leave
// the overlay. In an overlay of 1000 by 800, the anchor (300, 700) gives (160, 670), because 700 +
// 120 passes the bottom. The anchor (1000, 100) gives 860 at first, and as 860 + 150 passes the
// right edge the menu goes to 840, ending 10 px short of it.
QPoint chatRoomMenuPosition(QPoint anchor, QSize overlay) {
    constexpr int kMenuWidth = 150;
    int left = anchor.x() - 140;
    int top = anchor.y();
    if (left + kMenuWidth > overlay.width()) left = overlay.width() - 160;
    if (anchor.y() + 120 > overlay.height()) top = anchor.y() - 30;
    return {left, top};
}

int ChatRoomListModel::rowCount(const QModelIndex& parent) const {
    // A list has no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : int(rooms_.size());
}

QVariant ChatRoomListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rooms_.size()) return {};
    const LlmChatModel& room = rooms_.at(index.row());
    switch (role) {
        case Qt::DisplayRole:
            return room.title;
        case IdRole:
            // A room without an id gives an empty string, which is then what the click signals
            // carry.
            return room.id.value_or(QString());
        case TickedRole:
            // Ticks show in multi-select mode only, and a room without an id can't be ticked.
            return multiSelect_ && room.id && ticked_.contains(*room.id);
        case SavedRole:
            return room.isSave;
        default:
            return {};
    }
}

// A full reset, so indexes taken before it are no longer valid. The ticks are kept by id and not
// by row, so they still fit the rooms that come back.
void ChatRoomListModel::setRooms(QList<LlmChatModel> rooms) {
    beginResetModel();
    rooms_ = std::move(rooms);
    endResetModel();
}

void ChatRoomListModel::setTicks(bool multiSelect, QSet<QString> ticked) {
    multiSelect_ = multiSelect;
    ticked_ = std::move(ticked);
    // All rows are announced, not only those whose tick changed, because switching the mode swaps
    // the icon for a checkbox and drops the handle in each. An empty list has no first and last
    // index to name.
    if (!rooms_.isEmpty()) emit dataChanged(index(0), index(int(rooms_.size()) - 1));
}

ChatRoomSidebar::ChatRoomSidebar(QWidget* parent)
    : QWidget(parent), savedModel_(new ChatRoomListModel(this)), recentsModel_(new ChatRoomListModel(this)) {
    setObjectName(QStringLiteral("chatRoomSidebar"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 12, 0, 0);
    column->setSpacing(2);

    newChat_ =
        entryButton(QStringLiteral("Start New Chat"), room_icons::chat(theme::color::lightBlue, true), this);
    spaces_ = entryButton(QStringLiteral("Spaces"), room_icons::spaces(theme::color::lightBlue), this);
    column->addWidget(newChat_);
    column->addWidget(spaces_);

    savedHeader_ = entryButton(QStringLiteral("Saved"), QIcon(), this);
    savedHeader_->setArrowType(Qt::RightArrow);
    // Replaces the sheet entryButton() set, as this header is white and not a light-blue action.
    savedHeader_->setStyleSheet(
        QStringLiteral("QToolButton { color: white; border: none; padding: 8px %1px; }").arg(kRoomPadding));
    column->addWidget(savedHeader_);
    savedList_ = roomList(savedModel_, this);
    // No scroll bar is needed: fitSavedList() makes the list as tall as all of its rows.
    savedList_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    savedError_ = plainLabel(this);
    savedPages_ = listPages(savedList_, savedError_, this);
    // Closed at first, in line with the right-pointing arrow above; the header's click changes the
    // arrow and the pages together.
    savedPages_->hide();
    column->addWidget(savedPages_);

    auto* recentsRow = new QHBoxLayout;
    recentsRow->setContentsMargins(kRoomPadding, 8, 8, 4);
    auto* recentsHeading = plainLabel(QStringLiteral("Recents"), this);
    recentsHeading->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));
    multiSelect_ = new QToolButton(this);
    multiSelect_->setAutoRaise(true);
    multiSelect_->setCursor(Qt::PointingHandCursor);
    multiSelect_->setIconSize(QSize(18, 18));
    recentsRow->addWidget(recentsHeading);
    recentsRow->addStretch(1);
    recentsRow->addWidget(multiSelect_);
    column->addLayout(recentsRow);
    recentsList_ = roomList(recentsModel_, this);
    recentsError_ = plainLabel(this);
    recentsPages_ = listPages(recentsList_, recentsError_, this);
    // The stretch gives the recent rooms all the height the parts above leave, and they scroll
    // within it.
    column->addWidget(recentsPages_, 1);

    // Mouse events of a scrolling view go to its viewport, so a filter on the list itself would
    // miss the presses.
    recentsList_->viewport()->installEventFilter(this);
    connect(newChat_, &QToolButton::clicked, this, &ChatRoomSidebar::newChatRequested);
    connect(spaces_, &QToolButton::clicked, this, &ChatRoomSidebar::spacesRequested);
    connect(multiSelect_, &QToolButton::clicked, this, &ChatRoomSidebar::multiSelectPressed);
    connect(savedHeader_, &QToolButton::clicked, this, [this] {
        savedOpen_ = !savedOpen_;
        savedHeader_->setArrowType(savedOpen_ ? Qt::DownArrow : Qt::RightArrow);
        savedPages_->setVisible(savedOpen_);
    });
    // Saved rooms are opened even while the recent ones are being selected, as they take no ticks.
    connect(savedList_, &QListView::clicked, this, [this](const QModelIndex& index) {
        emit roomActivated(index.data(ChatRoomListModel::IdRole).toString());
    });
    connect(recentsList_, &QListView::clicked, this, [this](const QModelIndex& index) {
        const QString id = index.data(ChatRoomListModel::IdRole).toString();
        // In multi-select mode a click only asks for the tick; the row changes when the owner
        // passes the new set to setMultiSelect().
        if (recentsModel_->isMultiSelect())
            emit roomToggled(id);
        else
            emit roomActivated(id);
    });
    // The button has no icon or tip until this runs; it reads the mode from the recent model.
    refreshMultiSelectButton();
}

void ChatRoomSidebar::setRooms(const norv::AsyncValue<QList<LlmChatModel>>& rooms) {
    // Rooms are looked for first, so a state that held rooms and an error would still show the
    // rooms.
    if (rooms.hasValue()) {
        QList<LlmChatModel> saved;
        QList<LlmChatModel> recent;
        // The condition picks the list itself, not a copy, so the append lands in it. Both lists
        // keep the order in which the rooms came.
        for (const LlmChatModel& room : rooms.value()) (room.isSave ? saved : recent).append(room);
        savedModel_->setRooms(saved);
        recentsModel_->setRooms(recent);
        savedPages_->setCurrentWidget(savedList_);
        recentsPages_->setCurrentWidget(recentsList_);
        // The height depends on the number of rows, so it is set only after the saved model has
        // its new rooms.
        fitSavedList();
    } else if (rooms.hasError()) {
        const QString text = QStringLiteral("Error: ") + norv::describeError(rooms.error());
        savedError_->setText(text);
        recentsError_->setText(text);
        savedPages_->setCurrentWidget(savedError_);
        recentsPages_->setCurrentWidget(recentsError_);
    } else {
        // Neither rooms nor an error: both stacks go back to the loading page. The models keep
        // their former rooms meanwhile.
        savedPages_->setCurrentIndex(0);
        recentsPages_->setCurrentIndex(0);
    }
}

void ChatRoomSidebar::setMultiSelect(bool on, const QSet<QString>& ticked) {
    // Must precede the refresh below, which asks the model whether the mode is on.
    recentsModel_->setTicks(on, ticked);
    // Counts the ids handed in, whether or not a row shows them, and is 0 outside the mode even if
    // ids were passed.
    tickedCount_ = on ? int(ticked.size()) : 0;
    refreshMultiSelectButton();
}

void ChatRoomSidebar::setSpacesAvailable(bool available) {
    spaces_->setVisible(available);
}

// The error the recent list shows, or an empty string. The page is checked because the label keeps
// its old text after the rooms have loaded.
QString ChatRoomSidebar::recentsMessage() const {
    return recentsPages_->currentWidget() == recentsError_ ? recentsError_->text() : QString();
}

// Where a press opens the options of a row, in the viewport's coordinates. It is as tall as the
// tile and wider than the dots, to be easier to hit: with a right edge at 299 it spans 271 to 298,
// around dots at 275 to 285.
QRect ChatRoomSidebar::handleRect(int row) const {
    const QRect tile = recentsList_->visualRect(recentsModel_->index(row));
    return {tile.right() - kRoomPadding - kRoomIcon, tile.top(), kRoomIcon + kRoomPadding, tile.height()};
}

// Gives the button one of three faces: start selecting, cancel while nothing is ticked, or delete
// with the count. Each branch sets style, icon, text, tip and sheet anew, since the button may
// come from either of the others and would otherwise keep, say, the red text of the delete state.
void ChatRoomSidebar::refreshMultiSelectButton() {
    if (!recentsModel_->isMultiSelect()) {
        multiSelect_->setToolButtonStyle(Qt::ToolButtonIconOnly);
        multiSelect_->setIcon(icons::drawn(kSelectIcon, [](QPainter& p) {
            p.drawPolyline(QPolygonF{QPointF(3, 7), QPointF(5, 9), QPointF(8, 5)});
            p.drawPolyline(QPolygonF{QPointF(3, 16), QPointF(5, 18), QPointF(8, 14)});
            p.drawLine(QPointF(11, 7), QPointF(21, 7));
            p.drawLine(QPointF(11, 16), QPointF(21, 16));
        }));
        multiSelect_->setText({});
        multiSelect_->setToolTip(QStringLiteral("선택하기"));
        multiSelect_->setStyleSheet({});
    } else if (tickedCount_ == 0) {
        multiSelect_->setToolButtonStyle(Qt::ToolButtonIconOnly);
        multiSelect_->setIcon(icons::clear(kCancelOrange));
        multiSelect_->setText({});
        multiSelect_->setToolTip(QStringLiteral("선택 취소"));
        multiSelect_->setStyleSheet({});
    } else {
        multiSelect_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        multiSelect_->setIcon(room_icons::trash(theme::color::red));
        // Three ticked rooms give "삭제 (3)".
        multiSelect_->setText(QStringLiteral("삭제 (") + QString::number(tickedCount_) + u')');
        multiSelect_->setToolTip({});
        multiSelect_->setStyleSheet(
            QStringLiteral("QToolButton { color: %1; border: none; }").arg(theme::css(theme::color::red)));
    }
}

void ChatRoomSidebar::fitSavedList() {
    // Without saved rooms this is 0, and the opened section shows no rows.
    savedList_->setFixedHeight(savedModel_->rowCount() * kRowHeight);
}

bool ChatRoomSidebar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == recentsList_->viewport() && event->type() == QEvent::MouseButtonPress &&
        !recentsModel_->isMultiSelect()) {
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        const QModelIndex index = recentsList_->indexAt(at);
        if (index.isValid() && handleRect(index.row()).contains(at)) {
            // Pressing down on the handle opens the menu beside the tile.
            const QRect tile = recentsList_->visualRect(index);
            // The signal carries window coordinates, so the place no longer depends on how far the
            // list is scrolled. A tile 260 wide and 40 high with its corner at (0, 100) gives
            // (300, 120): 40 px past its right edge, halfway down.
            const QPoint corner = recentsList_->viewport()->mapTo(window(), tile.topLeft());
            emit optionsRequested(recentsModel_->room(index.row()),
                                  corner + QPoint(tile.width() + 40, tile.height() / 2));
            // Keeps the press from the list, which would otherwise take it as one on the room
            // itself.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ChatRoomSidebar::paintEvent(QPaintEvent*) {
    // A translucent black ground.
    QPainter painter(this);
    // An alpha of 222 out of 255 is about 87 % opaque, so what lies behind the sidebar shows
    // faintly.
    painter.fillRect(rect(), QColor(0, 0, 0, 222));
}

}  // namespace app
