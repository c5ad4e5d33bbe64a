#include "plugins/secure_storage/memory_secret_store.h"

#include <QMetaObject>

namespace norv {

MemorySecretStore::MemorySecretStore(QObject* parent) : QObject(parent) {}

void MemorySecretStore::later(std::function<void()> step) {
    QMetaObject::invokeMethod(this, std::move(step), Qt::QueuedConnection);
}

void MemorySecretStore::read(const QString& key, ReadDone done) {
    later([this, key, done = std::move(done)] {
        if (!failure_.isEmpty()) return done(std::nullopt, failure_);
        const auto it = entries_.constFind(key);
        done(it == entries_.constEnd() ? std::nullopt : std::optional<QString>(*it), QString());
    });
}

void MemorySecretStore::write(const QString& key, const QString& value, Done done) {
    later([this, key, value, done = std::move(done)] {
        if (!failure_.isEmpty()) return done(failure_);
        entries_.insert(key, value);
        done(QString());
    });
}

void MemorySecretStore::remove(const QString& key, Done done) {
    later([this, key, done = std::move(done)] {
        if (!failure_.isEmpty()) return done(failure_);
        entries_.remove(key);
        done(QString());
    });
}

}  // namespace norv
