#pragma once

#include <QMap>
#include <QObject>
#include <QString>

#include "plugins/secure_storage/secret_store.h"

namespace norv {

// Secrets in memory, for tests and machines without a keyring. Answers on the next turn of the event
// loop, as a keyring would, and can be told to fail every operation, or the removal of some keys.
class MemorySecretStore : public QObject, public SecretStore {
    Q_OBJECT
public:
    explicit MemorySecretStore(QObject* parent = nullptr);

    void read(const QString& key, ReadDone done) override;
    void write(const QString& key, const QString& value, Done done) override;
    void remove(const QString& key, Done done) override;

    // Every operation fails with `error` while it is not empty; without a reason it counts as kFailed.
    void setFailure(QString error, QString reason = {});
    // Removing `key` fails with `error` while it is not empty.
    void setRemovalFailure(const QString& key, QString error, QString reason = {});
    const QMap<QString, QString>& entries() const { return entries_; }

private:
    void later(std::function<void()> step);
    static SecretStoreError failure(QString error, QString reason);

    QMap<QString, QString> entries_;
    SecretStoreError failure_;
    QMap<QString, SecretStoreError> removalFailures_;
};

}  // namespace norv
