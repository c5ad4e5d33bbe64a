#pragma once

#include <QString>
#include <functional>
#include <optional>

namespace norv {

// A failure of a secret store: the message names the keyring, the key and the keyring's own answer (for the
// console); the reason is one of keyring_reasons (platform/system/secure_storage.h). Empty means success.
struct SecretStoreError {
    QString message;
    QString reason;

    bool isEmpty() const { return message.isEmpty(); }
};

// Where the secure-storage plug-in keeps its secrets: the system keyring, or memory in tests. Every
// operation answers later through its callback, on the thread that called it; an empty error means
// success. Reading or deleting a missing key is a success (with no value).
class SecretStore {
public:
    using ReadDone = std::function<void(std::optional<QString> value, SecretStoreError error)>;
    using Done = std::function<void(SecretStoreError error)>;

    virtual ~SecretStore() = default;

    virtual void read(const QString& key, ReadDone done) = 0;
    virtual void write(const QString& key, const QString& value, Done done) = 0;
    virtual void remove(const QString& key, Done done) = 0;
};

}  // namespace norv
