#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

#include "app/features/authentication/models/auth_user.h"
#include "app/features/users/models/user_profile_model.h"
#include "platform/state/async_value.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedLayout;

namespace app {

class ConnectionsSection;
class CustomLoadingIndicator;
class DonationSettingsWidget;
class MessageLockSection;
class NotificationService;
class NotificationSection;
class ProfileCard;
class DarkDialog;

// The screen of /settings: the signed-in user's profile and a column of sections (own posts, message
// lock, notifications, Google Calendar, donations, announcements, support, licences, account deletion).
// Every change goes through the user's profile view model; the screen keeps only what it shows.
class SettingScreen : public QWidget {
    Q_OBJECT

public:
    // `notificationService`: where the permission flag is read; the process-wide service when null.
    explicit SettingScreen(QWidget* parent = nullptr, NotificationService* notificationService = nullptr);
    ~SettingScreen() override;

    // Screen state, for what the sections show.
    bool lockOn() const;
    bool verified() const;
    bool googleBusy() const;
    bool permissionGranted() const { return permissionGranted_; }

    // Copies the notification service's permission flag into the screen.
    void checkPermission();
    // The row actions.
    void openProfileEditor();
    void openMyPosts();
    void openCustomerSupport();
    void openLicenses();
    void confirmAccountDeletion();
    QCoro::Task<void> deleteAccount();

    // Null until a user's profile has been shown.
    ProfileCard* profileCard() const { return profileCard_; }
    MessageLockSection* messageLockSection() const { return lockSection_; }
    NotificationSection* notificationSection() const { return notificationSection_; }
    ConnectionsSection* connectionsSection() const { return connectionsSection_; }
    DonationSettingsWidget* donationSettings() const { return donation_; }
    // The row labelled `text` in the column, or null.
    QPushButton* row(const QString& text) const;
    CustomLoadingIndicator* loadingIndicator() const { return loading_; }
    QLabel* errorLabel() const { return error_; }
    QScrollArea* column() const { return scroll_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showUser(const std::optional<AuthUser>& user);
    void showProfile(const norv::AsyncValue<UserProfileModel>& profile);
    void buildColumn(const QString& userId);
    QPushButton* addRow(const QString& text, const QString& name, const QString& icon);
    void afterFirstFrame();
    void startLockIfReady();

    NotificationService* notificationService_;
    bool permissionGranted_ = false;
    bool firstFrameSeen_ = false;
    bool firstFrameDone_ = false;
    // The lock section starts from the profile once per visit, when both the first frame and the profile are
    // there.
    bool lockStarted_ = false;

    QStackedLayout* pages_;
    CustomLoadingIndicator* loading_;
    QLabel* error_;
    QScrollArea* scroll_;
    QWidget* columnWidget_ = nullptr;
    ProfileCard* profileCard_ = nullptr;
    MessageLockSection* lockSection_ = nullptr;
    NotificationSection* notificationSection_ = nullptr;
    ConnectionsSection* connectionsSection_ = nullptr;
    DonationSettingsWidget* donation_ = nullptr;
};

}  // namespace app
