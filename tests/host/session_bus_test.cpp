#include <gtest/gtest.h>
#include <pthread.h>

#include <QAccessible>
#include <QDBusConnection>
#include <QProcessEnvironment>
#include <QTest>
#include <QWidget>
#include <atomic>

namespace norv::host::test {
namespace {

// Every fork of this process since it started. libdbus forks dbus-launch for a connection to the session bus
// when no address is named; under the sanitizers such a child can hang for good, and the test with it.
std::atomic<int> g_forks = 0;
const bool g_countingForks = [] {
    pthread_atfork([] { ++g_forks; }, nullptr, nullptr);
    return true;
}();

// A test program on the X platform shows windows and asks the session bus, and so does the program it
// starts (which inherits its environment): none of it launches a bus.
TEST(SessionBus, NoTestProgramLaunchesOne) {
    ASSERT_TRUE(g_countingForks);
    EXPECT_FALSE(
        QProcessEnvironment::systemEnvironment().value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")).isEmpty());
    QWidget window;
    window.resize(200, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The platform's accessibility bridge asks the session bus whether a screen reader listens.
    QAccessible::isActive();
    const QString name = QStringLiteral("norv-test-session-bus");
    EXPECT_FALSE(QDBusConnection::connectToBus(QDBusConnection::SessionBus, name).isConnected());
    QDBusConnection::disconnectFromBus(name);
    EXPECT_EQ(g_forks.load(), 0);
}

}  // namespace
}  // namespace norv::host::test
