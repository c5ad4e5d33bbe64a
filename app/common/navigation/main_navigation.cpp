/*
 * Holds the application's shell: a loading page, or the rail beside the navigator once a user is
 * known. Every authentication state goes through build, which switches the page and, for the first
 * user, opens the mention and unread subscriptions. Successive mention lists are compared by id,
 * and each new mention becomes a notification. The avatar at the rail's foot opens the account
 * menu, which leads to the settings or, after a confirmation, to signOut. The coroutines here
 * suspend while the shell may change or disappear, so they work on copies and check before
 * touching it again.
 */
#include "app/common/navigation/main_navigation.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QSet>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <chrono>

#include "app/common/assets.h"
#include "app/common/console.h"
#include "app/common/icons.h"
#include "app/common/navigation/account_menu.h"
#include "app/common/theme.h"
#include "app/common/widgets/custom_loading_indicator.h"
#include "app/common/widgets/dark_dialog.h"
#include "app/features/authentication/repo/authentication_repository.h"
#include "app/features/calendar/services/notification_service.h"
#include "app/features/chatting/repo/message_repository.h"
#include "app/features/mention/repo/mention_repository.h"
#include "app/features/users/models/user_profile_model.h"
#include "app/features/users/repo/user_repository.h"
#include "app/features/users/view_models/user_view_model.h"
#include "app/router.h"
#include "platform/async/clock.h"
#include "platform/state/state.h"

namespace app {

namespace {

using MentionState = norv::AsyncValue<QList<MentionModel>>;

// Accepts settled data only: a state that is loading or failed does not count, even if it also
// reports a value.
bool holdsData(const MentionState& state) {
    return !state.isLoading() && !state.hasError() && state.hasValue();
}

// The rail's near-black is translucent, so it is painted over whatever lies behind the shell.
class NavigationRail : public QWidget {
public:
    explicit NavigationRail(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("navigationRail"));
        setFixedWidth(theme::size::railWidth);
    }
    QColor color() const { return theme::color::rail; }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), color()); }
};

QToolButton* destinationButton(const RailDestination& destination, QWidget* parent) {
    auto* button = new QToolButton(parent);
    // mid(1) drops the route's leading slash: "/board" gives "railDestination_board".
    button->setObjectName(QStringLiteral("railDestination_") + destination.route.mid(1));
    button->setToolTip(destination.tooltip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(theme::size::railWidth, theme::size::railDestinationHeight);
    // White text, so that a symbol drawn from a monochrome font still shows on the dark rail.
    button->setStyleSheet(
        QStringLiteral("QToolButton { border: none; background: transparent; color: white; }"
                       "QToolButton:hover { background: rgba(255, 255, 255, 20); }"));
    // An empty symbol is the mark for the drawn sparkle icon in place of text.
    if (destination.symbol.isEmpty()) {
        button->setIcon(QIcon(icons::sparkle(theme::size::railSparkleIcon, theme::color::railSparkle)));
        button->setIconSize(QSize(theme::size::railSparkleIcon, theme::size::railSparkleIcon));
    } else {
        button->setText(destination.symbol);
        // The button's own family stays second in the list, as the fallback where the emoji font
        // is not installed.
        QFont font = button->font();
        // Emoji in colour wherever the colour emoji font is installed.
        font.setFamilies({QStringLiteral("Noto Color Emoji"), font.family()});
        font.setPixelSize(theme::size::railSymbolText);
        button->setFont(font);
    }
    // The click handler keeps its own copy of the route, so it does not depend on the lifetime of
    // `destination`.
    const QString route = destination.route;
    QObject::connect(button, &QToolButton::clicked, button, [route] { goToLocation(route); });
    return button;
}

}  // namespace

const QList<RailDestination>& MainNavigation::destinations() {
    // The list order is the order on the rail from top to bottom. Each route is both the click
    // target and the source of the button's object name, so it must start with a slash.
    static const QList<RailDestination> list{
        {QStringLiteral("💬"), QStringLiteral("Chat"), QStringLiteral("/command")},
        {QString(), QStringLiteral("Automation"), QStringLiteral("/automation")},
        {QStringLiteral("📋"), QStringLiteral("Board"), QStringLiteral("/board")},
        {QStringLiteral("🗓️"), QStringLiteral("Calendar"), QStringLiteral("/calendar")},
        {QStringLiteral("📑"), QStringLiteral("Note"), QStringLiteral("/notes")},
        {QStringLiteral("⚙️"), QStringLiteral("Setting"), QStringLiteral("/settings")},
    };
    return list;
}

MainNavigation::MainNavigation(QWidget* navigator, QWidget* parent) : QWidget(parent), navigator_(navigator) {
    setObjectName(QStringLiteral("mainNavigation"));
    pages_ = new QStackedLayout(this);

    loadingPage_ = new QWidget(this);
    loadingPage_->setObjectName(QStringLiteral("shellLoading"));
    auto* loadingLayout = new QVBoxLayout(loadingPage_);
    loadingLayout->addWidget(new CustomLoadingIndicator(theme::size::loadingIndicator), 0, Qt::AlignCenter);
    pages_->addWidget(loadingPage_);

    shellPage_ = new QWidget(this);
    shellPage_->setObjectName(QStringLiteral("shellFrame"));
    auto* row = new QHBoxLayout(shellPage_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(buildRail());
    // The layout makes the navigator a child of the shell page. Without a navigator the page holds
    // the rail alone.
    if (navigator_) row->addWidget(navigator_, 1);
    pages_->addWidget(shellPage_);

    // Comes last because build switches between the two pages and may need them as soon as
    // watching starts.
    norv::watch(this, authStateProvider, [this](const auto& auth) { build(auth); });
}

MainNavigation::~MainNavigation() = default;

QWidget* MainNavigation::buildRail() {
    auto* rail = new NavigationRail(this);
    auto* column = new QVBoxLayout(rail);
    column->setContentsMargins(0, 12, 0, 12);
    column->setSpacing(8);

    auto* logo = new QLabel(rail);
    logo->setObjectName(QStringLiteral("railLogo"));
    logo->setFixedSize(theme::size::railLogo, theme::size::railLogo);
    logo->setAlignment(Qt::AlignCenter);
    const QPixmap picture(assetPath(QStringLiteral("icon/Norvendale_logo.png")));
    // If the logo cannot be loaded, the label stays empty but keeps its fixed size, so the
    // destinations below do not move.
    if (!picture.isNull())
        logo->setPixmap(picture.scaled(theme::size::railLogo, theme::size::railLogo, Qt::KeepAspectRatio,
                                       Qt::SmoothTransformation));
    column->addWidget(logo, 0, Qt::AlignHCenter);

    // Only the destinations scroll. The area takes all spare height, which keeps the logo at the
    // top and the avatar at the foot even in a low window.
    auto* scroll = new QScrollArea(rail);
    scroll->setObjectName(QStringLiteral("railDestinations"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    // The viewport and the list would otherwise paint their own background over the rail's colour.
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* list = new QWidget(scroll);
    auto* entries = new QVBoxLayout(list);
    entries->setContentsMargins(0, 0, 0, 0);
    entries->setSpacing(0);
    for (const RailDestination& destination : destinations())
        entries->addWidget(destinationButton(destination, list));
    entries->addSpacing(theme::size::railDestinationsBottomGap);
    entries->addStretch();
    scroll->setWidget(list);
    column->addWidget(scroll, 1);

    column->addWidget(new BottomUserAvatar(
        [this](QWidget* context, RelativeRect position) { showLogoutMenu(context, position); }, rail));
    return rail;
}

// user_ is rebuilt from nothing each time, so it is empty while authentication is loading or has
// failed, and the loading page returns. The subscriptions are guarded by a flag instead: if the
// state goes from user to loading and back to user, only the page changes and no second listener
// is opened.
void MainNavigation::build(const norv::AsyncValue<std::optional<AuthUser>>& auth) {
    user_.reset();
    if (!auth.isLoading() && !auth.hasError() && auth.hasValue()) user_ = auth.value();
    if (user_ && !mentionSubscriptionOpened_) {
        openMentionSubscription(user_->id);
        mentionSubscriptionOpened_ = true;
        // The callback is empty because the values are not used here; the shell only holds the
        // subscription.
        unreadSubscription_ = norv::container().listen(hasNewMessageStreamProvider(user_->id),
                                                       [](const norv::AsyncValue<bool>&) {});
    }
    pages_->setCurrentWidget(user_ ? shellPage_ : loadingPage_);
}

void MainNavigation::openMentionSubscription(const QString& userId) {
    // Once per shell life: the first list is only the baseline, and a change into or out of loading or
    // error notifies nothing.
    mentionSubscription_ = norv::container().listen(
        mentionStreamProvider(userId),
        [](const std::optional<MentionState>& previous, const MentionState& next) {
            // Two data states in a row are needed. The step from [a] to [a, b] announces b, but
            // from [a] to loading to [a, b] nothing is announced, as each step has one side
            // without data.
            if (!previous || !holdsData(*previous) || !holdsData(next)) return;
            for (const MentionModel& mention : newMentions(previous->value(), next.value())) {
                auto handling = handleNewMention(mention);  // runs on by itself
            }
        });
}

// Compares by id only and keeps the order of `next`: from [a, b] to [c, b, d] the result is [c,
// d]. A removed mention, or one whose text changed under the same id, is not new.
QList<MentionModel> MainNavigation::newMentions(const QList<MentionModel>& previous,
                                                const QList<MentionModel>& next) {
    QSet<QString> known;
    for (const MentionModel& mention : previous) known.insert(mention.id);
    QList<MentionModel> fresh;
    for (const MentionModel& mention : next)
        if (!known.contains(mention.id)) fresh.append(mention);
    return fresh;
}

// Takes the mention by value, because the coroutine goes on after the loop that started it has
// moved to the next element. The two profiles are looked up one after the other, and the text
// needs both names.
QCoro::Task<void> MainNavigation::handleNewMention(MentionModel mention) {
    std::optional<UserProfileModel> sender;
    std::optional<UserProfileModel> recipient;
    try {
        const auto users = norv::container().read(userRepo);
        auto findingSender = users->findProfile(mention.fromUserId);
        const std::optional<QJsonObject> senderRow = co_await findingSender;
        auto findingRecipient = users->findProfile(mention.toUserId);
        const std::optional<QJsonObject> recipientRow = co_await findingRecipient;
        // Parsing is inside the try as well, so a row that makes fromJson throw ends the same way
        // as a failed lookup.
        if (senderRow) sender = UserProfileModel::fromJson(*senderRow);
        if (recipientRow) recipient = UserProfileModel::fromJson(*recipientRow);
    } catch (...) {
        co_return;  // a failed lookup drops this mention only
    }
    // A lookup can succeed and still find no row; without both profiles there is no text to show.
    if (!sender || !recipient) co_return;

    // An anonymous reply keeps its sender hidden.
    const QString body = mention.senderName(sender->userName) + QStringLiteral("님이 ") +
                         recipient->userName + QStringLiteral("님을 멘션했습니다.");
    // The notification carries the mention's own id and is due one second after the present time
    // of norv::clock.
    auto scheduling = NotificationService::instance().scheduleAppointmentNotification(
        mention.id, QStringLiteral("새로운 멘션!"), body, norv::clock().now().addSecs(1),
        std::chrono::milliseconds(0));
    co_await scheduling;
}

// The menu deletes itself when it closes, so no pointer to it is kept. Dismissing it emits
// nothing, so the value 0 reliably means the settings entry.
void MainNavigation::showLogoutMenu(QWidget* context, RelativeRect position) {
    auto* menu = new AccountMenu(this);
    connect(menu, &AccountMenu::chosen, this, [this](int value) {
        if (value == AccountMenu::kLogout)
            confirmSignOut();
        else if (value == AccountMenu::kAccountSettings)
            goToLocation(QStringLiteral("/settings"));
    });
    // The position is relative to the avatar's window, so that window has to do the mapping;
    // without a context the shell's own window stands in. Only the left and top distances are
    // used.
    const QWidget* overlay = context ? context->window() : window();
    menu->popup(overlay->mapToGlobal(QPoint(position.left, position.top)));
}

void MainNavigation::confirmSignOut() {
    auto* dialog = new DarkDialog(QStringLiteral("로그아웃 하시겠습니까?"), QString(),
                                  {QStringLiteral("cancel"), QStringLiteral("Yes")}, this);
    dialog->setObjectName(QStringLiteral("logoutConfirmDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Only the result 1, for "Yes", signs out. QDialog's rejected result is 0, so dismissing the
    // dialog counts as cancelling.
    connect(dialog, &QDialog::finished, this, [this](int choice) {
        if (choice != 1) return;
        auto signingOut = signOut();  // runs on by itself
    });
    // open() returns at once, so the answer can only arrive through the finished signal.
    dialog->open();
}

// Runs in a fixed order: save, go offline, end the session, then navigate or show the error. The
// first two steps need the user's session, so they cannot move behind the third.
QCoro::Task<void> MainNavigation::signOut() {
    const QPointer<MainNavigation> self(this);
    // Copied before the first suspension, because build can reset user_ while the coroutine waits.
    const std::optional<AuthUser> user = user_;
    // Saved while the user is still signed in: afterwards the note's row can no longer be written.
    auto saving = saveBeforeClosing();
    co_await saving;
    // If the shell was destroyed during the save, the sign-out stops here and the session is left
    // as it is.
    if (!self) co_return;
    if (user) {
        try {
            auto& viewModel = norv::container().notifier(usersProvider(user->id));
            // Shares ownership of the view model, so it survives the suspension even if its
            // provider lets go of it meanwhile.
            const auto keepAlive = viewModel.shared_from_this();
            auto goingOffline = viewModel.goOffline();
            co_await goingOffline;
        } catch (...) {
            // Failing to go offline is only logged; it must not keep the user from signing out.
            printFailure(QStringLiteral("Error setting user offline: "), std::current_exception());
        }
    }
    QString failure;
    try {
        const auto authentication = norv::container().read(autRepo);
        auto signingOut = authentication->signOut();
        co_await signingOut;
    } catch (...) {
        failure = norv::describeError(std::current_exception());
        // An empty text stands for success below, so an error without a description needs a
        // substitute or it would lead to the login page.
        if (failure.isEmpty()) failure = QStringLiteral("unknown error");
    }
    // The shell may have been destroyed while signing out; then there is nothing to navigate from
    // and no parent for a dialog.
    if (!self) co_return;
    if (failure.isEmpty())
        goToLocation(QStringLiteral("/login"));
    else
        self->showLogoutError(failure);
}

// Reached instead of the move to the login page, so the user stays in the shell and can try again
// from the account menu.
void MainNavigation::showLogoutError(const QString& error) {
    auto* dialog =
        new DarkDialog(QStringLiteral("Logout Error"), QStringLiteral("Could not log out: ") + error,
                       {QStringLiteral("OK")}, this);
    dialog->setObjectName(QStringLiteral("logoutErrorDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

}  // namespace app
