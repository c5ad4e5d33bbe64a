/*
 * Lays out the invitation and links it to its neighbours: a tap on the e-mail area pushes the user
 * name screen, and the login link leads back. Both handlers look the navigator up at the moment of
 * the click, since the screen is not yet part of one while it is constructed.
 */
#include "app/features/authentication/views/sign_up_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/common/icons.h"
#include "app/common/theme.h"
#include "app/features/authentication/views/auth_button.h"
#include "app/features/authentication/views/auth_navigator.h"
#include "app/features/authentication/views/sign_up_card.h"
#include "app/features/authentication/views/tap_region.h"
#include "app/features/authentication/views/user_name_screen.h"
#include "app/router.h"

namespace app {

// Members are initialised in the order of their declaration, so emailArea_ must stay declared
// before emailButton_, which receives it.
SignUpScreen::SignUpScreen(QWidget* parent)
    : QWidget(parent),
      card_(new SignUpCard(this, QStringLiteral("계정 생성하기"), false)),
      emailArea_(new TapRegion),
      emailButton_(new AuthButton(QStringLiteral("   Use Email & password"),
                                  icons::envelope(theme::color::white), emailArea_)),
      loginLink_(new QPushButton(QStringLiteral("Login "))) {
    setObjectName(QStringLiteral("signUpScreen"));
    for (const QString& line : {QStringLiteral("계정을 생성하고,"), QStringLiteral(" 동료들을 팔로우하고, "),
                                QStringLiteral("당신의 업무생산성을 높이세요.")}) {
        auto* label = new QLabel(line);
        QFont font = label->font();
        font.setPointSize(16);
        label->setFont(font);
        label->setAlignment(Qt::AlignCenter);
        card_->body()->addWidget(label);
    }
    // The zero margins keep the tappable area as large as the button, with no live border around
    // it.
    auto* areaLayout = new QHBoxLayout(emailArea_);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    areaLayout->addWidget(emailButton_);
    card_->body()->addWidget(emailArea_, 0, Qt::AlignHCenter);

    loginLink_->setObjectName(QStringLiteral("loginLink"));
    loginLink_->setFlat(true);
    loginLink_->setCursor(Qt::PointingHandCursor);
    loginLink_->setIcon(icons::arrowForward(theme::color::lightBlue));
    // Reversing the direction puts the arrow after the text.
    loginLink_->setLayoutDirection(Qt::RightToLeft);
    loginLink_->setStyleSheet(
        QStringLiteral("QPushButton { border: none; color: %1; }").arg(theme::css(theme::color::lightBlue)));
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(new QLabel(QStringLiteral("이미 계정이 있습니까?")));
    row->addWidget(loginLink_);
    row->addStretch();
    card_->body()->addLayout(row);
    placeCentred(this, card_);

    connect(emailArea_, &TapRegion::tapped, this, [this] {
        // The next screen is created only once there is a navigator to take it.
        if (AuthNavigator* navigator = AuthNavigator::of(this)) navigator->push(new UserNameScreen);
    });
    connect(loginLink_, &QPushButton::clicked, this, &SignUpScreen::backToLogin);
}

void SignUpScreen::backToLogin() {
    AuthNavigator* navigator = AuthNavigator::of(this);
    // An index above 0 means that a page lies below: at index 1, popping uncovers page 0. At index
    // 0 there is nothing to return to, so the route is used.
    if (navigator && navigator->indexOf(this) > 0) {
        navigator->pop();
        return;
    }
    // Opened through /signup there is no login screen below: go to it instead.
    goToLocation(QStringLiteral("/login"));
}

}  // namespace app
