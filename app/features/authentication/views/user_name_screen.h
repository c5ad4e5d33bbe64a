#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;

namespace app {

class CustomLoadingIndicator;
class FormButton;
class SignUpCard;
class TapRegion;

// Sign-up step 1: the user name, checked against the existing profiles before the flow goes on.
class UserNameScreen : public QWidget {
    Q_OBJECT

public:
    explicit UserNameScreen(QWidget* parent = nullptr);

    SignUpCard* card() const { return card_; }
    QLineEdit* nameField() const { return field_; }
    QLabel* errorLabel() const { return errorLabel_; }
    FormButton* nextButton() const { return button_; }
    CustomLoadingIndicator* loadingIndicator() const { return indicator_; }
    const QString& name() const { return name_; }
    const QString& errorText() const { return errorText_; }
    bool busy() const { return busy_; }

    // Whether the name is free; if so the flow restarts its form with it and goes on to the e-mail.
    QCoro::Task<void> checkUserName();

private:
    void refresh();

    SignUpCard* card_;
    QLineEdit* field_;
    QLabel* errorLabel_;
    TapRegion* buttonArea_;
    FormButton* button_;
    CustomLoadingIndicator* indicator_;
    QString name_;
    QString errorText_;
    bool busy_ = false;
};

}  // namespace app
