/*
 * Shows the user's chat rooms in a dialog that follows llmChatRoomProvider. The state read at
 * construction and the later ones from the listener go through show(), which picks one of four
 * stacked pages and, when there are rooms, fills the list model; the delegate then paints the
 * tiles from the model's roles. The pages have to be added in the order of the Shown enum, because
 * the enum value serves as the page index. A click ends in selectRow(), which closes the dialog
 * and leaves the callback to the event loop.
 */
#include "app/features/notes/views/note_chat/note_chat_room_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/common/icons.h"
#include "app/common/theme.h"
#include "app/common/widgets/custom_loading_indicator.h"
#include "app/common/widgets/plain_label.h"
#include "app/features/command/view_models/llm_chat_room_view_model.h"
#include "app/features/notes/views/note_chat/note_chat_look.h"
#include "platform/state/errors.h"

namespace app::note_chat {

namespace {

// Fits the two text lines that paint() places: 8 px margin + 20 title + 2 gap + 18 date + 8 margin
// = 56. A change to one of these offsets has to be carried into this height.
constexpr int kTileHeight = 56;

using look::pixelFont;

// A tile: the comments icon, the title on one line, the date below; a faint divider under all but the last.
class RoomTileDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {option.rect.width(), kTileHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The view uses one painter for its tiles, so the pen and font set here have to be undone
        // before returning.
        painter->save();
        const QRect r = option.rect;
        if (option.state & QStyle::State_MouseOver) painter->fillRect(r, QColor(255, 255, 255, 20));
        look::comments(theme::color::white).paint(painter, QRect(r.left() + 16, r.center().y() - 12, 24, 24));
        // The icon ends at 16 + 24 = 40 px; the text starts another 16 px further, at 56.
        const QRect text = r.adjusted(56, 8, -16, -8);
        painter->setPen(theme::color::white);
        // Set before the title is measured: the elision below takes its metrics from the painter's
        // current font.
        painter->setFont(pixelFont(14));
        const QString title = index.data(ChatRoomListModel::TitleRole).toString();
        painter->drawText(QRect(text.left(), text.top(), text.width(), 20), Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(painter->font()).elidedText(title, Qt::ElideRight, text.width()));
        painter->setPen(theme::color::white70);
        painter->setFont(pixelFont(12));
        painter->drawText(QRect(text.left(), text.top() + 22, text.width(), 18),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          index.data(ChatRoomListModel::DateRole).toString());
        // With three rooms, rows 0 and 1 pass this test and row 2 does not.
        if (index.row() + 1 < index.model()->rowCount()) {
            painter->setPen(theme::color::white30);
            painter->drawLine(r.left(), r.bottom(), r.right(), r.bottom());
        }
        painter->restore();
    }
};

// Puts the parts between two stretches, which share the spare height and so keep them in the
// middle. Each part is reparented to the page, which then owns it; that is why callers can pass
// widgets made without a parent.
QWidget* centred(QWidget* parent, const QList<QWidget*>& parts) {
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    column->addStretch();
    for (QWidget* part : parts) {
        part->setParent(page);
        column->addWidget(part, 0, Qt::AlignHCenter);
    }
    column->addStretch();
    return page;
}

}  // namespace

// The conversion to local time comes before the date is taken, since it can move the day: 20:00
// UTC in a zone nine hours ahead is 05:00 on the following day.
QString localDate(const QDateTime& created) {
    return created.toLocalTime().date().toString(Qt::ISODate);
}

// The list is flat, so a valid parent, meaning a room, has no rows below it.
int ChatRoomListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rooms_.size());
}

// An invalid index, a row past the end or a role not listed gives an empty QVariant. A room
// without an id answers IdRole with an empty string, just as selectRow() passes it on.
QVariant ChatRoomListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rooms_.size()) return {};
    const LlmChatModel& room = rooms_.at(index.row());
    switch (role) {
        case Qt::DisplayRole:
        case TitleRole:
            return room.title;
        case DateRole:
            return localDate(room.createdAt);
        case IdRole:
            return room.id.value_or(QString());
        default:
            return {};
    }
}

// The swap happens inside a model reset, so attached views discard their indexes into the old rows
// instead of applying them to the new ones.
void ChatRoomListModel::setRooms(QList<LlmChatModel> rooms) {
    beginResetModel();
    rooms_ = std::move(rooms);
    endResetModel();
}

ChatRoomListDialog::ChatRoomListDialog(std::function<void(const QString&)> onChatRoomSelected,
                                       QWidget* parent)
    : QDialog(parent), onChatRoomSelected_(std::move(onChatRoomSelected)) {
    setObjectName(QStringLiteral("noteChatRoomListDialog"));
    setWindowTitle(QStringLiteral("Chat History"));
    // The dialog is deleted once it closes, so nothing that runs later may rely on its members.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(400, 500);
    setStyleSheet(
        QStringLiteral("QDialog#noteChatRoomListDialog { background: #424242; border-radius: 16px; }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);
    auto* header = new QHBoxLayout;
    auto* icon = plainLabel(this);
    icon->setPixmap(look::history(theme::color::white).pixmap(24, 24));
    header->addWidget(icon);
    auto* title = plainLabel(QStringLiteral("Chat History"), this);
    title->setObjectName(QStringLiteral("noteChatRoomListTitle"));
    title->setFont(pixelFont(18, true));
    title->setStyleSheet(QStringLiteral("color: white"));
    header->addWidget(title, 1);
    close_ = new QToolButton(this);
    close_->setObjectName(QStringLiteral("noteChatRoomListClose"));
    close_->setIcon(icons::clear(theme::color::white));
    close_->setAutoRaise(true);
    connect(close_, &QToolButton::clicked, this, &QDialog::reject);
    header->addWidget(close_);
    column->addLayout(header);
    auto* divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: rgba(255,255,255,77)"));
    column->addWidget(divider);
    column->addSpacing(8);

    pages_ = new QStackedWidget(this);
    // Page 0, for Shown::Loading. Error, empty and list follow as pages 1, 2 and 3; a page added
    // in between would shift the ones show() selects.
    pages_->addWidget(centred(pages_, {new CustomLoadingIndicator(32, theme::color::white)}));
    auto* errorIcon = plainLabel();
    errorIcon->setPixmap(icons::error(theme::color::red).pixmap(48, 48));
    error_ = plainLabel();
    error_->setObjectName(QStringLiteral("noteChatRoomListError"));
    error_->setAlignment(Qt::AlignCenter);
    error_->setWordWrap(true);
    error_->setStyleSheet(QStringLiteral("color: #F44336"));
    pages_->addWidget(centred(pages_, {errorIcon, error_}));
    auto* emptyIcon = plainLabel();
    emptyIcon->setPixmap(look::comments(theme::color::white30).pixmap(48, 48));
    auto* emptyText = plainLabel(QStringLiteral("No chat rooms found."));
    emptyText->setObjectName(QStringLiteral("noteChatRoomListEmpty"));
    emptyText->setFont(pixelFont(16));
    emptyText->setStyleSheet(QStringLiteral("color: rgba(255,255,255,179)"));
    pages_->addWidget(centred(pages_, {emptyIcon, emptyText}));
    model_ = new ChatRoomListModel(this);
    list_ = new QListView(pages_);
    list_->setObjectName(QStringLiteral("noteChatRoomList"));
    list_->setModel(model_);
    // The list is made the parent because setItemDelegate() does not take ownership.
    list_->setItemDelegate(new RoomTileDelegate(list_));
    list_->setMouseTracking(true);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setUniformItemSizes(true);
    list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) { selectRow(index.row()); });
    pages_->addWidget(list_);
    column->addWidget(pages_, 1);

    // Subscribes only after the pages, the error label and the model exist, since show() uses
    // them. The listener handles later states, while the read after it supplies the one already
    // there.
    watch_ = norv::container().listen(
        llmChatRoomProvider, [this](const norv::AsyncValue<QList<LlmChatModel>>& value) { show(value); });
    show(norv::container().read(llmChatRoomProvider));
}

ChatRoomListDialog::~ChatRoomListDialog() = default;

// Loading is tested first, so a state that is loading again shows the spinner even if it still
// carries an error or a value. A finished state without a value counts as empty. Only the last
// branch touches the model, which otherwise keeps the rows it was last given.
void ChatRoomListDialog::show(const norv::AsyncValue<QList<LlmChatModel>>& value) {
    if (value.isLoading()) {
        shown_ = Shown::Loading;
    } else if (value.hasError()) {
        shown_ = Shown::Error;
        error_->setText(QStringLiteral("Error loading chat rooms:\n") + norv::describeError(value.error()));
    } else if (!value.hasValue() || value.value().isEmpty()) {
        shown_ = Shown::Empty;
    } else {
        shown_ = Shown::Rooms;
        model_->setRooms(value.value());
    }
    pages_->setCurrentIndex(int(shown_));
}

// The label keeps its text after another page is shown, so the page decides whether that text
// still counts.
QString ChatRoomListDialog::errorText() const {
    return shown_ == Shown::Error ? error_->text() : QString();
}

// A row out of range is ignored. The id and the callback are copied before accept(), because
// closing leads to the deletion of the dialog. The timer gets no context object, so that deletion
// does not cancel the call.
void ChatRoomListDialog::selectRow(int row) {
    if (row < 0 || row >= model_->rowCount()) return;
    const QString id = model_->rooms().at(row).id.value_or(QString());
    const auto selected = onChatRoomSelected_;
    // The dialog closes first; the room opens after, not awaited.
    accept();
    if (selected) QTimer::singleShot(0, [selected, id] { selected(id); });
}

}  // namespace app::note_chat
