/*
 * Shows the spaces as painted cards under category tabs, lets the user tick some of them and hands
 * the ticked ids back to the caller of pick(). The provider's list, the tab and the search text
 * meet in rebuild(), which has SpaceCardModel filter them into rows. SpaceCardDelegate paints
 * those rows and turns mouse releases into signals that the dialog answers. The ticks live in one
 * static list shared by the model and the dialog, so a change to it must be followed by
 * tickChanged() and showSelection(). Owner names and pictures arrive later, by owner id, and
 * repaint only the cards concerned.
 */
#include "app/features/command/views/spaces/space_screen_dialog.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "app/common/remote_picture.h"
#include "app/common/theme.h"
#include "app/common/widgets/custom_loading_indicator.h"
#include "app/common/widgets/dark_dialog.h"
#include "app/common/widgets/plain_label.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/command/view_models/spaces_view_model.h"
#include "app/features/command/views/spaces/source_list.h"
#include "app/features/command/views/spaces/space_card_screen.h"
#include "app/features/command/views/spaces/space_dialog.h"
#include "app/features/users/models/user_profile_model.h"
#include "app/features/users/view_models/user_view_model.h"
#include "platform/async/await.h"
#include "platform/backend/backend_client.h"
#include "platform/state/errors.h"
#include "platform/state/state.h"
#include "platform/state/view_watch.h"

namespace app {

// The position carries meaning: index 0 is the user's own spaces, and every later label is also
// the category text that cardsFor compares with space.category. Changing a label therefore changes
// which spaces its tab finds.
const QStringList& spaceTabs() {
    static const QStringList tabs{QStringLiteral("내 공간"), QStringLiteral("재무"), QStringLiteral("법률"),
                                  QStringLiteral("금융"),    QStringLiteral("행정"), QStringLiteral("기타")};
    return tabs;
}

// Returns a reference to the one list in the process, so callers change the ticks in place. The
// model reads the same list for CheckedRole, and ids are kept in the order they were ticked.
QStringList& selectedSpaceIds() {
    static QStringList ids;
    return ids;
}

bool SpaceCardModel::matches(const SpaceModel& space, const QString& query) {
    if (query.isEmpty()) return true;
    const QString needle = query.toLower();
    return space.title.toLower().contains(needle) || space.description.toLower().contains(needle);
}

// Tab 0 keeps the spaces the user owns, whatever their category. The other tabs keep spaces of
// others that are public or have the user as a member, and whose category equals the tab's label.
// A space the user owns therefore never appears under a category tab, even when it is public. The
// order of the input is kept.
QList<SpaceModel> SpaceCardModel::cardsFor(const QList<SpaceModel>& spaces, int tab, const QString& query,
                                           const QString& userId) {
    QList<SpaceModel> out;
    const QString category = tab > 0 && tab < spaceTabs().size() ? spaceTabs()[tab] : QString();
    for (const SpaceModel& space : spaces) {
        if (!matches(space, query)) continue;
        if (tab == 0) {
            if (space.ownerId == userId) out.append(space);
        } else if (space.ownerId != userId &&
                   (space.visibility == QLatin1String("public") || space.members.contains(userId)) &&
                   space.category == category) {
            out.append(space);
        }
    }
    return out;
}

// Owner names and pictures are not cleared by the reset, so cards that come back after a change of
// tab or query show their owner at once. The create card exists only for tab 0; passing -1 with an
// empty list leaves no rows at all.
void SpaceCardModel::setSpaces(const QList<SpaceModel>& spaces, int tab, const QString& query,
                               const QString& userId) {
    beginResetModel();
    spaces_ = cardsFor(spaces, tab, query, userId);
    createCard_ = tab == 0;
    userId_ = userId;
    endResetModel();
}

// Turns a space id into a view row. With the create card in row 0, spaces_[0] is row 1; without
// it, row 0. An id that is not among the shown cards gives -1, which callers must test before
// building an index.
int SpaceCardModel::rowOf(const QString& id) const {
    for (int i = 0; i < spaces_.size(); ++i)
        if (spaces_[i].id == id) return i + (createCard_ ? 1 : 0);
    return -1;
}

// No name means the profile is not available: the entry is removed and OwnerLoadedRole turns
// false, which makes the card paint a spinner. Unchanged names return early, so they cause no
// repaint.
void SpaceCardModel::setOwner(const QString& ownerId, const std::optional<QString>& name) {
    if (!name) {
        if (!ownerNames_.contains(ownerId)) return;
        ownerNames_.remove(ownerId);
    } else {
        // The contains test is needed because value() gives an empty string for an unknown owner.
        // Without it, a first name that is itself empty would look unchanged and the card would go
        // on showing the spinner.
        if (ownerNames_.value(ownerId) == *name && ownerNames_.contains(ownerId)) return;
        ownerNames_.insert(ownerId, *name);
    }
    ownerChanged(ownerId);
}

void SpaceCardModel::setOwnerPicture(const QString& ownerId, const QPixmap& picture) {
    ownerPictures_.insert(ownerId, picture);
    ownerChanged(ownerId);
}

void SpaceCardModel::ownerChanged(const QString& ownerId) {
    // One change over the span of that owner's cards: the view repaints once, not once per card.
    int first = -1, last = -1;
    // With the create card shown and an owner at positions 0 and 3, the signal covers rows 1 to 4.
    // The cards of other owners in between are only repainted with the same data.
    for (int i = 0; i < spaces_.size(); ++i)
        if (spaces_[i].ownerId == ownerId) {
            if (first < 0) first = i;
            last = i;
        }
    const int offset = createCard_ ? 1 : 0;
    if (first >= 0)
        Q_EMIT dataChanged(index(first + offset), index(last + offset),
                           {OwnerNameRole, OwnerLoadedRole, OwnerPictureRole});
}

// Both the card left and the card entered are reported, since each looks different afterwards.
// DeletableRole goes along because the delete cross depends on the hover. An empty id clears the
// hover, and the create card, which has no id, does the same when entered.
void SpaceCardModel::setHovered(const QString& id) {
    if (hovered_ == id) return;
    const QString before = std::exchange(hovered_, id);
    for (const QString& changed : {before, id}) {
        const int row = rowOf(changed);
        if (row >= 0) Q_EMIT dataChanged(index(row), index(row), {HoveredRole, DeletableRole});
    }
}

// Only announces the change; the tick itself must already be in selectedSpaceIds().
void SpaceCardModel::tickChanged(const QString& id) {
    const int row = rowOf(id);
    if (row >= 0) Q_EMIT dataChanged(index(row), index(row), {CheckedRole});
}

// A flat list: a valid parent has no children.
int SpaceCardModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(spaces_.size()) + (createCard_ ? 1 : 0);
}

QVariant SpaceCardModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    // With the create card, view row 0 becomes -1 here and answers CreateRole alone. Its other
    // roles are invalid variants, which read as false or empty, so the delegate can ask the create
    // card for any role.
    const int row = index.row() - (createCard_ ? 1 : 0);
    if (row < 0) return role == CreateRole ? QVariant(true) : QVariant();
    if (row >= spaces_.size()) return {};
    const SpaceModel& space = spaces_[row];
    switch (role) {
        case CreateRole:
            return false;
        case IdRole:
            return space.id;
        case Qt::DisplayRole:
        case TitleRole:
            return space.title;
        case DescriptionRole:
            return space.description;
        case VisibilityRole:
            // This is the display word from toDisplayMap(), not the stored value that cardsFor
            // compares with "public". The delegate picks its mark by that word.
            return space.toDisplayMap().value(QStringLiteral("visibility"));
        case OwnerRole:
            return space.ownerId;
        case OwnerNameRole:
            return ownerNames_.value(space.ownerId);
        case OwnerLoadedRole:
            return ownerNames_.contains(space.ownerId);
        case OwnerPictureRole:
            return ownerPictures_.value(space.ownerId);
        case CheckedRole:
            return selectedSpaceIds().contains(space.id);
        case HoveredRole:
            return hovered_ == space.id;
        case DeletableRole:
            // The empty check keeps a signed-out user, whose id is empty, from matching a space
            // without an owner id.
            return hovered_ == space.id && !userId_.isEmpty() && space.ownerId == userId_;
        default:
            return {};
    }
}

// The extra 16 pixels are a margin of 8 on each side. paint() and editorEvent() both move the card
// by (8, 8) to match, so the three places must change together.
QSize SpaceCardDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    return (index.data(SpaceCardModel::CreateRole).toBool() ? kCreateCard : kSpaceCard) + QSize(16, 16);
}

// Used for painting and for hit testing alike, as are the two below, so what is drawn is what can
// be pressed. A card at (8, 8) has its box from (20, 22) to (37, 39), both ends included.
QRect SpaceCardDelegate::checkboxRect(const QRect& card) {
    return QRect(card.left() + 12, card.top() + 14, 18, 18);
}
QRect SpaceCardDelegate::deleteRect(const QRect& card) {
    return QRect(card.right() - 30, card.top() + 12, 20, 20);
}
QRect SpaceCardDelegate::detailsRect(const QRect& card) {
    return QRect(card.right() - 80, card.bottom() - 34, 70, 26);
}

namespace {

// A visibility mark drawn once per mark, font and pixel ratio into a 20 x 20 picture and kept: the marks
// are colour emoji, whose picture the font engine decodes again each time it lays one out as text, which
// made a card's repaint take milliseconds.
QPixmap visibilityMark(const QString& glyph, const QFont& font, const QColor& color, qreal ratio) {
    static QHash<QString, QPixmap> marks;
    // The colour is not part of the key, so a mark keeps the colour it was first drawn with. That
    // holds as long as the one caller passes the same grey each time; a second colour would have
    // to join the key.
    const QString key = glyph + u'|' + font.key() + u'|' + QString::number(ratio);
    if (const auto found = marks.constFind(key); found != marks.cend()) return *found;
    // At a ratio of 2 this is a picture of 40 x 40 pixels. Once the ratio is set on it, the
    // painter below still works in 20 x 20 logical units.
    QPixmap mark(QSize(20, 20) * ratio);
    mark.setDevicePixelRatio(ratio);
    mark.fill(Qt::transparent);
    QPainter painter(&mark);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRect(0, 0, 20, 20), Qt::AlignCenter, glyph);
    // Painting is ended before the picture is copied into the cache and returned.
    painter.end();
    marks.insert(key, mark);
    return mark;
}

}  // namespace

// Works from the model's roles alone and draws no child widgets. The painter state is saved on
// entry, so each way out, the early one for the create card included, has to restore it.
void SpaceCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool create = index.data(SpaceCardModel::CreateRole).toBool();
    const QRect card = QRect(option.rect.topLeft() + QPoint(8, 8), create ? kCreateCard : kSpaceCard);
    const bool checked = index.data(SpaceCardModel::CheckedRole).toBool();
    const bool hovered = index.data(SpaceCardModel::HoveredRole).toBool();
    painter->setPen(checked ? QPen(theme::color::lightBlue, 2) : QPen(theme::color::grey800, 1));
    painter->setBrush(hovered ? QColor(0x3A, 0x3A, 0x3A) : QColor(0x2C, 0x2C, 0x2C));
    painter->drawRoundedRect(card, 12, 12);
    QFont font = option.font;
    if (create) {
        painter->setPen(theme::color::white);
        font.setPixelSize(28);
        painter->setFont(font);
        painter->drawText(card.adjusted(0, 10, 0, -90), Qt::AlignCenter, QStringLiteral("+"));
        font.setPixelSize(14);
        font.setBold(true);
        painter->setFont(font);
        painter->drawText(card.adjusted(0, 70, 0, -60), Qt::AlignCenter, QStringLiteral("공간 만들기"));
        font.setBold(false);
        font.setPixelSize(11);
        painter->setFont(font);
        painter->setPen(theme::color::grey400);
        painter->drawText(card.adjusted(0, 100, 0, -10), Qt::AlignHCenter | Qt::AlignTop,
                          QStringLiteral("소소를 생성하고\n다른 사람을 초대하세요."));
        painter->restore();
        return;
    }
    const QRect box = checkboxRect(card);
    painter->setPen(QPen(checked ? theme::color::lightBlue : theme::color::grey500, 2));
    painter->setBrush(checked ? theme::color::lightBlue : Qt::transparent);
    painter->drawRoundedRect(box, 3, 3);
    if (checked) {
        painter->setPen(QPen(theme::color::white, 2));
        // Two strokes form the tick. For a box from (20, 22) to (37, 39) they run from (24, 30) to
        // (27, 35) and from there to (34, 26).
        painter->drawLine(box.left() + 4, box.center().y(), box.center().x() - 1, box.bottom() - 4);
        painter->drawLine(box.center().x() - 1, box.bottom() - 4, box.right() - 3, box.top() + 4);
    }
    const QString visibility = index.data(SpaceCardModel::VisibilityRole).toString();
    QString glyph;
    // An unknown visibility word leaves the glyph empty; no mark is drawn then and the title
    // starts 24 pixels further left.
    if (visibility == QStringLiteral("멤버만"))
        glyph = QStringLiteral("👥");
    else if (visibility == QStringLiteral("비공개"))
        glyph = QStringLiteral("🔒");
    else if (visibility == QStringLiteral("공개"))
        glyph = QStringLiteral("🔗");
    int left = box.right() + 8;
    font.setPixelSize(13);
    painter->setFont(font);
    painter->setPen(theme::color::grey300);
    if (!glyph.isEmpty()) {
        painter->drawPixmap(
            QRect(left, box.top() - 1, 20, 20),
            visibilityMark(glyph, font, theme::color::grey300, painter->device()->devicePixelRatio()));
        left += 24;
    }
    const bool deletable = index.data(SpaceCardModel::DeletableRole).toBool();
    // The title gives way to the cross only while the cross is shown: it ends 36 pixels before the
    // card's right edge then, otherwise 12. A long title may thus be cut shorter while the pointer
    // is over the card.
    const int titleRight = deletable ? deleteRect(card).left() - 6 : card.right() - 12;
    font.setPixelSize(15);
    font.setBold(true);
    painter->setFont(font);
    painter->setPen(theme::color::white);
    const QFontMetrics titleMetrics(font);
    painter->drawText(QRect(left, box.top() - 2, titleRight - left, 22), Qt::AlignLeft | Qt::AlignVCenter,
                      titleMetrics.elidedText(index.data(SpaceCardModel::TitleRole).toString(),
                                              Qt::ElideRight, titleRight - left));
    if (deletable) {
        const QRect cross = deleteRect(card).adjusted(5, 5, -5, -5);
        painter->setPen(QPen(theme::color::grey400, 2));
        painter->drawLine(cross.topLeft(), cross.bottomRight());
        painter->drawLine(cross.topRight(), cross.bottomLeft());
    }
    font.setBold(false);
    font.setPixelSize(12);
    painter->setFont(font);
    painter->setPen(theme::color::grey400);
    const QFontMetrics metrics(font);
    const QRect description(card.left() + 12, box.bottom() + 10, card.width() - 24,
                            metrics.lineSpacing() * 3);
    QString text = index.data(SpaceCardModel::DescriptionRole).toString();
    // At most three lines, the last cut with an ellipsis.
    QStringList lines;
    while (!text.isEmpty() && lines.size() < 3) {
        // Starting at one character means each round consumes something, so the loop ends even if
        // the width is too small for a single character. Lines break between characters, not at
        // words.
        int fit = 1;
        while (fit < text.size() && metrics.horizontalAdvance(text.left(fit + 1)) <= description.width())
            ++fit;
        const int newline = int(text.indexOf(u'\n'));
        // A line break inside the fitting part ends the line early and is consumed with it. For
        // "ab\ncd" with room for all of it, newline is 2 and fit becomes 3, which gives "ab" and
        // leaves "cd" for the next line.
        if (newline >= 0 && newline < fit) fit = newline + 1;
        QString line = text.left(fit).trimmed();
        text = text.mid(fit);
        // The third line takes all the remaining text back before it is cut, so the ellipsis
        // appears exactly when something is left over. If ten characters fit, 25 characters give
        // 10, 10 and 5 with no ellipsis, while 35 leave 5 over and cut the third line.
        if (lines.size() == 2 && !text.isEmpty())
            line = metrics.elidedText(line + text, Qt::ElideRight, description.width());
        lines.append(line);
    }
    painter->drawText(description, Qt::AlignLeft | Qt::AlignTop, lines.join(u'\n'));
    const QString owner = index.data(SpaceCardModel::OwnerNameRole).toString();
    const QRect avatar(card.left() + 12, card.bottom() - 34, 24, 24);
    if (!index.data(SpaceCardModel::OwnerLoadedRole).toBool()) {
        // The profile is still loading, or could not be read.
        CustomLoadingIndicator::paintSpinner(*painter, QRectF(avatar).center(), avatar.width() / 2.0,
                                             CustomLoadingIndicator::defaultColor(), 0);
    } else {
        paintAvatar(*painter, QRectF(avatar), index.data(SpaceCardModel::OwnerPictureRole).value<QPixmap>(),
                    avatarInitial(owner), font);
        // The avatar was painted with the same painter, so font and pen are set again before the
        // name is drawn.
        painter->setFont(font);
        painter->setPen(theme::color::white);
        painter->drawText(QRect(avatar.right() + 6, avatar.top(), 100, 24), Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(owner, Qt::ElideRight, 100));
    }
    painter->setPen(theme::color::lightBlue);
    painter->drawText(detailsRect(card), Qt::AlignCenter, QStringLiteral("상세보기"));
    painter->restore();
}

// Acts on the release of the mouse only; other events go to the base class. A release in the 8
// pixel margin around the card is not handled. On a space card the delete cross is tested first,
// then the details text, and anywhere else on the card counts as a tick.
bool SpaceCardDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                    const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() != QEvent::MouseButtonRelease)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
    const bool create = index.data(SpaceCardModel::CreateRole).toBool();
    const QRect card(option.rect.topLeft() + QPoint(8, 8), create ? kCreateCard : kSpaceCard);
    if (!card.contains(at)) return false;
    if (create) {
        Q_EMIT createPressed();
        return true;
    }
    const QString id = index.data(SpaceCardModel::IdRole).toString();
    // The cross is pressable only while DeletableRole holds, that is, while it is painted. On
    // other cards the same spot is an ordinary part of the card and ticks it.
    if (index.data(SpaceCardModel::DeletableRole).toBool() && deleteRect(card).contains(at))
        Q_EMIT deletePressed(id);
    else if (detailsRect(card).contains(at))
        Q_EMIT detailsPressed(id);
    else
        Q_EMIT tickPressed(id, checkboxRect(card).adjusted(-4, -4, 4, 4).contains(at));
    return true;
}

// Builds the widgets first and connects the signals after, because the handlers reach for the
// model, the view and the labels. The provider is watched last for the same reason, and the
// closing showSelection() hides the count and the button, as nothing is ticked yet.
SpaceScreenDialog::SpaceScreenDialog(std::shared_ptr<SpaceNotesAccess> notes, QWidget* parent)
    : QDialog(parent), notes_(std::move(notes)), pictures_(makePictureClient()) {
    // Every opening starts with nothing ticked.
    selectedSpaceIds().clear();
    setObjectName(QStringLiteral("spaceScreenDialog"));
    setModal(true);
    setStyleSheet(QStringLiteral(
        "QDialog#spaceScreenDialog { background: #1E1E1E; } QLabel { color: white; }"
        "QLineEdit { background: #2C2C2C; color: white; border-radius: 8px; padding: 6px 10px; }"
        "QTabBar::tab { color: #BDBDBD; background: transparent; padding: 8px 16px; }"
        "QTabBar::tab:selected { color: white; border-bottom: 2px solid #03A9F4; }"
        "QPushButton#useButton { background: #03A9F4; color: white; border-radius: 8px; padding: 6px 14px; }"
        "QListView { background: transparent; border: none; }"));
    auto* layout = new QVBoxLayout(this);
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("▦  Spaces"));
    QFont titleFont = title->font();
    titleFont.setPixelSize(18);
    titleFont.setBold(true);
    title->setFont(titleFont);
    header->addWidget(title);
    search_ = new QLineEdit;
    search_->setPlaceholderText(QStringLiteral("공간 검색"));
    header->addWidget(search_, 1);
    count_ = new QLabel;
    use_ = new QPushButton(QStringLiteral("사용하기"));
    use_->setObjectName(QStringLiteral("useButton"));
    // The count and the button keep their room while hidden: a tick that shows or hides them then lays
    // out no card again.
    for (QWidget* widget : std::initializer_list<QWidget*>{count_, use_}) {
        QSizePolicy policy = widget->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        widget->setSizePolicy(policy);
        header->addWidget(widget);
    }
    layout->addLayout(header);
    tabs_ = new QTabBar;
    tabs_->setExpanding(false);
    tabs_->setUsesScrollButtons(true);
    // Adding the first tab makes it current and emits currentChanged. The connection is made
    // further down, so rebuild() does not run before the model and the view exist.
    for (const QString& tab : spaceTabs()) tabs_->addTab(tab);
    layout->addWidget(tabs_);
    message_ = plainLabel();
    message_->setAlignment(Qt::AlignCenter);
    layout->addWidget(message_);
    loading_ = new CustomLoadingIndicator(24);
    loading_->hide();
    layout->addWidget(loading_);
    model_ = new SpaceCardModel(this);
    delegate_ = new SpaceCardDelegate(this);
    view_ = new QListView;
    view_->setModel(model_);
    view_->setItemDelegate(delegate_);
    view_->setViewMode(QListView::IconMode);
    view_->setFlow(QListView::LeftToRight);
    view_->setWrapping(true);
    view_->setResizeMode(QListView::Adjust);
    view_->setMovement(QListView::Static);
    view_->setSelectionMode(QAbstractItemView::NoSelection);
    // QListView emits entered, which drives the hover, only with mouse tracking on.
    view_->setMouseTracking(true);
    view_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    layout->addWidget(view_, 1);

    connect(tabs_, &QTabBar::currentChanged, this, [this] { rebuild(); });
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Each keystroke replaces the pending timer, and query_ changes only when one fires. A
        // change of tab within that pause still filters by the former query.
        debounce_ = norv::Timer::singleShot(std::chrono::milliseconds(kSearchDebounceMs), [this, text] {
            query_ = text;
            rebuild();
        });
    });
    connect(use_, &QPushButton::clicked, this, [this] {
        // The ids are copied before the dialog closes, because the shared list is cleared as soon
        // as another such dialog is built.
        chosen_ = selectedSpaceIds();
        accept();
    });
    connect(view_, &QListView::entered, this,
            [this](const QModelIndex& index) { setHovered(index.data(SpaceCardModel::IdRole).toString()); });
    // Mouse events of an item view arrive at its viewport, so the filter has to sit there and not
    // on the view.
    view_->viewport()->installEventFilter(this);
    connect(delegate_, &SpaceCardDelegate::createPressed, this, [this] { openCreateForm(); });
    connect(delegate_, &SpaceCardDelegate::tickPressed, this,
            [this](const QString& id, bool fromCheckbox) { toggle(id, fromCheckbox); });
    connect(delegate_, &SpaceCardDelegate::deletePressed, this,
            [this](const QString& id) { deleteSpace(id); });
    connect(delegate_, &SpaceCardDelegate::detailsPressed, this, &SpaceScreenDialog::detailsRequested);
    // The dialog answers its own signal, so a details request opens the card screen whether it
    // came from the delegate or from another emitter.
    connect(this, &SpaceScreenDialog::detailsRequested, this,
            [this](const QString& id) { SpaceCardScreen::openOver(id, this, notes_); });

    norv::watch(this, spacesStreamProvider, [this](const norv::AsyncValue<QList<SpaceModel>>& spaces) {
        spaces_ = spaces;
        rebuild();
    });
    if (parent) {
        const QSize window = parent->window()->size();
        // Over a window of 1600 x 1000 the dialog becomes 1280 x 900.
        resize(int(window.width() * 0.8), int(window.height() * 0.9));
    } else {
        resize(1100, 760);
    }
    showSelection();
}

SpaceScreenDialog::~SpaceScreenDialog() = default;

// Empty when nobody is signed in. It is read anew at each rebuild, so a change of session takes
// effect with the next one.
QString SpaceScreenDialog::userId() const {
    const auto session = norv::backend::BackendClient::instance().auth().currentSession();
    return session ? session->userId() : QString();
}

// Brings the page in line with the provider's state, the tab and the query. An error without a
// value shows the message and no cards, and no value yet shows the spinner. A value is shown even
// when an error comes with it, so cards already loaded stay on screen.
void SpaceScreenDialog::rebuild() {
    const int tab = tabs_->currentIndex();
    loading_->setVisible(!spaces_.hasValue() && !spaces_.hasError());
    if (spaces_.hasError() && !spaces_.hasValue()) {
        message_->setText(
            (tab == 0 ? QStringLiteral("공간 로드 오류: ") : QStringLiteral("공유 공간 로드 오류: ")) +
            spaces_.errorMessage());
        message_->setStyleSheet(QStringLiteral("color: #F44336;"));
        message_->show();
        // Tab -1 with an empty list also takes away the create card, which would stay if the real
        // tab index 0 were passed.
        model_->setSpaces({}, -1, query_, userId());
        return;
    }
    if (!spaces_.hasValue()) {
        message_->hide();
        model_->setSpaces({}, -1, query_, userId());
        return;
    }
    // A ticked space that is gone (deleted here or elsewhere) is no longer offered for use.
    QStringList& ticked = selectedSpaceIds();
    const qsizetype before = ticked.size();
    // Checked against the provider's whole list and not the filtered cards, so ticks survive a
    // change of tab or query. The early returns above skip this, so a failed or pending load drops
    // no ticks.
    ticked.removeIf([&](const QString& id) {
        return std::none_of(spaces_.value().begin(), spaces_.value().end(),
                            [&](const SpaceModel& space) { return space.id == id; });
    });
    if (ticked.size() != before) showSelection();
    model_->setSpaces(spaces_.value(), tab, query_, userId());
    // Laid out now rather than on the view's next turn, so that the next paint shows the cards instead of
    // an empty page painted again once they are placed.
    view_->doItemsLayout();
    // Tab 0 has at least the create card, so the empty message belongs to the category tabs.
    const bool empty = tab > 0 && model_->rowCount() == 0;
    message_->setText(QStringLiteral("이 카테고리에 공유된 공간이 없습니다."));
    message_->setStyleSheet(QString());
    message_->setVisible(empty);
    for (const SpaceModel& space : model_->shownSpaces()) {
        // rebuild() runs on each change of tab, query or list, and this set keeps it to one watch
        // per owner for the dialog's life. Owners are watched only once one of their cards is
        // shown.
        if (watchedOwners_.contains(space.ownerId)) continue;
        watchedOwners_.insert(space.ownerId);
        // Copied because the callbacks run after this loop, when the model's list may have been
        // replaced.
        const QString owner = space.ownerId;
        norv::watch(this, userProfileProvider(owner),
                    [this, owner](const norv::AsyncValue<UserProfileModel>& profile) {
                        // A missing or failed profile takes the name away again, and the card goes
                        // back to its spinner until a good value comes.
                        if (!profile.hasValue() || profile.hasError()) {
                            model_->setOwner(owner, std::nullopt);
                            return;
                        }
                        model_->setOwner(owner, profile.value().userName);
                        // Another user's address: only a web picture, never a file of this machine.
                        if (const std::optional<QString> url = avatarPictureUrl(profile.value()))
                            fetchPicture(
                                pictures_, this, *url,
                                [this, owner](std::optional<QPixmap> picture) {
                                    if (picture) model_->setOwnerPicture(owner, *picture);
                                },
                                PictureOrigin::Outside);
                    });
    }
}

void SpaceScreenDialog::showSelection() {
    const bool any = !selectedSpaceIds().isEmpty();
    count_->setText(QStringLiteral("%1개 선택됨").arg(selectedSpaceIds().size()));
    count_->setVisible(any);
    use_->setVisible(any);
}

// Without checked the tick is flipped; with it the given state is set, and setting it twice
// changes nothing. From [a], toggling b gives [a, b], and toggling a then gives [b]. The append is
// guarded so that each id appears once, which keeps the count shown equal to the number of spaces.
void SpaceScreenDialog::toggle(const QString& id, bool fromCheckbox, std::optional<bool> checked) {
    QStringList& ids = selectedSpaceIds();
    const bool on = checked.value_or(!ids.contains(id));
    if (on && !ids.contains(id)) ids.append(id);
    if (!on) ids.removeAll(id);
    Q_UNUSED(fromCheckbox);
    model_->tickChanged(id);
    showSelection();
}

void SpaceScreenDialog::setHovered(const QString& id) {
    model_->setHovered(id);
}

// The view reports entering a card but not leaving one for empty space, so this filter supplies
// the missing half. Events are only watched and then passed on, so the view still gets them.
bool SpaceScreenDialog::eventFilter(QObject* watched, QEvent* event) {
    // Leaving the cards clears the hover; moving onto the gap between cards too.
    if (watched == view_->viewport()) {
        if (event->type() == QEvent::Leave) setHovered(QString());
        if (event->type() == QEvent::MouseMove &&
            !view_->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint()).isValid())
            setHovered(QString());
    }
    return QDialog::eventFilter(watched, event);
}

void SpaceScreenDialog::selectTab(int tab) {
    tabs_->setCurrentIndex(tab);
}

// The search is recursive, so dialogs opened from within a child dialog are listed too, as are
// closed ones not yet deleted.
QList<QDialog*> SpaceScreenDialog::openedDialogs() const {
    return findChildren<QDialog*>();
}

// The form deletes itself on closing, and nothing is read from it or from this dialog after the
// await, so no check for a lost object is needed. The list is not refreshed here; a new space
// shows up when the watched provider reports it.
QCoro::Task<void> SpaceScreenDialog::openCreateForm() {
    QPointer<SpaceDialog> form = new SpaceDialog(notes_, this);
    form->setAttribute(Qt::WA_DeleteOnClose);
    auto answering = norv::dialogAnswer(form.data());
    form->open();
    Q_EMIT dialogOpened(form);
    co_await answering;
}

// Asks first, then deletes through the notifier. The id is taken by value because it must outlive
// the signal that passed it. On success nothing is updated here: the card goes, and its tick with
// it, when the provider's next list reaches rebuild().
QCoro::Task<void> SpaceScreenDialog::deleteSpace(QString id) {
    QPointer<SpaceScreenDialog> self(this);
    QPointer<DarkDialog> confirm =
        new DarkDialog(QStringLiteral("공간 삭제"), QStringLiteral("이 공간을 정말 삭제하시겠습니까?"),
                       {QStringLiteral("취소"), QStringLiteral("삭제")}, this);
    confirm->setAttribute(Qt::WA_DeleteOnClose);
    if (QPushButton* remove = confirm->button(QStringLiteral("삭제")))
        remove->setStyleSheet(QStringLiteral("color: #F44336;"));
    auto answering = norv::dialogAnswer(confirm.data());
    confirm->open();
    Q_EMIT dialogOpened(confirm);
    const std::optional<int> choice = co_await answering;
    // Choice 1 is the second button, the one that deletes. A dialog dismissed without a choice
    // gives an empty optional, which also differs from 1 and so deletes nothing.
    if (!self || choice != 1) co_return;
    std::exception_ptr failure;
    try {
        auto deleting = norv::container().notifier(spacesProvider).deleteSpace(id);
        co_await deleting;
    } catch (...) {
        failure = std::current_exception();
    }
    // The dialog may have closed during the deletion, so it is tested again. The deletion runs on
    // in that case, but a failure is no longer shown.
    if (failure && self)
        showSnackBar(self, QStringLiteral("공간 삭제 실패: ") + norv::describeError(failure), true);
}

// Opens the dialog and waits for it without a nested event loop. Unlike the dialogs above it does
// not delete itself on closing, so this coroutine has to release it.
QCoro::Task<std::optional<QStringList>> SpaceScreenDialog::pick(std::shared_ptr<SpaceNotesAccess> notes,
                                                                QWidget* parent) {
    QPointer<SpaceScreenDialog> dialog = new SpaceScreenDialog(std::move(notes), parent);
    // Deleted only once its ids are read.
    auto answering = norv::dialogAnswer(dialog.data());
    dialog->open();
    co_await answering;
    // The dialog can be destroyed while open, for instance along with its parent; the caller then
    // gets no ids.
    if (!dialog) co_return std::nullopt;
    const std::optional<QStringList> chosen = dialog->chosenIds();
    // Deletion is put off to the event loop, since this code may be resumed from within the
    // dialog's own closing.
    dialog->deleteLater();
    co_return chosen;
}

}  // namespace app
