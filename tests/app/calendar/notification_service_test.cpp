/*
 * Runs NotificationService against the notification and preferences plug-ins, with a fake
 * notification server on a private D-Bus and a clock that moves only when a test advances it. The
 * plug-ins sit on the process-wide default messenger. Results are read at several ends: the
 * plug-in's pending list, what the server was asked to show, the stored preferences, the captured
 * console and the messages given to the error handler. The messenger and the preferences instance
 * are shared by the whole process, so the fixture starts and drops the plug-ins around each test.
 * A service has to be initialised before scheduling, since that is when it loads its flags and
 * asks for permission.
 */
#include "app/features/calendar/services/notification_service.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QWidget>
#include <memory>

#include "platform/async/fake_clock.h"
#include "platform/channels/messenger.h"
#include "platform/system/channel_names.h"
#include "platform/system/preferences.h"
#include "plugins/notifications/local_notifications_plugin.h"
#include "plugins/preferences/preferences_plugin.h"
#include "plugins/window_manager/window_manager_plugin.h"
#include "tests/support/await_task.h"
#include "tests/support/console_capture.h"
#include "tests/support/fake_notification_server.h"
#include "tests/support/private_bus.h"
#include "tests/support/qt_printers.h"
#include "tests/support/wait.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using norv::test::FakeNotificationServer;
using norv::test::PrivateBus;
using norv::test::wait;

using norv::test::ConsoleCapture;

class NotificationServiceTest : public ::testing::Test {
protected:
    // The order matters: the bus must run before the server can register on it, and the server
    // must be there before a test asks for permission. The skip returns from here and keeps the
    // test body from running on a machine without dbus-daemon.
    void SetUp() override {
        if (!PrivateBus::available()) GTEST_SKIP() << "dbus-daemon is not installed";
        ASSERT_TRUE(dir_.isValid());
        bus_ = std::make_unique<PrivateBus>();
        ASSERT_TRUE(bus_->isRunning());
        server_ = std::make_unique<FakeNotificationServer>(bus_->connect());
        ASSERT_TRUE(server_->registered());
        clientBus_ = bus_->connect();
        // Drops the shared instance a previous test may have left, so that values are read anew
        // from this test's own file.
        norv::Preferences::resetForTests();
        startPreferences();
        startNotifications(clientBus_);
    }

    // Takes things down in the reverse order, so the plug-in goes before the server and bus it
    // talks to. GoogleTest also calls this after a skipped or failed SetUp; resetting pointers
    // that were never filled is harmless.
    void TearDown() override {
        notificationsPlugin_.reset();
        preferencesPlugin_.reset();
        norv::Preferences::resetForTests();
        server_.reset();
        bus_.reset();
    }

    // The file lies in the test's temporary directory, so values outlast a restart of the plug-in
    // within one test but never reach the next test.
    void startPreferences() {
        preferencesPlugin_ = std::make_unique<norv::PreferencesPlugin>(&norv::defaultMessenger(),
                                                                       dir_.filePath("preferences.json"));
    }

    void startNotifications(const QDBusConnection& connection) {
        // Destroys the old plug-in first. Assignment alone would build the new one while the old
        // was still on the same messenger, and only then destroy the old.
        notificationsPlugin_.reset();
        notificationsPlugin_ = std::make_unique<norv::LocalNotificationsPlugin>(
            &norv::defaultMessenger(), connection, dir_.filePath("notifications/pending.json"),
            QStringList());
    }

    // Preferences as if written by an earlier run.
    void storePreference(const QString& key, bool value) {
        norv::Preferences* preferences = wait(norv::Preferences::instance());
        EXPECT_TRUE(wait(preferences->setBool(key, value)));
        // Without this the service would meet the instance that has just written the value, and
        // not load it as a new run does.
        norv::Preferences::resetForTests();
    }

    // What a fresh reader finds on the host, so the value went through the preferences plug-in.
    std::optional<bool> storedPermission() {
        // A separate object, not the shared instance, whose cached values could hide a write that
        // never reached the host. The result is empty when the key was never stored.
        norv::Preferences fresh;
        wait(fresh.reload());
        return fresh.getBool("permissionGranted");
    }

    // Asks the plug-in directly, not the service under test, so the answer shows what was really
    // handed over.
    QList<norv::PendingNotificationRequest> pending() { return wait(client_.pendingNotificationRequests()); }

    // Notifications arrive over the bus, hence the wait. It ends at count or more, and the second
    // comparison then rejects a surplus, such as a replaced reminder that fired as well.
    bool shownCount(int count) {
        return norv::test::waitUntil([&] { return server_->notifications().size() >= count; }) &&
               server_->notifications().size() == count;
    }

    QTemporaryDir dir_;
    norv::FakeClock clock_{QDateTime(QDate(2026, 3, 2), QTime(9, 0))};
    // Must be declared after clock_: it refers to that clock, and members are destroyed in reverse
    // order, so the clock outlives its installation.
    norv::ScopedClock scopedClock_{clock_};
    std::unique_ptr<PrivateBus> bus_;
    std::unique_ptr<FakeNotificationServer> server_;
    // QDBusConnection has no default constructor; this placeholder stands until SetUp assigns the
    // real connection.
    QDBusConnection clientBus_{QString()};
    std::unique_ptr<norv::PreferencesPlugin> preferencesPlugin_;
    std::unique_ptr<norv::LocalNotificationsPlugin> notificationsPlugin_;
    norv::LocalNotifications client_;  // reads what the plug-in holds
    ConsoleCapture console_;
};

// The id has to be the same in every run, because cancelling or replacing a reminder finds it by
// the id computed from its key. The Korean and emoji keys pin down how characters beyond ASCII
// enter the hash; the emoji takes two UTF-16 units in a QString.
TEST(NotificationIdTest, IsTheStableOneAtATimeHashKeptBelow2To30) {
    struct Case {
        QString key;
        int id;
    };
    // Reference values computed independently of this code.
    const Case cases[] = {
        {"a", 170824770},
        {"user-1", 663914284},
        {"9f1c2d3e-0000-4000-8000-000000000001", 202051278},
        {"멘션", 766301743},
        {QString::fromUtf8("😀"), 472421242},
        {"", 1},  // 0 becomes 1
    };
    for (const Case& c : cases)
        EXPECT_EQ(NotificationService::notificationId(c.key), c.id) << c.key.toStdString();
    // Checks the range over many keys: at least 1, so 0 is never handed out, and below 2^30
    // (1073741824), which fits a signed 32-bit int.
    for (int i = 0; i < 2000; ++i) {
        const int id = NotificationService::notificationId(QStringLiteral("user-%1").arg(i));
        EXPECT_GE(id, 1);
        EXPECT_LT(id, 1 << 30);
    }
}

TEST(NotificationServiceInstanceTest, EveryUserReachesTheSameServiceWithTheStartValues) {
    NotificationService& service = NotificationService::instance();
    EXPECT_EQ(&service, &NotificationService::instance());
    // The start values are read from a separate object, because the shared one may have been
    // initialised elsewhere in the process.
    NotificationService fresh;
    EXPECT_TRUE(fresh.enabled());
    EXPECT_FALSE(fresh.permissionGranted());
}

TEST_F(NotificationServiceTest, InitializeAsksForPermissionAndStoresTheAnswer) {
    NotificationService service;
    wait(service.initialize());
    EXPECT_TRUE(service.enabled());
    EXPECT_TRUE(service.permissionGranted());
    EXPECT_EQ(storedPermission(), true);
    // The whole output in order. "Permission granted: false" is the value loaded before the
    // request, since nothing is stored yet; the request then turns it to true, and that is saved
    // before the closing line.
    const QStringList expected = {
        "=== Notification Service Debug ===",
        "Platform: linux",
        "Notifications enabled: true",
        "Permission granted: false",
        "Permission request result: true",
        "Permission status saved: true",
        "After initialization - Permission granted: true",
    };
    EXPECT_EQ(console_.lines(), expected);

    // Without a server the next run's answer is false, and the flag follows it.
    server_.reset();
    NotificationService later;
    wait(later.initialize());
    EXPECT_FALSE(later.permissionGranted());
    EXPECT_EQ(storedPermission(), false);
    EXPECT_TRUE(console_.lines().contains("Permission granted: true"));  // loaded from the first run
    EXPECT_TRUE(console_.lines().contains("After initialization - Permission granted: false"));
}

// A missing server is told on the console only, once for as long as it stays missing; the error
// handler hears nothing. A missing session bus is different and does reach the handler, as the
// last test shows.
TEST_F(NotificationServiceTest, WithoutANotificationServerTheConsoleSaysWhyOnce) {
    const QString reason =
        "Notifications will not be shown: no notification server answers on the session bus";
    server_.reset();
    QStringList reports;
    NotificationService service;
    // Start-up, then the calendar screen and a dialog ask again.
    for (int i = 0; i < 3; ++i)
        wait(service.initialize([&](const QString& message) { reports.append(message); }));
    EXPECT_FALSE(service.permissionGranted());
    EXPECT_EQ(console_.count(reason), 1) << console_.lines().join('\n').toStdString();
    EXPECT_EQ(console_.count("org.freedesktop.Notifications"), 1);
    EXPECT_TRUE(reports.isEmpty()) << reports.join(' ').toStdString();

    // A server that comes and goes again is reported again.
    server_ = std::make_unique<FakeNotificationServer>(bus_->connect());
    wait(service.initialize());
    EXPECT_TRUE(service.permissionGranted());
    server_.reset();
    wait(service.initialize());
    EXPECT_EQ(console_.count(reason), 2);
}

// The fire time is the start less the lead, with the clock at 09:00. "allowed" starts at 10:00 and
// fires at 09:50; "zero lead" fires at 09:00:01; "fire time already past" starts at 09:10 with 30
// minutes' lead, which gives 08:40, so its times are logged but nothing is scheduled.
TEST_F(NotificationServiceTest, SchedulingFollowsTheFlagsAndTheFireTime) {
    struct Case {
        const char* name;
        bool enabled = false;
        bool serverAnswers = false;
        std::chrono::seconds startIn;
        std::chrono::minutes lead;
        bool scheduled = false;
        bool announcesTheTimes = false;
        // Only expected when permission is missing. With notifications disabled the service stays
        // silent, although the text of the line names both reasons.
        bool permissionLine = false;
    };
    const Case cases[] = {
        {.name = "allowed",
         .enabled = true,
         .serverAnswers = true,
         .startIn = 3600s,
         .lead = 10min,
         .scheduled = true,
         .announcesTheTimes = true},
        {.name = "zero lead",
         .enabled = true,
         .serverAnswers = true,
         .startIn = 1s,
         .lead = 0min,
         .scheduled = true,
         .announcesTheTimes = true},
        {.name = "notifications disabled", .serverAnswers = true, .startIn = 3600s, .lead = 10min},
        {.name = "fire time already past",
         .enabled = true,
         .serverAnswers = true,
         .startIn = 600s,
         .lead = 30min,
         .announcesTheTimes = true},
        {.name = "permission missing",
         .enabled = true,
         .startIn = 3600s,
         .lead = 10min,
         .announcesTheTimes = true,
         .permissionLine = true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Comes before the service is initialised, which is when the flag is loaded. The server is
        // likewise replaced first, since its presence decides the permission.
        storePreference("notificationsEnabled", c.enabled);
        server_.reset();
        if (c.serverAnswers) server_ = std::make_unique<FakeNotificationServer>(bus_->connect());
        QStringList reports;
        NotificationService service;
        wait(service.initialize([&](const QString& message) { reports.append(message); }));
        ASSERT_EQ(service.enabled(), c.enabled);
        ASSERT_EQ(service.permissionGranted(), c.serverAnswers);
        // Drops the start-up lines, so the checks below see only what scheduling wrote.
        console_.clear();

        const QDateTime start = clock_.now().addSecs(c.startIn.count());
        wait(service.scheduleAppointmentNotification("user-1", "주간 회의", "3층\n자료 준비", start, c.lead));
        EXPECT_TRUE(reports.isEmpty()) << reports.join(' ').toStdString();
        EXPECT_EQ(console_.lines().contains("Scheduling notification for: " +
                                            start.toString("yyyy-MM-dd HH:mm:ss.zzz")),
                  c.announcesTheTimes);
        // The lead counts minutes and addSecs takes seconds, hence the factor of 60.
        EXPECT_EQ(console_.lines().contains(
                      "Notification will appear at: " +
                      start.addSecs(-60 * c.lead.count()).toString("yyyy-MM-dd HH:mm:ss.zzz")),
                  c.announcesTheTimes);
        EXPECT_EQ(console_.lines().contains("Notifications disabled or permission not granted"),
                  c.permissionLine);
        const auto requests = pending();
        if (c.scheduled) {
            // The id is the hash of the key, and the key itself travels as the payload, which is
            // what a tap later reports.
            EXPECT_EQ(requests,
                      (QList<norv::PendingNotificationRequest>{{NotificationService::notificationId("user-1"),
                                                                "주간 회의", "3층\n자료 준비", "user-1"}}));
        } else {
            EXPECT_TRUE(requests.isEmpty());
        }
        // Leaves nothing pending for the next case. In the cases that scheduled nothing it also
        // shows that cancelling an unknown key does no harm.
        wait(service.cancelNotification("user-1"));
        EXPECT_TRUE(pending().isEmpty());
    }
}

// Both calls use the same key and so the same id, which makes the second replace the first. With
// 10 minutes' lead the first would fire at 09:50 and the second at 10:50.
TEST_F(NotificationServiceTest, TheSameKeyKeepsOnlyTheLaterReminderWhichShowsAsAnAppointmentReminder) {
    NotificationService service;
    wait(service.initialize());
    const QDateTime first = clock_.now().addSecs(3600);
    const QDateTime second = clock_.now().addSecs(7200);
    wait(service.scheduleAppointmentNotification("user-1", "첫 일정", "", first, 10min));
    wait(service.scheduleAppointmentNotification("user-1", "둘째 일정", "회의실\n메모", second, 10min));
    const auto requests = pending();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].title, "둘째 일정");

    clock_.advance(50min);  // the first reminder's moment passes without a notification
    // The clock now stands at 10:50. Had the first reminder survived, two notifications would have
    // been shown and shownCount(1) would fail.
    clock_.advance(60min);
    ASSERT_TRUE(shownCount(1));
    const auto& shown = server_->notifications()[0];
    EXPECT_EQ(shown.summary, "둘째 일정");
    // The service puts a fixed first line before the text it was given, which follows unchanged
    // with its own line break.
    EXPECT_EQ(shown.body, "일정 알림\n회의실\n메모");
    EXPECT_EQ(shown.hints.value("urgency").value<uchar>(), 1);  // time-sensitive: the server's normal
    EXPECT_EQ(shown.hints.value("sound-name").toString(), "message-new-instant");

    // A tap on it is logged with its key.
    server_->invokeAction(shown.id, "default");
    EXPECT_TRUE(
        norv::test::waitUntil([this] { return console_.lines().contains("Notification tapped: user-1"); }));
}

// The user clicks a reminder to see the program: its window comes back from the taskbar, to the front.
TEST_F(NotificationServiceTest, ATapOnAReminderBringsTheWindowToTheFront) {
    QWidget window;
    window.resize(400, 300);
    // On the same messenger as the notification plug-in and bound to this window, so that a tap
    // has a window to bring back.
    const norv::WindowManagerPlugin windowPlugin(&norv::defaultMessenger(), &window);
    window.show();
    NotificationService service;
    wait(service.initialize());
    wait(service.scheduleAppointmentNotification("user-1", "회의", "회의실\n", clock_.now().addSecs(600),
                                                 0ms));
    clock_.advance(600s);
    ASSERT_TRUE(shownCount(1));
    // Minimised only after the reminder is shown, so the tap is the one thing left that can
    // restore it.
    window.setWindowState(Qt::WindowMinimized);
    ASSERT_TRUE(window.isMinimized());

    server_->invokeAction(server_->notifications()[0].id, "default");
    EXPECT_TRUE(norv::test::waitUntil([&] { return !window.isMinimized(); }));
    // Being restored and being active are separate states that may arrive one after the other, so
    // each is waited for.
    EXPECT_TRUE(norv::test::waitUntil([&] { return window.isActiveWindow(); }));
    EXPECT_TRUE(console_.lines().contains("Notification tapped: user-1"));
}

TEST_F(NotificationServiceTest, AMentionFiresASecondLater) {
    NotificationService service;
    wait(service.initialize());
    wait(service.scheduleAppointmentNotification(
        "mention-9", "새로운 멘션!", "민수님이 지영님을 멘션했습니다.", clock_.now().addSecs(1), 0ms));
    // One millisecond short of the second it must still be pending; the next advance lands exactly
    // on the fire time, which already counts as due.
    clock_.advance(999ms);
    EXPECT_EQ(pending().size(), 1);
    clock_.advance(1ms);
    ASSERT_TRUE(shownCount(1));
    EXPECT_EQ(server_->notifications()[0].summary, "새로운 멘션!");
    EXPECT_EQ(server_->notifications()[0].body, "일정 알림\n민수님이 지영님을 멘션했습니다.");
}

// A fire time equal to now is the edge between two outcomes. An earlier one is dropped without a
// report, as the table above shows, while this one gets as far as the plug-in, whose refusal
// becomes a message to the handler.
TEST_F(NotificationServiceTest, FailuresAreReportedToTheLatestHandlerOnly) {
    NotificationService service;
    QStringList firstReports;
    wait(service.initialize([&](const QString& message) { firstReports.append(message); }));
    // Due exactly now: the plug-in refuses it, and the service reports instead of throwing.
    wait(service.scheduleAppointmentNotification("user-1", "지금", "", clock_.now(), 0ms));
    ASSERT_EQ(firstReports.size(), 1);
    EXPECT_TRUE(firstReports[0].startsWith("알림 예약에 실패했습니다: ")) << firstReports[0].toStdString();
    EXPECT_TRUE(firstReports[0].contains("Must be a date in the future"));
    EXPECT_TRUE(console_.lines().contains("NotificationService Error: " + firstReports[0]));

    // Each initialize() replaces the handler, also when none is given. The next failure must
    // therefore leave firstReports at 1 and still appear on the console.
    wait(service.initialize());  // the dialogs' call leaves no handler
    console_.clear();
    wait(service.scheduleAppointmentNotification("user-1", "지금", "", clock_.now(), 0ms));
    EXPECT_EQ(firstReports.size(), 1);
    EXPECT_EQ(console_.startingWith("NotificationService Error: 알림 예약에 실패했습니다: ").size(), 1);

    // Cancelling a key with nothing pending is no failure.
    wait(service.cancelNotification("nobody"));
    EXPECT_TRUE(console_.startingWith("NotificationService Error: 알림 취소").isEmpty());
}

TEST_F(NotificationServiceTest, InitializeReportsMissingPartsAndStillCompletes) {
    struct Case {
        const char* name;
        bool preferences;
        // NoBus starts the plug-in on a connection that is not connected; NoPlugin starts none, so
        // nothing answers the service's calls.
        enum { Plugin, NoBus, NoPlugin } notifications;
        QStringList reportPrefixes;
    };
    const Case cases[] = {
        {"no session bus", true, Case::NoBus, {"알림 서버가 없어 알림을 표시할 수 없습니다."}},
        {"no notification plug-in", true, Case::NoPlugin, {"MacOS용 플러그인 구현을 찾을 수 없습니다."}},
        {"no preferences",
         false,
         Case::Plugin,
         {"설정을 불러오는데 실패했습니다: ", "권한 상태 저장에 실패했습니다: "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cached instance has to go along with the plug-in, or it could go on answering in the
        // case without preferences.
        norv::Preferences::resetForTests();
        preferencesPlugin_.reset();
        if (c.preferences) startPreferences();
        notificationsPlugin_.reset();
        if (c.notifications == Case::Plugin) startNotifications(clientBus_);
        if (c.notifications == Case::NoBus) startNotifications(PrivateBus::disconnected());

        QStringList reports;
        NotificationService service;
        wait(service.initialize([&](const QString& message) { reports.append(message); }));
        // Stops the test on a wrong count, since the loop below uses the same index for both
        // lists.
        ASSERT_EQ(reports.size(), c.reportPrefixes.size()) << reports.join(" | ").toStdString();
        for (int i = 0; i < reports.size(); ++i)
            EXPECT_TRUE(reports[i].startsWith(c.reportPrefixes[i])) << reports[i].toStdString();
        if (c.notifications == Case::NoBus) {
            // Said once: a later visit (initialised again) says nothing more.
            wait(service.initialize([&](const QString& message) { reports.append(message); }));
            EXPECT_EQ(reports.size(), 1);
            EXPECT_TRUE(console_.contains("No notification server: "));
        }
        // The answer of a reachable server still counts when only the preferences are missing.
        EXPECT_EQ(service.permissionGranted(), c.notifications == Case::Plugin);
        EXPECT_TRUE(console_.lines().contains("After initialization - Permission granted: " +
                                              QString(c.notifications == Case::Plugin ? "true" : "false")));
    }
}

}  // namespace
}  // namespace app
