#pragma once

#include <QWidget>

class QPushButton;

namespace app {

class AuthButton;
class SignUpCard;
class TapRegion;

// The start of the sign-up flow: a short invitation, the button into the e-mail sign-up and a way back
// to the login screen.
class SignUpScreen : public QWidget {
    Q_OBJECT

public:
    explicit SignUpScreen(QWidget* parent = nullptr);

    SignUpCard* card() const { return card_; }
    AuthButton* emailButton() const { return emailButton_; }
    QPushButton* loginLink() const { return loginLink_; }

private:
    void backToLogin();

    SignUpCard* card_;
    TapRegion* emailArea_;
    AuthButton* emailButton_;
    QPushButton* loginLink_;
};

}  // namespace app
