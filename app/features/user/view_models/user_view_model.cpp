/*
 * Loads one user's profile into asynchronous state and switches that user's presence on and off.
 * build() fetches the repositories and then the row; goOnline() and goOffline() both go through
 * setOnlineStatus(), which checks the row, updates the local state and then writes to the backend.
 * The repositories are fetched lazily, so each path that uses them calls takeRepositories() first.
 */
#include "app/features/user/view_models/user_view_model.h"

#include <QDebug>

#include "app/features/auth/repo/authentication_repository.h"
#include "app/features/user/repo/user_repository.h"

namespace app {

UserViewModel::UserViewModel(QString userId) : userId_(std::move(userId)) {}

void UserViewModel::takeRepositories() {
    // Taken once: the repositories live for the process.
    if (!_userRepository) _userRepository = ref().read(userRepo);
    if (!_authenticationRepository) _authenticationRepository = ref().read(autRepo);
}

QCoro::Task<UserProfileModel> UserViewModel::build() {
    takeRepositories();
    // The local shared_ptr keeps the repository alive while the coroutine is suspended.
    const auto users = _userRepository;
    if (!_authenticationRepository->isLoggedIn()) co_return UserProfileModel::empty();
    auto finding = users->findProfile(userId_);
    const std::optional<QJsonObject> row = co_await finding;
    if (!row) co_return UserProfileModel::empty();
    co_return UserProfileModel::fromJson(*row);
}

std::optional<UserProfileModel> UserViewModel::heldProfile() const {
    const norv::AsyncValue<UserProfileModel> current = state();
    // A held value is tested first, so a failed reload does not hide the profile that was loaded
    // before it.
    if (current.hasValue()) return current.valueOrNull();
    // An error that is being retried is not thrown; the caller gets none, as during a first load.
    if (current.hasError() && !current.isLoading()) std::rethrow_exception(current.error());
    return std::nullopt;
}

QCoro::Task<void> UserViewModel::goOnline() {
    auto task = setOnlineStatus(true);
    co_await task;
}

QCoro::Task<void> UserViewModel::goOffline() {
    auto task = setOnlineStatus(false);
    co_await task;
}

QCoro::Task<void> UserViewModel::setOnlineStatus(bool online) {
    // Holds the view model alive across the co_awaits below, even if its other owners let go of
    // it.
    const auto self = shared_from_this();
    qInfo().noquote() << QStringLiteral("Update is Online State..") + (online ? QStringLiteral("true") : QStringLiteral("false"));
    if (!mounted()) co_return;
    takeRepositories();
    // This stands outside the try, so an error rethrown by heldProfile() reaches the caller, while
    // failures further down are only logged.
    const std::optional<UserProfileModel> held = heldProfile();
    if (!held) co_return;
    const auto users = _userRepository;
    try {
        auto checking = users->userExists(held->id);
        const bool exists = co_await checking;
        if (!exists) {
            qInfo().noquote() << QStringLiteral("User does not exist in the database");
            co_return;
        }
        UserProfileChanges presence;
        presence.isOnline = online;
        // The state changes before the write, so listeners see the new presence without waiting
        // for the backend.
        setState(norv::AsyncValue<UserProfileModel>::data(held->copyWith(presence)));
        // Only the changed column is sent, which leaves the rest of the row untouched.
        QJsonObject values;
        values.insert(QStringLiteral("is_online"), online);
        auto writing = users->updateUser(values, held->id);
        co_await writing;
    } catch (...) {
        // A failed existence check ends here; a failed write does not, because updateUser() drops
        // it.
        qInfo().noquote() << QStringLiteral("Error updating online status: ") + norv::describeError(std::current_exception());
    }
}

const norv::AsyncNotifierProviderFamily<UserViewModel, QString> usersProvider{{.name = "usersProvider"}};

}  // namespace app
