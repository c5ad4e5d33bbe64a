#pragma once

#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>
#include <optional>

#include "platform/channels/method_channel.h"
#include "platform/channels/platform_exception.h"

namespace norv {

// Error code of the secure-storage plug-in when the system keyring refused or failed an operation.
inline constexpr char kSecureStorageError[] = "SECURE_STORAGE_ERROR";

// What kind of keyring failure a kSecureStorageError is: the "reason" of its details map. The message
// keeps the keyring's own words for the console; the reason lets the program say it in the user's.
namespace keyring_reasons {
inline constexpr char kNoService[] = "no_service";        // no keyring answers on the session bus
inline constexpr char kNoCollection[] = "no_collection";  // it has nowhere to keep a secret
inline constexpr char kLocked[] = "locked";               // it stays locked
inline constexpr char kDismissed[] = "dismissed";         // the user turned its prompt down
inline constexpr char kTimedOut[] = "timed_out";          // nobody answered its prompt in time
inline constexpr char kNoAnswer[] = "no_answer";          // it did not answer a call in time
inline constexpr char kDenied[] = "denied";               // it refused access
inline constexpr char kFailed[] = "failed";               // anything else
}  // namespace keyring_reasons

// The reason a secure-storage failure carries; kFailed when it names none.
QString keyringReason(const PlatformException& error);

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
