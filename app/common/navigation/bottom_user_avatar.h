#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/features/authentication/models/auth_user.h"
#include "app/features/users/models/user_profile_model.h"
#include "platform/state/async_value.h"

class QLabel;
class QProgressBar;

namespace app {

class AvatarCircle;
class RemotePicture;

// A rectangle given by its distances from the overlay's (the window's) four edges.
struct RelativeRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const RelativeRect&) const = default;
};

// The signed-in user's avatar at the foot of the rail; a tap asks for the account menu.
class BottomUserAvatar : public QWidget {
    Q_OBJECT

public:
    using TapHandler = std::function<void(QWidget* context, RelativeRect position)>;
    enum class State { NoUser, Loading, Data, Error };

    explicit BottomUserAvatar(TapHandler onTap, QWidget* parent = nullptr);

    State state() const { return state_; }
    // The full name behind the (possibly elided) line below the circle.
    QString displayName() const { return displayName_; }
    // Where the account menu opens: the avatar's top-left corner in window coordinates, moved.
    RelativeRect menuPosition() const;

    // The profile's user name, else the account's e-mail address, else "User".
    static QString displayNameOf(const UserProfileModel& profile, const std::optional<QString>& email);
    // The first user-perceived character in upper case, or "U" for an empty name.
    static QString initialOf(const QString& displayName);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void showUser(const std::optional<AuthUser>& user);
    void showProfile(const norv::AsyncValue<UserProfileModel>& profile, const AuthUser& user);
    void showName(const QString& name);
    void loadPicture(const QString& url);

    TapHandler onTap_;
    State state_ = State::NoUser;
    QString displayName_;
    AvatarCircle* circle_;
    QLabel* name_;
    QProgressBar* progress_;
    RemotePicture* picture_;
};

}  // namespace app
