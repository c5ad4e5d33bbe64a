/*
 * Shows the settings of the signed-in user on one of three stacked pages: a loading indicator, an
 * error text or the scrolling column. showUser builds the column for a new user id, and
 * showProfile fills its card and picks the page. The message lock needs both the first frame and a
 * profile, which can come in either order, so both paths end in startLockIfReady. The permission
 * flag is kept in the screen and copied to the notification section, so it survives a rebuild of
 * the column.
 */
#include "app/features/settings/views/setting_screen.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "app/common/theme.h"
#include "app/common/widgets/custom_loading_indicator.h"
#include "app/common/widgets/dark_dialog.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/authentication/repo/authentication_repository.h"
#include "app/features/calendar/services/notification_service.h"
#include "app/features/settings/views/connections_section.h"
#include "app/features/settings/views/customer_support_dialog.h"
#include "app/features/settings/views/donation_settings_widget.h"
#include "app/features/settings/views/message_lock_section.h"
#include "app/features/settings/views/notification_section.h"
#include "app/features/settings/views/profile_card.h"
#include "app/features/settings/views/settings_widgets.h"
#include "app/features/users/repo/user_repository.h"
#include "app/features/users/view_models/current_user_profile.h"
#include "app/features/users/views/user_profile_screen.h"
#include "app/router.h"
#include "platform/state/errors.h"
#include "platform/state/state.h"

namespace app {

namespace {

// Dynamic property that holds a row's text without its icon, so that row() can find "공지사항"
// although the button reads "📢   공지사항".
constexpr char kRowProperty[] = "settingRowText";

}  // namespace

// A null notificationService selects the shared instance. The column and its sections are not made
// here but in buildColumn, once a user is known.
SettingScreen::SettingScreen(QWidget* parent, NotificationService* notificationService)
    : QWidget(parent),
      notificationService_(notificationService ? notificationService : &NotificationService::instance()),
      loading_(new CustomLoadingIndicator(theme::size::loadingIndicator, std::nullopt, this)),
      error_(new QLabel(this)),
      scroll_(new QScrollArea(this)) {
    setObjectName(QStringLiteral("settingScreen"));
    error_->setObjectName(QStringLiteral("settingError"));
    error_->setAlignment(Qt::AlignCenter);
    error_->setWordWrap(true);
    scroll_->setObjectName(QStringLiteral("settingColumn"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);

    pages_ = new QStackedLayout(this);
    pages_->addWidget(loading_);
    pages_->addWidget(error_);
    pages_->addWidget(scroll_);
    pages_->setCurrentWidget(loading_);

    // Both callbacks switch pages_, so the stack and its three pages are set up before they are
    // registered.
    new CurrentUserProfile(
        this, [this](const auto& user) { showUser(user); },
        [this](const auto& profile, const AuthUser&) { showProfile(profile); });
    // Start-up asks for the permission without holding the window, so the answer may come after the screen
    // has read the flag.
    connect(notificationService_, &NotificationService::permissionChanged, this, [this] {
        // A change before the first frame can be skipped, because afterFirstFrame reads the flag
        // anyway.
        if (firstFrameDone_) checkPermission();
    });
}

SettingScreen::~SettingScreen() = default;

// Like the two getters below, answers false while no column has been built.
bool SettingScreen::lockOn() const {
    return lockSection_ && lockSection_->lockOn();
}

bool SettingScreen::verified() const {
    return lockSection_ && lockSection_->verified();
}

bool SettingScreen::googleBusy() const {
    return connectionsSection_ && connectionsSection_->googleBusy();
}

// The donation section's user id tells whom the column was built for. The same id again changes
// nothing, so the sections keep their state; without a user the column stays in place behind the
// loading page.
void SettingScreen::showUser(const std::optional<AuthUser>& user) {
    if (!user)
        pages_->setCurrentWidget(loading_);
    else if (!donation_ || donation_->userId() != user->id)
        buildColumn(user->id);
}

// Needs showUser to have built the column first, since the value branch writes to profileCard_.
// Each of the three states of the profile selects its own page, and a later value brings the
// column back after an error.
void SettingScreen::showProfile(const norv::AsyncValue<UserProfileModel>& profile) {
    profile.when(
        [this](const UserProfileModel& value) {
            profileCard_->showProfile(value);
            pages_->setCurrentWidget(scroll_);
            startLockIfReady();
        },
        [this] { pages_->setCurrentWidget(loading_); },
        [this](const QString& error) {
            error_->setText(error);
            pages_->setCurrentWidget(error_);
        });
}

void SettingScreen::buildColumn(const QString& userId) {
    // A different user: the sections start afresh, as on a new visit.
    lockStarted_ = false;
    // takeWidget hands ownership to the caller, so the old column is deleted here together with
    // its sections. On the first build it returns null and the delete does nothing. The section
    // pointers are all assigned anew below.
    delete scroll_->takeWidget();
    columnWidget_ = new QWidget();
    columnWidget_->setObjectName(QStringLiteral("settingColumnContent"));
    auto* column = new QVBoxLayout(columnWidget_);
    column->setContentsMargins(24, 16, 24, 24);
    column->setSpacing(4);

    profileCard_ = new ProfileCard(columnWidget_);
    connect(profileCard_, &ProfileCard::editRequested, this, &SettingScreen::openProfileEditor);
    column->addWidget(profileCard_);
    column->addSpacing(12);

    // addRow appends to the layout of columnWidget_, so the order of these calls and of the
    // addWidget calls is the order on screen.
    connect(addRow(QStringLiteral("내가 쓴 글 목록"), QStringLiteral("myPostsRow"), QStringLiteral("📝")),
            &QPushButton::clicked, this, &SettingScreen::openMyPosts);
    lockSection_ = new MessageLockSection(userId, columnWidget_);
    column->addWidget(lockSection_);
    notificationSection_ = new NotificationSection(columnWidget_);
    // A new section starts out as not granted, so it is given the last value the screen read.
    notificationSection_->setPermissionGranted(permissionGranted_);
    column->addWidget(notificationSection_);
    connectionsSection_ = new ConnectionsSection(columnWidget_);
    column->addWidget(connectionsSection_);
    donation_ = new DonationSettingsWidget(userId, columnWidget_);
    column->addWidget(donation_);
    addRow(QStringLiteral("공지사항"), QStringLiteral("announcementsRow"), QStringLiteral("📢"));
    connect(addRow(QStringLiteral("고객센터"), QStringLiteral("customerSupportRow"), QStringLiteral("🎧")),
            &QPushButton::clicked, this, &SettingScreen::openCustomerSupport);
    connect(addRow(QStringLiteral("라이선스"), QStringLiteral("licensesRow"), QStringLiteral("📄")),
            &QPushButton::clicked, this, &SettingScreen::openLicenses);
    QPushButton* deletion =
        addRow(QStringLiteral("계정 삭제하기"), QStringLiteral("deleteAccountRow"), QStringLiteral("🗑"));
    // setStyleSheet replaces the whole sheet, so the red is appended to the row's own rules to
    // keep the left alignment and padding.
    deletion->setStyleSheet(deletion->styleSheet() +
                            QStringLiteral("QPushButton { color: %1; }").arg(theme::css(theme::color::red)));
    connect(deletion, &QPushButton::clicked, this, &SettingScreen::confirmAccountDeletion);
    column->addStretch();
    scroll_->setWidget(columnWidget_);
}

// Requires columnWidget_ and its layout to exist. The button belongs to the column and goes away
// with it on a rebuild, so a returned pointer must not be kept beyond that.
QPushButton* SettingScreen::addRow(const QString& text, const QString& name, const QString& icon) {
    auto* button = new QPushButton(icon + QStringLiteral("   ") + text, columnWidget_);
    button->setObjectName(name);
    button->setProperty(kRowProperty, text);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(56);
    button->setStyleSheet(
        QStringLiteral("QPushButton { text-align: left; padding-left: 16px; border: none; }"));
    columnWidget_->layout()->addWidget(button);
    return button;
}

QPushButton* SettingScreen::row(const QString& text) const {
    if (!columnWidget_) return nullptr;
    // The search also reaches buttons inside the sections; those without the property yield an
    // empty string and so do not match a row's text.
    for (QPushButton* button : columnWidget_->findChildren<QPushButton*>())
        if (button->property(kRowProperty).toString() == text) return button;
    return nullptr;
}

// The first show only queues afterFirstFrame; every later one rereads the permission at once.
// firstFrameSeen_ marks that the step is queued, firstFrameDone_ that it has run.
void SettingScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Shown again (the page came back to the top): the permission may have changed meanwhile.
    if (firstFrameSeen_) {
        checkPermission();
        return;
    }
    firstFrameSeen_ = true;
    // A zero timer fires once control is back in the event loop, so the work does not run inside
    // the show event.
    QTimer::singleShot(0, this, &SettingScreen::afterFirstFrame);
}

void SettingScreen::afterFirstFrame() {
    firstFrameDone_ = true;
    startLockIfReady();
    checkPermission();
}

// Called after the first frame and on every profile value; the flags make repeated calls harmless.
void SettingScreen::startLockIfReady() {
    // The profile may arrive after the first frame (a slow read): the lock then starts when it does.
    if (!firstFrameDone_ || lockStarted_ || !lockSection_) return;
    // Keeps the section's own answer: false leaves the lock unstarted, so the next profile value
    // tries again, while true stops further attempts until buildColumn resets the flag.
    lockStarted_ = lockSection_->initializeFromProfile();
}

// Stores the flag even when there is no section yet; buildColumn then passes it on.
void SettingScreen::checkPermission() {
    permissionGranted_ = notificationService_->permissionGranted();
    if (notificationSection_) notificationSection_->setPermissionGranted(permissionGranted_);
}

void SettingScreen::openProfileEditor() {
    auto* dialog = new UserProfileScreen(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void SettingScreen::openMyPosts() {
    // On the shell's stack: the rail stays, and going back returns here.
    norv::container().read(routerProvider)->push(QStringLiteral("/settings/my-posts"));
}

void SettingScreen::openCustomerSupport() {
    auto* dialog = new CustomerSupportDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void SettingScreen::openLicenses() {
    norv::container().read(routerProvider)->push(QStringLiteral("/settings/licenses"));
}

// The dialog is opened without blocking, so the answer arrives through finished. "삭제" is the
// second button and matches choice 1.
void SettingScreen::confirmAccountDeletion() {
    auto* dialog =
        new DarkDialog(QStringLiteral("계정 삭제"),
                       QStringLiteral("정말로 계정을 삭제하시겠습니까? 이 작업은 되돌릴 수 없습니다."),
                       {QStringLiteral("취소"), QStringLiteral("삭제")}, this);
    dialog->setObjectName(QStringLiteral("deleteAccountDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Only "삭제" answers yes; "취소" and a dismissal both end here.
    connect(dialog, &QDialog::finished, this, [this](int choice) {
        if (choice == 1) deleteAccount();
    });
    dialog->open();
}

QCoro::Task<void> SettingScreen::deleteAccount() {
    // The screen may be destroyed while the coroutine is suspended; the QPointer then turns null,
    // and after the first co_await nothing else here touches the screen.
    const QPointer<SettingScreen> self(this);
    try {
        const auto authentication = norv::container().read(autRepo);
        if (const std::optional<AuthUser> user = authentication->user()) {
            const auto users = norv::container().read(userRepo);
            // The account is deleted before signing out. If the deletion throws, the sign-out and
            // the move to the login page are skipped, so the user stays signed in and sees the
            // error. Without a user nothing happens.
            auto deleting = users->deleteUser(user->id);
            co_await deleting;
            auto signingOut = authentication->signOut();
            co_await signingOut;
            goToLocation(QStringLiteral("/login"));
        }
    } catch (...) {
        showSnackBar(self,
                     QStringLiteral("계정 삭제 중 오류가 발생했습니다: ") +
                         norv::describeError(std::current_exception()),
                     true);
    }
}

}  // namespace app
