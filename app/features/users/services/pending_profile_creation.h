#pragma once

#include <QCoro/QCoroTask>

#include "app/features/authentication/models/auth_user.h"

namespace app {

// Creates the `users` row of a freshly signed-in account from the user name parked at its sign-up, when
// that name was chosen for this account's address and the row does not exist yet. The parked name is
// dropped once the row exists. Errors are logged, never thrown.
QCoro::Task<void> createPendingUserProfile(AuthUser user);

}  // namespace app
