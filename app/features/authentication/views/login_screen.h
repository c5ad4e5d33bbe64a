#pragma once

#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace app {

class FormButton;
class TapRegion;
class ValidatedField;

// The signed-out user's screen: a centred card to sign in with e-mail and password, with links to the
// sign-up flow (pushed over this screen) and to the recovery-mail dialog. Fields are checked on submit.
class LoginScreen : public QWidget {
    Q_OBJECT

public:
    explicit LoginScreen(QWidget* parent = nullptr);
    ~LoginScreen() override;

    QLabel* title() const { return title_; }
    ValidatedField* emailField() const { return email_; }
    ValidatedField* passwordField() const { return password_; }
    FormButton* submitButton() const { return submitButton_; }
    QPushButton* signUpLink() const { return signUpLink_; }
    QPushButton* recoveryLink() const { return recoveryLink_; }
    // The saved form fields, under "email" and "password".
    const QMap<QString, QString>& form() const { return form_; }

    // Validates, signs in, sets the user online and goes to the notes.
    QCoro::Task<void> submit();

private:
    void openSignUp();

    QLabel* title_;
    ValidatedField* email_;
    ValidatedField* password_;
    TapRegion* submitArea_;
    FormButton* submitButton_;
    QPushButton* signUpLink_;
    QPushButton* recoveryLink_;
    QMap<QString, QString> form_;
};

}  // namespace app
