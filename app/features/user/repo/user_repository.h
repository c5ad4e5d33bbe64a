#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>
#include <memory>
#include <optional>

#include "platform/backend/backend_client.h"
#include "platform/state/state.h"

namespace app {

// Reads and writes the `users` table through the process-wide backend client. The signed-in user is the
// user of the client's current session.
class UserRepository {
public:
    explicit UserRepository(norv::backend::BackendClient client);

    // The row of `userId`: every column for the signed-in user's own row, the public ones for anybody
    // else's. None when no row has that id; other failures reach the caller.
    QCoro::Task<std::optional<QJsonObject>> findProfile(QString userId);
    // Whether a row with that id exists. Failures reach the caller.
    QCoro::Task<bool> userExists(QString userId);
    // Writes `values` into the row of `userId`. Never throws: a failed write is dropped.
    QCoro::Task<void> updateUser(QJsonObject values, QString userId);

    std::optional<QString> currentUserId() const;

private:
    norv::backend::BackendClient client_;
};

// The one repository over the process-wide backend client.
extern const norv::Provider<std::shared_ptr<UserRepository>> userRepo;

}  // namespace app
