/*
 * Runs each operation as one asynchronous QtKeychain job under the shared service name and hands
 * the outcome to the caller's callback, where an empty error string means success.
 */
#include "plugins/secure_storage/keychain_secret_store.h"

#include <qt6keychain/keychain.h>

namespace norv {

KeychainSecretStore::KeychainSecretStore(QString service, QObject* parent)
    : QObject(parent), service_(std::move(service)) {}

void KeychainSecretStore::read(const QString& key, ReadDone done) {
    auto* job = new QKeychain::ReadPasswordJob(service_);
    job->setAutoDelete(true);
    job->setKey(key);
    // With `this` as the context object, Qt drops the connection when the store is destroyed, so a
    // job still running then finishes without calling `done`.
    connect(job, &QKeychain::Job::finished, this, [done = std::move(done)](QKeychain::Job* finished) {
        auto* read = static_cast<QKeychain::ReadPasswordJob*>(finished);
        // A key that was never stored is not a failure: it answers no value with an empty error.
        if (read->error() == QKeychain::EntryNotFound) return done(std::nullopt, QString());
        if (read->error() != QKeychain::NoError) return done(std::nullopt, read->errorString());
        done(read->textData(), QString());
    });
    job->start();
}

void KeychainSecretStore::write(const QString& key, const QString& value, Done done) {
    auto* job = new QKeychain::WritePasswordJob(service_);
    job->setAutoDelete(true);
    job->setKey(key);
    job->setTextData(value);
    connect(job, &QKeychain::Job::finished, this, [done = std::move(done)](QKeychain::Job* finished) {
        done(finished->error() == QKeychain::NoError ? QString() : finished->errorString());
    });
    job->start();
}

void KeychainSecretStore::remove(const QString& key, Done done) {
    auto* job = new QKeychain::DeletePasswordJob(service_);
    job->setAutoDelete(true);
    job->setKey(key);
    connect(job, &QKeychain::Job::finished, this, [done = std::move(done)](QKeychain::Job* finished) {
        // Removing an entry that is not there counts as done, so a second removal of the same key
        // succeeds too.
        const bool gone =
            finished->error() == QKeychain::NoError || finished->error() == QKeychain::EntryNotFound;
        done(gone ? QString() : finished->errorString());
    });
    job->start();
}

}  // namespace norv
