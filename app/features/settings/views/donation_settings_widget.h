#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include "app/features/settings/views/expandable_section.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace app {

class ToggleSwitch;

// "후원 설정": whether the user accepts donations, and under which account name of the donation service.
class DonationSettingsWidget : public ExpandableSection {
    Q_OBJECT

public:
    explicit DonationSettingsWidget(QString userId, QWidget* parent = nullptr);

    const QString& userId() const { return userId_; }
    bool enabled() const { return enabled_; }
    void setEnabledByUser(bool enabled);
    // Takes enabled and the account name from the profile when it is loaded.
    void initializeFromProfile();
    QCoro::Task<void> save();

    ToggleSwitch* enabledSwitch() const { return switch_; }
    QLineEdit* accountField() const { return account_; }
    QLabel* hint() const { return hint_; }
    QLabel* signUpLine() const { return signUp_; }
    QPushButton* saveButton() const { return save_; }

    // Opens the donation service's home page in the system browser.
    QCoro::Task<void> openDonationHome();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    QString userId_;
    bool enabled_ = false;
    bool initialized_ = false;
    ToggleSwitch* switch_;
    QWidget* accountRows_;
    QLineEdit* account_;
    QLabel* hint_;
    QLabel* signUp_;
    QPushButton* save_;
};

}  // namespace app
