#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

namespace app {

// The user name chosen at sign-up, waiting for its account's profile row. Kept with the address it was
// chosen for, so that it is only ever given to that account.
struct PendingUserName {
    QString email;
    QString name;

    // Whether `email` is the address this name was chosen for (addresses compare without case).
    bool belongsTo(const std::optional<QString>& email) const;
    bool operator==(const PendingUserName&) const = default;
};

// Keeps the pending name in the preferences as well, so that an account confirmed and first signed in
// during a later run still gets its profile row. None of these calls throws: a store failure is logged.
class PendingUserNameStore {
public:
    static inline const QString kKey = QStringLiteral("pending_user_name");

    static QCoro::Task<void> save(PendingUserName pending);
    static QCoro::Task<std::optional<PendingUserName>> load();
    static QCoro::Task<void> clear();
};

}  // namespace app
