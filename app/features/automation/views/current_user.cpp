/*
 * Reads the signed-in user's id from the authentication state, treating an empty id like nobody
 * being signed in.
 */
#include "app/features/automation/views/current_user.h"

#include "app/features/authentication/repo/authentication_repository.h"

namespace app {

std::optional<QString> currentUserId() {
    const std::optional<std::optional<AuthUser>> auth =
        norv::container().read(authStateProvider).valueOrNull();
    if (!auth || !*auth || (*auth)->id.isEmpty()) return std::nullopt;
    return (*auth)->id;
}

}  // namespace app
