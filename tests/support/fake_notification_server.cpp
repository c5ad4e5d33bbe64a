/*
 * Answers the notification interface on the given D-Bus connection as a virtual object, so calls
 * arrive as raw messages and are told apart by member name. handleMessage() records what clients
 * ask for in plain lists and answers from the capabilities and a running id. invokeAction() and
 * closeNotification() work the other way: they turn a test's call into a signal through
 * emitSignal(). The recorded lists only grow, and signals leave them untouched.
 */
#include "tests/support/fake_notification_server.h"

#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusMetaType>

namespace norv::test {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

}  // namespace

// The object goes on the bus before the name, so a client that reacts to the name finds the path
// already answered. If the path can't be registered, the && skips the name and registered_ stays
// false.
FakeNotificationServer::FakeNotificationServer(QDBusConnection connection, QStringList capabilities)
    : connection_(std::move(connection)), capabilities_(std::move(capabilities)) {
    registered_ = connection_.registerVirtualObject(kPath, this, QDBusConnection::SingleNode) &&
                  connection_.registerService(kService);
}

// Gives up the name first, the reverse of the constructor, so the name does not point at a missing
// object.
FakeNotificationServer::~FakeNotificationServer() {
    connection_.unregisterService(kService);
    connection_.unregisterObject(kPath);
}

void FakeNotificationServer::invokeAction(uint id, const QString& actionKey) {
    // fromValue keeps the id a uint, which goes out as D-Bus type u as introspect() declares.
    emitSignal(QStringLiteral("ActionInvoked"), {QVariant::fromValue(id), actionKey});
}

void FakeNotificationServer::closeNotification(uint id, uint reason) {
    emitSignal(QStringLiteral("NotificationClosed"), {QVariant::fromValue(id), QVariant::fromValue(reason)});
}

// No destination is set, so the signal is broadcast to whoever on the bus has subscribed to it.
void FakeNotificationServer::emitSignal(const QString& name, const QList<QVariant>& arguments) {
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, name);
    signal.setArguments(arguments);
    connection_.send(signal);
}

// Describes by hand what handleMessage() takes; a method or signature changed there must be
// changed here too.
QString FakeNotificationServer::introspect(const QString&) const {
    return QStringLiteral(R"(<interface name="org.freedesktop.Notifications">
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="Notify">
    <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
  </method>
  <method name="CloseNotification"><arg type="u" direction="in"/></method>
  <method name="GetServerInformation">
    <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
    <arg type="s" direction="out"/>
  </method>
  <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
</interface>
)");
}

// Returning false tells QtDBus that the message was not handled here. Once the interface matches,
// each path sends a reply and returns true.
bool FakeNotificationServer::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    if (message.type() != QDBusMessage::MethodCallMessage || message.interface() != kInterface) return false;
    const QList<QVariant> arguments = message.arguments();
    const QString member = message.member();
    if (member == QLatin1StringView("GetServerInformation")) {
        ++informationRequests_;
        connection.send(message.createReply(QList<QVariant>{QStringLiteral("FakeServer"),
                                                            QStringLiteral("norvendale-tests"),
                                                            QStringLiteral("1.0"), QStringLiteral("1.2")}));
        return true;
    }
    if (member == QLatin1StringView("GetCapabilities")) {
        // Wrapping the whole list in one QVariant makes it a single argument of type as, not one
        // argument per capability.
        connection.send(message.createReply(QVariant(capabilities_)));
        return true;
    }
    // The count guards the at() calls below; a Notify with any other number of arguments ends in
    // the UnknownMethod error.
    if (member == QLatin1StringView("Notify") && arguments.size() == 8) {
        Notification notification;
        notification.appName = arguments.at(0).toString();
        notification.replacesId = arguments.at(1).toUInt();
        notification.appIcon = arguments.at(2).toString();
        notification.summary = arguments.at(3).toString();
        notification.body = arguments.at(4).toString();
        notification.actions = arguments.at(5).toStringList();
        // The nested a{sv} map arrives still marshalled as a QDBusArgument, so it needs
        // qdbus_cast.
        notification.hints = qdbus_cast<QVariantMap>(arguments.at(6));
        notification.expireTimeout = arguments.at(7).toInt();
        // Replacing keeps the id, as real servers do.
        notification.id = notification.replacesId != 0 ? notification.replacesId : ++lastId_;
        // With lastId_ at 2, a replacesId of 0 gets id 3, while a replacesId of 2 gets 2 and
        // leaves lastId_ alone. A replacement is appended as well, so both versions stay in the
        // list under one id.
        notifications_.append(notification);
        connection.send(message.createReply(QVariant::fromValue(notification.id)));
        return true;
    }
    if (member == QLatin1StringView("CloseNotification") && arguments.size() == 1) {
        closed_.append(arguments.at(0).toUInt());
        // The reply goes out before the signal, so the caller sees its call finish before
        // NotificationClosed.
        connection.send(message.createReply());
        closeNotification(arguments.at(0).toUInt(), 3);  // 3: closed by a CloseNotification call
        return true;
    }
    connection.send(
        message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("no method ") + member));
    return true;
}

}  // namespace norv::test
