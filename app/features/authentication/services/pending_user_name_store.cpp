#include "app/features/authentication/services/pending_user_name_store.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

#include "platform/state/errors.h"
#include "platform/system/preferences.h"

namespace app {

bool PendingUserName::belongsTo(const std::optional<QString>& address) const {
    return address && !email.isEmpty() && address->compare(email, Qt::CaseInsensitive) == 0;
}

QCoro::Task<void> PendingUserNameStore::save(PendingUserName pending) {
    try {
        auto loading = norv::Preferences::instance();
        norv::Preferences* preferences = co_await loading;
        QJsonObject json;
        json.insert(QStringLiteral("email"), pending.email);
        json.insert(QStringLiteral("name"), pending.name);
        auto writing = preferences->setString(
            kKey, QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact)));
        co_await writing;
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Pending user name not stored: ") +
                                    norv::describeError(std::current_exception());
    }
}

QCoro::Task<std::optional<PendingUserName>> PendingUserNameStore::load() {
    try {
        auto loading = norv::Preferences::instance();
        norv::Preferences* preferences = co_await loading;
        const std::optional<QString> stored = preferences->getString(kKey);
        if (!stored) co_return std::nullopt;
        const QJsonObject json = QJsonDocument::fromJson(stored->toUtf8()).object();
        PendingUserName pending{json.value(QStringLiteral("email")).toString(),
                                json.value(QStringLiteral("name")).toString()};
        if (pending.email.isEmpty() || pending.name.isEmpty()) co_return std::nullopt;
        co_return pending;
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Pending user name not read: ") +
                                    norv::describeError(std::current_exception());
    }
    co_return std::nullopt;
}

QCoro::Task<void> PendingUserNameStore::clear() {
    try {
        auto loading = norv::Preferences::instance();
        norv::Preferences* preferences = co_await loading;
        auto removing = preferences->remove(kKey);
        co_await removing;
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Pending user name not removed: ") +
                                    norv::describeError(std::current_exception());
    }
}

}  // namespace app
