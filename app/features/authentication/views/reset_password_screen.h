#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

class QLabel;
class QPushButton;

namespace app {

class ValidatedField;

// Where a recovery link leads: exchanges the link's one-time code for a session, then lets the user set a
// new password. The URL state keeps the link (and so the router keeps this screen) until the change
// succeeded, or until the user gives up on a link that failed and goes back to the login screen.
class ResetPasswordScreen : public QWidget {
    Q_OBJECT

public:
    explicit ResetPasswordScreen(QWidget* parent = nullptr);
    ~ResetPasswordScreen() override;

    ValidatedField* newPasswordField() const { return newPassword_; }
    ValidatedField* confirmationField() const { return confirmation_; }
    QPushButton* changeButton() const { return change_; }
    // Shown once the code exchange failed: drops the link and goes to the login screen.
    QPushButton* backToLoginLink() const { return backToLogin_; }
    QWidget* card() const { return card_; }
    // Whether the code exchange of the first display has finished (whatever its outcome).
    bool exchangeSettled() const { return exchangeSettled_; }

    QCoro::Task<void> submit();
    void backToLogin();

    static constexpr double kWidthShare = 0.30;
    static constexpr double kMinHeightShare = 0.40;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<void> exchangeCode();

    QWidget* card_;
    ValidatedField* newPassword_;
    ValidatedField* confirmation_;
    QPushButton* change_;
    QPushButton* backToLogin_;
    bool exchangeStarted_ = false;
    bool exchangeSettled_ = false;
};

}  // namespace app
