/*
 * Builds two dialogs that live as children of an overlay layer rather than as windows of their
 * own: one with a space's details, one with its members. Data comes in through watches: the
 * constructor watches the space, and the first space that arrives starts the watches on its owner
 * and its files. Each watch hands an AsyncValue to a show function, which picks a page or fills
 * widgets built beforehand, so the widgets must exist before the watching starts. Closing runs
 * through reject(): QDialog's finished signal then dismisses the layer. The coroutines open
 * sources or the edit dialog, and after a saved edit they invalidate the providers, so that fresh
 * data comes back by the same watches.
 */
#include "app/features/command/views/spaces/space_card_screen.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/common/console.h"
#include "app/common/icons.h"
#include "app/common/theme.h"
#include "app/common/user_picture.h"
#include "app/common/widgets/avatar_circle.h"
#include "app/common/widgets/custom_loading_indicator.h"
#include "app/common/widgets/overlay_layer.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/authentication/repo/authentication_repository.h"
#include "app/features/command/view_models/spaces_view_model.h"
#include "app/features/command/views/spaces/space_edit_dialog.h"
#include "app/features/command/views/spaces/space_file_open.h"
#include "app/features/command/views/spaces/stored_source_list.h"
#include "app/features/users/view_models/user_view_model.h"
#include "platform/async/await.h"
#include "platform/async/delay.h"
#include "platform/state/state.h"
#include "platform/state/view_watch.h"

namespace app {

namespace {

// Both the delegate's sizeHint() and the list height worked out in SpaceMembersDialog::present()
// use this, so rows and list stay in step when it changes.
constexpr int kSpaceMemberRow = 60;
constexpr int kSpaceMembersWidth = 400;

QLabel* cardLabel(const QString& text, const QString& name, int size, bool bold, const QColor& color,
                  QWidget* parent = nullptr) {
    return theme::styledLabel(text, name, size, bold, color, parent);
}

// A heading above its value, as the meta row shows them.
QWidget* cardMetaBlock(const QString& heading, QWidget* value) {
    // The block starts without a parent; the layout it is put into gives it one. The layout here
    // likewise makes `value` a child of the block, so it is destroyed along with it.
    auto* block = new QWidget;
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(cardLabel(heading, QString(), 12, false, theme::color::grey500));
    column->addWidget(value);
    return block;
}

// Paints a member tile straight from the model's roles, so a row needs no widgets of its own. The
// state role decides what fills the circle: the picture or initial, a loading arc or an error
// icon.
class SpaceMemberDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {option.rect.width(), kSpaceMemberRow};
    }

    // Works from left to right in fixed offsets. For a row starting at x = 0 and 400 wide, the
    // circle spans 16 to 52, the text starts at 52 + 14 = 66, and its width is 399 - 12 - 66 =
    // 321, as QRect::right() is one less than left plus width.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        using State = SpaceMemberModel::State;
        const auto state = State(index.data(SpaceMemberModel::StateRole).toInt());
        // Pen, brush, font, clip and render hint all change below. The matching restore() at the
        // end keeps them from leaking into the next row, since the view uses one painter for its
        // rows.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF circle(option.rect.left() + 16, option.rect.center().y() - 18, 36, 36);
        const QPixmap picture = index.data(SpaceMemberModel::PictureRole).value<QPixmap>();
        // A loaded member whose picture is still null falls to the other branch and shows the
        // initial, so the tile is complete before any picture arrives.
        if (state == State::loaded && !picture.isNull()) {
            QPainterPath clip;
            clip.addEllipse(circle);
            painter->setClipPath(clip);
            painter->drawPixmap(circle.toRect(), picture);
            // The clip has to be off again before the text is drawn, or the name, which lies
            // outside the circle, would be cut away.
            painter->setClipping(false);
        } else {
            painter->setPen(Qt::NoPen);
            painter->setBrush(state == State::error ? theme::color::red : theme::color::avatar);
            painter->drawEllipse(circle);
            painter->setPen(QPen(theme::color::white, 2));
            if (state == State::loading) {
                // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three
                // o'clock. The arc starts at the top and covers 270 degrees, which leaves the
                // upper right quarter open. It is a still image and doesn't turn.
                painter->drawArc(circle.adjusted(9, 9, -9, -9), 90 * 16, 270 * 16);
            } else if (state == State::error) {
                icons::error(theme::color::white).paint(painter, circle.adjusted(7, 7, -7, -7).toRect());
            } else {
                QFont initial = option.font;
                initial.setBold(true);
                initial.setPixelSize(16);
                painter->setFont(initial);
                painter->drawText(circle, Qt::AlignCenter,
                                  index.data(SpaceMemberModel::InitialRole).toString());
            }
        }
        const int left = int(circle.right()) + 14;
        const QRect text(left, option.rect.top() + 10, option.rect.right() - 12 - left,
                         option.rect.height() - 20);
        QFont name = option.font;
        name.setPixelSize(14);
        // The loading text is the one title set in normal weight; names and the text for an
        // unknown user are bold.
        name.setBold(state != State::loading);
        QFont small = option.font;
        small.setPixelSize(12);
        const QFontMetrics nameMetrics(name);
        painter->setFont(name);
        painter->setPen(theme::color::white);
        const QRect top(text.left(), text.top(), text.width(), nameMetrics.height());
        painter->drawText(
            top, Qt::AlignLeft | Qt::AlignVCenter,
            nameMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, top.width()));
        // Empty while the profile loads, so the second line is left out then. For a failed profile
        // the model puts the start of the member's id here instead of an e-mail address.
        const QString second = index.data(SpaceMemberModel::EmailRole).toString();
        if (!second.isEmpty()) {
            painter->setFont(small);
            painter->setPen(theme::color::grey400);
            const QFontMetrics smallMetrics(small);
            // QRect::bottom() is the last row inside the rectangle, so + 3 leaves two free pixels.
            // With top at 10 and a height of 17, bottom is 26 and the second line starts at 29.
            painter->drawText(QRect(text.left(), top.bottom() + 3, text.width(), smallMetrics.height()),
                              Qt::AlignLeft | Qt::AlignVCenter,
                              smallMetrics.elidedText(second, Qt::ElideRight, text.width()));
        }
        painter->restore();
    }
};

}  // namespace

// left(1) takes one QChar, so "kim" gives "K". Both the member tiles and the owner's avatar use
// this, which keeps their fallback the same.
QString avatarInitial(const QString& userName) {
    return userName.isEmpty() ? QStringLiteral("U") : userName.left(1).toUpper();
}

std::optional<QString> avatarPictureUrl(const UserProfileModel& profile) {
    const QString url = profile.avatarUrl.value_or(QString());
    // The flag alone isn't enough: a profile may have hasAvatar set and still carry no URL or the
    // placeholder text. In each of these cases the caller falls back to the initial and no request
    // is made.
    if (!profile.hasAvatar || url.isEmpty() || url == QLatin1StringView(UserProfileModel::kUndefined))
        return std::nullopt;
    return url;
}

// --- Members ---

SpaceMemberModel::SpaceMemberModel(const QStringList& memberIds, QObject* parent)
    : QAbstractListModel(parent), pictures_(makePictureClient()) {
    // Empty ids get no row, so a row number here may differ from the position in `memberIds`.
    // Duplicate ids are kept, each with a row and a watch of its own.
    for (const QString& id : memberIds)
        if (!id.isEmpty()) members_.append({id, State::loading, {}, {}});
    // Watching starts only once all rows are in place, because the callback indexes members_ by
    // row. No code adds, removes or reorders rows after this, which is what lets the callbacks
    // hold on to a plain row number.
    for (int row = 0; row < members_.size(); ++row)
        norv::watch(
            this, userProfileProvider(members_[row].id),
            [this, row](const norv::AsyncValue<UserProfileModel>& profile) { showProfile(row, profile); });
}

// Takes each update of one member's profile and turns it into the row's state. A value is looked
// for first, so a profile that is being reloaded but still has its earlier value stays on show
// instead of going back to the loading text.
void SpaceMemberModel::showProfile(int row, const norv::AsyncValue<UserProfileModel>& profile) {
    Member& member = members_[row];
    if (profile.hasValue()) {
        member.state = State::loaded;
        member.profile = profile.value();
        if (const std::optional<QString> url = avatarPictureUrl(member.profile)) {
            // The id is copied into the callback because the picture arrives later, when the row
            // has to be checked against the member it was fetched for.
            const QString id = member.id;
            fetchPicture(
                pictures_, this, *url,
                [this, row, id](std::optional<QPixmap> picture) {
                    // The picture is dropped if the row no longer belongs to the same id. A failed
                    // fetch delivers no picture and leaves the tile as it was, with its initial or
                    // an earlier picture.
                    if (row >= members_.size() || members_[row].id != id || !picture) return;
                    members_[row].picture = *picture;
                    Q_EMIT dataChanged(index(row), index(row));
                },
                PictureOrigin::Outside);
        }
    } else if (profile.hasError() && !profile.isLoading()) {
        member.state = State::error;
        printLine(QStringLiteral("❌ 멤버 프로필 로드 오류 (") + member.id + QStringLiteral("): ") +
                  profile.errorMessage());
    } else {
        // Reached on the first load and also when an error is being retried, that is, with
        // hasError() and isLoading() both true and no value.
        member.state = State::loading;
    }
    // Announces the new state and name at once. A picture that arrives later announces itself in
    // its own callback.
    Q_EMIT dataChanged(index(row), index(row));
}

int SpaceMemberModel::rowCount(const QModelIndex& parent) const {
    // A list has no children, so a valid parent must give 0, as Qt's item models require.
    return parent.isValid() ? 0 : int(members_.size());
}

// The roles depend on the member's state, so the delegate can paint the text roles without asking
// why a name is absent. An invalid index, a row past the end or an unhandled role gives an invalid
// QVariant.
QVariant SpaceMemberModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= members_.size()) return {};
    const Member& member = members_[index.row()];
    switch (role) {
        case Qt::DisplayRole:
            if (member.state == State::loading) return QStringLiteral("로딩 중...");
            if (member.state == State::error) return QStringLiteral("알 수 없는 사용자");
            return member.profile.userName;
        case EmailRole:
            // The first eight characters of the id stand in for the e-mail address, so that
            // several unknown users in one list can still be told apart.
            if (member.state == State::error) return member.id.left(8);
            return member.state == State::loaded ? member.profile.email : QString();
        case IdRole:
            return member.id;
        case StateRole:
            return int(member.state);
        case InitialRole:
            // The delegate asks for this only once the profile has loaded; an empty user name then
            // gives "U".
            return avatarInitial(member.profile.userName);
        case PictureRole:
            return member.picture;
        default:
            return {};
    }
}

SpaceMembersDialog::SpaceMembersDialog(const QStringList& memberIds, QWidget* over)
    : QDialog(nullptr), layer_(new OverlayLayer(over, theme::color::dialogBarrier)) {
    // Qt::Widget turns the dialog from a window into a plain child of the layer. It is then placed
    // in the layer's coordinates, and the layer destroys it along with itself.
    setParent(layer_, Qt::Widget);
    setObjectName(QStringLiteral("spaceMembersDialog"));
    // Mouse events the dialog leaves unhandled stop here. Without this Qt would pass them on to
    // the parent, which is the layer that reports presses outside.
    setAttribute(Qt::WA_NoMousePropagation);
    // Has Qt paint the style sheet's background, with its rounded corners, for this widget.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(
        QStringLiteral("#spaceMembersDialog { background: #2C2C2C; border-radius: 12px; }"
                       "QListView { background: transparent; border: none; }"));
    // The close button, a press outside and Escape all end in reject(), which emits finished, so
    // the layer goes away whichever way the dialog is closed.
    connect(this, &QDialog::finished, layer_, &OverlayLayer::dismiss);
    connect(layer_, &OverlayLayer::pressedOutside, this, &QDialog::reject);
    model_ = new SpaceMemberModel(memberIds, this);
    auto* column = new QVBoxLayout(this);
    auto* header = new QHBoxLayout;
    title_ = cardLabel(QStringLiteral("멤버 목록 (%1명)").arg(memberIds.size()),
                       QStringLiteral("membersTitle"), 16, true, theme::color::white);
    auto* close = new QToolButton;
    close->setText(QStringLiteral("✕"));
    close->setAutoRaise(true);
    close->setStyleSheet(QStringLiteral("color: white;"));
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    header->addWidget(title_, 1);
    header->addWidget(close);
    column->addLayout(header);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: #424242;"));
    column->addWidget(divider);
    list_ = new QListView;
    list_->setModel(model_);
    list_->setItemDelegate(new SpaceMemberDelegate(list_));
    // Lets the view take one size hint for all rows. This holds only as long as the delegate gives
    // every row the same height.
    list_->setUniformItemSizes(true);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    column->addWidget(list_);
}

// Shows the dialog without blocking and gives the layer a function that places it. layer_ is a
// QPointer, so it reads as null once the layer is gone, and the call then does nothing.
void SpaceMembersDialog::present() {
    if (!layer_) return;
    layer_->show();
    show();
    layer_->setPlacement([this](OverlayLayer& into) {
        // The list takes the height of its rows plus 4 pixels, up to 40 % of the layer. In a layer
        // 800 high, three members need 3 * 60 + 4 = 184, while ten would need 604 and get 320,
        // with the rest reached by scrolling.
        const int listHeight =
            std::min(int(model_->rowCount()) * kSpaceMemberRow + 4, int(into.height() * 0.4));
        // The list's height must be set before sizeHint() is asked, since the dialog's own height
        // is built from it.
        list_->setFixedHeight(listHeight);
        const int height = sizeHint().height();
        setGeometry(QRect(QPoint((into.width() - kSpaceMembersWidth) / 2, (into.height() - height) / 2),
                          QSize(kSpaceMembersWidth, height)));
    });
    // Puts the keyboard on the dialog itself, so that Escape reaches it without a click first.
    setFocus(Qt::OtherFocusReason);
}

// --- Details ---

SpaceCardScreen::SpaceCardScreen(QString spaceId, QWidget* over, std::shared_ptr<SpaceNotesAccess> notes)
    : QDialog(nullptr),
      spaceId_(std::move(spaceId)),
      notes_(std::move(notes)),
      layer_(new OverlayLayer(over, theme::color::dialogBarrier)) {
    // A piece of the window's layer, so that a press beside it closes it.
    setParent(layer_, Qt::Widget);
    setObjectName(QStringLiteral("spaceCardScreen"));
    // Keeps presses on bare parts of the card from travelling up to the layer behind it.
    setAttribute(Qt::WA_NoMousePropagation);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral(
        "#spaceCardScreen { background: #1E1E1E; border-radius: 16px; }"
        "QScrollArea, QListView { background: transparent; border: none; }"
        "QToolButton { color: white; } "
        "QPushButton#errorClose { color: white; background: #424242; border-radius: 6px; padding: 6px 14px; }"
        "QPushButton#visibilityChip { color: white; background: #333333; border-radius: 10px;"
        " padding: 3px 10px; text-align: left; }"));
    connect(this, &QDialog::finished, layer_, &OverlayLayer::dismiss);
    connect(layer_, &OverlayLayer::pressedOutside, this, &QDialog::reject);
    // The pages must be built before the watch starts, because showSpace() writes to their widgets
    // without null checks.
    buildPages();
    norv::watch(this, spaceDetailStreamProvider(spaceId_),
                [this](const norv::AsyncValue<SpaceModel>& space) { showSpace(space); });
}

SpaceCardScreen::~SpaceCardScreen() = default;

void SpaceCardScreen::present() {
    if (!layer_) return;
    layer_->show();
    show();
    // Unlike the members dialog, the size follows from the layer alone and not from the content,
    // so the card keeps its size between pages. In a layer of 1000 by 800 it is 700 by 640, placed
    // at (150, 80).
    layer_->setPlacement([this](OverlayLayer& into) {
        const QSize size(int(into.width() * 0.7), int(into.height() * 0.8));
        setGeometry(
            QRect(QPoint((into.width() - size.width()) / 2, (into.height() - size.height()) / 2), size));
    });
    setFocus(Qt::OtherFocusReason);
}

QCoro::Task<void> SpaceCardScreen::openOver(QString spaceId, QWidget* over,
                                            std::shared_ptr<SpaceNotesAccess> notes) {
    // Held through a QPointer because the screen belongs to its layer and not to this coroutine.
    // Nothing touches it after the wait.
    QPointer<SpaceCardScreen> screen = new SpaceCardScreen(std::move(spaceId), over, std::move(notes));
    // The answer is asked for before the dialog is shown, so the waiting is arranged by the time
    // the user can close it.
    auto answering = norv::dialogAnswer(screen.data());
    screen->present();
    co_await answering;
}

void SpaceCardScreen::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // The owner sees no close button on the content page, so Escape and a press outside are
        // the ways out there.
        reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

// The order in which pages are added is what showSpace() relies on when it sets an index: 0
// loading, 1 error, 2 space not found, 3 content. A page added in between would shift the later
// ones.
void SpaceCardScreen::buildPages() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 20);
    pages_ = new QStackedWidget;
    column->addWidget(pages_);

    auto* loading = new QWidget;
    auto* loadingColumn = new QVBoxLayout(loading);
    loadingColumn->addStretch();
    loadingColumn->addWidget(
        new CustomLoadingIndicator(theme::size::loadingIndicator, theme::color::lightBlue), 0,
        Qt::AlignHCenter);
    stateText_ = cardLabel(QStringLiteral("공간 정보를 불러오는 중..."), QStringLiteral("stateText"), 14,
                           false, theme::color::grey400);
    stateText_->setAlignment(Qt::AlignCenter);
    loadingColumn->addWidget(stateText_);
    loadingColumn->addStretch();
    pages_->addWidget(loading);

    auto* error = new QWidget;
    auto* errorColumn = new QVBoxLayout(error);
    errorColumn->addStretch();
    auto* errorIcon = new QLabel;
    errorIcon->setPixmap(icons::error(theme::color::red).pixmap(48, 48));
    errorColumn->addWidget(errorIcon, 0, Qt::AlignHCenter);
    errorColumn->addWidget(cardLabel(QStringLiteral("오류가 발생했습니다"), QStringLiteral("errorHeading"),
                                     18, true, theme::color::white),
                           0, Qt::AlignHCenter);
    errorText_ = cardLabel(QString(), QStringLiteral("errorText"), 13, false, theme::color::red);
    errorText_->setWordWrap(true);
    errorText_->setAlignment(Qt::AlignCenter);
    errorColumn->addWidget(errorText_);
    errorClose_ = new QPushButton(QStringLiteral("닫기"));
    errorClose_->setObjectName(QStringLiteral("errorClose"));
    connect(errorClose_, &QPushButton::clicked, this, &QDialog::reject);
    errorColumn->addWidget(errorClose_, 0, Qt::AlignHCenter);
    errorColumn->addStretch();
    pages_->addWidget(error);

    auto* missing = new QWidget;
    auto* missingColumn = new QVBoxLayout(missing);
    auto* missingText = cardLabel(QStringLiteral("공간을 찾을 수 없습니다."), QStringLiteral("missingText"),
                                  14, false, theme::color::grey400);
    missingText->setAlignment(Qt::AlignCenter);
    missingColumn->addWidget(missingText);
    pages_->addWidget(missing);

    pages_->addWidget(buildContent());
}

// Creates the content page with empty labels; showSpace(), showOwner() and showFiles() fill them.
// The header stays in place while the body below it scrolls.
QWidget* SpaceCardScreen::buildContent() {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    auto* header = new QHBoxLayout;
    title_ = cardLabel(QString(), QStringLiteral("spaceTitle"), 22, true, theme::color::white);
    title_->setWordWrap(true);
    header->addWidget(title_, 1);
    edit_ = new QToolButton;
    edit_->setObjectName(QStringLiteral("editButton"));
    edit_->setText(QStringLiteral("✎"));
    edit_->setToolTip(QStringLiteral("공간 수정"));
    edit_->setAutoRaise(true);
    close_ = new QToolButton;
    close_->setObjectName(QStringLiteral("closeButton"));
    close_->setText(QStringLiteral("✕"));
    close_->setAutoRaise(true);
    connect(close_, &QToolButton::clicked, this, &QDialog::reject);
    // The coroutine starts at once and its Task is dropped, so nothing waits for it. It therefore
    // has to check for itself that the screen still exists after a wait.
    connect(edit_, &QToolButton::clicked, this, [this] { editSpace(); });
    header->addWidget(edit_, 0, Qt::AlignTop);
    header->addWidget(close_, 0, Qt::AlignTop);
    column->addLayout(header);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false);
    auto* body = new QWidget;
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 8, 0);
    bodyColumn->setSpacing(20);

    auto* meta = new QHBoxLayout;
    auto* owner = new QWidget;
    auto* ownerRow = new QHBoxLayout(owner);
    ownerRow->setContentsMargins(0, 0, 0, 0);
    ownerAvatar_ = new AvatarCircle;
    ownerAvatar_->setRadius(20);
    ownerAvatar_->setColor(theme::color::avatar);
    ownerAvatar_->setFixedSize(40, 40);
    // Called with the result of a later load(). Without a picture the avatar keeps the initial
    // that showOwner() has already set.
    ownerPicture_ = new UserPicture(this, [this](std::optional<QPixmap> picture) {
        if (picture) ownerAvatar_->showPicture(*picture);
    });
    auto* ownerTexts = new QVBoxLayout;
    ownerTexts->setSpacing(0);
    ownerName_ = cardLabel(QString(), QStringLiteral("ownerName"), 14, true, theme::color::white);
    ownerEmail_ = cardLabel(QString(), QStringLiteral("ownerEmail"), 12, false, theme::color::grey400);
    ownerTexts->addWidget(ownerName_);
    ownerTexts->addWidget(ownerEmail_);
    ownerRow->addWidget(ownerAvatar_);
    ownerRow->addLayout(ownerTexts);
    meta->addWidget(owner, 1);
    createdAt_ = cardLabel(QString(), QStringLiteral("createdAt"), 14, false, theme::color::white);
    meta->addWidget(cardMetaBlock(QStringLiteral("생성일"), createdAt_), 1);
    category_ = cardLabel(QString(), QStringLiteral("category"), 14, false, theme::color::white);
    meta->addWidget(cardMetaBlock(QStringLiteral("카테고리"), category_), 1);
    visibility_ = new QPushButton;
    visibility_->setObjectName(QStringLiteral("visibilityChip"));
    visibility_->setFlat(true);
    connect(visibility_, &QPushButton::clicked, this, [this] { openMembers(); });
    auto* chipRow = new QWidget;
    auto* chipLayout = new QHBoxLayout(chipRow);
    chipLayout->setContentsMargins(0, 0, 0, 0);
    chipLayout->addWidget(visibility_);
    // The stretch takes up the spare width, so the chip stays as wide as its label instead of
    // filling the column.
    chipLayout->addStretch();
    meta->addWidget(cardMetaBlock(QStringLiteral("공개여부"), chipRow), 1);
    bodyColumn->addLayout(meta);

    // Heading and text share one widget, so showSpace() can hide both together when a space has no
    // description.
    descriptionSection_ = new QWidget;
    auto* descriptionColumn = new QVBoxLayout(descriptionSection_);
    descriptionColumn->setContentsMargins(0, 0, 0, 0);
    descriptionColumn->addWidget(cardLabel(QStringLiteral("설명"), QString(), 16, true, theme::color::white));
    description_ = cardLabel(QString(), QStringLiteral("description"), 14, false, theme::color::grey300);
    description_->setWordWrap(true);
    description_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    descriptionColumn->addWidget(description_);
    bodyColumn->addWidget(descriptionSection_);

    bodyColumn->addWidget(cardLabel(QStringLiteral("저장된 파일"), QString(), 16, true, theme::color::white));
    // showFiles() selects these pages by number, so their order matters: 0 loading, 1 failed, 2
    // empty, 3 list.
    filePages_ = new QStackedWidget;
    auto* filesLoading = new QWidget;
    auto* filesLoadingColumn = new QVBoxLayout(filesLoading);
    filesLoadingColumn->addWidget(new CustomLoadingIndicator(24, theme::color::lightBlue), 0,
                                  Qt::AlignHCenter);
    filePages_->addWidget(filesLoading);
    auto* filesFailed = new QWidget;
    auto* failedColumn = new QVBoxLayout(filesFailed);
    auto* failedIcon = new QLabel;
    failedIcon->setPixmap(icons::error(theme::color::red).pixmap(32, 32));
    failedColumn->addWidget(failedIcon, 0, Qt::AlignHCenter);
    failedColumn->addWidget(
        cardLabel(QStringLiteral("파일 목록 로드 오류"), QString(), 14, true, theme::color::white), 0,
        Qt::AlignHCenter);
    filesError_ = cardLabel(QString(), QStringLiteral("filesError"), 12, false, theme::color::red);
    filesError_->setWordWrap(true);
    failedColumn->addWidget(filesError_, 0, Qt::AlignHCenter);
    filePages_->addWidget(filesFailed);
    auto* filesEmpty = new QWidget;
    auto* emptyColumn = new QVBoxLayout(filesEmpty);
    auto* folder = cardLabel(QStringLiteral("🗀"), QString(), 32, false, theme::color::grey600);
    folder->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(folder);
    auto* emptyText = cardLabel(QStringLiteral("저장된 파일이 없습니다"), QStringLiteral("filesEmpty"), 14,
                                false, theme::color::grey500);
    emptyText->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(emptyText);
    filePages_->addWidget(filesEmpty);
    // Model and delegate are children of the screen, as the view takes ownership of neither.
    files_ = new StoredSourceModel(this);
    fileDelegate_ = new StoredSourceDelegate(StoredSourceDelegate::Style::card, this);
    filesView_ = new QListView;
    filesView_->setModel(files_);
    filesView_->setItemDelegate(fileDelegate_);
    filesView_->setSelectionMode(QAbstractItemView::NoSelection);
    // The body scrolls; the list shows all its rows.
    filesView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    filesView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Makes move events arrive even when no mouse button is held.
    filesView_->setMouseTracking(true);
    // The delegate reports a row number only; openSource() looks up the source behind it.
    connect(fileDelegate_, &StoredSourceDelegate::openRequested, this, [this](int row) { openSource(row); });
    filePages_->addWidget(filesView_);
    bodyColumn->addWidget(filePages_);
    bodyColumn->addStretch();
    scroll->setWidget(body);
    // setWidget() fills the body with the window colour; the dialog's dark shows through instead.
    body->setAutoFillBackground(false);
    column->addWidget(scroll, 1);
    return content;
}

// Each known value sets its own text, and an unknown one gives an empty label. A members-only
// space with three members reads "멤버만 (3)"; with none it reads "멤버만".
QString SpaceCardScreen::visibilityLabel(const SpaceModel& space) {
    QString text;
    if (space.visibility == u"private") text = QStringLiteral("비공개");
    if (space.visibility == u"public") text = QStringLiteral("공개");
    if (space.visibility == u"members_only") text = QStringLiteral("멤버만");
    if (space.visibility == u"members_only" && !space.members.isEmpty())
        text += QStringLiteral(" (%1)").arg(space.members.size());
    return text;
}

// Sorts the state in a fixed order: first load, settled error, then value. A reload that still has
// the earlier value passes both early checks and simply fills the page again, so the card doesn't
// flash back to the loading page.
void SpaceCardScreen::showSpace(const norv::AsyncValue<SpaceModel>& state) {
    if (state.isLoading() && !state.hasValue() && !state.hasError()) {
        pages_->setCurrentIndex(0);
        return;
    }
    if (state.hasError() && !state.isLoading()) {
        // Dropping the space makes openMembers() and editSpace() do nothing while an error page is
        // up, and the next value fills it again.
        space_.reset();
        if (isMissingSpace(state.error())) {
            pages_->setCurrentIndex(2);
        } else {
            errorText_->setText(state.errorMessage());
            pages_->setCurrentIndex(1);
        }
        return;
    }
    // Left over here is an error being retried without a value. The page shown so far stays until
    // the retry settles.
    if (!state.hasValue()) return;
    space_ = state.value();
    const SpaceModel& space = *space_;
    title_->setText(space.title);
    // Read anew for each update of the space, so ownership is judged against the user signed in at
    // that moment. With nobody signed in, the card is shown as to a non-owner.
    const std::optional<AuthUser> user = norv::container().read(autRepo)->user();
    const bool owner = user && user->id == space.ownerId;
    edit_->setVisible(owner);
    // Without notes the owner still sees the button, but greyed out, since the edit dialog needs
    // them.
    edit_->setEnabled(notes_ != nullptr);
    close_->setVisible(!owner);
    createdAt_->setText(space.createdAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    category_->setText(space.category);
    visibility_->setText(visibilityLabel(space));
    const bool members = space.visibility == u"members_only" && !space.members.isEmpty();
    // A disabled chip still shows its label but can't be clicked. The same condition drives the
    // cursor and the tooltip, so the chip looks clickable only when it is.
    visibility_->setEnabled(members);
    visibility_->setCursor(members ? Qt::PointingHandCursor : Qt::ArrowCursor);
    visibility_->setToolTip(members ? QStringLiteral("멤버 목록을 보려면 클릭하세요") : QString());
    descriptionSection_->setVisible(!space.description.isEmpty());
    description_->setText(space.description);
    // The space may be updated many times with the same owner, so the profile watch is replaced
    // only when the owner changes or on the first call. The earlier watch is deleted first, so two
    // owners never write to the same labels.
    if (watchedOwner_ != space.ownerId || !ownerWatch_) {
        delete ownerWatch_;
        watchedOwner_ = space.ownerId;
        ownerWatch_ =
            norv::watch(this, userProfileProvider(watchedOwner_),
                        [this](const norv::AsyncValue<UserProfileModel>& owner) { showOwner(owner); });
    }
    // Started once and only after space_ is set, because showFiles() takes the storage id from it.
    // The provider depends on spaceId_, which stays the same, so the watch needs no replacing.
    if (!filesWatch_) watchFiles();
    pages_->setCurrentIndex(3);
}

void SpaceCardScreen::watchFiles() {
    filesWatch_ =
        norv::watch(this, spaceFileInfosProvider(spaceId_),
                    [this](const norv::AsyncValue<QList<SpaceFileInfo>>& files) { showFiles(files); });
}

// Fills the owner's block for a value, a settled error or loading, in that order, so an earlier
// profile stays visible during a reload.
void SpaceCardScreen::showOwner(const norv::AsyncValue<UserProfileModel>& owner) {
    if (owner.hasValue()) {
        const UserProfileModel& profile = owner.value();
        ownerName_->setText(profile.userName);
        ownerEmail_->setText(profile.email);
        // Undoes the hiding done by the error branch, in case a retry succeeds after a failure.
        ownerEmail_->setVisible(true);
        ownerAvatar_->setColor(theme::color::avatar);
        if (const std::optional<QString> url = avatarPictureUrl(profile)) {
            // The initial goes up first and stays until the picture arrives, or for good if it
            // doesn't.
            ownerAvatar_->showInitial(avatarInitial(profile.userName));
            ownerPicture_->load(*url);
        } else {
            ownerPicture_->clear();
            ownerAvatar_->showInitial(avatarInitial(profile.userName));
        }
        return;
    }
    if (owner.hasError() && !owner.isLoading()) {
        ownerPicture_->clear();
        ownerAvatar_->setColor(theme::color::red);
        // With no profile, the owner's id is all there is to show: its first character in the red
        // circle and the whole id as the name.
        ownerAvatar_->showInitial(watchedOwner_.left(1).toUpper());
        ownerName_->setText(watchedOwner_);
        ownerEmail_->clear();
        ownerEmail_->setVisible(false);
        return;
    }
    ownerAvatar_->setColor(theme::color::grey700);
    ownerAvatar_->showText(QStringLiteral("…"));
    ownerName_->setText(QStringLiteral("로딩 중..."));
    ownerEmail_->clear();
}

void SpaceCardScreen::showFiles(const norv::AsyncValue<QList<SpaceFileInfo>>& state) {
    if (state.hasValue()) {
        const QList<SpaceFileInfo>& files = state.value();
        QList<StoredSourceRow> rows;
        rows.reserve(files.size());
        // The space may have been dropped by an error while the files watch goes on. The rows then
        // carry an empty storage id.
        const QString storageId = space_ ? space_->storageId : QString();
        for (const SpaceFileInfo& file : files)
            rows.append(StoredSourceRow::source(spaceId_, storageId, file));
        files_->setRows(std::move(rows));
        // The list never scrolls by itself, so it must be exactly tall enough for its rows, plus 2
        // pixels. Heights depend on the kind of row and are summed from the model, because `rows`
        // has just been moved into it.
        int height = 0;
        for (const StoredSourceRow& row : files_->rows())
            height += StoredSourceDelegate::rowHeight(StoredSourceDelegate::Style::card, row.kind);
        filesView_->setFixedHeight(height + 2);
        filePages_->setCurrentIndex(files.isEmpty() ? 2 : 3);
        return;
    }
    if (state.hasError() && !state.isLoading()) {
        filesError_->setText(state.errorMessage());
        filePages_->setCurrentIndex(1);
        return;
    }
    filePages_->setCurrentIndex(0);
}

void SpaceCardScreen::openMembers() {
    if (!space_ || space_->visibility != u"members_only") return;
    // A click doesn't get this far with an empty list, as showSpace() disables the chip then; this
    // answers direct calls.
    if (space_->members.isEmpty()) {
        showSnackBar(this, QStringLiteral("현재 멤버가 없습니다."), theme::color::snackBarWarning);
        return;
    }
    // Closes a members dialog that is still open, so there is one at a time. members_ is a
    // QPointer and reads as null once the earlier dialog has been destroyed.
    if (members_) members_->reject();
    members_ = new SpaceMembersDialog(space_->members, this);
    members_->present();
}

// Opens a video through its URL and a file through its storage id, and ignores other kinds of
// rows. A row number outside the list is ignored too.
QCoro::Task<void> SpaceCardScreen::openSource(int row) {
    if (row < 0 || row >= files_->rows().size()) co_return;
    // A copy and not a reference, because showFiles() may replace the rows while the opening is
    // awaited.
    const StoredSourceRow source = files_->rows().at(row);
    if (source.kind == StoredSourceRow::Kind::video) {
        auto opening = _openYouTubeUrl(this, source.file.url.value_or(QString()));
        co_await opening;
        co_return;
    }
    if (source.kind != StoredSourceRow::Kind::file) co_return;
    // The space on show has the current storage id; the one stored in the row dates from when the
    // list was built and serves only if no space is held.
    const QString storageId = space_ ? space_->storageId : source.storageId;
    auto opening =
        _overViewFile(this, storageId, source.file.fileId, source.file.fileName, source.file.fileExt);
    co_await opening;
}

QCoro::Task<void> SpaceCardScreen::editSpace() {
    if (!notes_ || !space_) co_return;
    // The screen can be closed and destroyed while the edit dialog is open. The guard is taken
    // before the wait and checked after it, before any member is touched.
    const QPointer<SpaceCardScreen> self(this);
    auto editing = SpaceEditDialog::edit(*space_, notes_, this);
    const bool saved = co_await editing;
    if (!self) co_return;
    auto following = afterEdit(saved);
    co_await following;
}

QCoro::Task<void> SpaceCardScreen::afterEdit(std::optional<bool> saved) {
    // Comparing the optional itself treats an empty one like false, so only an explicit true goes
    // on.
    if (saved != true) co_return;
    const QPointer<SpaceCardScreen> self(this);
    // The code after the delay uses this copy and not spaceId_, since the screen may be gone by
    // then.
    const QString id = spaceId_;
    printLine(QStringLiteral("🔄 SpaceCardScreen에서 Provider 새로고침 시작"));
    // The details are invalidated first and the list and files 100 ms later. The watches set up by
    // this screen stay in place and receive the new values, so nothing has to be rebuilt here.
    norv::container().invalidate(spaceDetailStreamProvider(id));
    auto waiting = norv::delay(std::chrono::milliseconds(100));
    co_await waiting;
    norv::container().invalidate(spacesStreamProvider);
    norv::container().invalidate(spaceFileInfosProvider(id));
    printLine(QStringLiteral("🔄 SpaceCardScreen에서 Provider 새로고침 완료"));
    Q_UNUSED(self);
}

}  // namespace app
