#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>

class QPushButton;

namespace app {

class ValidatedField;

// Asks for the address to send the recovery mail to. Opened fresh from the login screen each time; its
// messages appear on the login screen's window.
class ResetPasswordDialog : public QDialog {
    Q_OBJECT

public:
    explicit ResetPasswordDialog(QWidget* screen);
    ~ResetPasswordDialog() override;

    // Opens a new dialog over `screen` without blocking.
    static ResetPasswordDialog* openOver(QWidget* screen);

    ValidatedField* emailField() const { return email_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* sendButton() const { return send_; }

    // Validates and asks for the mail; closes on success, stays open on a failure.
    QCoro::Task<void> send();

    static inline const QString kSampleAddress = QStringLiteral("example@email.com");

private:
    QPointer<QWidget> screen_;
    ValidatedField* email_;
    QPushButton* cancel_;
    QPushButton* send_;
};

}  // namespace app
