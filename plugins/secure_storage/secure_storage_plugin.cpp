/*
 * Serves a method channel that reads, writes and deletes secrets through a SecretStore. handle
 * checks the arguments and queues a step; runNext starts one step at a time and goes on when that
 * step calls its done callback. Since steps never overlap, they can share index_, the in-memory
 * list of written keys, across asynchronous store calls without locking. Steps that need the list
 * go through withIndex first, and changes to it are stored with saveIndex.
 */
#include "plugins/secure_storage/secure_storage_plugin.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "platform/channels/plugin_registrar.h"
#include "platform/system/channel_names.h"
#include "platform/system/error_codes.h"
#include "platform/system/secure_storage.h"
#include "plugins/secure_storage/secret_service_store.h"

namespace norv {
namespace {

// Accepts only a real string: a missing argument or a number gives nullopt instead of being
// converted. An empty string is still a value, so a write can store "" while handle refuses it as
// a key.
std::optional<QString> stringArgument(const MethodCall& call, const char* name) {
    const QVariant value = call.arguments.toMap().value(QString::fromLatin1(name));
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    return value.toString();
}

// The keyring's words for the console, and the kind of failure for the program to say in the user's.
void fail(const MethodResult& result, const SecretStoreError& error) {
    QVariantMap details;
    details.insert(QStringLiteral("reason"), error.reason);
    result.error(QString::fromLatin1(kSecureStorageError), error.message, details);
}

// Answers the call with the outcome of its last step, then lets the next call run.
std::function<void(SecretStoreError)> answer(MethodResult result, std::function<void()> done) {
    return [result = std::move(result), done = std::move(done)](const SecretStoreError& error) {
        if (!error.isEmpty())
            fail(result, error);
        else
            result.success();
        // Runs after the result has been answered, so replies to queued calls keep the order of
        // the queue.
        done();
    };
}

}  // namespace

void SecureStoragePlugin::registerWith(PluginRegistrar* registrar) {
    registrar->addPlugin(std::make_unique<SecureStoragePlugin>(registrar->messenger()));
}

SecureStoragePlugin::SecureStoragePlugin(BinaryMessenger* messenger, std::shared_ptr<SecretStore> store,
                                         QObject* parent)
    : MethodCallPlugin(channel_names::kSecureStorage, messenger, parent),
      store_(store ? std::move(store)
                   : std::make_shared<SecretServiceStore>(QString::fromLatin1(kServiceName),
                                                          QDBusConnection::sessionBus())) {}

// Store callbacks hold their own copy of the alive_ pointer, so they can still read the flag once
// the plug-in's members are gone. They must test it before touching a member.
SecureStoragePlugin::~SecureStoragePlugin() {
    *alive_ = false;  // answers of the store that come later find nobody to continue
}

void SecureStoragePlugin::handle(const MethodCall& call, MethodResult result) {
    const QString& method = call.method;
    const bool needsKey = method == QLatin1StringView("read") || method == QLatin1StringView("write") ||
                          method == QLatin1StringView("delete");
    const std::optional<QString> key = stringArgument(call, "key");
    // The index's own key is refused like an empty one; otherwise a caller could overwrite or
    // delete the list that readAll and deleteAll depend on. Argument errors are answered at once,
    // outside the queue, so they can overtake earlier calls still waiting for the keyring.
    if (needsKey && (!key || key->isEmpty() || *key == QLatin1StringView(kIndexKey))) {
        result.error(QString::fromLatin1(error_codes::kInvalidArgument), QStringLiteral("expected a key"));
        return;
    }
    if (method == QLatin1StringView("read")) {
        enqueue([this, key = *key, result](auto done) { read(key, result, std::move(done)); });
    } else if (method == QLatin1StringView("write")) {
        const std::optional<QString> value = stringArgument(call, "value");
        if (!value) {
            result.error(QString::fromLatin1(error_codes::kInvalidArgument),
                         QStringLiteral("expected a value"));
            return;
        }
        enqueue([this, key = *key, value = *value, result](auto done) {
            write(key, value, result, std::move(done));
        });
    } else if (method == QLatin1StringView("delete")) {
        enqueue([this, key = *key, result](auto done) { remove(key, result, std::move(done)); });
    } else if (method == QLatin1StringView("readAll")) {
        enqueue([this, result](auto done) { readAll(result, std::move(done)); });
    } else if (method == QLatin1StringView("deleteAll")) {
        enqueue([this, result](auto done) { removeAll(result, std::move(done)); });
    } else {
        result.notImplemented();
    }
}

// Starts the step right away when nothing is running; otherwise it waits until the steps before it
// have called done.
void SecureStoragePlugin::enqueue(Step step) {
    queue_.push_back(std::move(step));
    if (!running_) runNext();
}

void SecureStoragePlugin::runNext() {
    if (queue_.empty()) {
        running_ = false;
        return;
    }
    running_ = true;
    // The step is taken off the queue before it runs, because it may call done before returning,
    // and that enters runNext again. Each step has to call done exactly once: without it running_
    // stays true and later calls wait forever, and a second call would start two steps side by
    // side.
    Step step = std::move(queue_.front());
    queue_.pop_front();
    step([this, alive = alive_] {
        if (*alive) runNext();
    });
}

// After a success index_ holds a list, so the callers may dereference it. A failed read leaves it
// unset, and the next call tries the keyring again.
void SecureStoragePlugin::withIndex(std::function<void(SecretStoreError error)> then) {
    if (index_) return then({});
    store_->read(QString::fromLatin1(kIndexKey), [this, alive = alive_, then = std::move(then)](
                                                     std::optional<QString> text, SecretStoreError error) {
        if (!*alive) return;
        if (!error.isEmpty()) return then(error);
        QStringList keys;
        // With no stored entry the text is empty, which parses to an empty array, so a first use
        // starts with an empty list. Elements that are not strings are dropped.
        const QJsonArray array = QJsonDocument::fromJson(text.value_or(QString()).toUtf8()).array();
        for (const QJsonValue& key : array) {
            if (key.isString()) keys.append(key.toString());
        }
        index_ = keys;
        then({});
    });
}

// Stores the whole list as compact JSON, for example ["a","b"]. It needs index_ to be loaded, so
// call it only after withIndex has succeeded.
void SecureStoragePlugin::saveIndex(std::function<void(SecretStoreError error)> then) {
    const QByteArray text = QJsonDocument(QJsonArray::fromStringList(*index_)).toJson(QJsonDocument::Compact);
    store_->write(QString::fromLatin1(kIndexKey), QString::fromUtf8(text),
                  [alive = alive_, then = std::move(then)](SecretStoreError error) {
                      if (*alive) then(error);
                  });
}

void SecureStoragePlugin::read(const QString& key, MethodResult result, std::function<void()> done) {
    // Reading a single key needs no index. The callback uses nothing of the plug-in itself, and
    // done checks the alive flag on its own, so no check is needed here. A missing key answers
    // null, not an error.
    store_->read(key, [result, done = std::move(done)](std::optional<QString> value, SecretStoreError error) {
        if (!error.isEmpty())
            fail(result, error);
        else
            result.success(value ? QVariant(*value) : QVariant());
        done();
    });
}

void SecureStoragePlugin::write(const QString& key, const QString& value, MethodResult result,
                                std::function<void()> done) {
    withIndex([this, key, value, result, done = std::move(done)](SecretStoreError error) mutable {
        if (!error.isEmpty()) {
            fail(result, error);
            return done();
        }
        // The secret is stored before its key is listed, so a failed write leaves the index as it
        // was.
        store_->write(
            key, value,
            [this, alive = alive_, key, result, done = std::move(done)](SecretStoreError error) mutable {
                if (!*alive) return;
                if (!error.isEmpty()) {
                    fail(result, error);
                    return done();
                }
                // Overwriting a known key needs no index update. With the index ["a"], writing "a"
                // costs one store write, while writing "b" costs a second one that saves
                // ["a","b"].
                if (index_->contains(key)) {
                    result.success();
                    return done();
                }
                index_->append(key);
                saveIndex(answer(result, std::move(done)));
            });
    });
}

void SecureStoragePlugin::remove(const QString& key, MethodResult result, std::function<void()> done) {
    withIndex([this, key, result, done = std::move(done)](SecretStoreError error) mutable {
        if (!error.isEmpty()) {
            fail(result, error);
            return done();
        }
        store_->remove(
            key, [this, alive = alive_, key, result, done = std::move(done)](SecretStoreError error) mutable {
                if (!*alive) return;
                if (!error.isEmpty()) {
                    fail(result, error);
                    return done();
                }
                // removeAll returns how many entries it took out. Zero means the key was never
                // listed, so the stored index is already right and is not written again.
                if (!index_->removeAll(key)) {
                    result.success();
                    return done();
                }
                saveIndex(answer(result, std::move(done)));
            });
    });
}

void SecureStoragePlugin::readAll(MethodResult result, std::function<void()> done) {
    withIndex([this, result, done = std::move(done)](SecretStoreError error) mutable {
        if (!error.isEmpty()) {
            fail(result, error);
            return done();
        }
        // Reads the keys one after another, collecting what is still there. The step holds itself only
        // weakly; the pending read keeps it alive.
        auto entries = std::make_shared<QVariantMap>();
        // Works on a copy, because takeFirst uses the list up while index_ has to stay complete.
        auto keys = std::make_shared<QStringList>(*index_);
        auto next = std::make_shared<std::function<void()>>();
        std::weak_ptr<std::function<void()>> weakNext = next;
        *next = [this, alive = alive_, entries, keys, weakNext, result, done]() {
            if (keys->isEmpty()) {
                result.success(*entries);
                return done();
            }
            const QString key = keys->takeFirst();
            store_->read(key, [alive, entries, key, next = weakNext.lock(), result, done](
                                  std::optional<QString> value, SecretStoreError error) {
                // Tested before next runs again, since the next round uses store_ through this.
                if (!*alive) return;
                // One failed read fails the whole call, and the entries collected so far are not
                // returned.
                if (!error.isEmpty()) {
                    fail(result, error);
                    return done();
                }
                // A listed key whose secret is gone from the keyring gives no value and is left
                // out of the answer.
                if (value) entries->insert(key, *value);
                (*next)();
            });
        };
        (*next)();
    });
}

void SecureStoragePlugin::removeAll(MethodResult result, std::function<void()> done) {
    withIndex([this, result, done = std::move(done)](SecretStoreError error) mutable {
        if (!error.isEmpty()) {
            fail(result, error);
            return done();
        }
        auto next = std::make_shared<std::function<void()>>();
        // Weak for the same reason as in readAll: a function holding a strong pointer to itself
        // would never be freed.
        std::weak_ptr<std::function<void()>> weakNext = next;
        *next = [this, alive = alive_, weakNext, result, done]() {
            // With no keys left, the index entry itself is deleted as the last step. index_ stays
            // loaded but empty, so the next write appends to it and stores a new entry.
            if (index_->isEmpty()) {
                store_->remove(QString::fromLatin1(kIndexKey), [alive, result, done](SecretStoreError error) {
                    if (!*alive) return;
                    if (!error.isEmpty())
                        fail(result, error);
                    else
                        result.success();
                    done();
                });
                return;
            }
            // Takes the first key but leaves it listed until the store confirms the deletion. With
            // ["a","b","c"] and a failure at "c", "a" and "b" are already gone from index_, so
            // ["c"] is saved.
            const QString key = index_->first();
            store_->remove(key,
                           [this, alive, key, next = weakNext.lock(), result, done](SecretStoreError error) {
                               if (!*alive) return;
                               if (!error.isEmpty()) {
                                   // The index still names what is left, so a later deleteAll can finish the
                                   // work.
                                   saveIndex([result, error, done](const SecretStoreError&) {
                                       // Reports the failure of the deletion, whatever became of
                                       // saving the index.
                                       fail(result, error);
                                       done();
                                   });
                                   return;
                               }
                               index_->removeAll(key);
                               (*next)();
                           });
        };
        (*next)();
    });
}

}  // namespace norv
