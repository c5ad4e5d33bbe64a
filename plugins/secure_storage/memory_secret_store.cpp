/*
 * Keeps secrets in a map and runs each operation as a queued step, so a callback does not run
 * inside the call that asked for it. A step looks at the configured failures when it runs, so one
 * set after the request but before that turn still applies.
 */
#include "plugins/secure_storage/memory_secret_store.h"

#include <QMetaObject>

#include "platform/system/secure_storage.h"

namespace norv {

MemorySecretStore::MemorySecretStore(QObject* parent) : QObject(parent) {}

// Queued steps run in the order they were posted, and Qt discards those still waiting when the
// store is destroyed.
void MemorySecretStore::later(std::function<void()> step) {
    QMetaObject::invokeMethod(this, std::move(step), Qt::QueuedConnection);
}

SecretStoreError MemorySecretStore::failure(QString error, QString reason) {
    // An empty error means no failure, whatever the reason says.
    if (error.isEmpty()) return {};
    if (reason.isEmpty()) reason = QString::fromLatin1(keyring_reasons::kFailed);
    return {std::move(error), std::move(reason)};
}

void MemorySecretStore::setFailure(QString error, QString reason) {
    failure_ = failure(std::move(error), std::move(reason));
}

void MemorySecretStore::setRemovalFailure(const QString& key, QString error, QString reason) {
    if (error.isEmpty())
        removalFailures_.remove(key);
    else
        removalFailures_.insert(key, failure(std::move(error), std::move(reason)));
}

void MemorySecretStore::read(const QString& key, ReadDone done) {
    later([this, key, done = std::move(done)] {
        if (!failure_.isEmpty()) return done(std::nullopt, failure_);
        const auto it = entries_.constFind(key);
        done(it == entries_.constEnd() ? std::nullopt : std::optional<QString>(*it), {});
    });
}

void MemorySecretStore::write(const QString& key, const QString& value, Done done) {
    later([this, key, value, done = std::move(done)] {
        if (!failure_.isEmpty()) return done(failure_);
        entries_.insert(key, value);
        done({});
    });
}

void MemorySecretStore::remove(const QString& key, Done done) {
    later([this, key, done = std::move(done)] {
        // The general failure wins over one set for this key; either way the entry stays.
        if (!failure_.isEmpty()) return done(failure_);
        if (removalFailures_.contains(key)) return done(removalFailures_.value(key));
        entries_.remove(key);
        done({});
    });
}

}  // namespace norv
