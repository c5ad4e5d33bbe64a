#include "app/features/users/services/pending_profile_creation.h"

#include <QDebug>
#include <QSet>

#include "app/features/authentication/services/account_hooks.h"
#include "app/features/authentication/services/pending_user_name_store.h"
#include "app/features/authentication/view_models/sign_up_view_model.h"
#include "app/features/users/repo/user_repository.h"
#include "app/features/users/view_models/user_view_model.h"
#include "platform/state/errors.h"

namespace app {

namespace {

// Accounts whose row is being created now: a sign-in event and the sign-up itself may both get here.
QSet<QString>& creating() {
    static QSet<QString> ids;
    return ids;
}

// Sign-up and login reach the profiles through these slots; filled as the library loads.
const bool hooksInstalled = [] {
    accountHooks().createPendingProfile = [](AuthUser user) {
        return createPendingUserProfile(std::move(user));
    };
    accountHooks().goOnline = [](QString userId) -> QCoro::Task<void> {
        auto goingOnline = norv::container().notifier(usersProvider(userId)).goOnline();
        co_await goingOnline;
    };
    return true;
}();

}  // namespace

QCoro::Task<void> createPendingUserProfile(AuthUser user) {
    if (user.id.isEmpty() || creating().contains(user.id)) co_return;
    creating().insert(user.id);
    norv::ProviderContainer& container = norv::container();
    try {
        std::optional<PendingUserName> pending = container.read(pendingUserNameProvider);
        // A later run, or a later sign-up of this run, leaves the name only in the preferences.
        if (!pending || !pending->belongsTo(user.email)) {
            auto loading = PendingUserNameStore::load(user.email);
            pending = co_await loading;
        }
        // The name goes only to the account it was chosen for.
        if (pending && pending->belongsTo(user.email)) {
            const auto users = container.read(userRepo);
            auto checking = users->userExists(user.id);
            bool exists = co_await checking;
            if (!exists) {
                auto& viewModel = container.notifier(usersProvider(user.id));
                auto creatingProfile = viewModel.createUserProfile(user, pending->name);
                co_await creatingProfile;
                // A failed insert shows only in the profile's state: keep the name until the row is there.
                auto rechecking = users->userExists(user.id);
                exists = co_await rechecking;
            }
            if (exists) {
                if (container.read(pendingUserNameProvider) == pending)
                    container.notifier(pendingUserNameProvider).setState(std::nullopt);
                auto clearing = PendingUserNameStore::clear(pending->email);
                co_await clearing;
            }
        }
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Error creating User Profile after email confirmation: ") +
                                    norv::describeError(std::current_exception());
    }
    creating().remove(user.id);
}

}  // namespace app
