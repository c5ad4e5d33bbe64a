#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace app {

class CustomLoadingIndicator;

// The last sign-up step: asks the user to confirm the address through the mail, and signs in when they
// say they did. It does not poll.
class EmailConfirmationScreen : public QWidget {
    Q_OBJECT

public:
    explicit EmailConfirmationScreen(QString email, QWidget* parent = nullptr);

    const QString& email() const { return email_; }
    QLabel* addressLine() const { return addressLine_; }
    QPushButton* confirmedButton() const { return confirmed_; }
    QPushButton* retryButton() const { return retry_; }
    CustomLoadingIndicator* spinner() const { return spinner_; }
    bool busy() const { return busy_; }

    // Signs in with the address and the password kept from the sign-up.
    QCoro::Task<void> checkConfirmation();

private:
    void refresh();

    QString email_;
    QLabel* addressLine_;
    QPushButton* confirmed_;
    QPushButton* retry_;
    CustomLoadingIndicator* spinner_;
    bool busy_ = false;
};

}  // namespace app
