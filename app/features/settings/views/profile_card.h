#pragma once

#include <QString>
#include <QWidget>

#include "app/features/users/models/user_profile_model.h"

class QLabel;
class QPushButton;

namespace app {

class AvatarCircle;
class RemotePicture;

// The top of the settings column: the user's picture, name and address, and the way to edit them.
class ProfileCard : public QWidget {
    Q_OBJECT

public:
    explicit ProfileCard(QWidget* parent = nullptr);

    void showProfile(const UserProfileModel& profile);

    AvatarCircle* avatar() const { return avatar_; }
    QLabel* nameLabel() const { return name_; }
    QLabel* emailLabel() const { return email_; }
    QPushButton* editButton() const { return edit_; }

signals:
    void editRequested();

private:
    void loadPicture(const QString& url);

    AvatarCircle* avatar_;
    QLabel* name_;
    QLabel* email_;
    QPushButton* edit_;
    RemotePicture* picture_;
};

}  // namespace app
