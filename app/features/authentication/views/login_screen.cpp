/*
 * Lays out the sign-in card and runs the login from field checks to the notes page. submit() is
 * reached from the button area or from Return in the password field; it validates, copies the
 * input to form_, awaits the login provider, then the optional online hook, and finally changes
 * the route. Either wait can outlast the screen, so a guarded pointer is tested before the screen
 * is used again. The two links open the sign-up flow and the recovery dialog and leave the login
 * state alone.
 */
#include "app/features/authentication/views/login_screen.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/common/console.h"
#include "app/common/theme.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/authentication/services/account_hooks.h"
#include "app/features/authentication/view_models/login_view_model.h"
#include "app/features/authentication/views/auth_link.h"
#include "app/features/authentication/views/auth_navigator.h"
#include "app/features/authentication/views/form_button.h"
#include "app/features/authentication/views/reset_password_dialog.h"
#include "app/features/authentication/views/sign_up_screen.h"
#include "app/features/authentication/views/tap_region.h"
#include "app/features/authentication/views/validated_field.h"
#include "app/router.h"
#include "platform/state/errors.h"

namespace app {

namespace {

// The stretches at both ends keep question and link centred together. The row has no parent until
// the caller adds it to a layout, which then takes ownership.
QHBoxLayout* linkRow(const QString& question, QPushButton* link) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(new QLabel(question));
    row->addWidget(link);
    row->addStretch();
    return row;
}

}  // namespace

LoginScreen::LoginScreen(QWidget* parent)
    : QWidget(parent),
      title_(new QLabel(QStringLiteral("로그인하기"))),
      email_(new ValidatedField(QStringLiteral("Email"),
                                [](const QString& text) {
                                    // The validators test only for empty text: a message means the
                                    // field is wrong, a null string means it is accepted. The
                                    // address format is not checked here.
                                    return text.isEmpty() ? QStringLiteral("아이디를 입력하세요") : QString();
                                })),
      password_(new ValidatedField(QStringLiteral("Password"),
                                   [](const QString& text) {
                                       return text.isEmpty() ? QStringLiteral("비밀번호를 입력하세요")
                                                             : QString();
                                   })),
      submitArea_(new TapRegion),
      submitButton_(new FormButton(false, submitArea_)),
      signUpLink_(authLink(QStringLiteral("Sign up  "), LinkArrow::Forward, this)),
      recoveryLink_(authLink(QStringLiteral("비밀번호찾기  "), LinkArrow::Forward, this)) {
    setObjectName(QStringLiteral("loginScreen"));
    // A plain child widget does not fill its own background, so without this the grey set on the
    // palette below would not be painted.
    setAutoFillBackground(true);
    QPalette page = palette();
    page.setColor(QPalette::Window, theme::color::grey200);
    setPalette(page);

    email_->setObjectName(QStringLiteral("emailField"));
    password_->setObjectName(QStringLiteral("passwordField"));
    password_->field()->setEchoMode(QLineEdit::Password);
    signUpLink_->setObjectName(QStringLiteral("signUpLink"));
    recoveryLink_->setObjectName(QStringLiteral("recoveryLink"));
    QFont titleFont = title_->font();
    titleFont.setPointSize(20);
    titleFont.setBold(true);
    title_->setFont(titleFont);
    title_->setAlignment(Qt::AlignCenter);

    // The button face ignores the mouse, so the region around it receives the click and reports
    // the tap that submits.
    auto* submitLayout = new QHBoxLayout(submitArea_);
    submitLayout->setContentsMargins(0, 0, 0, 0);
    submitLayout->addWidget(submitButton_);

    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("loginCard"));
    // The id selector limits the white background and rounding to the card. A bare declaration
    // would also apply to the labels and fields inside it.
    card->setStyleSheet(QStringLiteral("#loginCard { background: white; border-radius: 16px; }"));
    card->setFixedWidth(400);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(32, 32, 32, 32);
    cardLayout->setSpacing(14);
    cardLayout->addWidget(title_);
    cardLayout->addWidget(email_);
    cardLayout->addWidget(password_);
    cardLayout->addWidget(submitArea_, 0, Qt::AlignHCenter);
    cardLayout->addLayout(linkRow(QStringLiteral("계정이 없습니까?"), signUpLink_));
    cardLayout->addLayout(linkRow(QStringLiteral("비밀번호를 잃어버렸습니까?"), recoveryLink_));

    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addWidget(card, 0, Qt::AlignHCenter);
    layout->addStretch();

    // Return in the first field moves on to the password, and only Return in the second submits.
    connect(email_->field(), &QLineEdit::returnPressed, this, [this] { password_->field()->setFocus(); });
    connect(password_->field(), &QLineEdit::returnPressed, this, [this] { submit(); });
    connect(submitArea_, &TapRegion::tapped, this, [this] { submit(); });
    connect(signUpLink_, &QPushButton::clicked, this, &LoginScreen::openSignUp);
    connect(recoveryLink_, &QPushButton::clicked, this, [this] { ResetPasswordDialog::openOver(this); });
}

LoginScreen::~LoginScreen() = default;

// Does nothing when the screen is not placed on a navigator, for then of() gives null.
void LoginScreen::openSignUp() {
    // Pushed over this screen; the route stays /login.
    if (AuthNavigator* navigator = AuthNavigator::of(this)) navigator->push(new SignUpScreen);
}

// Failures of the login are caught and reported inside, so callers can start this and ignore the
// returned task.
QCoro::Task<void> LoginScreen::submit() {
    QPointer<LoginScreen> self(this);
    // Both fields are validated before either result is tested. Joining the calls with && would
    // skip the password check when the address is empty, and the user would see one error at a
    // time.
    const bool emailValid = email_->validate();
    const bool passwordValid = password_->validate();
    if (!emailValid || !passwordValid) co_return;
    form_.insert(QStringLiteral("email"), email_->text());
    form_.insert(QStringLiteral("password"), password_->text());
    // These copies belong to the coroutine and not to the screen, so they stay valid through the
    // wait even if the screen is deleted.
    const QString email = form_.value(QStringLiteral("email"));
    const QString password = form_.value(QStringLiteral("password"));
    try {
        auto signingIn = norv::container().notifier(logInProvider).logIn(email, password);
        const norv::backend::BackendClient client = co_await signingIn;
        // If the screen was closed during the login, the rest is dropped: no online update and no
        // change of route.
        if (!self) co_return;
        printLine(QStringLiteral("Attempting to set user online..."));
        // The user may be absent or have no id. Both cases give an empty userId, which skips the
        // hook but still leads to the notes.
        const std::optional<QJsonObject> user = client.auth().currentUser();
        const QString userId = user ? user->value(QStringLiteral("id")).toString() : QString();
        if (!userId.isEmpty() && accountHooks().goOnline) {
            // The sign-in already succeeded: a failed presence update must not read as a failed login.
            try {
                auto goingOnline = accountHooks().goOnline(userId);
                co_await goingOnline;
            } catch (...) {
                qWarning().noquote() << QStringLiteral("Error updating online status: ") +
                                            norv::describeError(std::current_exception());
            }
        }
        // The hook was a second wait, so the screen may have gone since the last check. A user who
        // has left is not pulled to the notes.
        if (self) goToLocation(QStringLiteral("/notes"));
    } catch (...) {
        const QString error = norv::describeError(std::current_exception());
        qWarning().noquote() << QStringLiteral("Login failed: ") + error;
        // The failure is logged in either case, but the snack bar needs a living screen to appear
        // on.
        if (self) showSnackBar(self, QStringLiteral("로그인 실패: ") + error, true);
    }
}

}  // namespace app
