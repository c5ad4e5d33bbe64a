#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <stdexcept>

#include "platform/backend/backend_client.h"
#include "platform/state/state.h"

class QWidget;

namespace app {

class UserProfileModel;

// The edge function answered deleteUser with a success status other than 200.
class DeleteUserError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads and writes the `users` and `user_follows` tables through the process-wide backend client. The
// signed-in user is the user of the client's current session.
class UserRepository {
public:
    explicit UserRepository(norv::backend::BackendClient client);

    // The row of `userId`: every column for the signed-in user's own row, the public ones for anybody
    // else's. None when no row has that id; other failures reach the caller.
    QCoro::Task<std::optional<QJsonObject>> findProfile(QString userId);
    // Every profile, without the private columns, in the backend's order. Failures reach the caller.
    QCoro::Task<QList<UserProfileModel>> fetchAllUser();
    // At most 50 other users whose user name or e-mail holds `query` (letter case ignored, every character
    // taken literally), with only id, user name, e-mail and avatar; searched by the backend's search_users.
    // Failures reach the caller.
    QCoro::Task<QList<UserProfileModel>> searchUsers(QString query);
    // Whether a row with that id exists. Failures reach the caller.
    QCoro::Task<bool> userExists(QString userId);
    // Inserts all 24 columns of `profile`. Failures reach the caller.
    QCoro::Task<void> createUserRepo(UserProfileModel profile);
    // Writes `values` into the row of `userId`. Never throws; with a `context` (any widget of the screen)
    // the outcome is shown as a message bar, without one a failure is dropped.
    QCoro::Task<void> updateUser(QJsonObject values, QString userId, QWidget* context = nullptr);
    // The same write, failing with the backend's error: for callers that must undo their own state.
    QCoro::Task<void> writeUser(QJsonObject values, QString userId);

    // The signed-in user follows / stops following `targetId`. Never throw: failures go to the console.
    QCoro::Task<void> followUser(QString targetId);
    QCoro::Task<void> unFollowUser(QString targetId);
    // Whether exactly one follow row of the signed-in user for `targetId` exists; false on any failure.
    QCoro::Task<bool> isFollowing(QString targetId);
    // The profiles `userId` follows, again after every change of that user's follow rows. Emissions are
    // handled one after the other; a failed profile read fails that emission's item.
    norv::Stream<QList<UserProfileModel>> fetchFollowUser(const QString& userId) const;

    // Deletes the account and its data through the `deleteUser` edge function. Failures are logged and
    // reach the caller.
    QCoro::Task<void> deleteUser(QString userId);

    std::optional<QString> currentUserId() const;

private:
    QString requireCurrentUserId() const;

    norv::backend::BackendClient client_;
};

// The one repository over the process-wide backend client.
extern const norv::Provider<std::shared_ptr<UserRepository>> userRepo;

}  // namespace app
