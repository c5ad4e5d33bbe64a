#pragma once

#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>
#include <optional>

#include "platform/channels/method_channel.h"

namespace norv {

// Error code of the secure-storage plug-in when the system keyring refused or failed an operation.
inline constexpr char kSecureStorageError[] = "SECURE_STORAGE_ERROR";

// Secrets (tokens, keys) kept by the host in the system keyring under the service "Norvendale".
// Failures of the keyring reach the caller as PlatformException with code kSecureStorageError, a missing
// plug-in as MissingPluginException.
class SecureStorage {
public:
    explicit SecureStorage(BinaryMessenger* messenger = &defaultMessenger());

    // None when nothing is stored under `key`.
    QCoro::Task<std::optional<QString>> read(QString key) const;
    QCoro::Task<void> write(QString key, QString value) const;
    // Deleting a missing key succeeds.
    QCoro::Task<void> remove(QString key) const;
    // Every entry this program stored.
    QCoro::Task<QMap<QString, QString>> readAll() const;
    QCoro::Task<void> removeAll() const;

private:
    MethodChannel channel_;
};

}  // namespace norv
