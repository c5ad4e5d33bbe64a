/*
 * Takes the password, sends the sign-up request and moves on to the confirmation screen or opens
 * the error box. Handlers and submit() change password_, obscure_, busy_ and errorText_, and
 * refresh() then redraws everything from them, so it has to follow each change. submit() places
 * the password in the shared signUpForm, which must already hold the address and name, and reads
 * the outcome from signUpProvider after the wait.
 */
#include "app/features/authentication/views/password_screen.h"

#include <QAction>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

#include "app/common/console.h"
#include "app/common/icons.h"
#include "app/common/theme.h"
#include "app/common/widgets/custom_loading_indicator.h"
#include "app/features/authentication/view_models/sign_up_view_model.h"
#include "app/features/authentication/views/auth_navigator.h"
#include "app/features/authentication/views/email_confirmation_screen.h"
#include "app/features/authentication/views/form_button.h"
#include "app/features/authentication/views/sign_up_card.h"
#include "app/features/authentication/views/tap_region.h"

namespace app {

namespace {
constexpr QColor kLightRed{0xFF, 0xEB, 0xEE};
}  // namespace

PasswordScreen::PasswordScreen(QWidget* parent)
    : QWidget(parent),
      card_(new SignUpCard(this, QStringLiteral("Password"), true)),
      field_(new QLineEdit),
      eye_(nullptr),
      requirementIcon_(new QLabel),
      buttonArea_(new TapRegion),
      button_(new FormButton(true)),
      indicator_(new CustomLoadingIndicator(theme::size::loadingIndicator)),
      errorBox_(new QFrame),
      errorLabel_(new QLabel) {
    setObjectName(QStringLiteral("passwordScreen"));
    field_->setObjectName(QStringLiteral("passwordField"));
    field_->setPlaceholderText(QStringLiteral("Password"));
    // The field creates and owns the action, which is why eye_ is null until this point.
    eye_ = field_->addAction(icons::eye(theme::color::grey600, false), QLineEdit::TrailingPosition);
    eye_->setObjectName(QStringLiteral("eyeAction"));

    auto* rule = new QLabel(QStringLiteral("         Your password must have :"));
    QFont bold = rule->font();
    bold.setBold(true);
    rule->setFont(bold);
    auto* requirement = new QHBoxLayout;
    requirementIcon_->setObjectName(QStringLiteral("requirementIcon"));
    requirement->addWidget(requirementIcon_);
    requirement->addWidget(new QLabel(QStringLiteral("8 to 20 Characters")), 1);

    // Button and indicator share one grid cell, so the indicator turns on top of the button and
    // showing it moves nothing.
    auto* stack = new QGridLayout(buttonArea_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(button_, 0, 0, Qt::AlignCenter);
    stack->addWidget(indicator_, 0, 0, Qt::AlignCenter);

    errorBox_->setObjectName(QStringLiteral("errorBox"));
    errorBox_->setStyleSheet(
        QStringLiteral("#errorBox { background: %1; border: 1px solid %2; border-radius: 8px; }")
            .arg(theme::css(kLightRed), theme::css(theme::color::red)));
    errorLabel_->setObjectName(QStringLiteral("errorLabel"));
    errorLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::color::red)));
    auto* errorIcon = new QLabel;
    errorIcon->setPixmap(icons::error(theme::color::red).pixmap(18, 18));
    auto* boxLayout = new QHBoxLayout(errorBox_);
    boxLayout->setContentsMargins(10, 4, 10, 4);
    boxLayout->addWidget(errorIcon);
    boxLayout->addWidget(errorLabel_, 1);
    // A maximum height of 0 keeps the box closed while it stays in the layout. refresh() opens and
    // closes it by changing this limit alone.
    errorBox_->setMaximumHeight(0);

    card_->body()->addWidget(field_);
    card_->body()->addWidget(rule);
    card_->body()->addLayout(requirement);
    card_->body()->addWidget(buttonArea_, 0, Qt::AlignHCenter);
    card_->body()->addWidget(errorBox_);
    card_->body()->addStretch();
    placeCentred(this, card_);

    connect(field_, &QLineEdit::textChanged, this, [this](const QString& text) {
        password_ = text;
        refresh();
    });
    connect(eye_, &QAction::triggered, this, [this] {
        obscure_ = !obscure_;
        refresh();
    });
    connect(buttonArea_, &TapRegion::tapped, this, [this] {
        // The button only looks disabled during a request and the region still reports taps, so
        // this test is what stops a second sign-up.
        if (!busy_) submit();
    });
    refresh();
}

void PasswordScreen::refresh() {
    field_->setEchoMode(obscure_ ? QLineEdit::Password : QLineEdit::Normal);
    eye_->setIcon(icons::eye(theme::color::grey600, !obscure_));
    requirementIcon_->setPixmap(
        icons::checkCircle(requirementMet() ? theme::color::green : theme::color::grey400).pixmap(18, 18));
    button_->setFaceDisabled(!isValidPassword(password_) || busy_);
    indicator_->setVisible(busy_);
    errorLabel_->setText(errorText_);
    // The card takes its new height at once, while the box inside it grows or shrinks gradually.
    card_->setFixedHeight(errorText_.isEmpty() ? kCardHeight : kCardHeightWithError);
    const bool open = !errorText_.isEmpty();
    // refresh() runs on every key press, so the tween starts only when the box has to change
    // direction. Otherwise typing under an open error would keep restarting it.
    if (open != boxOpen_) {
        boxOpen_ = open;
        // Starts from the present height, so a reversal continues smoothly. Closing from 25 gives
        // 25 + (0 - 25) * 0.4 = 15 at t = 0.4.
        const int from = errorBox_->maximumHeight(), to = open ? kErrorBoxHeight : 0;
        boxOpening_.start([this, from, to](double t) {
            errorBox_->setMaximumHeight(from + static_cast<int>((to - from) * t));
        });
    }
}

QCoro::Task<void> PasswordScreen::submit() {
    // A tap reaches this method even when the button looks disabled, so the length rule is
    // enforced again before anything changes.
    if (!isValidPassword(password_)) co_return;
    QPointer<PasswordScreen> self(this);
    busy_ = true;
    errorText_.clear();
    refresh();
    norv::ProviderContainer& container = norv::container();
    QVariantMap form = container.read(signUpForm);
    if (!form.contains(QStringLiteral("email"))) {
        // Each early exit has to clear busy_, or the tap handler would ignore further attempts.
        busy_ = false;
        errorText_ = QStringLiteral("이메일 정보가 누락되었습니다.");
        refresh();
        co_return;
    }
    if (!form.contains(QStringLiteral("name"))) {
        busy_ = false;
        errorText_ = QStringLiteral("사용자명 정보가 누락되었습니다.");
        refresh();
        co_return;
    }
    // signUp() takes no arguments, so the password travels in the form and must be stored before
    // the call. The confirmation screen later signs in with the same entry.
    form.insert(QStringLiteral("password"), password_);
    container.notifier(signUpForm).setState(form);

    auto signingUp = container.notifier(signUpProvider).signUp();
    co_await signingUp;
    // The user may have left during the request, and a popped page is deleted, so no member is
    // touched before this test.
    if (!self) co_return;
    const norv::AsyncValue<Unit> outcome = container.read(signUpProvider);
    if (outcome.isLoading()) co_return;
    busy_ = false;
    if (!outcome.hasError()) {
        refresh();
        const QString email = container.read(signUpForm).value(QStringLiteral("email")).toString();
        if (AuthNavigator* navigator = AuthNavigator::of(this))
            navigator->push(new EmailConfirmationScreen(email));
        co_return;
    }
    // The raw text goes to the console, while the box shows the message that signUpErrorMessage()
    // picks for it.
    const QString error = authErrorText(outcome.error());
    errorText_ = signUpErrorMessage(error);
    printLine(QStringLiteral("Password Screen Sign Up Error: ") + error);
    refresh();
}

}  // namespace app
