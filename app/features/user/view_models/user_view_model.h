#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <memory>
#include <optional>

#include "app/features/user/models/user_profile_model.h"
#include "platform/state/state.h"

namespace app {

class AuthenticationRepository;
class UserRepository;

// One user's profile as asynchronous state, keyed by the user id.
class UserViewModel : public norv::AsyncNotifier<UserProfileModel> {
public:
    explicit UserViewModel(QString userId);

    // The row of the key through fromJson when somebody is signed in; otherwise, or without a row, the
    // empty profile.
    QCoro::Task<UserProfileModel> build() override;

    QCoro::Task<void> goOnline();
    QCoro::Task<void> goOffline();
    // Presence: the held profile's `is_online`, locally and in the backend. Writes nothing while the first
    // profile is still loading; fails only when the state is an error without an earlier profile.
    QCoro::Task<void> setOnlineStatus(bool online);

    const QString& userId() const { return userId_; }

protected:
    // The held profile: none while loading without an earlier value; rethrows an error without one.
    std::optional<UserProfileModel> heldProfile() const;
    void takeRepositories();

    QString userId_;
    std::shared_ptr<UserRepository> _userRepository;
    std::shared_ptr<AuthenticationRepository> _authenticationRepository;
};

// Profiles by user id; each entry lives for the process once read.
extern const norv::AsyncNotifierProviderFamily<UserViewModel, QString> usersProvider;

}  // namespace app
