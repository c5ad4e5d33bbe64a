/*
 * Exchanges the code of a recovery link for a session when the screen is first shown, then sends
 * the new password to the backend. The link comes from the shared URL state, which also holds the
 * router on this screen, so each way out clears that state before going to the login screen. Both
 * network steps are coroutines started from event handlers that drop the returned task, which is
 * why they turn failures into messages themselves and check that the screen still exists after
 * each wait.
 */
#include "app/features/authentication/views/reset_password_screen.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QShowEvent>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <algorithm>

#include "app/common/theme.h"
#include "app/common/url_state.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/authentication/views/auth_link.h"
#include "app/features/authentication/views/validated_field.h"
#include "app/router.h"
#include "platform/backend/auth_error.h"
#include "platform/backend/backend_client.h"
#include "platform/state/errors.h"

namespace app {

namespace {

// What the user reads when the link's code cannot be exchanged. A link that was used already, has
// expired, or was superseded by a later recovery mail is a normal outcome, not a fault, and says so.
QString exchangeFailure(const std::exception_ptr& error) {
    static const QStringList kDeadLink = {
        QStringLiteral("flow_state_not_found"), QStringLiteral("flow_state_expired"),
        QStringLiteral("pkce_code_verifier_not_found"), QStringLiteral("bad_code_verifier")};
    // Rethrowing gives access to the type behind the pointer. An AuthError with the code
    // flow_state_expired returns the link message; an AuthError with a code outside the list, or
    // another exception type, falls through to the general description.
    try {
        std::rethrow_exception(error);
    } catch (const norv::backend::AuthError& refused) {
        if (kDeadLink.contains(refused.code))
            return QStringLiteral(
                "비밀번호 재설정 링크가 만료되었거나 이미 사용되었습니다. "
                "비밀번호 재설정 메일을 다시 요청해주세요.");
    } catch (...) {
    }
    return norv::describeError(error);
}

}  // namespace

ResetPasswordScreen::ResetPasswordScreen(QWidget* parent)
    : QWidget(parent),
      card_(new QFrame(this)),
      newPassword_(new ValidatedField(QStringLiteral("새 비밀번호"),
                                      [](const QString& text) {
                                          if (text.isEmpty())
                                              return QStringLiteral("새 비밀번호를 입력해주세요");
                                          // Five characters are refused and six pass; the length
                                          // counts UTF-16 units.
                                          if (text.size() < 6)
                                              return QStringLiteral("비밀번호는 6자 이상이어야 합니다");
                                          return QString();
                                      })),
      confirmation_(new ValidatedField(QStringLiteral("비밀번호 확인"),
                                       [this](const QString& text) {
                                           // The first field is read when the rule runs, so the
                                           // comparison uses its current text. Two empty fields
                                           // match here; the empty password is stopped by the
                                           // first field's own rule.
                                           return text != newPassword_->text()
                                                      ? QStringLiteral("비밀번호가 일치하지 않습니다")
                                                      : QString();
                                       })),
      change_(new QPushButton(QStringLiteral("비밀번호 변경"))),
      backToLogin_(authLink(QStringLiteral("로그인 화면으로 돌아가기"), LinkArrow::Back)) {
    setObjectName(QStringLiteral("resetPasswordScreen"));
    // A plain child widget paints its palette's window colour only with this switched on.
    setAutoFillBackground(true);
    QPalette page = palette();
    page.setColor(QPalette::Window, theme::color::grey200);
    setPalette(page);

    newPassword_->setObjectName(QStringLiteral("newPasswordField"));
    confirmation_->setObjectName(QStringLiteral("confirmationField"));
    change_->setObjectName(QStringLiteral("changeButton"));
    backToLogin_->setObjectName(QStringLiteral("backToLoginLink"));
    // Stays hidden unless exchangeCode() fails.
    backToLogin_->hide();
    newPassword_->field()->setEchoMode(QLineEdit::Password);
    confirmation_->field()->setEchoMode(QLineEdit::Password);

    auto* title = new QLabel(QStringLiteral("비밀번호 재설정"));
    QFont titleFont = title->font();
    titleFont.setPointSize(18);
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);

    card_->setObjectName(QStringLiteral("resetCard"));
    // The selector names the card itself, so the background and the rounded corners do not spread
    // to the widgets inside it.
    card_->setStyleSheet(QStringLiteral("#resetCard { background: white; border-radius: 16px; }"));
    auto* cardLayout = new QVBoxLayout(card_);
    cardLayout->setContentsMargins(28, 28, 28, 28);
    cardLayout->setSpacing(14);
    cardLayout->addWidget(title);
    cardLayout->addWidget(newPassword_);
    cardLayout->addWidget(confirmation_);
    cardLayout->addWidget(change_);
    cardLayout->addWidget(backToLogin_, 0, Qt::AlignHCenter);
    cardLayout->addStretch();

    // Enter moves from the first field to the second, and from there submits like the button.
    connect(newPassword_->field(), &QLineEdit::returnPressed, this,
            [this] { confirmation_->field()->setFocus(); });
    connect(confirmation_->field(), &QLineEdit::returnPressed, this, [this] { submit(); });
    connect(change_, &QPushButton::clicked, this, [this] { submit(); });
    connect(backToLogin_, &QPushButton::clicked, this, &ResetPasswordScreen::backToLogin);
}

ResetPasswordScreen::~ResetPasswordScreen() = default;

// Places the card by hand, since no layout manages it. In a window of 1000 by 800 the width is 300
// and the minimum height 320; if the contents ask for 350, the card becomes 350 high and starts at
// x 350, y 225.
void ResetPasswordScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int width = static_cast<int>(event->size().width() * kWidthShare);
    const int minHeight = static_cast<int>(event->size().height() * kMinHeightShare);
    const int height = std::max(minHeight, card_->sizeHint().height());
    card_->setGeometry((event->size().width() - width) / 2, (event->size().height() - height) / 2, width,
                       height);
}

void ResetPasswordScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Not from the constructor: a failure reported before the router placed the screen in its window would
    // show its message nowhere.
    if (exchangeStarted_) return;
    // Set before the exchange starts, because show events come again after a hide and the code can
    // be used only once.
    exchangeStarted_ = true;
    exchangeCode();
}

QCoro::Task<void> ResetPasswordScreen::exchangeCode() {
    QPointer<ResetPasswordScreen> self(this);
    const std::optional<QString> link = norv::container().read(urlStateProvider);
    const QUrl url = link ? QUrl(*link) : QUrl();
    // A link ending in /reset-password?code=abc gives "abc". With no link or no such parameter the
    // text is empty and the exchange is skipped.
    const QString code = QUrlQuery(url).queryItemValue(QStringLiteral("code"));
    // Without a code the client may already hold the recovery session, having handled the link itself.
    if (link && url.path().contains(QStringLiteral("reset-password")) && !code.isEmpty()) {
        try {
            auto exchanging = norv::backend::BackendClient::instance().auth().exchangeCodeForSession(code);
            co_await exchanging;
        } catch (...) {
            // The screen may have been destroyed during the wait, so no member is touched without
            // this test.
            if (self) {
                showSnackBar(self, QStringLiteral("Error: ") + exchangeFailure(std::current_exception()),
                             true);
                // A signed-out user cannot change the password without the link's session, and the URL state
                // would keep the router here: the way out is to drop the link.
                backToLogin_->show();
            }
        }
    }
    // Also reached when there was nothing to exchange; it is skipped only when the screen is gone.
    if (self) exchangeSettled_ = true;
}

void ResetPasswordScreen::backToLogin() {
    // Cleared first, since a link left in the URL state would make the router stay on this screen.
    norv::container().notifier(urlStateProvider).setState(std::nullopt);
    goToLocation(QStringLiteral("/login"));
}

QCoro::Task<void> ResetPasswordScreen::submit() {
    QPointer<ResetPasswordScreen> self(this);
    // Both rules run before either result is tested, so a password that is too short and a
    // mismatch are reported together and not one per attempt.
    const bool newValid = newPassword_->validate();
    const bool confirmed = confirmation_->validate();
    if (!newValid || !confirmed) co_return;
    QJsonObject attributes;
    attributes.insert(QStringLiteral("password"), newPassword_->text());
    try {
        auto updating = norv::backend::BackendClient::instance().auth().updateUser(attributes);
        co_await updating;
        if (!self) co_return;
        // Shown before the URL state changes, while the screen is still in its window.
        showSnackBar(self, QStringLiteral("비밀번호가 성공적으로 변경되었습니다."));
        // Clearing the state can lead the router to replace this screen, hence the second test of
        // self before navigating.
        norv::container().notifier(urlStateProvider).setState(std::nullopt);
        if (self) goToLocation(QStringLiteral("/login"));
    } catch (...) {
        // A refused update throws before the URL state is cleared, so the screen stays and the
        // user can try again.
        if (self)
            showSnackBar(
                self, QStringLiteral("오류가 발생했습니다: ") + norv::describeError(std::current_exception()),
                true);
    }
}

}  // namespace app
