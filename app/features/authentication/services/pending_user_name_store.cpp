/*
 * Keeps sign-up names in the preferences as one JSON array under a single key. Every operation
 * reads the whole list; save and clear then write it back without the given address, save with the
 * new entry appended. Exceptions stop at the three public methods, which log them, so a caller of
 * load cannot tell a failed read from a missing name.
 */
#include "app/features/authentication/services/pending_user_name_store.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

#include "platform/state/errors.h"
#include "platform/system/preferences.h"

namespace app {

// A missing argument matches nothing, and a name stored with an empty address belongs to nobody,
// not even to an empty argument.
bool PendingUserName::belongsTo(const std::optional<QString>& address) const {
    return address && !email.isEmpty() && address->compare(email, Qt::CaseInsensitive) == 0;
}

namespace {

QList<PendingUserName> storedNames(const norv::Preferences& preferences) {
    const std::optional<QString> stored = preferences.getString(PendingUserNameStore::kKey);
    if (!stored) return {};
    const QJsonDocument document = QJsonDocument::fromJson(stored->toUtf8());
    // A lone object is wrapped so that the loop sees one shape. Text that is not valid JSON gives
    // a null document, whose array is empty, and so yields no names.
    const QJsonArray entries = document.isObject() ? QJsonArray{document.object()} : document.array();
    QList<PendingUserName> names;
    for (const QJsonValue& entry : entries) {
        PendingUserName pending{entry[QStringLiteral("email")].toString(),
                                entry[QStringLiteral("name")].toString()};
        // A missing or non-string field reads as an empty string. Such entries are dropped here
        // and so disappear from the store at the next write.
        if (!pending.email.isEmpty() && !pending.name.isEmpty()) names.append(std::move(pending));
    }
    return names;
}

// `names` may be read only before the first co_await: clear passes a temporary that is gone once
// the call returns, and a QCoro task runs at once up to its first suspension.
QCoro::Task<void> storeNames(norv::Preferences* preferences, const QList<PendingUserName>& names) {
    // With nothing left to keep, the key itself is removed instead of storing an empty array.
    if (names.isEmpty()) {
        auto removing = preferences->remove(PendingUserNameStore::kKey);
        co_await removing;
        co_return;
    }
    QJsonArray entries;
    for (const PendingUserName& pending : names)
        entries.append(
            QJsonObject{{QStringLiteral("email"), pending.email}, {QStringLiteral("name"), pending.name}});
    auto writing = preferences->setString(
        PendingUserNameStore::kKey, QString::fromUtf8(QJsonDocument(entries).toJson(QJsonDocument::Compact)));
    co_await writing;
}

// The stored names without the one kept for `email`.
QList<PendingUserName> namesOfOthers(const norv::Preferences& preferences, const QString& email) {
    QList<PendingUserName> names = storedNames(preferences);
    names.removeIf([&](const PendingUserName& pending) { return pending.belongsTo(email); });
    return names;
}

}  // namespace

QCoro::Task<void> PendingUserNameStore::save(PendingUserName pending) {
    try {
        auto loading = norv::Preferences::instance();
        norv::Preferences* preferences = co_await loading;
        // Dropping the old entry before appending keeps one per address, also when the new
        // spelling differs only in case.
        QList<PendingUserName> names = namesOfOthers(*preferences, pending.email);
        names.append(pending);
        auto writing = storeNames(preferences, names);
        co_await writing;
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Pending user name not stored: ") +
                                    norv::describeError(std::current_exception());
    }
}

QCoro::Task<std::optional<PendingUserName>> PendingUserNameStore::load(std::optional<QString> email) {
    try {
        auto loading = norv::Preferences::instance();
        norv::Preferences* preferences = co_await loading;
        for (const PendingUserName& pending : storedNames(*preferences)) {
            if (pending.belongsTo(email)) co_return pending;
        }
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Pending user name not read: ") +
                                    norv::describeError(std::current_exception());
    }
    co_return std::nullopt;
}

QCoro::Task<void> PendingUserNameStore::clear(QString email) {
    try {
        auto loading = norv::Preferences::instance();
        norv::Preferences* preferences = co_await loading;
        auto removing = storeNames(preferences, namesOfOthers(*preferences, email));
        co_await removing;
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Pending user name not removed: ") +
                                    norv::describeError(std::current_exception());
    }
}

}  // namespace app
