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

// Keeps the pending names in the preferences as well, one per address, so that an account confirmed and
// first signed in during a later run, or after another sign-up, still gets its profile row. None of these
// calls throws: a store failure is logged.
class PendingUserNameStore {
public:
    // A JSON array of {"email", "name"} objects; a single such object, as stored before, reads as one entry.
    static inline const QString kKey = QStringLiteral("pending_user_name");

    // Replaces the name kept for the same address, and keeps those of other addresses.
    static QCoro::Task<void> save(PendingUserName pending);
    // The name kept for `email`, or none.
    static QCoro::Task<std::optional<PendingUserName>> load(std::optional<QString> email);
    // Forgets the name kept for `email` only.
    static QCoro::Task<void> clear(QString email);
};

}  // namespace app
