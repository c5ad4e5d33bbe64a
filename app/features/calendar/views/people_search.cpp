/*
 * Lays a search for people over the calendar's body. A press in the search field makes
 * PeopleSearch take a picture of the body and put a PeopleOverlay over it; another press, or a tap
 * on the background, removes it again. The overlay follows the signed-in user's list, filters it
 * by the typed text and hands the matches to PeopleGrid, whose delegate paints them as cards. The
 * delegate takes its avatar and button rectangles from the grid, which tests taps against the same
 * ones. Taps travel back as signals to PeopleSearch, which toggles the follow state and reports
 * the outcome.
 */
#include "app/features/calendar/views/people_search.h"

#include <QGraphicsBlurEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "app/common/remote_picture.h"
#include "app/common/widgets/custom_loading_indicator.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/authentication/repo/authentication_repository.h"
#include "app/features/board/view_models/user_list_view_model.h"
#include "app/features/calendar/views/calendar_avatar.h"
#include "app/features/users/repo/user_repository.h"
#include "app/features/users/view_models/user_view_model.h"
#include "platform/state/errors.h"

namespace app {

namespace {

const QColor kLightBlue(0xB3, 0xE5, 0xFC);
const QColor kFollowBlue(0x03, 0xA9, 0xF4);
const QColor kGrey(0x9E, 0x9E, 0x9E);
constexpr int kDot = 15;
// What each item carries beside the user name, which sits in the display role.
enum Role { IdRole = Qt::UserRole, EmailRole, OnlineRole };

// Read once at the moment of the call, not watched. Callers take nullopt as signed out and skip
// their work.
std::optional<QString> signedInUser() {
    const std::optional<AuthUser> user = norv::container().read(autRepo)->user();
    if (!user) return std::nullopt;
    return user->id;
}

// The gap between a card's parts: 0.8 % of the window's height.
int partGap(const QWidget* widget) {
    // A window 1000 px high gives 8. One of 200 px would give 1, which is raised to 2 so the parts
    // don't touch.
    return std::max(2, int(widget->window()->height() * 0.008));
}

// Holds borrowed pointers to the grid, which is also its parent, and to the grid's picture map.
// Asking the grid for the rectangles keeps what is painted and what can be tapped in the same
// place.
class CardDelegate : public QStyledItemDelegate {
public:
    CardDelegate(PeopleGrid* grid, const QHash<QString, QPixmap>* pictures)
        : QStyledItemDelegate(grid), grid_(grid), pictures_(pictures) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return QSize(grid_->cardSide(), grid_->cardSide());
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRect card = option.rect;
        QPainterPath back;
        back.addRoundedRect(card, 12, 12);
        p->fillPath(back, Qt::white);
        const int row = index.row();
        const QRect avatar = grid_->avatarRect(row);
        QPainterPath circle;
        circle.addEllipse(avatar);
        const QString id = index.data(IdRole).toString();
        const QString name = index.data(Qt::DisplayRole).toString();
        // The disc is filled first: it backs the name when there is no picture and shows through a
        // picture's transparent parts.
        p->fillPath(circle, kLightBlue);
        const QPixmap picture = pictures_->value(id);
        QFont font = option.font;
        if (!picture.isNull()) {
            // The inner save and restore confine the round clip to the picture; otherwise it would
            // also cut the dot and the texts painted later.
            p->save();
            p->setClipPath(circle);
            p->drawPixmap(avatar, picture.scaled(avatar.size(), Qt::KeepAspectRatioByExpanding,
                                                 Qt::SmoothTransformation));
            p->restore();
        } else {
            font.setPixelSize(14);
            p->setFont(font);
            p->setPen(Qt::black);
            // The name itself stands in for a missing picture. An avatar 80 px wide leaves 80 - 12
            // = 68 px for it before it is elided.
            p->drawText(avatar.adjusted(6, 0, -6, 0), Qt::AlignCenter,
                        QFontMetrics(font).elidedText(name, Qt::ElideRight, avatar.width() - 12));
        }
        if (index.data(OnlineRole).toBool()) {
            // The dot fills the lower right corner of the avatar's square: with the avatar at 0 to
            // 79 it covers 64 to 78 both ways.
            const QRect dot(avatar.right() - kDot, avatar.bottom() - kDot, kDot, kDot);
            p->setPen(QPen(Qt::white, 2));
            p->setBrush(QColor(0x4C, 0xAF, 0x50));
            p->drawEllipse(dot);
        }
        const int gap = partGap(grid_);
        font.setPixelSize(12);
        p->setFont(font);
        const QFontMetrics metrics(font);
        // y walks down from the avatar: gap, name, gap, e-mail. buttonRect counts the same steps
        // as three gaps and two text lines, so a line added here has to be counted there too.
        int y = avatar.bottom() + gap;
        p->setPen(Qt::black);
        const QRect nameRect(card.left() + 6, y, card.width() - 12, metrics.height());
        p->drawText(nameRect, Qt::AlignCenter, metrics.elidedText(name, Qt::ElideRight, nameRect.width()));
        y += metrics.height() + gap;
        p->setPen(QColor(0x61, 0x61, 0x61));
        const QRect emailRect(card.left() + 6, y, card.width() - 12, metrics.height());
        p->drawText(emailRect, Qt::AlignCenter,
                    metrics.elidedText(index.data(EmailRole).toString(), Qt::ElideRight, emailRect.width()));
        const QRect button = grid_->buttonRect(row);
        // Asked at paint time, so a repaint is all that is needed to show a changed follow state.
        const std::optional<bool> following = grid_->following(id);
        if (!following) {
            // Loading, or failed: a small spinner in the button's place.
            p->setPen(QPen(kGrey, 2));
            // Qt counts arc angles in sixteenths of a degree, so 270 * 16 is three quarters of a
            // circle. It is drawn at a fixed angle and does not turn.
            p->drawArc(QRect(button.center().x() - 5, button.center().y() - 5, 10, 10), 0, 270 * 16);
        } else {
            QPainterPath pill;
            pill.addRoundedRect(button, 6, 6);
            p->fillPath(pill, *following ? kGrey : kFollowBlue);
            p->setPen(Qt::white);
            p->drawText(button, Qt::AlignCenter,
                        *following ? QStringLiteral("UnFollow") : QStringLiteral("Follow"));
        }
        p->restore();
    }

private:
    PeopleGrid* grid_;
    const QHash<QString, QPixmap>* pictures_;
};

}  // namespace

// ---- Field ----

PeopleSearchField::PeopleSearchField(QWidget* parent) : QLineEdit(parent) {
    setPlaceholderText(QStringLiteral("Search User"));
    setFixedHeight(kHeight);
    // The radius of 20 is half of kHeight, which rounds the ends fully; a new height needs a new
    // radius.
    setStyleSheet(
        QStringLiteral("QLineEdit { border: 1px solid #BDBDBD; border-radius: 20px; padding: 0 14px; "
                       "background: white; }"));
}

// The base class runs first, so the cursor is already placed when the listeners of tapped() open
// or close the overlay.
void PeopleSearchField::mousePressEvent(QMouseEvent* event) {
    QLineEdit::mousePressEvent(event);
    emit tapped();
}

// ---- Grid ----

PeopleGrid::PeopleGrid(QWidget* parent) : QListView(parent), model_(new QStandardItemModel(this)) {
    setModel(model_);
    // The delegate gets the address of pictures_, so a picture added later is found at the next
    // paint without the delegate being told.
    setItemDelegate(new CardDelegate(this, &pictures_));
    setViewMode(QListView::IconMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    setUniformItemSizes(true);
    setSpacing(kSpacing / 2);
    // The view's own selection and editing are off; taps are judged in mouseReleaseEvent alone.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    viewport()->setAutoFillBackground(false);
}

// Takes as many columns as are needed to keep a card within kMaxCard, then shares the width among
// them. A viewport of 802 gives a width of 800, 809 / 200 + 1 = 5 columns and (800 - 50) / 5 = 150
// a side. In a very narrow viewport the side stays at 60.
int PeopleGrid::cardSide() const {
    const int width = std::max(1, viewport()->width() - 2);
    const int columns = std::max(1, (width + kSpacing - 1) / (kMaxCard + kSpacing) + 1);
    const int side = (width - columns * kSpacing) / columns;
    return std::clamp(side, 60, kMaxCard);
}

// In viewport coordinates at the current scroll position, so the result must not be kept across
// scrolling or a new layout.
QRect PeopleGrid::cardRect(int row) const {
    return visualRect(model_->index(row, 0));
}

QRect PeopleGrid::avatarRect(int row) const {
    const QRect card = cardRect(row);
    const int gap = partGap(this);
    return QRect(card.center().x() - kAvatarRadius, card.top() + gap, 2 * kAvatarRadius, 2 * kAvatarRadius);
}

// Puts the button below the name and e-mail, but pulls it up when the card is too short to hold it
// there. With the card's top at 0, a gap of 8 and text 16 high, the avatar ends at 87 and the
// button starts at 87 + 24 + 32 = 143. A card ending at 179 allows up to 147, so 143 stands.
QRect PeopleGrid::buttonRect(int row) const {
    const QRect card = cardRect(row);
    const int gap = partGap(this);
    const int text = QFontMetrics(font()).height();
    const int top = avatarRect(row).bottom() + 3 * gap + 2 * text;
    return QRect(card.center().x() - kButton.width() / 2, std::min(top, card.bottom() - kButton.height() - 2),
                 kButton.width(), kButton.height());
}

std::optional<bool> PeopleGrid::following(const QString& userId) const {
    const norv::AsyncValue<bool> value = norv::container().read(isFollowingProvider(userId));
    // A value being loaded again counts as none even if it still carries the former answer, so the
    // button gives way to the spinner until the new state is there.
    if (value.isLoading() || !value.hasValue()) return std::nullopt;
    return value.valueOrNull();
}

// Rebuilds the items and carries over the subscriptions of people who stay. Typing calls this for
// each edit, and without the carry-over each edit would subscribe anew for everyone still shown.
void PeopleGrid::setProfiles(const QList<UserProfileModel>& profiles) {
    profiles_ = profiles;
    model_->clear();
    std::map<QString, norv::ProviderSubscription> kept;
    for (const UserProfileModel& profile : profiles) {
        auto* item = new QStandardItem(profile.userName);
        item->setData(profile.id, IdRole);
        item->setData(profile.email, EmailRole);
        item->setData(profile.isOnline, OnlineRole);
        model_->appendRow(item);
        // emplace leaves an id that is already in kept alone, so a profile listed twice does not
        // replace its live subscription with the emptied one.
        if (auto found = follows_.find(profile.id); found != follows_.end()) {
            kept.emplace(profile.id, std::move(found->second));
        } else if (!kept.count(profile.id)) {
            kept.emplace(profile.id, norv::container().listen(
                                         isFollowingProvider(profile.id),
                                         [this](const norv::AsyncValue<bool>&) { viewport()->update(); }));
        }
        // The arrival of a picture needs just a repaint, as the delegate looks it up by the same
        // profile id.
        if (const std::optional<QString> url = dialogAvatarUrl(profile))
            fetchAvatarOnce(this, pictures_, profile.id, *url,
                            [this](const QString&) { viewport()->update(); });
    }
    // The old map goes away here, and with it the subscriptions of people no longer shown.
    follows_ = std::move(kept);
    relayout();
}

// The cell is the card plus kSpacing, so 150 px cards sit in 160 px cells. The cell size depends
// on the viewport's width and must be set before the items are laid out.
void PeopleGrid::relayout() {
    const int side = cardSide();
    setGridSize(QSize(side + kSpacing, side + kSpacing));
    doItemsLayout();
}

void PeopleGrid::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    relayout();
}

// Accepting the press keeps it from passing on to the overlay below. The base class is left out,
// so the view starts no press handling of its own.
void PeopleGrid::mousePressEvent(QMouseEvent* event) {
    event->accept();
}

void PeopleGrid::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    if (index.isValid()) {
        if (buttonRect(index.row()).contains(pos)) {
            // While the follow state is unknown the tap is swallowed: it neither toggles anything
            // nor closes the search.
            if (following(index.data(IdRole).toString())) emit followTapped(index.data(IdRole).toString());
            return;
        }
        // A tap on the avatar does nothing.
        if (avatarRect(index.row()).contains(pos)) return;
    }
    // Reached from empty space and also from a card's name, e-mail or margin.
    emit backgroundTapped();
}

// ---- Overlay ----

QImage PeopleOverlay::blurred(const QImage& picture) {
    // A null picture is handed back as it is, and paintEvent then darkens the live body instead.
    if (picture.isNull()) return picture;
    QGraphicsScene scene;
    auto* item = new QGraphicsPixmapItem(QPixmap::fromImage(picture));
    auto* blur = new QGraphicsBlurEffect;
    blur->setBlurRadius(2 * kBlurRadius);
    blur->setBlurHints(QGraphicsBlurEffect::QualityHint);
    item->setGraphicsEffect(blur);
    // The scene now owns the item and the item its effect, so both go when the scene leaves scope.
    scene.addItem(item);
    QImage out(picture.size(), QImage::Format_ARGB32_Premultiplied);
    // The blur fades out at the edges; the black ground keeps those edges from becoming
    // transparent.
    out.fill(Qt::black);
    QPainter p(&out);
    // The blur spills past the picture's edges. The explicit source rectangle cuts that off; a
    // default one would take in the spill and shrink the picture to fit.
    scene.render(&p, QRectF(), QRectF(0, 0, picture.width(), picture.height()));
    p.fillRect(out.rect(), QColor(0, 0, 0, 128));
    return out;
}

PeopleOverlay::PeopleOverlay(QWidget* body, QImage backdrop)
    : QWidget(body),
      backdrop_(blurred(backdrop)),
      grid_(new PeopleGrid(this)),
      loading_(new CustomLoadingIndicator(24, std::nullopt, this)),
      error_(new QLabel(this)) {
    setGeometry(body->rect());
    error_->setAlignment(Qt::AlignCenter);
    error_->setTextFormat(Qt::PlainText);
    error_->setStyleSheet(QStringLiteral("color: white;"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addWidget(grid_, 1);
    layout->addWidget(loading_, 1);
    layout->addWidget(error_, 1);
    // The overlay is in no layout of the body, so it watches the body's resizes to keep covering
    // it.
    body->installEventFilter(this);
    connect(grid_, &PeopleGrid::backgroundTapped, this, &PeopleOverlay::backgroundTapped);
    if (const std::optional<QString> user = signedInUser()) {
        const auto provider = userListProvider(*user);
        // The value already there is taken by hand, and the listener replaces it with those that
        // follow. subscription_ is a member because the callback captures this and must not
        // outlive the overlay.
        users_ = norv::container().read(provider);
        subscription_ =
            norv::container().listen(provider, [this](const norv::AsyncValue<QList<UserProfileModel>>& v) {
                users_ = v;
                refresh();
            });
    }
    // Also needed when nobody is signed in, since it decides which of the three stacked parts is
    // visible.
    refresh();
}

void PeopleOverlay::setQuery(const QString& query) {
    query_ = query;
    refresh();
}

// Shows exactly one of grid, indicator and error text. A settled value wins, then an error, and
// anything else counts as loading. Until a value settles the hidden grid keeps its former cards.
void PeopleOverlay::refresh() {
    const bool has = users_.hasValue() && !users_.isLoading();
    loading_->setVisible(!has && !users_.hasError());
    error_->setVisible(users_.hasError() && !has);
    if (users_.hasError()) error_->setText(norv::describeError(users_.error()));
    grid_->setVisible(has);
    if (!has) return;
    const QString query = query_.toLower();
    QList<UserProfileModel> kept;
    for (const UserProfileModel& profile : *users_.valueOrNull())
        if (matchesPeopleQuery(profile, query)) kept.append(profile);
    grid_->setProfiles(kept);
}

void PeopleOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!backdrop_.isNull())
        p.drawImage(rect(), backdrop_);
    else
        p.fillRect(rect(), QColor(0, 0, 0, 128));
}

// Taps on the 24 px margin around the grid land here and close the search like those on the grid's
// background.
void PeopleOverlay::mouseReleaseEvent(QMouseEvent*) {
    emit backgroundTapped();
}

bool PeopleOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

// ---- The search ----

PeopleSearch::PeopleSearch(QWidget* body, QObject* parent)
    : QObject(parent), body_(body), _searchController(new PeopleSearchField) {
    connect(_searchController, &QLineEdit::textEdited, this, &PeopleSearch::_onSearchUser);
    connect(_searchController, &PeopleSearchField::tapped, this, &PeopleSearch::_toggleSearch);
}

PeopleSearch::~PeopleSearch() {
    // The field lives in the screen's top bar once handed there; otherwise it is ours.
    if (_searchController && !_searchController->parent()) delete _searchController;
    // The overlay is a child of the body, not of this object, so it would otherwise stay on screen
    // after the search is gone.
    if (overlay_) overlay_->deleteLater();
}

// The text is kept even while no overlay is open, so that the next one starts out filtered.
void PeopleSearch::_onSearchUser(const QString& text) {
    _searchQuery = text;
    if (overlay_) overlay_->setQuery(text);
}

void PeopleSearch::_toggleSearch() {
    _isSearching = !_isSearching;
    if (!body_) return;
    if (!_isSearching) {
        // The tap that closes often comes from the overlay's own signal, so deletion waits for the
        // event loop. Clearing the pointer makes overlay() null at once.
        if (overlay_) overlay_->deleteLater();
        overlay_.clear();
        return;
    }
    // One snapshot of the body is blurred, not the live body.
    const QImage snapshot = body_->grab().toImage();
    overlay_ = new PeopleOverlay(body_, snapshot);
    overlay_->setQuery(_searchQuery);
    connect(overlay_, &PeopleOverlay::backgroundTapped, this, &PeopleSearch::_toggleSearch);
    connect(overlay_->grid(), &PeopleGrid::followTapped, this,
            [this](const QString& id) { _onFollowTap(id); });
    // A child added to a visible parent stays hidden until shown; raise() then puts it above its
    // siblings.
    overlay_->show();
    overlay_->raise();
}

// Reads the follow state before and after the toggle and compares them, so the message rests on
// what was stored. The id is taken by value because the coroutine outlives the signal that started
// it.
QCoro::Task<void> PeopleSearch::_onFollowTap(QString userId) {
    const QPointer<PeopleSearch> self(this);
    const std::optional<QString> user = signedInUser();
    if (!user) co_return;
    const std::shared_ptr<UserRepository> users = norv::container().read(userRepo);
    auto before = users->isFollowing(userId);
    const bool was = co_await before;
    auto toggling = norv::container().notifier(usersProvider(*user)).toggleFollowUser(userId);
    co_await toggling;
    // These run even when the search was closed during the wait, because others may show the same
    // state. From here on members are used, so self and body_ are checked after each further wait.
    norv::container().invalidate(isFollowingProvider(userId));
    norv::container().invalidate(followUserStreamProvider(*user));
    if (!self || !body_) co_return;
    auto after = users->isFollowing(userId);
    const bool now = co_await after;
    if (!self || !body_) co_return;
    // A write that changed nothing is said to have failed, not reported as the state it left.
    QString text;
    if (now == was)
        text = QStringLiteral("팔로우 상태를 변경하지 못했습니다.");
    else
        text =
            now ? QStringLiteral("유저를 팔로우 했습니다.") : QStringLiteral("유저 팔로우를 취소했습니다.");
    showSnackBar(body_, text, now == was);
    emit followReported(text);
}

}  // namespace app
