#pragma once

#include <QString>
#include <QWidget>

#include "app/common/widgets/avatar_circle.h"
#include "app/features/users/models/user_profile_model.h"

class QHBoxLayout;
class QLabel;

namespace app {

class RemotePicture;

// A user's round picture of the given radius: the avatar at the profile's URL, else a person symbol.
class ProfileCircle : public AvatarCircle {
public:
    ProfileCircle(int radius, QWidget* parent);

    void showProfile(const UserProfileModel& profile);

private:
    RemotePicture* picture_;
};

// A user's picture beside the user name, with the address below the name; the labels are named `name` +
// "Name" and `name` + "Email". More may follow at the line's end (`row`).
class ProfileLine : public QWidget {
public:
    ProfileLine(int radius, const QString& name, QWidget* parent);

    void showProfile(const UserProfileModel& profile);
    QHBoxLayout* row() const { return row_; }

private:
    ProfileCircle* avatar_;
    QLabel* name_;
    QLabel* email_;
    QHBoxLayout* row_;
};

}  // namespace app
