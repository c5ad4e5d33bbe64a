#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDialog>
#include <QString>
#include <optional>

#include "app/features/authentication/models/auth_user.h"
#include "app/features/users/models/user_profile_model.h"
#include "platform/state/state.h"
#include "platform/system/file_selector.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace app {

class CurrentUserProfile;
class CustomLoadingIndicator;
class AvatarCircle;
class RemotePicture;

// The profile edit dialog of the signed-in user: nickname, personal name and avatar picture. It follows
// the signed-in user and that user's profile; the picture goes to the `avatars` bucket on save. Opened
// modally by the settings screen; closes itself after a save and on "취소". Deletes itself when closed.
class UserProfileScreen : public QDialog {
    Q_OBJECT

public:
    explicit UserProfileScreen(QWidget* parent = nullptr);
    ~UserProfileScreen() override;

    // Lets the user pick a picture from the photo library; a picked one is shown at once.
    QCoro::Task<void> pickImage();
    // Uploads a picked picture, writes the profile, reloads it and closes the dialog.
    QCoro::Task<void> save();

    // The picked picture's file, none until one is picked.
    const std::optional<QString>& pickedImagePath() const { return pickedPath_; }

    static constexpr double kHeightShare = 0.8;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showUser(const std::optional<AuthUser>& user);
    void showProfile(const norv::AsyncValue<UserProfileModel>& profile);
    void fillFields(const UserProfileModel& profile);
    void showStoredAvatar(const std::optional<QString>& url);
    QCoro::Task<std::optional<QString>> uploadPicked(QString userId);
    // Where the message bars go: the window the dialog was opened over, which outlives it.
    QWidget* messageTarget();
    void fitToWindow();

    QStackedWidget* pages_;
    CustomLoadingIndicator* loading_;
    QLabel* error_;
    QFrame* card_;
    AvatarCircle* avatar_;
    QToolButton* addPhoto_;
    QLineEdit* email_;
    QLineEdit* nickname_;
    QLineEdit* realName_;
    QPushButton* cancel_;
    QPushButton* save_;
    RemotePicture* picture_;

    // Written back unchanged: the dialog has no field for it.
    QString phoneNumber_;
    CurrentUserProfile* currentUser_ = nullptr;
    std::optional<QString> pickedPath_;
    QByteArray pickedBytes_;
    // The picked picture's type, read from its bytes.
    QString pickedType_;
    norv::FileSelector files_;
};

}  // namespace app
