/*
 * Speaks the Secret Service protocol over D-Bus in coroutines. The public methods start
 * readSecret, writeSecret or removeSecret, which search, unlock, open sessions and change items
 * through call(), then answer the caller's callback. Trouble with the keyring travels up as
 * KeyringFailure and becomes a SecretStoreError in those three; StoreGone ends an operation
 * without an answer. Since the store may be destroyed during a wait, call() and prompt() check for
 * that before control returns to code that uses its members. When the keyring wants the user's
 * consent, prompt() waits on a SecretPromptWatcher, which records the first answer or the timeout.
 */
#include "plugins/secure_storage/secret_service_store.h"

#include <QDBusError>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDebug>
#include <QPointer>
#include <memory>
#include <stdexcept>

#include "platform/async/await.h"
#include "platform/async/timer.h"
#include "platform/system/secure_storage.h"

namespace norv {
namespace {

namespace ss = secret_service;

namespace reasons = keyring_reasons;

// What the keyring answered, in words, and which kind of failure it is (one of keyring_reasons); thrown
// inside an operation and said with its key at the end.
class KeyringFailure : public std::runtime_error {
public:
    KeyringFailure(QString reason, const char* kind)
        : std::runtime_error(reason.toStdString()), reason_(reason), kind_(QString::fromLatin1(kind)) {}
    const QString& reason() const { return reason_; }
    const QString& kind() const { return kind_; }

private:
    QString reason_;
    QString kind_;
};

// The store went while an operation waited: nobody is left to tell.
class StoreGone : public std::exception {};

// Sorts by error type where Qt knows the error, then by name: Qt has no type for the Secret
// Service's own errors, so IsLocked can only be told by its name.
KeyringFailure failureOf(const QDBusMessage& reply) {
    const QDBusError error(reply);
    switch (error.type()) {
        case QDBusError::ServiceUnknown:
            return {QStringLiteral("no Secret Service answers on the session bus"), reasons::kNoService};
        case QDBusError::NoServer:
        case QDBusError::Disconnected:
            return {QStringLiteral("there is no session bus to reach it"), reasons::kNoService};
        case QDBusError::NoReply:
        case QDBusError::Timeout:
        case QDBusError::TimedOut:
            return {QStringLiteral("it did not answer in time"), reasons::kNoAnswer};
        default:
            break;
    }
    if (error.name() == QLatin1StringView("org.freedesktop.Secret.Error.IsLocked"))
        return {QStringLiteral("it is locked"), reasons::kLocked};
    if (error.name() == QLatin1StringView("org.freedesktop.Secret.Error.NoSession"))
        return {QStringLiteral("it no longer knows the session"), reasons::kFailed};
    // The bus's own name of the error stays in the words: the console is where they are read.
    const QString words = error.name() + QStringLiteral(": ") + error.message();
    // A refusal keeps the bus's own words like any other error and differs only in its kind, which
    // is why it is not a case of the switch.
    if (error.type() == QDBusError::AccessDenied) return {words, reasons::kDenied};
    return {words, reasons::kFailed};
}

// For example, "read", "access_token" and "it is locked" give "the desktop keyring could not read
// access_token: it is locked". The three texts are filled in by one arg() call, so a "%3" inside a
// key is left as it is.
SecretStoreError failure(const char* verb, const QString& key, const KeyringFailure& keyring) {
    return {QStringLiteral("the desktop keyring could not %1 %2: %3")
                .arg(QLatin1StringView(verb), key, keyring.reason()),
            keyring.kind()};
}

// D-Bus has no null path, so the service answers kNoPath for "none", such as no prompt needed. An
// empty path is what a missing or wrongly typed reply argument turns into.
bool isObject(const QDBusObjectPath& path) {
    return !path.path().isEmpty() && path.path() != ss::kNoPath;
}

// A list inside a reply may still be an undecoded QDBusArgument, which qdbus_cast unpacks and a
// plain value() would not. A missing argument gives an empty list.
QList<QDBusObjectPath> pathsOf(const QVariant& value) {
    return qdbus_cast<QList<QDBusObjectPath>>(value);
}

// Closes a session when the operation that opened it ends, however it ends; the answer is not awaited.
class SessionCloser {
public:
    SessionCloser(QDBusConnection connection, QDBusObjectPath session)
        : connection_(std::move(connection)), session_(std::move(session)) {}
    // Runs when the coroutine's frame drops the closer, on return and on a throw alike. A
    // destructor cannot wait for a reply, so the message is only sent.
    ~SessionCloser() {
        if (!isObject(session_)) return;
        connection_.send(QDBusMessage::createMethodCall(ss::kService, session_.path(), ss::kSessionInterface,
                                                        QStringLiteral("Close")));
    }
    // A copy would close the same session a second time.
    SessionCloser(const SessionCloser&) = delete;
    SessionCloser& operator=(const SessionCloser&) = delete;

private:
    QDBusConnection connection_;
    QDBusObjectPath session_;
};

}  // namespace

SecretServiceStore::SecretServiceStore(QString service, QDBusConnection connection, QObject* parent)
    : QObject(parent), service_(std::move(service)), connection_(std::move(connection)) {
    // Attributes and secrets travel as D-Bus arguments of custom types, which Qt can only marshal
    // once they are registered, so this comes before any call.
    ss::registerTypes();
}

// A QCoro task starts at once and goes on after its Task object is dropped, so this returns at the
// first wait and the answer comes through `done`.
void SecretServiceStore::read(const QString& key, ReadDone done) {
    readSecret(key, std::move(done));
}

void SecretServiceStore::write(const QString& key, const QString& value, Done done) {
    writeSecret(key, value, std::move(done));
}

void SecretServiceStore::remove(const QString& key, Done done) {
    removeSecret(key, std::move(done));
}

// Used both to search and to create, so the two must agree: a change to any of these three would
// leave the items already stored unfindable.
ss::Attributes SecretServiceStore::attributes(const QString& key) const {
    return {{QStringLiteral("xdg:schema"), QString::fromLatin1(kSchema)},
            {QStringLiteral("service"), service_},
            {QStringLiteral("key"), key}};
}

// A search matches items that have at least the attributes given, so leaving out "type" finds both
// the plaintext and the base64 items.
ss::Attributes SecretServiceStore::earlierAttributes(const QString& key) const {
    return {{QStringLiteral("user"), key}, {QStringLiteral("server"), service_}};
}

// The coroutines take their parameters by value: a reference from the caller may be gone after the
// first wait, while the frame keeps its own copies.
QCoro::Task<void> SecretServiceStore::readSecret(QString key, ReadDone done) {
    // Clears itself when the store is destroyed, so the check at the end keeps `done` from being
    // called on behalf of a store that is gone.
    const QPointer<SecretServiceStore> self(this);
    std::optional<QString> value;
    SecretStoreError error;
    try {
        auto finding = search(attributes(key));
        Found found = co_await finding;
        if (found.unlocked.isEmpty() && found.locked.isEmpty()) {
            // Not stored by this build: maybe by an earlier one, whose item moves over now.
            auto findingEarlier = search(earlierAttributes(key));
            const Found earlier = co_await findingEarlier;
            // When neither search finds anything, `value` stays empty and so does `error`: the key
            // is simply not stored.
            if (!earlier.unlocked.isEmpty() || !earlier.locked.isEmpty()) {
                auto moving = moveEarlierItems(key, earlier);
                value = co_await moving;
            }
        } else {
            // Unlocking may put a prompt before the user, so it is done only when no match is
            // readable already. unlock() throws unless it succeeds, so the locked paths can be
            // used as unlocked ones afterwards.
            if (found.unlocked.isEmpty()) {
                auto unlocking = unlock(found.locked);
                co_await unlocking;
                found.unlocked = found.locked;
            }
            auto reading = secretOf(found.unlocked.first());
            value = QString::fromUtf8(co_await reading);
        }
    } catch (const StoreGone&) {
        co_return;
    } catch (const KeyringFailure& keyring) {
        error = failure("read", key, keyring);
    }
    if (self) done(value, error);
}

QCoro::Task<QString> SecretServiceStore::moveEarlierItems(QString key, Found earlier) {
    if (!earlier.locked.isEmpty()) {
        auto unlocking = unlock(earlier.locked);
        co_await unlocking;
    }
    // With no unlocked item, the first locked one serves, as it was unlocked just above.
    const QDBusObjectPath first =
        earlier.unlocked.isEmpty() ? earlier.locked.first() : earlier.unlocked.first();
    auto reading = secretOf(first);
    QByteArray bytes = co_await reading;
    // Text was kept as it is ("plaintext"), other data in base64.
    auto typing = property(first.path(), ss::kItemInterface, QStringLiteral("Attributes"));
    const QDBusVariant attributes = co_await typing;
    // An item of type "base64" holding aGk= yields the text hi; without this step the encoded form
    // would be returned and then stored as the new item.
    if (qdbus_cast<ss::Attributes>(attributes.variant()).value(QStringLiteral("type")) ==
        QLatin1StringView("base64"))
        bytes = QByteArray::fromBase64(bytes);
    const QString value = QString::fromUtf8(bytes);
    try {
        // The new item is stored before the earlier ones are deleted, so a failure in between
        // leaves a copy of the secret. Only KeyringFailure is caught here; StoreGone goes on to
        // readSecret.
        auto storing = store(key, value);
        co_await storing;
        auto deleting = deleteItems(earlier);
        co_await deleting;
    } catch (const KeyringFailure& keyring) {
        // The value was read; the earlier item stays where it is and moves at the next read.
        qWarning().noquote() << failure("move the earlier item of", key, keyring).message;
    }
    co_return value;
}

QCoro::Task<QByteArray> SecretServiceStore::secretOf(QDBusObjectPath item) {
    auto opening = openSession();
    const QDBusObjectPath session = co_await opening;
    // Declared before GetSecret is called, so the session is closed even when that call throws.
    const SessionCloser closer(connection_, session);
    auto getting =
        call(item.path(), ss::kItemInterface, QStringLiteral("GetSecret"), {QVariant::fromValue(session)});
    const QDBusMessage reply = co_await getting;
    co_return qdbus_cast<ss::Secret>(reply.arguments().value(0)).value;
}

QCoro::Task<void> SecretServiceStore::writeSecret(QString key, QString value, Done done) {
    const QPointer<SecretServiceStore> self(this);
    SecretStoreError error;
    try {
        auto storing = store(key, value);
        co_await storing;
    } catch (const StoreGone&) {
        co_return;
    } catch (const KeyringFailure& keyring) {
        error = failure("store", key, keyring);
    }
    if (self) done(error);
}

// Runs in a fixed order: choose the collection, unlock it if needed, open a session, create the
// item. The secret refers to the session by path, so the session has to stay open until CreateItem
// has answered.
QCoro::Task<void> SecretServiceStore::store(QString key, QString value) {
    auto choosing = collection();
    const QDBusObjectPath target = co_await choosing;
    auto checking = property(target.path(), ss::kCollectionInterface, QStringLiteral("Locked"));
    const QDBusVariant locked = co_await checking;
    // Asking first lets a locked collection lead to the keyring's prompt instead of a CreateItem
    // refused with IsLocked.
    if (locked.variant().toBool()) {
        auto unlocking = unlock({target});
        co_await unlocking;
    }
    auto opening = openSession();
    const QDBusObjectPath session = co_await opening;
    const SessionCloser closer(connection_, session);
    QVariantMap properties;
    // Only a caption for people looking through their keyring, such as "myapp: access_token";
    // lookups go by the attributes.
    properties.insert(ss::kLabelProperty, QStringLiteral("%1: %2").arg(service_, key));
    properties.insert(ss::kAttributesProperty, QVariant::fromValue(attributes(key)));
    // The parameters stay empty because a plain session encrypts nothing. The bytes are UTF-8,
    // which readSecret relies on when it decodes them.
    const ss::Secret secret{session, {}, value.toUtf8(), QStringLiteral("text/plain; charset=utf8")};
    // The final `true` asks for replacement: an item with the same attributes is overwritten, so
    // writing a key twice leaves one item.
    auto creating = call(target.path(), ss::kCollectionInterface, QStringLiteral("CreateItem"),
                         {properties, QVariant::fromValue(secret), true});
    const QDBusMessage reply = co_await creating;
    // CreateItem answers the item and then the prompt, hence argument 1. The item may not exist
    // until the prompt is answered, so success is reported only after it.
    auto prompting = promptIfNamed(reply, 1);
    co_await prompting;
}

QCoro::Task<void> SecretServiceStore::removeSecret(QString key, Done done) {
    const QPointer<SecretServiceStore> self(this);
    SecretStoreError error;
    try {
        // An item an earlier build kept under the key goes too.
        auto finding = search(attributes(key));
        const Found found = co_await finding;
        auto findingEarlier = search(earlierAttributes(key));
        const Found earlier = co_await findingEarlier;
        // Both finds are joined into one deletion. When they are empty, deleteItems makes no call,
        // so removing an unknown key succeeds.
        auto deleting = deleteItems({found.unlocked + earlier.unlocked, found.locked + earlier.locked});
        co_await deleting;
    } catch (const StoreGone&) {
        co_return;
    } catch (const KeyringFailure& keyring) {
        error = failure("delete", key, keyring);
    }
    if (self) done(error);
}

QCoro::Task<void> SecretServiceStore::deleteItems(Found found) {
    if (!found.locked.isEmpty()) {
        // All locked items go into one Unlock request, rather than one request for each.
        auto unlocking = unlock(found.locked);
        co_await unlocking;
    }
    // Items are deleted one after another, and the first failure leaves the loop with the later
    // ones still in place.
    for (const QDBusObjectPath& item : found.unlocked + found.locked) {
        auto deleting = call(item.path(), ss::kItemInterface, QStringLiteral("Delete"));
        const QDBusMessage reply = co_await deleting;
        // Delete answers nothing but the prompt, so it is argument 0 here.
        auto prompting = promptIfNamed(reply, 0);
        co_await prompting;
    }
}

// Each request whose reply is awaited passes through here, which gives them the same timeout and
// the same two exceptions. A keyring silent for 10000 ms yields an error reply that failureOf
// words as "it did not answer in time".
QCoro::Task<QDBusMessage> SecretServiceStore::call(QString path, QString interface, QString method,
                                                   QVariantList arguments) {
    const QPointer<SecretServiceStore> self(this);
    QDBusMessage message = QDBusMessage::createMethodCall(ss::kService, path, interface, method);
    message.setArguments(arguments);
    // As a child of the store, the watcher is destroyed along with it, which is what ends the wait
    // in that case.
    auto* watcher = new QDBusPendingCallWatcher(
        connection_.asyncCall(message, static_cast<int>(kCallTimeout.count())), this);
    auto finishing = signalOnce(watcher, &QDBusPendingCallWatcher::finished);
    const std::optional<QDBusPendingCallWatcher*> finished = co_await finishing;
    // Has to come before `watcher` is touched: once the store is gone, that pointer dangles.
    if (!self || !finished) throw StoreGone();
    // The coroutine may be resuming from inside the watcher's own signal, so the watcher must not
    // be deleted on the spot.
    watcher->deleteLater();
    const QDBusMessage reply = watcher->reply();
    if (reply.type() != QDBusMessage::ReplyMessage) throw failureOf(reply);
    co_return reply;
}

// The reply wraps the value in a variant of its own, which callers open with variant(). If the
// argument is missing they get an invalid one, which reads as false or as an empty list.
QCoro::Task<QDBusVariant> SecretServiceStore::property(QString path, QString interface, QString name) {
    auto getting = call(path, ss::kPropertiesInterface, QStringLiteral("Get"), {interface, name});
    const QDBusMessage reply = co_await getting;
    co_return reply.arguments().value(0).value<QDBusVariant>();
}

QCoro::Task<QDBusObjectPath> SecretServiceStore::openSession() {
    // "plain": the secret crosses the user's own session bus as it is, as the service allows.
    auto opening = call(ss::kPath, ss::kServiceInterface, QStringLiteral("OpenSession"),
                        {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
    const QDBusMessage reply = co_await opening;
    // OpenSession answers its negotiation output first and the session's path second; the plain
    // algorithm has no use for the output.
    const auto session = reply.arguments().value(1).value<QDBusObjectPath>();
    if (!isObject(session)) throw KeyringFailure(QStringLiteral("it opened no session"), reasons::kFailed);
    co_return session;
}

QCoro::Task<SecretServiceStore::Found> SecretServiceStore::search(secret_service::Attributes attributes) {
    auto searching = call(ss::kPath, ss::kServiceInterface, QStringLiteral("SearchItems"),
                          {QVariant::fromValue(attributes)});
    const QDBusMessage reply = co_await searching;
    // The order matters: SearchItems answers the unlocked matches first and the locked ones
    // second.
    co_return Found{pathsOf(reply.arguments().value(0)), pathsOf(reply.arguments().value(1))};
}

QCoro::Task<void> SecretServiceStore::unlock(QList<QDBusObjectPath> paths) {
    auto unlocking =
        call(ss::kPath, ss::kServiceInterface, QStringLiteral("Unlock"), {QVariant::fromValue(paths)});
    const QDBusMessage reply = co_await unlocking;
    // Items missing from the unlocked list are a failure only when no prompt is named, as a prompt
    // may still unlock them. With two paths asked, one unlocked and no prompt, 1 < 2 and this
    // throws.
    if (!isObject(reply.arguments().value(1).value<QDBusObjectPath>()) &&
        pathsOf(reply.arguments().value(0)).size() < paths.size())
        throw KeyringFailure(QStringLiteral("it stays locked"), reasons::kLocked);
    auto prompting = promptIfNamed(reply, 1);
    co_await prompting;
}

// The keyring names a prompt only when it needs the user, so in the other case this returns at
// once and the operation goes on.
QCoro::Task<void> SecretServiceStore::promptIfNamed(QDBusMessage reply, int argument) {
    const auto named = reply.arguments().value(argument).value<QDBusObjectPath>();
    if (!isObject(named)) co_return;
    auto prompting = prompt(named);
    co_await prompting;
}

QCoro::Task<void> SecretServiceStore::prompt(QDBusObjectPath path) {
    const QPointer<SecretServiceStore> self(this);
    // Listening before the prompt shows: its answer may come before the call's own reply.
    const QPointer<SecretPromptWatcher> watcher = new SecretPromptWatcher(connection_, path.path(), this);
    // However the wait ends, the watcher goes after it.
    const std::unique_ptr<QObject, void (*)(QObject*)> owned(watcher.data(),
                                                             [](QObject* object) { object->deleteLater(); });
    // The two minutes start before the Prompt call, so the time that call takes counts too. The
    // lambda holds a guarded pointer and does nothing once the watcher is gone.
    const Timer expiry = Timer::singleShot(kPromptTimeout, [watcher] {
        if (watcher) watcher->expire();
    });
    auto showing = call(path.path(), ss::kPromptInterface, QStringLiteral("Prompt"), {QString()});
    co_await showing;
    // dismissed() is an optional, so this asks whether there is no answer yet, not whether the
    // answer was "no". An answer that came during the Prompt call is recorded already, and its
    // signal would not come again.
    if (watcher && !watcher->dismissed()) {
        auto answering = signalOnce(watcher.data(), &SecretPromptWatcher::completed);
        co_await answering;
    }
    // The watcher is the store's child and can vanish during the wait, so both are checked before
    // its result is read.
    if (!self || !watcher) throw StoreGone();
    // Checked ahead of dismissed(), because expire() sets that as well and the timeout would
    // otherwise be reported as a dismissal.
    if (watcher->expired()) {
        // Nobody answered: the prompt is taken off the screen rather than left to be answered in vain.
        try {
            // A failure to close the prompt is only logged, so the caller still hears of the
            // timeout.
            auto dismissing = call(path.path(), ss::kPromptInterface, QStringLiteral("Dismiss"));
            co_await dismissing;
        } catch (const KeyringFailure& keyring) {
            qWarning().noquote() << QStringLiteral("The desktop keyring's prompt could not be closed: ") +
                                        keyring.reason();
        }
        const qint64 minutes = std::chrono::duration_cast<std::chrono::minutes>(kPromptTimeout).count();
        throw KeyringFailure(
            QStringLiteral("nobody answered its prompt in %1 minutes; the prompt was closed").arg(minutes),
            reasons::kTimedOut);
    }
    // A wait that ended without a recorded answer counts as dismissed, so consent is never
    // assumed.
    if (watcher->dismissed().value_or(true))
        throw KeyringFailure(QStringLiteral("its prompt was dismissed"), reasons::kDismissed);
}

// Decides where new items go; searches are not limited to this collection.
QCoro::Task<QDBusObjectPath> SecretServiceStore::collection() {
    auto reading =
        call(ss::kPath, ss::kServiceInterface, QStringLiteral("ReadAlias"), {QStringLiteral("default")});
    const QDBusMessage reply = co_await reading;
    const auto alias = reply.arguments().value(0).value<QDBusObjectPath>();
    // When no default is set, ReadAlias answers the "none" path, and the login collection is tried
    // next.
    if (isObject(alias)) co_return alias;
    auto listing = property(ss::kPath, ss::kServiceInterface, QStringLiteral("Collections"));
    const QDBusVariant collections = co_await listing;
    // The login path is taken only if the service lists it, so a missing collection gives a clear
    // failure here rather than an error from a later call.
    for (const QDBusObjectPath& path : pathsOf(collections.variant())) {
        if (path.path() == ss::kLoginCollection) co_return path;
    }
    throw KeyringFailure(QStringLiteral("it has no default or login collection"), reasons::kNoCollection);
}

SecretPromptWatcher::SecretPromptWatcher(QDBusConnection connection, QString path, QObject* parent)
    : QObject(parent), connection_(std::move(connection)), path_(std::move(path)) {
    // No sender filter: matching the well-known name would make Qt ask the bus for its owner, blocking.
    connection_.connect(QString(), path_, ss::kPromptInterface, QStringLiteral("Completed"), this,
                        SLOT(onCompleted(bool, QDBusVariant)));
}

SecretPromptWatcher::~SecretPromptWatcher() {
    // The arguments must match those of connect() in the constructor, or the match is not removed.
    connection_.disconnect(QString(), path_, ss::kPromptInterface, QStringLiteral("Completed"), this,
                           SLOT(onCompleted(bool, QDBusVariant)));
}

void SecretPromptWatcher::onCompleted(bool dismissed, const QDBusVariant&) {
    // Only the first answer counts: the Completed signal that may follow Dismiss after a timeout
    // changes nothing.
    if (dismissed_) return;
    // Recorded before the signal goes out, since the coroutine it wakes reads dismissed() straight
    // away.
    dismissed_ = dismissed;
    emit completed(dismissed);
}

void SecretPromptWatcher::expire() {
    // An answer that came just before the timer fired stands, so an accepted prompt cannot turn
    // into a timeout.
    if (dismissed_) return;
    // Set before onCompleted, whose signal may resume prompt() at once, and prompt() looks at
    // expired() first.
    expired_ = true;
    onCompleted(true, QDBusVariant());
}

}  // namespace norv
