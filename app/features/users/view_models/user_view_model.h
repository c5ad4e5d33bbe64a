#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include "app/features/authentication/models/auth_user.h"
#include "app/features/users/models/user_profile_model.h"
#include "platform/state/state.h"

class QWidget;

namespace app {

class AuthenticationRepository;
class UserRepository;

// What the profile edit screen writes (userProfileUpdate).
struct UserProfileUpdate {
    std::optional<QString> avatarUrl;
    // Any widget of the screen that shows the result bar; none shows nothing.
    QWidget* context = nullptr;
    QString phoneNumber;
    QString realName;
    QString userName;
};

// One user's profile as asynchronous state, keyed by the user id.
class UserViewModel : public norv::AsyncNotifier<UserProfileModel> {
public:
    explicit UserViewModel(QString userId);

    // The row of the key through fromJson when somebody is signed in; otherwise, or without a row, the
    // empty profile.
    QCoro::Task<UserProfileModel> build() override;

    // Loading, then the outcome of the same read as build(). Never throws.
    QCoro::Task<void> refreshProfile();
    // Unfollows `targetId` when the signed-in user follows it, else follows it; then refreshes.
    QCoro::Task<void> toggleFollowUser(QString targetId);
    // Inserts the new-account row of `user` named `userName` and holds it. A failed insert becomes the
    // error state; the call itself completes normally.
    QCoro::Task<void> createUserProfile(AuthUser user, QString userName);

    QCoro::Task<void> goOnline();
    QCoro::Task<void> goOffline();
    // Presence: the held profile's `is_online`, locally and in the backend. Writes nothing while the first
    // profile is still loading. Never throws.
    QCoro::Task<void> setOnlineStatus(bool online);

    // Settings writes: the state changes first, the write is awaited, and a failed write puts the previous
    // state back and reaches the caller. Without a held profile they do nothing.
    QCoro::Task<void> updateMessageLock(bool lockOn, qint64 pin);
    QCoro::Task<void> updateGoogleCalendarStatus(bool enabled, std::optional<QString> refreshToken);
    QCoro::Task<void> updateDonationSettings(std::optional<QString> accountName, bool enabled);

    // Writes the edit screen's columns of the key's row and shows the result bar on `update.context`.
    // Leaves the state alone: the caller refreshes.
    QCoro::Task<void> userProfileUpdate(UserProfileUpdate update);

    const QString& userId() const { return userId_; }

protected:
    // The held profile: none while loading without an earlier value; rethrows an error without one.
    std::optional<UserProfileModel> heldProfile() const;
    void takeRepositories();
    QCoro::Task<UserProfileModel> readProfile();
    // Sets data(changed), awaits the write of `values`, restores `previous` and rethrows when it fails.
    QCoro::Task<void> changeAndWrite(UserProfileModel changed, QJsonObject values);

    QString userId_;
    std::shared_ptr<UserRepository> _userRepository;
    std::shared_ptr<AuthenticationRepository> _authenticationRepository;

private:
    // The row a createUserProfile wrote, so that a build whose read predates the insert does not bury it.
    std::optional<UserProfileModel> created_;
    quint64 creations_ = 0;
};

// Profiles by user id; each entry lives for the process once read.
extern const norv::AsyncNotifierProviderFamily<UserViewModel, QString> usersProvider;
// The current state of usersProvider for that id.
extern const norv::ProviderFamily<norv::AsyncValue<UserProfileModel>, QString> userProfileProvider;
// The state of usersProvider for that id once it is no longer loading (data or error).
QCoro::Task<norv::AsyncValue<UserProfileModel>> settledProfile(QString userId);
// The profiles the user of that id follows; the realtime subscription ends when nobody watches.
extern const norv::StreamProviderFamily<QList<UserProfileModel>, QString> followUserStreamProvider;
// Whether the signed-in user follows the target id, after the signed-in user's follow stream. In error
// without a signed-in user.
extern const norv::ProviderFamily<norv::AsyncValue<bool>, QString> isFollowingProvider;

}  // namespace app
