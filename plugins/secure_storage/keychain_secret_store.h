#pragma once

#include <QObject>
#include <QString>

#include "plugins/secure_storage/secret_store.h"

namespace norv {

// Secrets in the system keyring (the Secret Service through QtKeychain), one entry per key under one
// service name. Jobs run asynchronously; callbacks stop once the store is destroyed.
class KeychainSecretStore : public QObject, public SecretStore {
    Q_OBJECT
public:
    explicit KeychainSecretStore(QString service, QObject* parent = nullptr);

    void read(const QString& key, ReadDone done) override;
    void write(const QString& key, const QString& value, Done done) override;
    void remove(const QString& key, Done done) override;

private:
    QString service_;
};

}  // namespace norv
