/*
 * Builds the card that tells the user where the confirmation mail went, and tries a password
 * sign-in when its main button is clicked. The sign-in joins the address given to the constructor
 * with the password held in the shared signUpForm state, and takes that password out of the form
 * once it succeeds. checkConfirmation() flips busy_ and refresh() carries it to the button and
 * spinner, so a change of busy_ shows only after refresh() is called.
 */
#include "app/features/authentication/views/email_confirmation_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/common/icons.h"
#include "app/common/theme.h"
#include "app/common/widgets/custom_loading_indicator.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/authentication/view_models/sign_up_view_model.h"
#include "app/features/authentication/views/auth_navigator.h"
#include "app/features/authentication/views/sign_up_card.h"
#include "app/router.h"
#include "platform/backend/backend_client.h"

namespace app {

namespace {
constexpr QColor kOrange{0xFF, 0x98, 0x00};

// Changes only the point size on a copy of the label's own font, so family and weight stay as the
// application set them.
QLabel* line(const QString& text, int pointSize, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPointSize(pointSize);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    return label;
}
}  // namespace

// spinner_ is built as a child of confirmed_, so confirmed_ must stay declared before it in the
// class: members are initialised in declaration order.
EmailConfirmationScreen::EmailConfirmationScreen(QString email, QWidget* parent)
    : QWidget(parent),
      email_(std::move(email)),
      addressLine_(nullptr),
      confirmed_(new QPushButton(QStringLiteral("확인 완료됨"))),
      retry_(new QPushButton(QStringLiteral("다시 시도"))),
      spinner_(new CustomLoadingIndicator(14, theme::color::white, confirmed_)) {
    setObjectName(QStringLiteral("emailConfirmationScreen"));
    auto* card = new SignUpCard(this, QStringLiteral("이메일 확인"), false);
    auto* icon = new QLabel;
    icon->setPixmap(icons::envelope(theme::color::lightBlue).pixmap(64, 64));
    icon->setAlignment(Qt::AlignCenter);
    // The cast is unchecked and relies on the card's own layout being a QVBoxLayout. Index 0 puts
    // the icon above everything the card has already laid out, which adding to body() could not
    // do.
    static_cast<QVBoxLayout*>(card->layout())->insertWidget(0, icon);

    addressLine_ = line(email_ + QStringLiteral("로"), 12, this);
    addressLine_->setObjectName(QStringLiteral("addressLine"));
    card->body()->addWidget(addressLine_);
    card->body()->addWidget(line(QStringLiteral("확인 이메일을 보냈습니다."), 12, this));
    card->body()->addWidget(line(QStringLiteral("이메일의 링크를 클릭하여"), 10, this));
    card->body()->addWidget(line(QStringLiteral("계정을 활성화해주세요."), 10, this));

    confirmed_->setObjectName(QStringLiteral("confirmedButton"));
    confirmed_->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border-radius: 6px; padding: 8px 16px; }"
                       "QPushButton:disabled { background: %2; }")
            .arg(theme::css(theme::color::lightBlue), theme::css(theme::color::grey400)));
    retry_->setObjectName(QStringLiteral("retryButton"));
    retry_->setFlat(true);
    // The layout sits inside the button, so the spinner is drawn over its left edge and the
    // caption stays in place while a request runs.
    auto* spinnerLayout = new QHBoxLayout(confirmed_);
    spinnerLayout->setContentsMargins(6, 0, 0, 0);
    spinnerLayout->addWidget(spinner_, 0, Qt::AlignLeft | Qt::AlignVCenter);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(confirmed_);
    buttons->addWidget(retry_);
    buttons->addStretch();
    card->body()->addLayout(buttons);
    auto* footnote = line(QStringLiteral("이메일이 오지 않았나요? 스팸함도 확인해보세요."), 9, this);
    footnote->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::color::grey600)));
    card->body()->addWidget(footnote);
    placeCentred(this, card);

    connect(confirmed_, &QPushButton::clicked, this, [this] { checkConfirmation(); });
    connect(retry_, &QPushButton::clicked, this, [this] {
        // Back to the first page (the login screen); nothing is cleared.
        if (AuthNavigator* navigator = AuthNavigator::of(this)) navigator->popToFirst();
    });
    refresh();
}

void EmailConfirmationScreen::refresh() {
    confirmed_->setEnabled(!busy_);
    spinner_->setVisible(busy_);
}

QCoro::Task<void> EmailConfirmationScreen::checkConfirmation() {
    // The retry button stays enabled during the request, and popping to the first page deletes
    // this screen. The guarded pointer lets the code after the await find that out before it
    // touches a member.
    QPointer<EmailConfirmationScreen> self(this);
    // Disabling the button here keeps a second click from starting another sign-in while this one
    // is pending.
    busy_ = true;
    refresh();
    norv::ProviderContainer& container = norv::container();
    try {
        const QVariantMap form = container.read(signUpForm);
        // Without a stored password there is nothing to sign in with, so the user is sent to the
        // login page. A click after a successful sign-in also lands here, since success removes
        // the key.
        if (!form.contains(QStringLiteral("password"))) {
            if (!self) co_return;
            busy_ = false;
            refresh();
            showSnackBar(self, QStringLiteral("이메일 확인 후 로그인해주세요."), theme::color::snackBarInfo);
            goToLocation(QStringLiteral("/login"));
            co_return;
        }
        auto signingIn = norv::backend::BackendClient::instance().auth().signInWithPassword(
            email_, form.value(QStringLiteral("password")).toString());
        const norv::backend::AuthResponse response = co_await signingIn;
        const bool signedIn = (response.user && !response.user->isEmpty()) ||
                              (response.session && !response.session->user.isEmpty());
        if (signedIn) {
            // Signed in: the password has no further use and should not linger in memory.
            QVariantMap rest = container.read(signUpForm);
            rest.remove(QStringLiteral("password"));
            container.notifier(signUpForm).setState(rest);
        }
        if (!self) co_return;
        busy_ = false;
        refresh();
        if (signedIn)
            showSnackBar(self, QStringLiteral("이메일 확인 완료! 로그인되었습니다."), theme::color::green);
    } catch (...) {
        // An exception from the form read or the sign-in ends up here, and the button is enabled
        // again so the user can try once more.
        if (!self) co_return;
        busy_ = false;
        refresh();
        showSnackBar(self, QStringLiteral("아직 이메일 확인이 완료되지 않았습니다. 이메일을 확인해주세요."),
                     kOrange);
    }
}

}  // namespace app
