#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>

#include "app/features/authentication/models/auth_user.h"

namespace app {

// What signing up and logging in ask of the user profiles. Profiles are built on accounts, so the
// users feature depends on this one and fills these slots when the library loads; authentication
// reaches profiles only through them. An empty slot does nothing.
struct AccountHooks {
    // Creates the profile row of an account that has just been signed in, from its parked user name.
    std::function<QCoro::Task<void>(AuthUser)> createPendingProfile;
    // Marks the signed-in user online; throws when the update fails.
    std::function<QCoro::Task<void>(QString userId)> goOnline;
};

AccountHooks& accountHooks();

}  // namespace app
