/*
 * Starts a dbus-daemon on a socket in a temporary folder and hands out connections to it. The
 * constructor writes the configuration, launches the daemon and reads the address it prints; any
 * failure on the way leaves the address empty, which isRunning() reports as false. Connection
 * names are kept so that the destructor can close them before it kills the daemon.
 */
#include "tests/support/private_bus.h"

#include <QFile>
#include <QStandardPaths>
#include <atomic>

namespace norv::test {
namespace {

// QtDBus keeps connections by name for the whole process and gives back the existing one for a
// known name, so all buses share this counter.
std::atomic<int> g_connections = 0;

QString uniqueName(const char* prefix) {
    return QStringLiteral("%1-%2").arg(QLatin1String(prefix)).arg(++g_connections);
}

}  // namespace

bool PrivateBus::available() {
    return !QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty();
}

PrivateBus::PrivateBus() {
    if (!dir_.isValid() || !available()) return;
    const QString config = dir_.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) return;
    // A session-type bus that lets the test own any name and talk to anyone, with no activation folders.
    file.write(
        QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
            .arg(dir_.path())
            .toUtf8());
    // Closing flushes the text to disk before the daemon reads it.
    file.close();
    daemon_.setProgram(QStringLiteral("dbus-daemon"));
    // Without forking, the daemon stays the child that QProcess can kill, and its address arrives
    // on the standard output read below.
    daemon_.setArguments({QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                          QStringLiteral("--print-address=1")});
    daemon_.start();
    if (!daemon_.waitForStarted(5000)) return;
    // Waits for a whole line; a wait that fails, by timeout or by the daemon's exit, ends the
    // loop.
    while (!daemon_.canReadLine() && daemon_.waitForReadyRead(5000)) {
    }
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
}

PrivateBus::~PrivateBus() {
    for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
    if (daemon_.state() != QProcess::NotRunning) {
        daemon_.kill();
        daemon_.waitForFinished(5000);
    }
}

QDBusConnection PrivateBus::connect() {
    const QString name = uniqueName("norv-test-bus");
    names_.append(name);
    return QDBusConnection::connectToBus(address_, name);
}

QDBusConnection PrivateBus::disconnected() {
    const QString name = uniqueName("norv-test-no-bus");
    QDBusConnection connection =
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/norvendale-no-bus"), name);
    // Forgetting the name keeps nothing registered; the handle stays valid and disconnected.
    QDBusConnection::disconnectFromBus(name);
    return connection;
}

}  // namespace norv::test
