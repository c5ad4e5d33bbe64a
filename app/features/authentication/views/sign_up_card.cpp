/*
 * Builds the card frame and the grey page around it for the sign-up screens. A screen creates the
 * card with itself as parent, fills body() with its own widgets and then calls placeCentred()
 * once.
 */
#include "app/features/authentication/views/sign_up_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/common/icons.h"
#include "app/common/theme.h"
#include "app/features/authentication/views/auth_navigator.h"

namespace app {

SignUpCard::SignUpCard(QWidget* screen, const QString& title, bool withBackArrow)
    : QFrame(screen), title_(new QLabel(title)), body_(new QVBoxLayout) {
    setObjectName(QStringLiteral("signUpCard"));
    setStyleSheet(QStringLiteral("#signUpCard { background: white; border-radius: 16px; }"));
    setFixedWidth(420);
    title_->setObjectName(QStringLiteral("title"));
    QFont titleFont = title_->font();
    titleFont.setPointSize(18);
    titleFont.setBold(true);
    title_->setFont(titleFont);

    auto* header = new QHBoxLayout;
    if (withBackArrow) {
        // Without the arrow this pointer stays null, so users of backButton() have to allow for
        // that.
        back_ = new QToolButton;
        back_->setObjectName(QStringLiteral("backButton"));
        back_->setAutoRaise(true);
        back_->setIcon(icons::arrowBack(theme::color::black87));
        header->addWidget(back_);
        // The navigator is looked up at the click because the screen is still being constructed
        // here. If none is found, the click does nothing.
        connect(back_, &QToolButton::clicked, screen, [screen] {
            if (AuthNavigator* navigator = AuthNavigator::of(screen)) navigator->pop();
        });
    } else {
        title_->setAlignment(Qt::AlignCenter);
    }
    // The title takes all the remaining width, which gives its centre alignment room to work.
    header->addWidget(title_, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 24, 28, 24);
    layout->setSpacing(12);
    layout->addLayout(header);
    layout->addLayout(body_);
    body_->setSpacing(12);
}

void placeCentred(QWidget* screen, QWidget* card) {
    screen->setAutoFillBackground(true);
    QPalette page = screen->palette();
    page.setColor(QPalette::Window, theme::color::grey200);
    screen->setPalette(page);
    // Installs the screen's layout, so the screen must not have one already.
    auto* layout = new QVBoxLayout(screen);
    layout->addStretch();
    layout->addWidget(card, 0, Qt::AlignHCenter);
    layout->addStretch();
}

}  // namespace app
