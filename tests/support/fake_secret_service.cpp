/*
 * Answers the D-Bus calls of a secret store from an in-memory list of items. handleMessage chooses
 * a handler by object path, and the handler chooses by interface and member; it sends its own
 * reply and returns true, or returns false having sent nothing, which handleMessage turns into an
 * UnknownMethod error. A client has to open a session first, because storing and reading a secret
 * both look up the session path in sessions_. The lock flag ties the handlers together: it decides
 * which list a search fills, blocks storing, and is cleared by answering the prompt.
 */
#include "tests/support/fake_secret_service.h"

#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusMetaType>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusVariant>

#include "plugins/secure_storage/secret_service_types.h"

namespace norv::test {
namespace {

namespace ss = secret_service;

QList<QDBusObjectPath> pathList(const QStringList& paths) {
    QList<QDBusObjectPath> list;
    for (const QString& path : paths) list.append(QDBusObjectPath(path));
    return list;
}

// Properties.Get returns a variant, so the value is wrapped in QDBusVariant; unwrapped, the reply
// would carry the value's own signature and a client reading a variant would reject it.
QDBusMessage propertyReply(const QDBusMessage& message, const QVariant& value) {
    return message.createReply(QVariant::fromValue(QDBusVariant(value)));
}

const QString kPromptPath = ss::kPath + QStringLiteral("/prompt/unlock");

}  // namespace

// The types are registered before the object is exposed, since QtDBus cannot marshal custom types
// it does not know. SubPath routes the calls for sessions, items and the prompt to this one
// handler. The service name is requested last, and only if the object was registered, so a client
// that sees the name also finds the object.
FakeSecretService::FakeSecretService(QDBusConnection connection, bool withCollection, QList<Item> items)
    : connection_(std::move(connection)), withCollection_(withCollection), items_(std::move(items)) {
    ss::registerTypes();
    // Numbering goes on from the items given: with two of them, the first one created gets a path
    // ending in /i3.
    lastItem_ = static_cast<int>(items_.size());
    registered_ = connection_.registerVirtualObject(ss::kPath, this, QDBusConnection::SubPath) &&
                  connection_.registerService(ss::kService);
}

// Gives up the name before the object, the reverse of the constructor, so the name does not stand
// without an object behind it. UnregisterTree also covers the paths below.
FakeSecretService::~FakeSecretService() {
    connection_.unregisterService(ss::kService);
    connection_.unregisterObject(ss::kPath, QDBusConnection::UnregisterTree);
}

QString FakeSecretService::introspect(const QString&) const {
    return {};
}

// Returns the first item with this path, or -1. The index holds only until items_ changes.
qsizetype FakeSecretService::itemAt(const QString& path) const {
    for (qsizetype i = 0; i < items_.size(); ++i) {
        if (items_[i].path == path) return i;
    }
    return -1;
}

// Returns false only for messages that are not method calls. Every call ends as handled, because
// either a handler or the error below has replied to it.
bool FakeSecretService::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    if (message.type() != QDBusMessage::MethodCallMessage) return false;
    const QString path = message.path();
    bool handled = false;
    if (path == ss::kPath) {
        handled = handleService(message, connection);
    } else if (path.startsWith(ss::kPath + QStringLiteral("/session/"))) {
        // The remove runs only for Close and fails for a path that is not open, so closing the
        // same session twice gets UnknownMethod the second time.
        if (message.member() == QLatin1StringView("Close") && sessions_.remove(path)) {
            connection.send(message.createReply());
            handled = true;
        }
    } else if (path == kPromptPath) {
        handled = handlePrompt(message, connection);
    } else if (withCollection_ && path == ss::kLoginCollection) {
        handled = handleCollection(message, connection);
    } else if (const qsizetype index = itemAt(path); index >= 0) {
        handled = handleItem(index, message, connection);
    }
    // Also reached for the collection path when there is no collection, and for the path of an
    // item that was deleted.
    if (!handled)
        connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                                                 QStringLiteral("no %1 on %2").arg(message.member(), path)));
    return true;
}

bool FakeSecretService::handleService(const QDBusMessage& message, const QDBusConnection& connection) {
    const QString member = message.member();
    const QList<QVariant> arguments = message.arguments();
    // Get takes the interface name and then the property name, hence index 1. QList::value gives
    // an invalid QVariant when an argument is missing, so a short call just fails the comparison.
    if (message.interface() == ss::kPropertiesInterface && member == QLatin1StringView("Get") &&
        arguments.value(1).toString() == QLatin1StringView("Collections")) {
        const QStringList collections = withCollection_ ? QStringList{ss::kLoginCollection} : QStringList();
        connection.send(propertyReply(message, QVariant::fromValue(pathList(collections))));
        return true;
    }
    if (message.interface() != ss::kServiceInterface) return false;
    if (member == QLatin1StringView("OpenSession")) {
        if (arguments.value(0).toString() != QLatin1StringView("plain")) {
            connection.send(
                message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.NotSupported"),
                                         QStringLiteral("only plain sessions")));
            return true;
        }
        // The counter never goes down, so a closed session's path is not handed out again: after
        // s1 is closed the next one is s2.
        const QString session = ss::kPath + QStringLiteral("/session/s%1").arg(++sessionsOpened_);
        sessions_.insert(session);
        connection.send(message.createReply(
            {QVariant::fromValue(QDBusVariant(QString())), QVariant::fromValue(QDBusObjectPath(session))}));
        return true;
    }
    if (member == QLatin1StringView("ReadAlias")) {
        // An unknown alias is no error; it is answered with kNoPath.
        const bool known = withCollection_ && arguments.value(0).toString() == QLatin1StringView("default");
        connection.send(message.createReply(
            QVariant::fromValue(QDBusObjectPath(known ? ss::kLoginCollection : ss::kNoPath))));
        return true;
    }
    if (member == QLatin1StringView("SearchItems")) {
        const auto wanted = qdbus_cast<ss::Attributes>(arguments.value(0));
        QStringList found;
        // An item matches when it has every wanted pair; its further attributes do not matter, and
        // an empty query matches all items.
        for (const Item& item : items_) {
            bool matches = true;
            for (auto it = wanted.cbegin(); it != wanted.cend(); ++it)
                matches = matches && item.attributes.value(it.key()) == it.value();
            if (matches) found.append(item.path);
        }
        const QList<QDBusObjectPath> none;
        // The reply holds the unlocked matches first and the locked ones second. One lock covers
        // the whole collection, so one of the two lists is always empty.
        connection.send(message.createReply({QVariant::fromValue(locked_ ? none : pathList(found)),
                                             QVariant::fromValue(locked_ ? pathList(found) : none)}));
        return true;
    }
    if (member == QLatin1StringView("Unlock")) {
        // Asking to unlock does not unlock: the reply lists nothing as unlocked and names the
        // prompt, and locked_ stays set until Prompt is called on that path. When nothing is
        // locked, the requested paths are echoed back with no prompt.
        if (locked_) {
            connection.send(message.createReply({QVariant::fromValue(QList<QDBusObjectPath>()),
                                                 QVariant::fromValue(QDBusObjectPath(kPromptPath))}));
            return true;
        }
        connection.send(
            message.createReply({arguments.value(0), QVariant::fromValue(QDBusObjectPath(ss::kNoPath))}));
        return true;
    }
    return false;
}

// Serves the Locked property and CreateItem. A store is checked for a configured refusal, then the
// lock, then the session, so the refusal's error wins even on a locked collection, and items_ is
// untouched until all three have passed.
bool FakeSecretService::handleCollection(const QDBusMessage& message, const QDBusConnection& connection) {
    const QString member = message.member();
    const QList<QVariant> arguments = message.arguments();
    if (message.interface() == ss::kPropertiesInterface && member == QLatin1StringView("Get") &&
        arguments.value(1).toString() == QLatin1StringView("Locked")) {
        connection.send(propertyReply(message, locked_));
        return true;
    }
    if (message.interface() != ss::kCollectionInterface || member != QLatin1StringView("CreateItem"))
        return false;
    if (!storeRefusal_.isEmpty()) {
        connection.send(message.createErrorReply(storeRefusal_, storeRefusalMessage_));
        return true;
    }
    if (locked_) {
        connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.Secret.Error.IsLocked"),
                                                 QStringLiteral("the collection is locked")));
        return true;
    }
    const QVariantMap properties = qdbus_cast<QVariantMap>(arguments.value(0));
    const auto secret = qdbus_cast<ss::Secret>(arguments.value(1));
    if (!sessions_.contains(secret.session.path())) {
        connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.Secret.Error.NoSession"),
                                                 QStringLiteral("no such session")));
        return true;
    }
    Item item;
    item.label = properties.value(ss::kLabelProperty).toString();
    item.attributes = qdbus_cast<ss::Attributes>(properties.value(ss::kAttributesProperty));
    item.value = secret.value;
    item.contentType = secret.contentType;
    qsizetype index = -1;
    // The third argument asks to replace. Here the whole attribute maps must be equal, unlike in
    // SearchItems: an item with one attribute more is left alone and a new one is added. Without
    // the flag, duplicates are kept side by side.
    if (arguments.value(2).toBool()) {
        for (qsizetype i = 0; i < items_.size() && index < 0; ++i) {
            if (items_[i].attributes == item.attributes) index = i;
        }
    }
    if (index >= 0) {
        // A replaced item keeps its path, so paths clients already hold stay valid, while label,
        // attributes, value and content type are all overwritten.
        item.path = items_[index].path;
        items_[index] = item;
    } else {
        item.path = ss::kLoginCollection + QStringLiteral("/i%1").arg(++lastItem_);
        items_.append(item);
    }
    connection.send(message.createReply({QVariant::fromValue(QDBusObjectPath(item.path)),
                                         QVariant::fromValue(QDBusObjectPath(ss::kNoPath))}));
    return true;
}

// The index must be valid for items_ as it stands; handleMessage looks it up right before the
// call.
bool FakeSecretService::handleItem(qsizetype index, const QDBusMessage& message,
                                   const QDBusConnection& connection) {
    if (message.interface() == ss::kPropertiesInterface && message.member() == QLatin1StringView("Get") &&
        message.arguments().value(1).toString() == QLatin1StringView("Attributes")) {
        connection.send(propertyReply(message, QVariant::fromValue(items_[index].attributes)));
        return true;
    }
    if (message.interface() != ss::kItemInterface) return false;
    if (message.member() == QLatin1StringView("GetSecret")) {
        const auto session = qdbus_cast<QDBusObjectPath>(message.arguments().value(0));
        if (!sessions_.contains(session.path())) {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.Secret.Error.NoSession"),
                                                     QStringLiteral("no such session")));
            return true;
        }
        const Item& item = items_[index];
        // The second field, the parameters, stays empty because a plain session transfers the
        // value without encryption.
        const ss::Secret secret{session, {}, item.value, item.contentType};
        connection.send(message.createReply(QVariant::fromValue(secret)));
        return true;
    }
    if (message.member() == QLatin1StringView("Delete")) {
        // Moves the later items down by one, so index must not be used after this. The path of the
        // deleted item is not given out again, as lastItem_ only grows.
        items_.removeAt(index);
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(ss::kNoPath))));
        return true;
    }
    return false;
}

bool FakeSecretService::handlePrompt(const QDBusMessage& message, const QDBusConnection& connection) {
    if (message.interface() != ss::kPromptInterface) return false;
    // Emits the Completed signal that ends a prompt. Its result list is empty either way, so the
    // dismissed flag is what tells a client how the prompt ended.
    const auto complete = [&](bool dismissed) {
        QDBusMessage completed =
            QDBusMessage::createSignal(kPromptPath, ss::kPromptInterface, QStringLiteral("Completed"));
        completed << dismissed
                  << QVariant::fromValue(QDBusVariant(QVariant::fromValue(QList<QDBusObjectPath>())));
        connection.send(completed);
    };
    if (message.member() == QLatin1StringView("Dismiss")) {
        ++promptsDismissed_;
        // The method reply goes out before the signal, here and for Prompt, so the caller's call
        // has returned by the time Completed arrives.
        connection.send(message.createReply());
        complete(true);
        return true;
    }
    if (message.member() != QLatin1StringView("Prompt")) return false;
    ++promptsShown_;
    connection.send(message.createReply());
    // The call is answered but no Completed follows, so the client keeps waiting until it calls
    // Dismiss itself.
    if (userAway_) return true;
    // The user answers once the prompt showed.
    if (!userDismisses_) locked_ = false;
    // locked_ is already up to date here, so a client that retries its store on this signal finds
    // the collection unlocked.
    complete(userDismisses_);
    return true;
}

}  // namespace norv::test
