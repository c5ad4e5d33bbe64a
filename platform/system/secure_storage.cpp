/*
 * Carries reads, writes and deletions of secrets to the host over one method channel and converts
 * its answers. Calls about a single key build their arguments with keyArgument, to which write
 * adds the value. No copy of an entry is kept here, so each read asks the host again.
 */
#include "platform/system/secure_storage.h"

#include "platform/system/channel_names.h"

namespace norv {
namespace {

QVariantMap keyArgument(const QString& key) {
    QVariantMap arguments;  // not a braced initialiser: gcc 12 rejects those in coroutines
    arguments.insert(QStringLiteral("key"), key);
    return arguments;
}

}  // namespace

QString keyringReason(const PlatformException& error) {
    // Details that are missing or no map convert to an empty map, so the lookup yields an empty
    // reason and the result is kFailed.
    const QString reason = error.details.toMap().value(QStringLiteral("reason")).toString();
    return reason.isEmpty() ? QString::fromLatin1(keyring_reasons::kFailed) : reason;
}

SecureStorage::SecureStorage(BinaryMessenger* messenger)
    : channel_(QString::fromLatin1(channel_names::kSecureStorage), messenger) {}

QCoro::Task<std::optional<QString>> SecureStorage::read(QString key) const {
    auto call = channel_.invokeMethod(QStringLiteral("read"), keyArgument(key));
    const QVariant value = co_await call;
    // Checking the type keeps a stored empty string apart from a missing entry, which toString()
    // would also turn into "".
    if (value.typeId() != QMetaType::QString) co_return std::nullopt;
    co_return value.toString();
}

QCoro::Task<void> SecureStorage::write(QString key, QString value) const {
    QVariantMap arguments = keyArgument(key);
    arguments.insert(QStringLiteral("value"), value);
    auto call = channel_.invokeMethod(QStringLiteral("write"), arguments);
    co_await call;
}

QCoro::Task<void> SecureStorage::remove(QString key) const {
    auto call = channel_.invokeMethod(QStringLiteral("delete"), keyArgument(key));
    co_await call;
}

QCoro::Task<QMap<QString, QString>> SecureStorage::readAll() const {
    auto call = channel_.invokeMethod(QStringLiteral("readAll"));
    const QVariantMap all = (co_await call).toMap();
    QMap<QString, QString> entries;
    // Unlike read(), this converts values that are not strings: a number 5 would arrive as "5"
    // here but as none there.
    for (auto it = all.cbegin(); it != all.cend(); ++it) entries.insert(it.key(), it.value().toString());
    co_return entries;
}

QCoro::Task<void> SecureStorage::removeAll() const {
    auto call = channel_.invokeMethod(QStringLiteral("deleteAll"));
    co_await call;
}

}  // namespace norv
