#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include "app/features/settings/views/expandable_section.h"

class QLineEdit;
class QPushButton;
class QWidget;

namespace app {

class ToggleSwitch;

// The message lock: a switch and, depending on it, the current-code check or the two new-code fields.
// Lock on and verified are not stored: each visit of the settings screen starts again from the profile.
class MessageLockSection : public ExpandableSection {
    Q_OBJECT

public:
    explicit MessageLockSection(QString userId, QWidget* parent = nullptr);

    // Takes the lock from the profile when it is loaded; otherwise lock on and verified stay false.
    bool initializeFromProfile();  // false while the profile is not loaded yet

    bool lockOn() const { return lockOn_; }
    bool verified() const { return verified_; }

    // What the switch, "비밀번호 확인" and "Save" do.
    void requestLock(bool on);
    void confirmCurrentCode();
    QCoro::Task<void> save();

    ToggleSwitch* lockSwitch() const { return switch_; }
    QLineEdit* currentCodeField() const { return currentCode_; }
    QLineEdit* newCodeField() const { return newCode_; }
    QLineEdit* newCodeAgainField() const { return newCodeAgain_; }
    QPushButton* confirmButton() const { return confirm_; }
    QPushButton* saveButton() const { return save_; }

private:
    // Shows lock on, verified and the fields they decide, all at once.
    void refresh();

    QString userId_;
    bool lockOn_ = false;
    bool verified_ = false;
    ToggleSwitch* switch_;
    QWidget* currentRow_;
    QLineEdit* currentCode_;
    QPushButton* confirm_;
    QWidget* newRows_;
    QLineEdit* newCode_;
    QLineEdit* newCodeAgain_;
    QPushButton* save_;
};

}  // namespace app
