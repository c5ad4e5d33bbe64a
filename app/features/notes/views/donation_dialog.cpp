/*
 * Shows an author's profile in a popup that leads to the author's donation page. A watch on the
 * author's user record drives it: each value goes through `showProfile`, which picks the loading,
 * error or profile page, and `fillProfile` decides whether the account notice, the donate button
 * and the manage button are visible. The size follows the current page and is worked out when the
 * dialog is shown and at each profile change while it is visible. Donating and managing both close
 * the dialog, which also ends the task of `showDonationDialog`.
 */
#include "app/features/notes/views/donation_dialog.h"

#include <QDebug>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/common/icons.h"
#include "app/common/services/url_launcher_service.h"
#include "app/common/settings_config.h"
#include "app/common/theme.h"
#include "app/common/user_picture.h"
#include "app/common/widgets/avatar_circle.h"
#include "app/common/widgets/custom_loading_indicator.h"
#include "app/features/authentication/repo/authentication_repository.h"
#include "app/features/users/view_models/user_view_model.h"
#include "platform/async/await.h"
#include "platform/state/errors.h"
#include "platform/state/state.h"

namespace app {

namespace {

constexpr QSize kDonateButtonSize{200, 50};
constexpr QColor kDonateBlue = theme::color::blue;

QLabel* donationLabel(const QString& text, const QString& objectName) {
    auto* label = new QLabel(text);
    label->setObjectName(objectName);
    // Names, emails and error messages come from outside the dialog, and plain text keeps any
    // markup in them from being rendered.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// A grey person on the avatar's light grey, for an author without a picture.
QPixmap donationPersonSymbol(int radius) {
    QPixmap canvas(2 * radius, 2 * radius);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    // The symbol is asked for at half the canvas width and starts a quarter of the way in. For a
    // radius of 40 the canvas is 80 px, and a 40 px symbol at 20 leaves 20 px on each side.
    painter.drawPixmap(radius / 2, radius / 2, icons::person(radius, theme::color::grey600, false));
    return canvas;
}

}  // namespace

DonationDialog::DonationDialog(QString authorId, std::function<void()> manage, QWidget* parent)
    : QDialog(parent),
      authorId_(std::move(authorId)),
      manage_(std::move(manage)),
      pages_(new QStackedWidget),
      loading_(new CustomLoadingIndicator(theme::size::loadingIndicator)),
      errorText_(donationLabel(QString(), QStringLiteral("donationErrorText"))),
      closeButton_(new QPushButton(QStringLiteral("닫기"))),
      scroll_(new QScrollArea),
      avatar_(new AvatarCircle),
      userName_(donationLabel(QString(), QStringLiteral("donationUserName"))),
      email_(donationLabel(QString(), QStringLiteral("donationEmail"))),
      noAccountBox_(new QFrame),
      donateButton_(new QPushButton(QStringLiteral("Buy me a Coffee"))),
      notice_(donationLabel(
          QStringLiteral("📌 후원은 외부 금융 플랫폼을 통한 송금으로 이루어지며, 본 플랫폼은 후원 "
                         "과정에 직접 관여하거나 대금을 수령하지 않습니다."),
          QStringLiteral("donationNotice"))),
      manageButton_(new QPushButton(QStringLiteral("후원기능 관리하기"))),
      picture_(new UserPicture(this, [this](std::optional<QPixmap> picture) {
          // No picture falls back to the grey person, so the avatar is not left empty, and
          // `showsPicture_` records which of the two is on show.
          showsPicture_ = picture.has_value();
          avatar_->showPicture(picture ? *picture : donationPersonSymbol(theme::size::dialogAvatarRadius));
      })) {
    setObjectName(QStringLiteral("donationDialog"));
    // A popup: a tap anywhere outside it closes it.
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    // Lets the corners outside the panels' rounded borders show what lies behind the popup instead
    // of a window background.
    setAttribute(Qt::WA_TranslucentBackground);
    setFont(theme::defaultFont());

    // Loading.
    loading_->setObjectName(QStringLiteral("donationLoading"));
    auto* loadingPage = new QWidget;
    auto* loadingLayout = new QVBoxLayout(loadingPage);
    loadingLayout->addWidget(loading_, 0, Qt::AlignCenter);

    // A failed read: a white panel with the error and a way out.
    auto* errorPanel = new QFrame;
    errorPanel->setObjectName(QStringLiteral("donationErrorPanel"));
    // Each `arg` call fills the lowest markers still open: the radius takes %1, then the two
    // colours take %2 and %3 together. The order of the calls has to follow the numbers.
    errorPanel->setStyleSheet(
        QStringLiteral("QFrame#donationErrorPanel { background: white; border-radius: %1px; }"
                       "QLabel { color: %2; }"
                       "QPushButton { color: %3; background: transparent; border: none; padding: 8px 12px; }")
            .arg(theme::size::dialogRadius)
            .arg(theme::css(theme::color::text), theme::css(theme::color::accent)));
    auto* errorIcon = new QLabel;
    errorIcon->setPixmap(icons::error(theme::color::red).pixmap(48, 48));
    closeButton_->setObjectName(QStringLiteral("donationCloseButton"));
    // Push buttons in a QDialog are auto-default unless told otherwise, so Enter could press one.
    // This is switched off on all three buttons.
    closeButton_->setAutoDefault(false);
    connect(closeButton_, &QPushButton::clicked, this, &QDialog::reject);
    auto* errorLayout = new QVBoxLayout(errorPanel);
    errorLayout->setContentsMargins(24, 24, 24, 16);
    errorLayout->setSpacing(12);
    errorLayout->addWidget(errorIcon, 0, Qt::AlignHCenter);
    errorLayout->addWidget(errorText_);
    errorLayout->addWidget(closeButton_, 0, Qt::AlignRight);

    // The profile, on a dark grey panel that scrolls when the window is too low for it.
    auto* panel = new QFrame;
    panel->setObjectName(QStringLiteral("donationPanel"));
    auto* shadow = new QGraphicsDropShadowEffect(panel);
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(0, 0, 0, 90));
    panel->setGraphicsEffect(shadow);
    panel->setStyleSheet(
        QStringLiteral(
            "QFrame#donationPanel { background: %1; border-radius: %2px; }"
            "QLabel { color: white; }"
            "QLabel#donationHeading, QLabel#donationNotice { color: %3; }"
            "QFrame#donationNoAccount { background: rgba(255, 255, 255, 20); border-radius: 12px; }"
            "QPushButton#donationButton { color: white; background: %4; border: none; border-radius: 10px;"
            " font-weight: bold; }"
            "QPushButton#donationManageButton { color: %5; background: transparent; border: none;"
            " font-weight: bold; padding: 8px 12px; }")
            .arg(theme::css(theme::color::darkDialog))
            .arg(theme::size::dialogRadius)
            .arg(theme::css(theme::color::grey400), theme::css(kDonateBlue),
                 theme::css(theme::color::lightBlue)));

    auto* heading =
        donationLabel(QStringLiteral("다음 작성자에게 후원합니다"), QStringLiteral("donationHeading"));
    QFont bold = userName_->font();
    bold.setBold(true);
    bold.setPixelSize(18);
    userName_->setFont(bold);
    avatar_->setObjectName(QStringLiteral("donationAvatar"));
    avatar_->setRadius(theme::size::dialogAvatarRadius);
    avatar_->setColor(theme::color::grey300);
    // Comes after `setRadius`, so the hint is read with the dialog's radius already in place.
    avatar_->setFixedSize(avatar_->sizeHint());

    noAccountBox_->setObjectName(QStringLiteral("donationNoAccount"));
    auto* infoIcon = new QLabel;
    infoIcon->setPixmap(icons::info(theme::color::white70).pixmap(24, 24));
    auto* noAccountText = donationLabel(QStringLiteral("아직 후원 방법이 등록되지 않았습니다."),
                                        QStringLiteral("donationNoAccountText"));
    auto* noAccountLayout = new QVBoxLayout(noAccountBox_);
    noAccountLayout->setContentsMargins(16, 16, 16, 16);
    noAccountLayout->addWidget(infoIcon, 0, Qt::AlignHCenter);
    noAccountLayout->addWidget(noAccountText);

    donateButton_->setObjectName(QStringLiteral("donationButton"));
    donateButton_->setFixedSize(kDonateButtonSize);
    donateButton_->setIcon(icons::coffeeCup(theme::color::white));
    donateButton_->setIconSize(QSize(24, 24));
    donateButton_->setCursor(Qt::PointingHandCursor);
    donateButton_->setAutoDefault(false);
    connect(donateButton_, &QPushButton::clicked, this, [this] { donate(); });

    QFont italic = notice_->font();
    italic.setItalic(true);
    notice_->setFont(italic);

    manageButton_->setObjectName(QStringLiteral("donationManageButton"));
    manageButton_->setCursor(Qt::PointingHandCursor);
    manageButton_->setAutoDefault(false);
    // `this->` is needed: inside the constructor a bare `manage` means the parameter, which has
    // already been moved into `manage_`, and not the method that closes the dialog first.
    connect(manageButton_, &QPushButton::clicked, this, [this] { this->manage(); });

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("donationContent"));
    content->setStyleSheet(QStringLiteral("QWidget#donationContent { background: transparent; }"));
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(24, 24, 24, 24);
    contentLayout->setSpacing(14);
    contentLayout->addWidget(heading);
    contentLayout->addWidget(avatar_, 0, Qt::AlignHCenter);
    contentLayout->addWidget(userName_);
    contentLayout->addWidget(email_);
    contentLayout->addWidget(noAccountBox_);
    contentLayout->addWidget(donateButton_, 0, Qt::AlignHCenter);
    contentLayout->addWidget(notice_);
    contentLayout->addWidget(manageButton_, 0, Qt::AlignHCenter);

    scroll_->setObjectName(QStringLiteral("donationScroll"));
    theme::setSeeThroughScroll(scroll_, content);
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addWidget(scroll_);

    // The index in the stack is the Page value, which `page()` casts straight back. `insertWidget`
    // appends when the index is past the end, so the inserts have to run in the order of the
    // enum's values.
    pages_->insertWidget(static_cast<int>(Page::Loading), loadingPage);
    pages_->insertWidget(static_cast<int>(Page::Error), errorPanel);
    pages_->insertWidget(static_cast<int>(Page::Profile), panel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pages_);

    // Placed last because `showProfile` works on the pages and labels set up above, which must
    // exist by the first call.
    norv::watch(this, usersProvider(authorId_),
                [this](const norv::AsyncValue<UserProfileModel>& profile) { showProfile(profile); });
}

DonationDialog::~DonationDialog() = default;

DonationDialog::Page DonationDialog::page() const {
    return static_cast<Page>(pages_->currentIndex());
}

void DonationDialog::showProfile(const norv::AsyncValue<UserProfileModel>& profile) {
    profile.when(
        [this](const UserProfileModel& held) {
            // Filled before the page is switched, so the profile page does not appear with old or
            // empty texts.
            fillProfile(held);
            pages_->setCurrentIndex(static_cast<int>(Page::Profile));
        },
        [this] { pages_->setCurrentIndex(static_cast<int>(Page::Loading)); },
        [this](const QString& message) {
            errorText_->setText(QStringLiteral("사용자 정보를 불러오는 데 실패했습니다: ") + message);
            pages_->setCurrentIndex(static_cast<int>(Page::Error));
        });
    // Before the dialog is visible there is nothing to refit, since `showEvent` does the first
    // sizing.
    if (isVisible()) fitToWindow();
}

void DonationDialog::fillProfile(const UserProfileModel& profile) {
    const std::optional<AuthUser> signedIn = norv::container().read(autRepo)->user();
    userName_->setText(profile.userName);
    email_->setText(profile.email);
    const QString url = profile.avatarUrl.value_or(QString());
    // Three things have to hold for a picture to load: the flag is set, the address is not empty,
    // and it is not the `kUndefined` marker, which is text but not an address.
    if (profile.hasAvatar && !url.isEmpty() && url != QLatin1StringView(UserProfileModel::kUndefined)) {
        picture_->load(url);
    } else {
        picture_->clear();
        showsPicture_ = false;
        avatar_->showPicture(donationPersonSymbol(theme::size::dialogAvatarRadius));
    }
    // Kept for `donate()`, which builds the page address from it at the time of the click.
    accountName_ = profile.buyMeACoffeeName;
    // Switched on without an account name there is no page to send a donor to: the service's home page
    // would take money for nobody in particular.
    const bool registered = profile.hasBuyMeACoffee && !accountName_.value_or(QString()).trimmed().isEmpty();
    // Exactly one of the two is shown. With the feature switched on but a name of only spaces, the
    // trimmed name is empty, so the notice appears and the button stays hidden.
    noAccountBox_->setVisible(!registered);
    donateButton_->setVisible(registered);
    // Only authors looking at their own profile get this button. With nobody signed in it is
    // hidden.
    manageButton_->setVisible(signedIn && signedIn->id == authorId_);
}

void DonationDialog::showEvent(QShowEvent* event) {
    fitToWindow();
    QDialog::showEvent(event);
}

// Sizes the dialog to its current page and centres it over the parent's window. Without a parent
// it uses a width of 360 and a height limit of 640, and leaves the position alone.
void DonationDialog::fitToWindow() {
    const QWidget* host = parentWidget() ? parentWidget()->window() : nullptr;
    const int width = host ? qRound(host->width() * theme::size::dialogWidthShare) : 360;
    const int maxHeight = host ? host->height() : 640;
    setFixedWidth(width);
    int wanted = pages_->currentWidget()->sizeHint().height();
    if (page() == Page::Profile) {
        // A scroll area's own size hint is capped and does not give the full height of what it
        // holds, so the content is measured instead. Its labels wrap, which makes the height
        // depend on the width. The dialog's full width is the right one to ask with, because the
        // layouts around the scroll area have no margins.
        QWidget* content = scroll_->widget();
        wanted = content->layout()->hasHeightForWidth() ? content->layout()->totalHeightForWidth(width)
                                                        : content->sizeHint().height();
    }
    // Content that wants 900 px in a 700 px window gets 700, and the scroll area takes care of the
    // rest.
    setFixedHeight(std::min(wanted, maxHeight));
    // Comes after the fixed sizes, because it uses the new width and height. A popup is placed in
    // screen coordinates, hence `mapToGlobal`: around a centre of (500, 400), a 300 by 200 dialog
    // starts at (350, 300).
    if (host) move(host->mapToGlobal(host->rect().center()) - QPoint(this->width() / 2, height() / 2));
}

QCoro::Task<void> DonationDialog::donate() {
    // The dialog deletes itself on close when made by `showDonationDialog`, so whether it still
    // exists is checked after the launcher call, before `accept()`.
    const QPointer<DonationDialog> self(this);
    const QString address = settings_config::donationProfileUrl(accountName_.value_or(QString()));
    // A page that does not open is only logged. The dialog closes either way.
    if (!UrlLauncherService::open(QUrl(address, QUrl::StrictMode)))
        qWarning().noquote() << "The donation page could not be opened:" << address;
    if (self) self->accept();
    co_return;
}

void DonationDialog::manage() {
    // Closing may take the dialog with it: the action is kept aside first.
    const std::function<void()> action = manage_;
    accept();
    // Only the local copy is used from here on, because `manage_` may be gone with the dialog. An
    // empty action just closes it.
    if (action) action();
}

QCoro::Task<void> DonationDialogExtension::showDonationDialog(QWidget* context, QString authorId,
                                                              std::function<void()> manage) {
    // Without a widget to belong to, no dialog is made and the task finishes at once.
    if (!context) co_return;
    auto* dialog = new DonationDialog(std::move(authorId), std::move(manage), context);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Whichever comes first: the dialog closing, or going with its window before it could.
    auto closed = norv::dialogAnswer(dialog);
    // `open()` returns immediately, unlike `exec()`. The wait is set up before it so that an early
    // close is not missed, and the task then resumes once the dialog has closed or been destroyed.
    dialog->open();
    co_await closed;
}

}  // namespace app
