/*
 * Loads one user's row, holds it as state, and carries profile, presence, follow and settings
 * changes to the repository. Reads go from build or refreshProfile through readProfile. The
 * settings methods share changeAndWrite, which shows the new profile first and takes it back on
 * failure, while userProfileUpdate writes without touching the state. creations_ and created_ link
 * createUserProfile to a build still in flight. The providers at the end publish the profiles by
 * id and work out follow state, and settledProfile waits until a profile is no longer loading.
 */
#include "app/features/users/view_models/user_view_model.h"

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QPromise>

#include "app/common/console.h"
#include "app/common/not_signed_in_error.h"
#include "app/common/row_reader.h"
#include "app/features/authentication/repo/authentication_repository.h"
#include "app/features/users/repo/user_repository.h"

namespace app {

UserViewModel::UserViewModel(QString userId) : userId_(std::move(userId)) {}

void UserViewModel::takeRepositories() {
    // Taken once: the repositories live for the process.
    if (!_userRepository) _userRepository = ref().read(userRepo);
    if (!_authenticationRepository) _authenticationRepository = ref().read(autRepo);
}

// Nobody signed in and no matching row both give the empty profile, so neither counts as an error;
// a failure of findProfile leaves through the co_await to build or to the guard in refreshProfile.
QCoro::Task<UserProfileModel> UserViewModel::readProfile() {
    takeRepositories();
    // The local shared_ptr keeps the repository alive across the suspension, and nothing after the
    // co_await touches a member.
    const auto users = _userRepository;
    if (!_authenticationRepository->isLoggedIn()) co_return UserProfileModel::empty();
    auto finding = users->findProfile(userId_);
    const std::optional<QJsonObject> row = co_await finding;
    if (!row) co_return UserProfileModel::empty();
    co_return UserProfileModel::fromJson(*row);
}

QCoro::Task<UserProfileModel> UserViewModel::build() {
    // Compared again after the read. If the count is 0 here and an insert finishes while the read
    // is suspended, it is 1 afterwards, and the inserted profile is returned in place of the
    // possibly empty one just read.
    const quint64 creationsBefore = creations_;
    auto reading = readProfile();
    UserProfileModel profile = co_await reading;
    // A read that started before a new account's insert finished would otherwise replace the new row.
    if (creations_ != creationsBefore && created_) {
        // A copy: the task's promise moves from what co_return names.
        UserProfileModel created = *created_;
        co_return created;
    }
    co_return profile;
}

// A value wins even when the state is also loading or in error. Without one, only a settled error
// is rethrown; an error that is being reloaded counts as nothing held yet, like a first load.
std::optional<UserProfileModel> UserViewModel::heldProfile() const {
    const norv::AsyncValue<UserProfileModel> current = state();
    if (current.hasValue()) return current.valueOrNull();
    if (current.hasError() && !current.isLoading()) std::rethrow_exception(current.error());
    return std::nullopt;
}

QCoro::Task<void> UserViewModel::refreshProfile() {
    // Held in the coroutine's frame, so the object outlives every suspension even if its owner
    // drops it meanwhile; the lambda below captures a bare this and relies on it. The other
    // coroutines that touch members after a co_await take self for the same reason.
    const auto self = shared_from_this();
    // Runs readProfile rather than build, so the created_ substitution does not apply here and the
    // row as read becomes the state.
    auto refreshing = guard([this] { return readProfile(); });
    co_await refreshing;
}

QCoro::Task<void> UserViewModel::toggleFollowUser(QString targetId) {
    const auto self = shared_from_this();
    takeRepositories();
    const auto users = _userRepository;
    auto checking = users->isFollowing(targetId);
    const bool following = co_await checking;
    if (following) {
        printLine(QStringLiteral("팔로우 취소를 시도합니다."));
        auto leaving = users->unFollowUser(targetId);
        co_await leaving;
    } else {
        printLine(QStringLiteral("팔로우를 시도합니다."));
        auto joining = users->followUser(targetId);
        co_await joining;
    }
    // followUser and unFollowUser log their failures instead of throwing, so this is reached
    // whichever way they end. It rereads the row of userId_, not that of targetId.
    auto refreshing = refreshProfile();
    co_await refreshing;
}

QCoro::Task<void> UserViewModel::createUserProfile(AuthUser user, QString userName) {
    const auto self = shared_from_this();
    printLine(QStringLiteral("UserProfile 생성을 시도합니다. in User_view_model"));
    // Observers see loading while the insert runs; both ways out below replace it, with the error
    // or with the new profile.
    setState(norv::AsyncValue<UserProfileModel>::loading());
    takeRepositories();
    const auto users = _userRepository;
    const UserProfileModel profile = UserProfileModel::forNewAccount(user, userName);
    try {
        auto inserting = users->createUserRepo(profile);
        co_await inserting;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        printFailure(QStringLiteral("Create User Profile Error: "), std::current_exception());
        // The failure stays in the state and the call returns normally, so a caller that must know
        // whether the row exists has to ask the repository, as createPendingUserProfile does.
        // creations_ is left alone, so a build in flight keeps its own result.
        setState(norv::AsyncValue<UserProfileModel>::error(error));
        co_return;
    }
    // Profile and count change together with no suspension between them, so a resuming build
    // cannot see the new count without the profile that belongs to it.
    created_ = profile;
    ++creations_;
    setState(norv::AsyncValue<UserProfileModel>::data(profile));
    printLine(QStringLiteral("User profile created successfully"));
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
    const auto self = shared_from_this();
    printLine(QStringLiteral("Update is Online State..") +
              (online ? QStringLiteral("true") : QStringLiteral("false")));
    if (!mounted()) co_return;
    // Caught as a whole, the unreadable profile included: a failed presence update must not fail a sign-in.
    try {
        takeRepositories();
        const std::optional<UserProfileModel> held = heldProfile();
        // Nothing held means the first load is still running; there is no profile to copy the flag
        // into, so nothing is written.
        if (!held) co_return;
        const auto users = _userRepository;
        // The held profile can be the empty one that stands for a missing row, so the row is
        // confirmed before the state or the backend changes.
        auto checking = users->userExists(held->id);
        const bool exists = co_await checking;
        if (!exists) {
            printLine(QStringLiteral("User does not exist in the database"));
            co_return;
        }
        UserProfileChanges presence;
        presence.isOnline = online;
        setState(norv::AsyncValue<UserProfileModel>::data(held->copyWith(presence)));
        QJsonObject values;
        values.insert(QStringLiteral("is_online"), online);
        // updateUser without a context drops a failure, so the local flag set above stays as it is
        // even when the write does not go through.
        auto writing = users->updateUser(values, held->id);
        co_await writing;
    } catch (...) {
        printFailure(QStringLiteral("Error updating online status: "), std::current_exception());
    }
}

QCoro::Task<void> UserViewModel::changeAndWrite(UserProfileModel changed, QJsonObject values) {
    const auto self = shared_from_this();
    takeRepositories();
    const auto users = _userRepository;
    // The whole AsyncValue is kept, not just the profile, and it must be taken before setState
    // overwrites it. If a lock goes from false to true and the write fails, the state returns to
    // false and the caller gets the error.
    const norv::AsyncValue<UserProfileModel> previous = state();
    setState(norv::AsyncValue<UserProfileModel>::data(changed));
    try {
        auto writing = users->writeUser(values, changed.id);
        co_await writing;
    } catch (...) {
        // The settings screen shows the stored value and reports the failure, so nothing may look saved.
        setState(previous);
        throw;
    }
}

QCoro::Task<void> UserViewModel::updateMessageLock(bool lockOn, qint64 pin) {
    const auto self = shared_from_this();
    // With a settled error and no value this throws to the caller before anything is changed or
    // written.
    const std::optional<UserProfileModel> held = heldProfile();
    if (!held) co_return;
    UserProfileChanges changes;
    changes.hasMessageLock = lockOn;
    changes.messageLockNumber = pin;
    QJsonObject values;
    values.insert(QStringLiteral("has_message_lock"), lockOn);
    values.insert(QStringLiteral("message_lock_number"), pin);
    // Flag and pin travel in one write, so a failure takes both back together.
    auto writing = changeAndWrite(held->copyWith(changes), values);
    co_await writing;
}

QCoro::Task<void> UserViewModel::updateGoogleCalendarStatus(bool enabled,
                                                            std::optional<QString> refreshToken) {
    const auto self = shared_from_this();
    const std::optional<UserProfileModel> held = heldProfile();
    if (!held) co_return;
    UserProfileChanges changes;
    changes.hasGoogleCalendarEnabled = enabled;
    QJsonObject values;
    values.insert(QStringLiteral("has_google_calendar_enabled"), enabled);
    values.insert(QStringLiteral("google_calendar_refresh_token"), orNull(refreshToken));
    // No token clears the held one, as it clears the row's (copyWith would keep it).
    UserProfileModel changed = held->copyWith(changes);
    changed.googleRefreshToken = refreshToken;
    auto writing = changeAndWrite(changed, values);
    co_await writing;
}

QCoro::Task<void> UserViewModel::updateDonationSettings(std::optional<QString> accountName, bool enabled) {
    const auto self = shared_from_this();
    const std::optional<UserProfileModel> held = heldProfile();
    if (!held) co_return;
    UserProfileChanges changes;
    changes.buyMeACoffeeName = accountName;
    changes.hasBuyMeACoffee = enabled;
    QJsonObject values;
    values.insert(QStringLiteral("has_buy_me_a_coffee"), enabled);
    values.insert(QStringLiteral("buy_me_a_coffee_name"), orNull(accountName));
    // The name and the flag share one write and one rollback through changeAndWrite.
    auto writing = changeAndWrite(held->copyWith(changes), values);
    co_await writing;
}

QCoro::Task<void> UserViewModel::userProfileUpdate(UserProfileUpdate update) {
    const auto self = shared_from_this();
    printLine(QStringLiteral("avatarUrl: ") + update.avatarUrl.value_or(QStringLiteral("null")));
    takeRepositories();
    const auto users = _userRepository;
    QJsonObject values;
    values.insert(QStringLiteral("user_name"), update.userName);
    values.insert(QStringLiteral("real_name"), update.realName);
    values.insert(QStringLiteral("phone_number"), update.phoneNumber);
    values.insert(QStringLiteral("avatar_url"), orNull(update.avatarUrl));
    values.insert(QStringLiteral("has_avatar"),
                  update.avatarUrl != QString::fromLatin1(UserProfileModel::kUndefined));
    // Addressed by userId_ rather than by a held profile, so it works while the state is loading
    // or in error. updateUser reports the outcome on the context and does not throw.
    auto writing = users->updateUser(values, userId_, update.context);
    co_await writing;
}

const norv::AsyncNotifierProviderFamily<UserViewModel, QString> usersProvider{{.name = "usersProvider"}};

const norv::ProviderFamily<norv::AsyncValue<UserProfileModel>, QString> userProfileProvider{
    [](norv::Ref& ref, const QString& userId) { return ref.watch(usersProvider(userId)); },
    {.name = "userProfileProvider"}};

const norv::StreamProviderFamily<QList<UserProfileModel>, QString> followUserStreamProvider{
    [](norv::Ref& ref, const QString& userId) { return ref.watch(userRepo)->fetchFollowUser(userId); },
    {.autoDispose = true, .name = "followUserStreamProvider"}};

const norv::ProviderFamily<norv::AsyncValue<bool>, QString> isFollowingProvider{
    [](norv::Ref& ref, const QString& targetId) -> norv::AsyncValue<bool> {
        const norv::AsyncValue<std::optional<AuthUser>> auth = ref.watch(authStateProvider);
        // An authentication state without a value, such as a first load, counts as nobody and ends
        // in the throw below.
        const std::optional<AuthUser> user = auth.hasValue() ? auth.value() : std::nullopt;
        if (!user) throw NotSignedInError();
        const norv::AsyncValue<QList<UserProfileModel>> follows =
            ref.watch(followUserStreamProvider(user->id));
        // Loading and error are passed on before value() is read. After that, an empty list or one
        // without targetId gives false.
        if (follows.isLoading()) return norv::AsyncValue<bool>::loading();
        if (follows.hasError()) return norv::AsyncValue<bool>::error(follows.error());
        for (const UserProfileModel& profile : follows.value())
            if (profile.id == targetId) return norv::AsyncValue<bool>::data(true);
        return norv::AsyncValue<bool>::data(false);
    },
    {.autoDispose = true, .name = "isFollowingProvider"}};

QCoro::Task<norv::AsyncValue<UserProfileModel>> settledProfile(QString userId) {
    norv::ProviderContainer& container = norv::container();
    // A settled entry is answered at once. Nothing suspends between this check and the listen
    // below, so the end of loading cannot slip past in between.
    if (!container.read(usersProvider(userId)).isLoading()) co_return container.read(usersProvider(userId));
    // Shared with the listener, which holds its own reference to the promise.
    auto settled = std::make_shared<QPromise<void>>();
    settled->start();
    // Kept as a named local so that the subscription lasts across the wait.
    const norv::ProviderSubscription watching =
        container.listen(usersProvider(userId), [settled](const norv::AsyncValue<UserProfileModel>& next) {
            // The state may settle, reload and settle again before the coroutine resumes; only the
            // first settling finishes the promise.
            if (next.isLoading() || settled->future().isFinished()) return;
            settled->finish();
        });
    QFuture<void> waiting = settled->future();
    co_await waiting;
    // Read afresh, so the caller gets the state at resumption, not the one that ended the wait.
    co_return container.read(usersProvider(userId));
}

}  // namespace app
