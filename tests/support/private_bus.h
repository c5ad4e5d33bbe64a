#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
// Module-qualified: the support library is built without QtDBus's own include folder.
#include <QtDBus/QDBusConnection>

namespace norv::test {

// A D-Bus daemon of the test's own, so that tests never touch the user's session bus. It has no
// service activation: only what a test registers answers.
class PrivateBus {
public:
    // Whether dbus-daemon is installed.
    static bool available();

    PrivateBus();
    // Disconnects every connection made here, then stops the daemon.
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool isRunning() const { return !address_.isEmpty(); }
    const QString& address() const { return address_; }

    // A new connection to the daemon (each one is a separate peer on the bus).
    QDBusConnection connect();

    // A connection that never reached any bus, as when the desktop has none.
    static QDBusConnection disconnected();

private:
    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
    QStringList names_;
};

}  // namespace norv::test
