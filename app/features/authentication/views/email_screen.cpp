/*
 * Collects the address on a card and passes it to the next sign-up step through the shared
 * signUpForm state. Each edit is copied to email_, and refresh() derives the error line and the
 * button face from it. A tap runs next(), which stores the address and then pushes the password
 * screen.
 */
#include "app/features/authentication/views/email_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>

#include "app/common/theme.h"
#include "app/features/authentication/view_models/sign_up_view_model.h"
#include "app/features/authentication/views/auth_navigator.h"
#include "app/features/authentication/views/form_button.h"
#include "app/features/authentication/views/password_screen.h"
#include "app/features/authentication/views/sign_up_card.h"
#include "app/features/authentication/views/tap_region.h"

namespace app {

// userName_ is initialised first and nameLine_ reads the member, as the parameter is empty after
// the move. buttonArea_ likewise has to precede button_, which takes it as parent.
EmailScreen::EmailScreen(QString userName, QWidget* parent)
    : QWidget(parent),
      userName_(std::move(userName)),
      card_(new SignUpCard(this, QStringLiteral("What is your Email,"), true)),
      nameLine_(new QLabel(QStringLiteral("     ") + userName_ + QStringLiteral("?"))),
      field_(new QLineEdit),
      errorLabel_(new QLabel(QStringLiteral("Email not valid"))),
      buttonArea_(new TapRegion),
      button_(new FormButton(true, buttonArea_)) {
    setObjectName(QStringLiteral("emailScreen"));
    nameLine_->setObjectName(QStringLiteral("nameLine"));
    // Borrowing the title's font makes the name read as the second line of the question in the
    // title.
    nameLine_->setFont(card_->title()->font());
    field_->setObjectName(QStringLiteral("emailField"));
    field_->setPlaceholderText(QStringLiteral("Email address"));
    // No autocorrection or prediction on an address.
    field_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText |
                                Qt::ImhNoAutoUppercase);
    errorLabel_->setObjectName(QStringLiteral("errorLabel"));
    errorLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::color::red)));
    auto* areaLayout = new QHBoxLayout(buttonArea_);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    areaLayout->addWidget(button_);

    card_->body()->addWidget(nameLine_);
    card_->body()->addWidget(field_);
    card_->body()->addWidget(errorLabel_);
    card_->body()->addWidget(buttonArea_, 0, Qt::AlignHCenter);
    placeCentred(this, card_);

    connect(field_, &QLineEdit::textChanged, this, [this](const QString& text) {
        email_ = text;
        refresh();
    });
    connect(buttonArea_, &TapRegion::tapped, this, &EmailScreen::next);
    refresh();
}

bool EmailScreen::isValidEmail(const QString& text) {
    static const QRegularExpression pattern(
        QStringLiteral("^[a-zA-Z0-9.a-zA-Z0-9.!#$%&'*+-/=?^_`{|}~]+@[a-zA-Z0-9]+\\.[a-zA-Z]+"));
    return pattern.match(text).hasMatch();
}

void EmailScreen::refresh() {
    const bool valid = isValidEmail(email_);
    errorLabel_->setVisible(!email_.isEmpty() && !valid);
    button_->setFaceDisabled(email_.isEmpty() || !valid);
}

void EmailScreen::next() {
    // The disabled state is only a face on the button and does not stop the tap region, so the
    // address is tested again here.
    if (email_.isEmpty() || !isValidEmail(email_)) return;
    // Inserts into a copy of the whole form and writes that back, which keeps entries made by
    // other steps. It comes before the push because the password screen's submit() refuses a form
    // with no "email".
    QVariantMap form = norv::container().read(signUpForm);
    form.insert(QStringLiteral("email"), email_);
    norv::container().notifier(signUpForm).setState(form);
    if (AuthNavigator* navigator = AuthNavigator::of(this)) navigator->push(new PasswordScreen);
}

}  // namespace app
