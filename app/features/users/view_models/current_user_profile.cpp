/*
 * Turns the authentication state into the two callbacks and replaces the profile subscription only
 * when the signed-in id changes.
 */
#include "app/features/users/view_models/current_user_profile.h"

#include "app/features/authentication/repo/authentication_repository.h"
#include "app/features/users/view_models/user_view_model.h"
#include "platform/state/state.h"

namespace app {

CurrentUserProfile::CurrentUserProfile(QObject* owner, UserChanged onUser, ProfileChanged onProfile)
    : QObject(owner), onUser_(std::move(onUser)), onProfile_(std::move(onProfile)) {
    norv::watch(this, authStateProvider, [this](const auto& auth) { follow(auth); });
}

void CurrentUserProfile::follow(const norv::AsyncValue<std::optional<AuthUser>>& auth) {
    std::optional<AuthUser> user;
    if (!auth.isLoading() && !auth.hasError() && auth.hasValue()) user = auth.value();
    const bool sameUser = user && user_ && user->id == user_->id;
    // Stored before the early return, so a later profile change passes the newest AuthUser to
    // onProfile_ even when the id stayed the same.
    user_ = user;
    if (sameUser) return;
    // Goes before onUser_ runs; on the first call the pointer is null, which delete accepts.
    delete profileWatch_.data();
    onUser_(user_);
    if (!user_) return;
    profileWatch_ = norv::watch(this, usersProvider(user_->id),
                                [this](const auto& profile) { onProfile_(profile, *user_); });
}

}  // namespace app
