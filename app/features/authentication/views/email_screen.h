#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;

namespace app {

class FormButton;
class SignUpCard;
class TapRegion;

// Sign-up step 2: the e-mail address, checked against the address rule as it is typed.
class EmailScreen : public QWidget {
    Q_OBJECT

public:
    explicit EmailScreen(QString userName, QWidget* parent = nullptr);

    SignUpCard* card() const { return card_; }
    QLabel* nameLine() const { return nameLine_; }
    QLineEdit* emailField() const { return field_; }
    QLabel* errorLabel() const { return errorLabel_; }
    FormButton* nextButton() const { return button_; }
    const QString& email() const { return email_; }

    // Whether `text` begins with an address: the pattern has no end anchor, so anything may follow.
    static bool isValidEmail(const QString& text);

private:
    void next();
    void refresh();

    QString userName_;
    SignUpCard* card_;
    QLabel* nameLine_;
    QLineEdit* field_;
    QLabel* errorLabel_;
    TapRegion* buttonArea_;
    FormButton* button_;
    QString email_;
};

}  // namespace app
