/*
 * Declares the password step as a widget whose look is derived from a few state members. The text
 * field, eye icon and submit() change those members, and refresh() applies them to the child
 * widgets.
 */
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include "app/features/authentication/views/tween.h"

class QAction;
class QFrame;
class QLabel;
class QLineEdit;

namespace app {

class CustomLoadingIndicator;
class FormButton;
class SignUpCard;
class TapRegion;

// Sign-up step 3: the password, then the sign-up request; a failure opens an error box under the button.
class PasswordScreen : public QWidget {
    Q_OBJECT

public:
    explicit PasswordScreen(QWidget* parent = nullptr);

    SignUpCard* card() const { return card_; }
    QLineEdit* passwordField() const { return field_; }
    QAction* eyeAction() const { return eye_; }
    QLabel* requirementIcon() const { return requirementIcon_; }
    FormButton* nextButton() const { return button_; }
    CustomLoadingIndicator* loadingIndicator() const { return indicator_; }
    QFrame* errorBox() const { return errorBox_; }
    QLabel* errorLabel() const { return errorLabel_; }
    const QString& password() const { return password_; }
    const QString& errorText() const { return errorText_; }
    bool obscure() const { return obscure_; }
    bool busy() const { return busy_; }
    // Whether the requirement line shows the rule as met (its icon green).
    bool requirementMet() const { return isValidPassword(password_); }

    // Both bounds are inclusive: 7 fails, 8 and 20 pass, 21 fails. size() counts UTF-16 units, so
    // an emoji outside the basic plane counts as two.
    static bool isValidPassword(const QString& password) {
        return password.size() >= 8 && password.size() <= 20;
    }

    QCoro::Task<void> submit();

    static constexpr int kCardHeight = 320;
    static constexpr int kCardHeightWithError = 360;
    // The maximum height the error box reaches when open; closed, it is 0.
    static constexpr int kErrorBoxHeight = 50;
    static constexpr std::chrono::milliseconds kErrorBoxOpening{300};

private:
    void refresh();

    SignUpCard* card_;
    QLineEdit* field_;
    QAction* eye_;
    QLabel* requirementIcon_;
    TapRegion* buttonArea_;
    FormButton* button_;
    CustomLoadingIndicator* indicator_;
    QFrame* errorBox_;
    QLabel* errorLabel_;
    // Mirrors the field's text on every edit, so the checks read this and not the widget.
    QString password_;
    QString errorText_;
    bool obscure_ = true;
    bool busy_ = false;
    // The direction last given to the animation, which may still be running, and not the height
    // reached.
    bool boxOpen_ = false;
    Tween boxOpening_{kErrorBoxOpening};
};

}  // namespace app
