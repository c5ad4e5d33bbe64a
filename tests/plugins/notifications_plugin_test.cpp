/*
 * Tests the reminder plug-in end to end: the client schedules over the Messenger, a fake clock
 * makes reminders fall due, and the plug-in talks over a private D-Bus daemon to a fake
 * notification server that records what it is asked to show. Time moves only when a test advances
 * the clock, while bus traffic is real and has to be waited for. To prove that something did not
 * happen, a test therefore calls settle() first, so that earlier messages have arrived. Pending
 * reminders live in a JSON file, which lets tests destroy the plug-in and start a new one as a
 * program restart would.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTimeZone>
#include <memory>
#include <optional>

#include "platform/async/fake_clock.h"
#include "platform/channels/messenger.h"
#include "platform/channels/method_channel.h"
#include "platform/channels/platform_exception.h"
#include "platform/system/channel_names.h"
#include "platform/system/error_codes.h"
#include "platform/system/local_notifications.h"
#include "plugins/notifications/local_notifications_plugin.h"
#include "tests/support/await_task.h"
#include "tests/support/fake_notification_server.h"
#include "tests/support/json.h"
#include "tests/support/private_bus.h"
#include "tests/support/qt_printers.h"
#include "tests/support/wait.h"

namespace norv {
namespace {

using namespace std::chrono_literals;
using test::FakeNotificationServer;
using test::PrivateBus;
using test::wait;

// A fixed zone keeps the dates the same whatever zone the machine is set to.
const QTimeZone kSeoul(QByteArrayLiteral("Asia/Seoul"));

class NotificationsPluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here also skips the test body, but TearDown still runs; resetting the empty
        // pointers there does nothing.
        if (!PrivateBus::available()) GTEST_SKIP() << "dbus-daemon is not installed";
        ASSERT_TRUE(dir_.isValid());
        bus_ = std::make_unique<PrivateBus>();
        ASSERT_TRUE(bus_->isRunning());
        // The server and the plug-in get separate connections, so their calls really pass through
        // the daemon.
        server_ = std::make_unique<FakeNotificationServer>(bus_->connect());
        ASSERT_TRUE(server_->registered());
        clientBus_ = bus_->connect();
        ASSERT_TRUE(clientBus_.isConnected());
        storePath_ = dir_.filePath("data/notifications/pending.json");
        soundDir_ = dir_.filePath("sounds");
        QDir().mkpath(soundDir_);
        startPlugin();
    }

    // The plug-in goes first, while the bus still works, then the server, and the daemon last,
    // when nobody is connected through these objects any more.
    void TearDown() override {
        plugin_.reset();
        server_.reset();
        bus_.reset();
    }

    void startPlugin() {
        plugin_.reset();  // the old plug-in's channel handler goes before the new one is installed
        plugin_ = std::make_unique<LocalNotificationsPlugin>(&messenger_, clientBus_, storePath_,
                                                             QStringList{soundDir_});
    }

    // Fills every field the tests look at, so a test changes only what matters to it. The payload
    // follows from the id: 7 gives "payload-7".
    LocalNotification reminder(int id, QDateTime at, QString title = QStringLiteral("회의")) {
        LocalNotification notification;
        notification.id = id;
        notification.title = std::move(title);
        notification.body = QStringLiteral("3층 회의실");
        notification.payload = QStringLiteral("payload-%1").arg(id);
        notification.subtitle = QStringLiteral("일정 알림");
        notification.sound = QStringLiteral("notification_sound.aiff");
        notification.interruptionLevel = InterruptionLevel::TimeSensitive;
        // Converts to another zone without changing the moment, so callers may pass any zone.
        notification.scheduledDate = at.toTimeZone(kSeoul);
        notification.timeZone = QStringLiteral("Asia/Seoul");
        return notification;
    }

    QDateTime now() const { return clock_.now(); }

    // Waits (on the bus, not on time) until the server has been asked to show `count` notifications.
    bool shownCount(int count) {
        // Waits for at least count and then demands exactly count, so one notification too many
        // fails instead of passing as enough.
        return test::waitUntil([&] { return server_->notifications().size() >= count; }) &&
               server_->notifications().size() == count;
    }

    // A round trip through the plug-in, so that every message it sent earlier has reached the server.
    void settle() {
        // The first round trip lets the plug-in handle what is queued on the channel. The
        // permission request then makes it ask the server for its information, and since D-Bus
        // keeps the order of messages between two connections, everything sent before has arrived
        // by the time the answer is back.
        wait(client_.pendingNotificationRequests());
        const int before = server_->informationRequests();
        wait(client_.requestPermissions(true, true, true));
        // Proves that the request really went to the server; an answer from a cache would say
        // nothing about earlier messages.
        ASSERT_EQ(server_->informationRequests(), before + 1);
    }

    QList<int> pendingIds() {
        QList<int> ids;
        for (const auto& request : wait(client_.pendingNotificationRequests())) ids.append(request.id);
        return ids;
    }

    QTemporaryDir dir_;
    // The fake time starts at 09:00 in Seoul. The clock is declared ahead of the messenger, the
    // plug-in and the client so that it outlives them.
    FakeClock clock_{QDateTime(QDate(2026, 3, 2), QTime(9, 0), kSeoul)};
    ScopedClock scopedClock_{clock_};
    Messenger messenger_;
    std::unique_ptr<PrivateBus> bus_;
    std::unique_ptr<FakeNotificationServer> server_;
    // QDBusConnection has no default constructor, so this handle only holds the place until SetUp
    // assigns a real connection.
    QDBusConnection clientBus_{QString()};
    QString storePath_;
    QString soundDir_;
    std::unique_ptr<LocalNotificationsPlugin> plugin_;
    LocalNotifications client_{&messenger_};
};

TEST_F(NotificationsPluginTest, ShowsTheReminderWhenItFallsDueWithItsFreedesktopFields) {
    struct Case {
        const char* name;
        InterruptionLevel level;
        QString subtitle;
        QString body;
        QString sound;
        bool soundShipped;
        uchar urgency;
        QString shownBody;
    };
    // The expected body is the subtitle, a line break and the body, with line breaks at the end
    // dropped. So "일정 알림" with "장소\n" gives two lines and no empty third one, and a body of only
    // line breaks without a subtitle gives an empty text.
    const Case cases[] = {
        // Time-sensitive is the server's normal urgency: a critical one would never time out.
        {"time-sensitive with a shipped sound", InterruptionLevel::TimeSensitive, "일정 알림", "장소\n메모",
         "notification_sound.aiff", true, 1, "일정 알림\n장소\n메모"},
        // An appointment without a place or notes: no empty lines under the subtitle.
        {"time-sensitive without place or notes", InterruptionLevel::TimeSensitive, "일정 알림", "\n", "",
         false, 1, "일정 알림"},
        {"time-sensitive without notes", InterruptionLevel::TimeSensitive, "일정 알림", "장소\n", "", false,
         1, "일정 알림\n장소"},
        {"active, body of line breaks only", InterruptionLevel::Active, "", "\n\n", "", false, 1, ""},
        {"passive, sound not shipped", InterruptionLevel::Passive, "일정 알림", "", "missing.aiff", false, 0,
         "일정 알림"},
        {"active without subtitle or sound", InterruptionLevel::Active, "", "본문", "", false, 1, "본문"},
        {"critical", InterruptionLevel::Critical, "부제", "본문", "", false, 2, "부제\n본문"},
    };
    // An empty file is enough, since only its presence in the sound folder matters.
    QFile shipped(soundDir_ + "/notification_sound.aiff");
    ASSERT_TRUE(shipped.open(QIODevice::WriteOnly));
    shipped.close();
    startPlugin();  // sounds are found when the plug-in starts
    wait(client_.initialize({}));

    int id = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new id for each case, 11 to 17, so no reminder replaces an earlier one and replacesId
        // stays 0.
        ++id;
        // Due ten minutes after the present fake time, which has itself moved on by ten minutes
        // with each earlier case.
        LocalNotification notification = reminder(id, now().addSecs(600), QStringLiteral("제목 %1").arg(id));
        notification.interruptionLevel = c.level;
        notification.subtitle = c.subtitle;
        notification.body = c.body;
        notification.sound = c.sound;
        wait(client_.zonedSchedule(notification));
        const int before = server_->notifications().size();

        // One second short of the 600. The settle() call gives a notification sent too early the
        // time to arrive and be counted.
        clock_.advance(599s);
        settle();
        EXPECT_EQ(server_->notifications().size(), before) << "shown early";
        EXPECT_EQ(pendingIds(), QList<int>{id});

        clock_.advance(1s);
        ASSERT_TRUE(shownCount(before + 1));
        const auto& shown = server_->notifications().last();
        EXPECT_EQ(shown.appName, "Norvendale");
        EXPECT_EQ(shown.summary, notification.title);
        EXPECT_EQ(shown.body, c.shownBody);
        EXPECT_EQ(shown.replacesId, 0u);
        // In the notification protocol -1 leaves the display time to the server.
        EXPECT_EQ(shown.expireTimeout, -1);
        // Servers report a click on the notification itself as the action "default", so without it
        // in the list a click could not reach the application.
        EXPECT_TRUE(shown.actions.contains("default"));
        // The urgency hint is a byte in the protocol, so it is read as uchar: 0 for low, 1 for
        // normal, 2 for critical.
        EXPECT_EQ(shown.hints.value("urgency").value<uchar>(), c.urgency);
        if (c.soundShipped) {
            EXPECT_EQ(shown.hints.value("sound-file").toString(), QDir(soundDir_).absoluteFilePath(c.sound));
        } else if (!c.sound.isEmpty()) {
            // A sound that was asked for but not found falls back to a named sound of the desktop
            // theme, whereas an empty sound adds no hint at all.
            EXPECT_EQ(shown.hints.value("sound-name").toString(), "message-new-instant");
        } else {
            EXPECT_FALSE(shown.hints.contains("sound-file") || shown.hints.contains("sound-name"));
        }
        EXPECT_TRUE(pendingIds().isEmpty());
    }
    // Shown reminders leave the file too.
    plugin_.reset();
    // Read after the plug-in is gone, so this is what the next start would find.
    EXPECT_TRUE(test::readJson(storePath_).value("pending").toArray().isEmpty());
}

TEST_F(NotificationsPluginTest, BodiesAreEscapedForServersThatRenderMarkup) {
    server_->setCapabilities({"body", "body-markup", "actions"});
    wait(client_.initialize({}));
    LocalNotification notification = reminder(1, now().addSecs(60));
    // A server with body-markup would read the bracketed part as a tag and the ampersand as the
    // start of an entity, so both must arrive escaped.
    notification.body = QStringLiteral("R&D <3층>");
    wait(client_.zonedSchedule(notification));
    clock_.advance(60s);
    ASSERT_TRUE(shownCount(1));
    EXPECT_EQ(server_->notifications().last().body, "일정 알림\nR&amp;D &lt;3층&gt;");
}

TEST_F(NotificationsPluginTest, TheSameIdReplacesThePendingAndTheShownReminder) {
    // The first reminder would be due after 300 seconds and its replacement after 600. Advancing
    // by 600 passes both times, so a single notification proves that the earlier timer is gone.
    wait(client_.initialize({}));
    wait(client_.zonedSchedule(reminder(7, now().addSecs(300), "먼저")));
    wait(client_.zonedSchedule(reminder(7, now().addSecs(600), "나중")));
    const auto pending = wait(client_.pendingNotificationRequests());
    ASSERT_EQ(pending.size(), 1);
    EXPECT_EQ(pending[0], (PendingNotificationRequest{7, "나중", "3층 회의실", "payload-7"}));

    clock_.advance(600s);
    ASSERT_TRUE(shownCount(1)) << "the replaced reminder must not show";
    EXPECT_EQ(server_->notifications()[0].summary, "나중");
    // The server's id for the shown reminder reaches the plug-in with the answer to its call, which comes
    // before the answer to any later call.
    settle();

    wait(client_.zonedSchedule(reminder(7, now().addSecs(60), "다시")));
    clock_.advance(60s);
    ASSERT_TRUE(shownCount(2));
    EXPECT_EQ(server_->notifications()[1].summary, "다시");
    // Scheduling an id that is already on screen passes the server's own id along, so the new text
    // takes the old one's place instead of standing next to it.
    EXPECT_EQ(server_->notifications()[1].replacesId, server_->notifications()[0].id);
}

TEST_F(NotificationsPluginTest, CancelDropsPendingAndClosesShownReminders) {
    wait(client_.initialize({}));
    wait(client_.zonedSchedule(reminder(1, now().addSecs(60))));
    wait(client_.zonedSchedule(reminder(2, now().addSecs(300))));
    clock_.advance(60s);
    ASSERT_TRUE(shownCount(1));
    const uint shownId = server_->notifications()[0].id;

    // Reminder 2 is still waiting and is simply dropped; reminder 1 is on screen and has to be
    // closed at the server.
    wait(client_.cancel(2));
    wait(client_.cancel(1));
    wait(client_.cancel(99));  // unknown ids are fine
    EXPECT_TRUE(pendingIds().isEmpty());
    EXPECT_TRUE(test::waitUntil([&] { return !server_->closed().isEmpty(); }));
    // Only the shown reminder leads to a close call; the pending and the unknown id have nothing
    // on the server to close.
    EXPECT_EQ(server_->closed(), QList<uint>{shownId});

    // Goes well past the time reminder 2 was due, and settle() makes the unchanged count
    // meaningful.
    clock_.advance(600s);
    settle();
    EXPECT_EQ(server_->notifications().size(), 1);
    plugin_.reset();
    EXPECT_TRUE(test::readJson(storePath_).value("pending").toArray().isEmpty());
}

TEST_F(NotificationsPluginTest, RejectsDatesThatAreNotInTheFutureAndMalformedArguments) {
    struct Case {
        const char* name;
        QVariantMap arguments;
        const char* code;
        QString message;
    };
    // Everything but the date is valid, so a refusal can only come from the date.
    const auto at = [&](QString date) {
        QVariantMap arguments{{"id", 1}, {"title", "t"}, {"scheduledDate", date}, {"timeZone", "Asia/Seoul"}};
        return arguments;
    };
    // A readable date that is not ahead gives kInvalidDate, and the present moment itself already
    // counts as too late. A date that is unreadable or lacks its offset gives kInvalidArgument, as
    // does a missing id.
    const Case cases[] = {
        {"now", at(now().toTimeZone(kSeoul).toString(Qt::ISODateWithMs)), LocalNotifications::kInvalidDate,
         "Must be a date in the future"},
        {"a second ago", at(now().addSecs(-1).toTimeZone(kSeoul).toString(Qt::ISODateWithMs)),
         LocalNotifications::kInvalidDate, "Must be a date in the future"},
        {"no offset", at("2026-03-02T10:00:00"), error_codes::kInvalidArgument, {}},
        {"not a date", at("tomorrow"), error_codes::kInvalidArgument, {}},
        {"no id",
         QVariantMap{{"scheduledDate", now().addSecs(60).toString(Qt::ISODate)}},
         error_codes::kInvalidArgument,
         {}},
    };
    // Called directly because these texts have to reach the plug-in exactly as written, which the
    // typed client does not allow.
    const MethodChannel channel(QString::fromLatin1(channel_names::kLocalNotifications), &messenger_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PlatformException error =
            test::failureOf<PlatformException>(channel.invokeMethod("zonedSchedule", c.arguments));
        EXPECT_EQ(error.code, c.code);
        // A message is compared only where the case names one; the others fix the code alone.
        if (!c.message.isEmpty()) {
            EXPECT_EQ(error.message, c.message);
        }
    }
    // None of the refused calls may leave a reminder behind.
    EXPECT_TRUE(pendingIds().isEmpty());
}

TEST_F(NotificationsPluginTest, PendingRemindersSurviveARestartAndOverdueOnesShowAtOnce) {
    wait(client_.initialize({}));
    wait(client_.zonedSchedule(reminder(1, now().addSecs(3600), "한 시간 뒤")));
    wait(client_.zonedSchedule(reminder(2, now().addSecs(7200), "두 시간 뒤")));
    plugin_.reset();  // the program quits
    ASSERT_EQ(test::readJson(storePath_).value("pending").toArray().size(), 2);

    // The clock goes from 09:00 to 10:30 with no plug-in running. Reminder 1, due at 10:00, is
    // then overdue, and reminder 2, due at 11:00, is still ahead.
    clock_.advance(90min);
    startPlugin();
    const auto pending = wait(client_.pendingNotificationRequests());
    // The overdue reminder is loaded too and stays pending until initialize(), which is the call
    // that shows it.
    ASSERT_EQ(pending.size(), 2);
    EXPECT_EQ(pending[0], (PendingNotificationRequest{1, "한 시간 뒤", "3층 회의실", "payload-1"}));
    EXPECT_EQ(pending[1], (PendingNotificationRequest{2, "두 시간 뒤", "3층 회의실", "payload-2"}));

    wait(client_.initialize({}));
    ASSERT_TRUE(shownCount(1));
    EXPECT_EQ(server_->notifications()[0].summary, "한 시간 뒤");
    EXPECT_EQ(pendingIds(), QList<int>{2});

    // Reaches 11:00 exactly, which shows that the time of a reloaded reminder is kept as well.
    clock_.advance(30min);
    ASSERT_TRUE(shownCount(2));
    EXPECT_EQ(server_->notifications()[1].summary, "두 시간 뒤");
}

TEST_F(NotificationsPluginTest, AClickOnOurReminderReachesTheApplication) {
    QList<NotificationResponse> taps;
    wait(client_.initialize([&](const NotificationResponse& response) { taps.append(response); }));
    wait(client_.zonedSchedule(reminder(5, now().addSecs(60))));
    clock_.advance(60s);
    ASSERT_TRUE(shownCount(1));
    const uint shownId = server_->notifications()[0].id;

    server_->invokeAction(shownId + 100, "default");  // someone else's notification
    // This click and the one above come before the valid one. Signals arrive in the order sent, so
    // once the valid tap is in, both have been handled without adding one.
    server_->invokeAction(shownId, "other");
    server_->invokeAction(shownId, "default");
    ASSERT_TRUE(test::waitUntil([&] { return !taps.isEmpty(); }));
    settle();
    // The server knows only its own number for the notification; the plug-in has to turn it back
    // into our id 5 and its payload.
    EXPECT_EQ(taps, (QList<NotificationResponse>{{5, "payload-5", "default"}}));

    // Once the server closed it, a late click is not ours any more.
    server_->closeNotification(shownId);
    server_->invokeAction(shownId, "default");
    // A second reminder serves as a marker: had the late click counted, it would have come first
    // and taken the place of reminder 6 in taps[1].
    wait(client_.zonedSchedule(reminder(6, now().addSecs(60))));
    clock_.advance(60s);
    ASSERT_TRUE(shownCount(2));
    server_->invokeAction(server_->notifications()[1].id, "default");
    ASSERT_TRUE(test::waitUntil([&] { return taps.size() == 2; }));
    EXPECT_EQ(taps[1], (NotificationResponse{6, "payload-6", "default"}));
}

TEST_F(NotificationsPluginTest, PermissionFollowsWhetherAServerAnswers) {
    // Asked before initialize(), which the permission request does not need.
    EXPECT_TRUE(wait(client_.requestPermissions(true, true, true)));
    // The bus still runs but nobody answers for notifications, which is an ordinary "no" and not
    // an error.
    server_.reset();
    EXPECT_FALSE(wait(client_.requestPermissions(true, true, true)));

    // Frees the channel before the next plug-in registers its handler, in the same order as
    // startPlugin().
    plugin_.reset();
    // Without a bus connection nobody can be asked at all, so the call fails with kNoBus and a
    // message instead of answering false.
    plugin_ = std::make_unique<LocalNotificationsPlugin>(&messenger_, PrivateBus::disconnected(), storePath_);
    const PlatformException error =
        test::failureOf<PlatformException>(client_.requestPermissions(true, true, true));
    EXPECT_EQ(error.code, LocalNotifications::kNoBus);
    EXPECT_FALSE(error.message.isEmpty());
}

}  // namespace
}  // namespace norv
