/*
 * Two key-value stores behind one coroutine interface: a hash that lives only as long as its
 * object, and the preferences store, found on first use and then remembered.
 */
#include "platform/backend/session_storage.h"

#include "platform/system/preferences.h"

namespace norv::backend {

QCoro::Task<std::optional<QString>> MemorySessionStorage::getItem(QString key) {
    // Looking up an iterator keeps a missing key (nullopt) apart from a stored empty string.
    auto it = items_.constFind(key);
    if (it == items_.constEnd()) co_return std::nullopt;
    co_return *it;
}

QCoro::Task<void> MemorySessionStorage::setItem(QString key, QString value) {
    items_.insert(key, value);
    co_return;
}

QCoro::Task<void> MemorySessionStorage::removeItem(QString key) {
    items_.remove(key);
    co_return;
}

QCoro::Task<Preferences*> PreferencesSessionStorage::preferences() {
    // Null until a store is given or first needed. The member is written after the wait, so this
    // object must live until the task ends.
    if (!preferences_) {
        auto loading = Preferences::instance();
        preferences_ = co_await loading;
    }
    co_return preferences_;
}

QCoro::Task<std::optional<QString>> PreferencesSessionStorage::getItem(QString key) {
    auto loading = preferences();
    Preferences* store = co_await loading;
    co_return store->getString(key);
}

QCoro::Task<void> PreferencesSessionStorage::setItem(QString key, QString value) {
    auto loading = preferences();
    Preferences* store = co_await loading;
    auto saving = store->setString(key, value);
    co_await saving;
}

QCoro::Task<void> PreferencesSessionStorage::removeItem(QString key) {
    auto loading = preferences();
    Preferences* store = co_await loading;
    auto removing = store->remove(key);
    co_await removing;
}

}  // namespace norv::backend
