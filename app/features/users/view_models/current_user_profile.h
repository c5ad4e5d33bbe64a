#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

#include "app/features/authentication/models/auth_user.h"
#include "app/features/users/models/user_profile_model.h"
#include "platform/state/async_value.h"

namespace app {

// Follows the signed-in user and that user's profile (their usersProvider entry) for the view that owns
// it. onUser hears the user at once and whenever the authentication state names somebody else or nobody
// (loading and errors count as nobody); for a user, onProfile then hears the profile's state at once and
// after every change, with the user as last signed in. The same user again (a refreshed session, a changed
// address) keeps the profile followed and tells nothing. The first calls come before the constructor
// returns.
class CurrentUserProfile final : public QObject {
public:
    using UserChanged = std::function<void(const std::optional<AuthUser>& user)>;
    using ProfileChanged =
        std::function<void(const norv::AsyncValue<UserProfileModel>& profile, const AuthUser& user)>;

    CurrentUserProfile(QObject* owner, UserChanged onUser, ProfileChanged onProfile);

    // The signed-in user, none while nobody is.
    const std::optional<AuthUser>& user() const { return user_; }

private:
    void follow(const norv::AsyncValue<std::optional<AuthUser>>& auth);

    UserChanged onUser_;
    ProfileChanged onProfile_;
    std::optional<AuthUser> user_;
    QPointer<QObject> profileWatch_;
};

}  // namespace app
