// The calendar screen's state on the embedded backend, the fake Google server and a fake notification server
// on a private bus: the Google synchronisation, the appointment commands with failures injected, drag and
// resize, and the reminders per appointment.

#include "app/features/calendar/views/calendar_screen_state.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>
#include <deque>

#include "app/common/env.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/calendar/repo/appointment_repository.h"
#include "app/features/calendar/services/google_calendar_link.h"
#include "app/features/calendar/services/notification_service.h"
#include "app/features/calendar/views/calendar_outbox.h"
#include "app/features/calendar/views/calendar_sync_plan.h"
#include "app/features/settings/service/google_calendar_service.h"
#include "platform/async/fake_clock.h"
#include "platform/net/network_reachability.h"
#include "platform/system/local_notifications.h"
#include "platform/text/text_hash.h"
#include "plugins/notifications/local_notifications_plugin.h"
#include "plugins/secure_storage/memory_secret_store.h"
#include "plugins/secure_storage/secure_storage_plugin.h"
#include "tests/app/calendar/local_zone.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/support/console_capture.h"
#include "tests/support/fake_google_server.h"
#include "tests/support/fake_notification_server.h"
#include "tests/support/private_bus.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using norv::calendar::CalendarItem;
using norv::calendar::CalendarResource;
using norv::calendar::CalendarView;
using norv::test::FakeGoogleServer;
using Kind = norv::test::FakeGoogleServer::Kind;
using test::wait;
using test::waitUntil;

// Answers the dialogs as a user would, from answers queued by the test; records what was asked.
class ScriptedDialogs : public CalendarDialogs {
public:
    // Records the row's id and the start as ISO text, for example "new <id> 2026-02-06T10:00:00",
    // then answers from the queue of saves. A test that lets this dialog open must have queued an
    // answer first.
    QCoro::Task<std::optional<Saved>> newAppointment(QDateTime start, QList<QColor>, CalendarResource row,
                                                     QList<UserProfileModel>) override {
        asked << QStringLiteral("new ") + row.id + u' ' + start.toString(Qt::ISODate);
        co_return take(saves);
    }
    // An empty queue of choices answers Closed, so a test that only checks that the details opened
    // queues nothing. The lead is appended in seconds when there is one: a reminder of 30 minutes
    // is recorded as "details Lunch 1800", none as "details Lunch".
    QCoro::Task<DetailsChoice> appointmentDetails(CalendarItem item, QList<UserProfileModel>,
                                                  std::optional<std::chrono::seconds> lead) override {
        asked << QStringLiteral("details ") + item.subject +
                     (lead ? QStringLiteral(" %1").arg(lead->count()) : QString());
        co_return choices.empty() ? DetailsChoice::Closed : take(choices);
    }
    // Draws on the same queue as newAppointment, so queued saves are used up in the order in which
    // the two dialogs open, whichever comes first.
    QCoro::Task<std::optional<Saved>> editAppointment(CalendarItem item, QList<QColor>,
                                                      QList<UserProfileModel>,
                                                      std::optional<std::chrono::seconds>) override {
        asked << QStringLiteral("edit ") + item.subject;
        co_return take(saves);
    }

    // Needs a non-empty queue, because front() of an empty deque is undefined. The value is moved
    // out before the pop destroys the element.
    template <typename T>
    static T take(std::deque<T>& queue) {
        T front = std::move(queue.front());
        queue.pop_front();
        return front;
    }

    // An entry of nullopt is an answer too: the dialog ended without anything to save. It still
    // has to be queued, since an empty queue cannot stand for it.
    std::deque<std::optional<Saved>> saves;
    std::deque<DetailsChoice> choices;
    // One line per dialog in the order they were opened. Tests compare its content to see which
    // dialog a tap reached, and its size to see that a tap opened none.
    QStringList asked;
};

// Builds the JSON of a timed event. An empty summary leaves the field out altogether, which is how
// a test gets an event without a title. The start and end texts go in as given, so their offset
// decides the instant. There is no id yet; addEvent gives one.
QJsonObject event(const QString& summary, const QString& start, const QString& end) {
    QJsonObject e;
    if (!summary.isEmpty()) e.insert(QStringLiteral("summary"), summary);
    e.insert(QStringLiteral("start"), QJsonObject{{QStringLiteral("dateTime"), start}});
    e.insert(QStringLiteral("end"), QJsonObject{{QStringLiteral("dateTime"), end}});
    return e;
}

// Gives each test its own bus, notification server, Google server and secret store, with a clock
// that the test moves. SetUp leaves the screen closed, so that a test can first put events into
// Google or rows into the backend; open() then runs the start on them. Commands are called on the
// state directly, settle() waits for the outbox, syncOnce() runs a further pass, and the helpers
// below read back the rows, the events, the reminders and the snack bar.
class CalendarScreenStateTest : public test::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        // GTEST_SKIP returns from SetUp, so everything below is left unmade and the pointers stay
        // null. The base fixture has been set up by then, which is why this check comes after it.
        if (!norv::test::PrivateBus::available()) GTEST_SKIP() << "dbus-daemon is not installed";
        bus = std::make_unique<norv::test::PrivateBus>();
        ASSERT_TRUE(bus->isRunning());
        notificationServer = std::make_unique<norv::test::FakeNotificationServer>(bus->connect());
        // The plugin gets a connection of its own to the private bus, and its file of pending
        // reminders lies in the test's directory. Reminders of one test therefore reach neither
        // the desktop's notification service nor the next test.
        notificationsPlugin = std::make_unique<norv::LocalNotificationsPlugin>(
            &norv::defaultMessenger(), bus->connect(),
            dir.filePath(QStringLiteral("notifications/pending.json")), QStringList());
        storagePlugin = std::make_unique<norv::SecureStoragePlugin>(
            &norv::defaultMessenger(), std::make_shared<norv::MemorySecretStore>());
        // The variable belongs to the whole process, so TearDown has to put it back. Whether it
        // was set is kept apart from its value, because qgetenv returns an empty array both for an
        // unset variable and for an empty one.
        hadSecret = qEnvironmentVariableIsSet("GOOGLE_CLIENT_SECRET");
        savedSecret = qgetenv("GOOGLE_CLIENT_SECRET");
        qputenv("GOOGLE_CLIENT_SECRET", google.clientSecret.toUtf8());
        // The client id and the two addresses come from a file, while the secret comes from the
        // process environment above. The addresses point the app at the fake server instead of
        // Google.
        QFile file(dir.filePath(QStringLiteral(".env")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("GOOGLE_CLIENT_ID=" + google.clientId.toUtf8() + "\n");
        file.write("GOOGLE_OAUTH_TOKEN_URL=" + google.tokenUrl().toEncoded() + "\n");
        file.write("GOOGLE_CALENDAR_API_URL=" + google.apiBaseUrl().toEncoded() + "\n");
        // Closed before loadEnv reads it, because what QFile still buffers is not in the file
        // until then.
        file.close();
        wait(loadEnv(file.fileName()));
        bob = addUser(QStringLiteral("bob@example.com"), QStringLiteral("bob"));
        // Only ann has the calendar switch and a refresh token that the fake server knows. A test
        // that signs bob in must therefore sign her in again before it opens the screen.
        ann = addUser(test::kEmail, QStringLiteral("ann"),
                      {{QStringLiteral("has_google_calendar_enabled"), true},
                       {QStringLiteral("google_calendar_refresh_token"), google.refreshToken}});
    }

    void TearDown() override {
        // The order matters. The state was given the screen's pointer, so it goes first; both go
        // while the plugins they may still call exist. The notification plugin and the server go
        // before the bus that their connections belong to.
        state.reset();
        screen.reset();
        notificationsPlugin.reset();
        notificationServer.reset();
        bus.reset();
        storagePlugin.reset();
        if (hadSecret)
            qputenv("GOOGLE_CLIENT_SECRET", savedSecret);
        else
            qunsetenv("GOOGLE_CLIENT_SECRET");
        AppFixture::TearDown();
    }

    // Opens the screen's state and waits for the start's import and first pass.
    void open() {
        screen = std::make_unique<QWidget>();
        screen->resize(800, 600);
        screen->show();
        state = std::make_unique<CalendarScreenState>(screen.get(), dialogs);
        // Both spies are connected before start(), so that a signal sent while start() is still
        // running is counted as well.
        QSignalSpy ready(state.get(), &CalendarScreenState::syncReady);
        QSignalSpy finished(state.get(), &CalendarScreenState::syncFinished);
        state->start();
        // An ASSERT in a helper returns from the helper alone. When the start fails, the test body
        // goes on after open() and its own checks fail too; the first reported failure is the one
        // to look at.
        ASSERT_TRUE(norv::test::waitForCount(ready, 1));
        ASSERT_TRUE(norv::test::waitForCount(finished, 1));
        // Reminders are scheduled only once the notification service has learnt its permission, which
        // start-up asks for on its own.
        ASSERT_TRUE(waitUntil([] { return NotificationService::instance().permissionGranted(); }));
    }

    // One more pass, past the throttle's window.
    void syncOnce() {
        // The spy is made before the trigger so that the end of a quick pass is not missed. The
        // three seconds pass on the fake clock and stay passed: a test that calls this twice after
        // opening at 09:00:00 stands at 09:00:06, which counts wherever times of changes or
        // reminders are compared.
        QSignalSpy finished(state.get(), &CalendarScreenState::syncFinished);
        clock.advance(3s);
        state->triggerSync();
        ASSERT_TRUE(norv::test::waitForCount(finished, 1));
    }

    // Read from the container and not from the state, so the outbox can still be asked after a
    // test has closed the screen.
    static std::shared_ptr<CalendarOutbox> outbox() { return norv::container().read(calendarOutboxProvider); }
    // Waits until the outbox has sent what the commands stored (or found Google not taking it).
    static void settle() {
        // Waits for the outbox to stop, not for success: changes that Google did not take are
        // still waiting afterwards. Tests look at googlePending, pendingGoogleChanges() or the bar
        // to tell the two apart. It also has to come before a check of the bar whose text the
        // outbox's try replaces.
        ASSERT_TRUE(waitUntil([] { return !outbox()->running(); }));
    }

    static void signIn(const QString& email) { wait(auth().signInWithPassword(email, test::kPassword)); }
    static std::shared_ptr<AppointmentRepository> repo() { return norv::container().read(appointmentRepo); }
    // Sorted by start so that at(0), last() and lists of titles do not depend on the order of
    // storage. Rows with equal starts have no fixed order, so tests that store two at one time
    // pick them by title or sort what they compare. Rows waiting for their deletion to reach
    // Google are included.
    static QList<AppointmentModel> rows() {
        QList<AppointmentModel> list = wait(repo()->fetchAppointments());
        std::sort(list.begin(), list.end(),
                  [](const auto& a, const auto& b) { return a.startTime < b.startTime; });
        return list;
    }
    static QStringList rowTitles() { return test::titles(rows()); }
    // A missing row is recorded as a failure and an empty model is returned, so the caller's
    // remaining checks still run instead of dereferencing nothing.
    static AppointmentModel storedRow(const QString& id) {
        const std::optional<AppointmentModel> row = wait(repo()->getAppointment(id));
        if (!row) ADD_FAILURE() << "no row " << id.toStdString();
        return row.value_or(AppointmentModel());
    }
    // Reads the backend anew on each call. A model kept from an earlier call therefore shows the
    // row as it was then, which tests use to compare before and after, while a command needs a
    // fresh one.
    static AppointmentModel rowWithEvent(const QString& eventId) {
        for (const AppointmentModel& m : rows())
            if (m.googleEventId == eventId) return m;
        ADD_FAILURE() << "no row of event " << eventId.toStdString();
        return {};
    }
    // Puts the event straight into the fake server, as if made in Google, so it does not count as
    // an insert request. Ids run g1, g2 and so on, and the counter goes on even when a test clears
    // the events, so an id is not used twice within a test.
    QString addEvent(const QJsonObject& e) {
        const QString id = QStringLiteral("g%1").arg(++eventCount);
        QJsonObject withId = e;
        withId.insert(QStringLiteral("id"), id);
        google.events.insert(id, withId);
        return id;
    }
    // Stores a row of one hour through the repository, past the screen's commands: the change is
    // not marked for Google and no reminder is scheduled, even with a lead. An event id that the
    // fake server does not hold gives a row whose event looks deleted in Google.
    QString storeOwn(const QString& title, const QDateTime& start,
                     std::optional<QString> eventId = std::nullopt,
                     std::optional<std::chrono::seconds> lead = std::nullopt) {
        AppointmentModel m;
        m.creatorId = ann;
        m.partnerIds = {ann};
        m.title = title;
        m.location = QString();
        m.detailContent = QString();
        m.color = QColor(0x21, 0x96, 0xF3);
        m.createdAt = QDateTime(QDate(2025, 12, 1), QTime(8, 0));
        m.startTime = start;
        m.endTime = start.addSecs(3600);
        m.googleEventId = eventId;
        m.preNotificationTime = lead;
        return wait(repo()->insertAppointment(m));
    }
    // Opens the screen on one linked event `title`, and renames its row to `renamed` while Google answers the
    // event's update with `status`; the row as it was.
    AppointmentModel renamedWhileGoogleFails(const QString& title, const QString& renamed, int status) {
        const QString id = addEvent(event(title, QStringLiteral("2026-01-05T09:00:00+01:00"),
                                          QStringLiteral("2026-01-05T10:00:00+01:00")));
        open();
        const AppointmentModel row = rowWithEvent(id);
        CalendarItem edited = CalendarScreenState::itemOf(row);
        edited.subject = renamed;
        // Set after open(), so that the failure meets the edit's update and not a request of the
        // start. The edit below is still expected to succeed, because the command's result tells
        // whether the row was stored, whatever Google answers.
        google.failNext(Kind::Update, status);
        EXPECT_TRUE(wait(state->_onEditAppointment(CalendarScreenState::itemOf(row), edited, 0s)));
        settle();
        return row;
    }
    // An item of an hour from `start` in the user's own row, as the new-appointment dialog hands it on.
    CalendarItem newItem(const QString& subject, const QDateTime& start,
                         QColor color = QColor(Qt::red)) const {
        // The item carries no id, since its row does not exist yet. A test may save the same item
        // twice with another subject and gets two appointments.
        CalendarItem item;
        item.subject = subject;
        item.startTime = start;
        item.endTime = start.addSecs(3600);
        item.color = color;
        item.resourceIds = {ann};
        return item;
    }
    // Gives a stored row a reminder 30 minutes ahead, scheduled as the commands schedule it; its key.
    static QString remind(const AppointmentModel& row) {
        // The 1800 seconds in the column and the 30 minutes given to the service have to agree.
        // The column is what a later command or pass goes by when it schedules the reminder again;
        // the call below makes the one that is pending now.
        setColumn(*row.id, QStringLiteral("pre_notification_time"), 1800);
        const QString key = CalendarScreenState::reminderKey(*row.id);
        wait(NotificationService::instance().scheduleAppointmentNotification(
            key, row.title, QStringLiteral("\n"), row.startTime, 30min));
        return key;
    }
    // Writes one column of a row behind the app's back.
    static void setColumn(const QString& rowId, const QString& column, const QJsonValue& value) {
        // Goes past the repository and leaves the mark for Google untouched, unless that is the
        // column written. A sync therefore takes the row for one without a change of its own and
        // lets Google's values win.
        QJsonObject values;
        values.insert(column, value);
        wait(backend()
                 .from(QStringLiteral("appointments"))
                 .update(values)
                 .eq(QStringLiteral("id"), rowId)
                 .execute());
    }
    // One column of a row as stored, also when the row does not read as an appointment.
    static QJsonValue storedColumn(const QString& rowId, const QString& column) {
        // Returns the raw JSON, so it also works for a row that the repository can no longer turn
        // into a model. A missing row gives a null value.
        const QJsonArray found = wait(backend()
                                          .from(QStringLiteral("appointments"))
                                          .select(column)
                                          .eq(QStringLiteral("id"), rowId)
                                          .execute())
                                     .toArray();
        return found.isEmpty() ? QJsonValue() : found.first().toObject().value(column);
    }
    // Asks the plugin through a client of its own and returns each request's payload, which is the
    // reminder's key. The keys are sorted, so an expected list of more than one has to be sorted
    // too. Fire times are not part of the answer.
    QStringList pendingReminders() {
        QStringList keys;
        norv::LocalNotifications client(&norv::defaultMessenger());
        for (const auto& request : wait(client.pendingNotificationRequests())) keys << request.payload;
        keys.sort();
        return keys;
    }
    // Needs the screen to be open. Empty when no bar is shown, so a comparison with an expected
    // text fails instead of crashing.
    QString lastBar() const {
        SnackBar* bar = SnackBar::current(screen.get());
        return bar ? bar->text() : QString();
    }

    // Comes first because members are built in this order: the clock's start below is a local
    // time, and 09:00 has to mean Berlin, that is 08:00 UTC in January. With the zone fixed, the
    // tests' local times hold on a machine in any zone.
    const test::LocalZone zone{"Europe/Berlin"};
    norv::FakeClock clock{QDateTime(QDate(2026, 1, 1), QTime(9, 0))};
    // Declared after the clock and so destroyed before it, which keeps the clock alive for as long
    // as it is in use.
    norv::ScopedClock scopedClock{clock};
    FakeGoogleServer google;
    ScriptedDialogs dialogs;
    // Pointers, so that SetUp can make them after its check for the bus, and TearDown can destroy
    // them in the order they need instead of the order of declaration.
    std::unique_ptr<norv::test::PrivateBus> bus;
    std::unique_ptr<norv::test::FakeNotificationServer> notificationServer;
    std::unique_ptr<norv::LocalNotificationsPlugin> notificationsPlugin;
    std::unique_ptr<norv::SecureStoragePlugin> storagePlugin;
    std::unique_ptr<QWidget> screen;
    std::unique_ptr<CalendarScreenState> state;
    bool hadSecret = false;
    QByteArray savedSecret;
    QString ann, bob;
    int eventCount = 0;
};

TEST_F(CalendarScreenStateTest, ImportsTimedEventsByInstantAndSkipsAllDayOnes) {
    // The events are added before open(), because the import at the start is what this test reads.
    addEvent(event(QStringLiteral("Dentist"), QStringLiteral("2026-01-05T09:00:00+09:00"),
                   QStringLiteral("2026-01-05T10:00:00+09:00")));
    addEvent(
        event(QString(), QStringLiteral("2026-01-06T10:00:00Z"), QStringLiteral("2026-01-06T11:00:00Z")));
    // An all-day event has "date" where a timed one has "dateTime", so event() cannot build it.
    // Google's end date is exclusive: the 8th as the end means the 7th alone.
    QJsonObject allDay;
    allDay.insert(QStringLiteral("summary"), QStringLiteral("Holiday"));
    allDay.insert(QStringLiteral("start"),
                  QJsonObject{{QStringLiteral("date"), QStringLiteral("2026-01-07")}});
    allDay.insert(QStringLiteral("end"), QJsonObject{{QStringLiteral("date"), QStringLiteral("2026-01-08")}});
    addEvent(allDay);
    open();
    const QList<AppointmentModel> stored = rows();
    ASSERT_EQ(test::titles(stored), QStringList({QStringLiteral("Dentist"), QStringLiteral("No Title")}));
    // 09:00 in Seoul is 01:00 in Berlin; 10:00 UTC is 11:00 in Berlin.
    EXPECT_EQ(formatLocalBackendTime(stored.at(0).startTime), QStringLiteral("2026-01-05T01:00:00.000"));
    EXPECT_EQ(formatLocalBackendTime(stored.at(1).startTime), QStringLiteral("2026-01-06T11:00:00.000"));
    EXPECT_EQ(stored.at(0).partnerIds, QStringList({ann}));
    // An imported row gets a fixed colour, and an event without a location gives an empty string
    // and not a missing value. storeOwn() stores the same two values, so its rows look like
    // imported ones.
    EXPECT_EQ(AppointmentModel::colorToHex(stored.at(0).color), QStringLiteral("#2196f3"));
    EXPECT_EQ(stored.at(1).location, std::optional<QString>(QString()));
    EXPECT_EQ(state->calendarController().view(), CalendarView::TimelineWeek);
}

TEST_F(CalendarScreenStateTest, APassInsertsUpdatesDeletesAndLeavesUnchangedEventsAlone) {
    const QString moved = addEvent(event(QStringLiteral("Moved"), QStringLiteral("2026-01-05T09:00:00+01:00"),
                                         QStringLiteral("2026-01-05T10:00:00+01:00")));
    const QString gone = addEvent(event(QStringLiteral("Gone"), QStringLiteral("2026-01-06T09:00:00+01:00"),
                                        QStringLiteral("2026-01-06T10:00:00+01:00")));
    const QString kept = addEvent(event(QString(), QStringLiteral("2026-01-07T09:00:00+01:00"),
                                        QStringLiteral("2026-01-07T10:00:00+01:00")));
    open();
    ASSERT_EQ(rows().size(), 3);
    const AppointmentModel keptBefore = rowWithEvent(kept);

    // Nothing changed in Google: the pass writes nothing.
    int writes = 0;
    // Counts each change of the table that the backend reports, whoever makes it. This shows that
    // a pass over unchanged events does not even write the same values again, which comparing the
    // rows could not tell.
    auto watch = backend().transport()->subscribe(QStringLiteral("appointments"), [&] { ++writes; });
    syncOnce();
    // Reports already sent have to arrive before the count is read; otherwise a count of zero
    // would prove nothing.
    ASSERT_TRUE(test::flushEvents());
    EXPECT_EQ(writes, 0);

    // Start and end both move by one hour within the stored event, whose id stays. The pass must
    // take this for a change of the linked row and not for another event.
    google.events[moved].insert(
        QStringLiteral("start"),
        QJsonObject{{QStringLiteral("dateTime"), QStringLiteral("2026-01-05T10:00:00+01:00")}});
    google.events[moved].insert(
        QStringLiteral("end"),
        QJsonObject{{QStringLiteral("dateTime"), QStringLiteral("2026-01-05T11:00:00+01:00")}});
    google.events.remove(gone);
    const QString added = addEvent(event(QStringLiteral("New"), QStringLiteral("2026-01-08T09:00:00+01:00"),
                                         QStringLiteral("2026-01-08T10:00:00+01:00")));
    syncOnce();
    EXPECT_EQ(rowTitles(),
              QStringList({QStringLiteral("Moved"), QStringLiteral("No Title"), QStringLiteral("New")}));
    const AppointmentModel movedRow = rowWithEvent(moved);
    EXPECT_EQ(movedRow.startTime.time(), QTime(10, 0));
    EXPECT_EQ(movedRow.createdAt, rowWithEvent(moved).createdAt);
    // An unchanged creation time shows that the row was left in place over both passes, and not
    // deleted and imported again.
    EXPECT_EQ(rowWithEvent(kept).createdAt, keptBefore.createdAt);
    EXPECT_EQ(rowWithEvent(added).title, QStringLiteral("New"));
}

TEST_F(CalendarScreenStateTest, GoogleIsTheTruthForARowChangedOrDeletedAlone) {
    const QString id = addEvent(event(QStringLiteral("Truth"), QStringLiteral("2026-01-05T09:00:00+01:00"),
                                      QStringLiteral("2026-01-05T10:00:00+01:00")));
    open();
    const AppointmentModel row = rowWithEvent(id);
    // The title changes without a mark for Google, so the pass treats the row as out of step and
    // writes the event's title back. The row itself is kept, as its creation time shows.
    setColumn(*row.id, QStringLiteral("title"), QStringLiteral("changed alone"));
    syncOnce();
    EXPECT_EQ(rowWithEvent(id).title, QStringLiteral("Truth"));
    EXPECT_EQ(rowWithEvent(id).createdAt, row.createdAt);
    // The event still exists in Google, so a row removed without a mark is taken for one that is
    // missing here, and the next pass stores it again.
    wait(backend().from(QStringLiteral("appointments")).remove().eq(QStringLiteral("id"), *row.id).execute());
    syncOnce();
    EXPECT_EQ(rowTitles(), QStringList({QStringLiteral("Truth")}));
}

TEST_F(CalendarScreenStateTest, PassesNeverOverlapAndATriggerDuringOneMakesOneMore) {
    addEvent(event(QStringLiteral("Once"), QStringLiteral("2026-01-05T09:00:00+01:00"),
                   QStringLiteral("2026-01-05T10:00:00+01:00")));
    open();
    // Empties the table, since every row here has a title. The passes below then have an event to
    // import, and two passes storing it side by side would show as two rows.
    wait(backend()
             .from(QStringLiteral("appointments"))
             .remove()
             .neq(QStringLiteral("title"), QString())
             .execute());
    const int listsBefore = google.requestCounts.value(Kind::List);
    QSignalSpy finished(state.get(), &CalendarScreenState::syncFinished);
    // Called directly and not through triggerSync(), so the throttle does not swallow the calls.
    // The first starts a pass; the second and third arrive during it and together ask for one
    // more. That makes two listings, and one finished signal at the end of both.
    state->_syncWithGoogleCalendar();
    state->_syncWithGoogleCalendar();
    state->_syncWithGoogleCalendar();
    ASSERT_TRUE(norv::test::waitForCount(finished, 1));
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(google.requestCounts.value(Kind::List) - listsBefore, 2);
    EXPECT_EQ(rowTitles(), QStringList({QStringLiteral("Once")}));
}

TEST_F(CalendarScreenStateTest, AfterAPartialListOnlyAppointmentsBeforeTheLastListedEventAreDeleted) {
    // One event per page: a pass reads a bounded number of pages, the next pass reads on from there.
    google.pageLimit = 1;
    QStringList titles;
    // Makes twelve events, E01 on 5 January to E12 on 16 January, for a limit of ten pages. The
    // titles are padded to two digits.
    for (int day = 0; day < kMaxEventPagesPerPass + 2; ++day) {
        const QDate date(2026, 1, 5 + day);
        titles << QStringLiteral("E%1").arg(day + 1, 2, 10, QLatin1Char('0'));
        addEvent(event(titles.last(), date.toString(Qt::ISODate) + QStringLiteral("T09:00:00+01:00"),
                       date.toString(Qt::ISODate) + QStringLiteral("T10:00:00+01:00")));
    }
    // The ids x1 to x3 exist in no event, so all three rows ought to go in the end. The first pass
    // ends with E10 on 14 January: the rows of the 3rd and the 8th lie before it and are deleted,
    // while the one of the 30th might belong to a page not read yet and stays.
    storeOwn(QStringLiteral("deleted early"), QDateTime(QDate(2026, 1, 3), QTime(9, 0)),
             QStringLiteral("x1"));
    storeOwn(QStringLiteral("deleted between"), QDateTime(QDate(2026, 1, 8), QTime(12, 0)),
             QStringLiteral("x2"));
    storeOwn(QStringLiteral("beyond the pages"), QDateTime(QDate(2026, 1, 30), QTime(9, 0)),
             QStringLiteral("x3"));
    open();
    EXPECT_TRUE(google.lastListQuery.hasQueryItem(QStringLiteral("timeMin")));
    // The first pass listed E01 to E10: rows after E10 may belong to events not read yet.
    EXPECT_EQ(rowTitles(),
              titles.mid(0, kMaxEventPagesPerPass) + QStringList{QStringLiteral("beyond the pages")});
    syncOnce();
    // The second pass continues with the page token and reads E11 and E12. With the list complete,
    // the row of 30 January has no event left to wait for and is deleted.
    EXPECT_TRUE(google.lastListQuery.hasQueryItem(QStringLiteral("pageToken")));
    EXPECT_EQ(rowTitles(), titles);
    // The next pass starts over and finds everything in step.
    const int lists = google.requestCounts.value(Kind::List);
    syncOnce();
    // Ten listings mean that the pass began at the first page again. Reading on from a kept
    // position would have taken fewer.
    EXPECT_EQ(google.requestCounts.value(Kind::List) - lists, kMaxEventPagesPerPass);
    EXPECT_EQ(rowTitles(), titles);
}

TEST_F(CalendarScreenStateTest, AnExpiredAccessTokenIsRenewedOnceAndTheCallRepeated) {
    open();
    // Counted after open(), because the start itself asks for a token. The difference of one below
    // is then the renewal alone, and the new event being stored shows that the refused call was
    // repeated within the same pass.
    const int renewals = google.tokenRequests.size();
    google.expireAccessToken();
    addEvent(event(QStringLiteral("After an hour"), QStringLiteral("2026-01-05T09:00:00+01:00"),
                   QStringLiteral("2026-01-05T10:00:00+01:00")));
    // Capturing begins before the pass, so the lines checked below are those printed around the
    // renewal.
    norv::test::ConsoleCapture console;
    syncOnce();
    EXPECT_EQ(google.tokenRequests.size(), renewals + 1);
    EXPECT_EQ(rowTitles(), QStringList({QStringLiteral("After an hour")}));
    // The refresh token is never printed.
    for (const QString& line : console.lines())
        EXPECT_FALSE(line.contains(google.refreshToken)) << line.toStdString();
}

TEST_F(CalendarScreenStateTest, OpeningTheScreenListsGoogleEventsOnce) {
    addEvent(event(QStringLiteral("Listed"), QStringLiteral("2026-01-05T09:00:00+01:00"),
                   QStringLiteral("2026-01-05T10:00:00+01:00")));
    open();
    // The start's import and its first pass share one listing.
    EXPECT_EQ(google.requestCounts.value(Kind::List), 1);
    EXPECT_EQ(rowTitles(), QStringList({QStringLiteral("Listed")}));
    syncOnce();
    // The listing of the start is used up by its first pass. A later pass asks Google again;
    // otherwise it would miss what changed there since.
    EXPECT_EQ(google.requestCounts.value(Kind::List), 2);
}

CalendarItem itemFor(const AppointmentModel& m) {
    return CalendarScreenState::itemOf(m);
}

TEST_F(CalendarScreenStateTest, AMoveOfAnAppointmentWhoseRowCannotBeReadStoresNothing) {
    const QString id = addEvent(event(QStringLiteral("Linked"), QStringLiteral("2026-01-05T09:00:00+01:00"),
                                      QStringLiteral("2026-01-05T10:00:00+01:00")));
    open();
    const AppointmentModel row = rowWithEvent(id);
    // Kept as raw JSON, because once the colour is spoiled the repository cannot read the row and
    // the times could not be compared through a model.
    const QJsonValue start = storedColumn(*row.id, QStringLiteral("start_time"));
    const QJsonValue end = storedColumn(*row.id, QStringLiteral("end_time"));
    // The row still matches what the calendar showed, but no longer reads as an appointment.
    setColumn(*row.id, QStringLiteral("color"), QStringLiteral("no colour"));
    const CalendarResource me{ann, QStringLiteral("나"), QColor(), std::nullopt};
    CalendarItem later = itemFor(row);
    later.startTime = later.startTime.addSecs(2 * 3600);
    later.endTime = later.endTime.addSecs(2 * 3600);
    // A drag is always a pair: the start hands over the item as the calendar showed it, and the
    // end checks the stored row against that item before it writes.
    state->_onDragStart({itemFor(row), me});
    EXPECT_FALSE(wait(state->_onDragEnd({later, me, me})));
    EXPECT_EQ(lastBar(), QStringLiteral("일정 수정에 실패했습니다."));
    // A resize runs through its own pair of handlers, so it needs the same refusal. Only the end
    // moves, from 10:00 to 10:30.
    CalendarItem longer = itemFor(row);
    longer.endTime = longer.endTime.addSecs(1800);
    state->_onResizeStart({itemFor(row), me});
    EXPECT_FALSE(wait(state->_onResizeEnd({longer, me})));
    // Neither the row nor the event moved: the next sync has nothing to move back.
    EXPECT_EQ(storedColumn(*row.id, QStringLiteral("start_time")), start);
    EXPECT_EQ(storedColumn(*row.id, QStringLiteral("end_time")), end);
    EXPECT_EQ(google.requestCounts.value(Kind::Update), 0);
}

TEST_F(CalendarScreenStateTest, ASaveMirrorsStoresAndRemindsPerAppointment) {
    open();
    CalendarItem item = newItem(QStringLiteral("Lunch"), QDateTime(QDate(2026, 2, 1), QTime(12, 0)),
                                QColor(0x4C, 0xAF, 0x50));
    ASSERT_TRUE(wait(state->_onSaveNewAppointment(item, 30min)));
    // Same time, other subject and other lead. Two appointments that share everything but their
    // row show that a reminder is keyed by the row's id; a key made from the time would let the
    // second replace the first.
    item.subject = QStringLiteral("Tea");
    ASSERT_TRUE(wait(state->_onSaveNewAppointment(item, 10min)));
    settle();
    const QList<AppointmentModel> stored = rows();
    ASSERT_EQ(stored.size(), 2);
    for (const AppointmentModel& m : stored)
        EXPECT_TRUE(google.events.contains(m.googleEventId.value_or(QString())));
    // Each appointment keeps its own reminder.
    QStringList expected{CalendarScreenState::reminderKey(*stored.at(0).id),
                         CalendarScreenState::reminderKey(*stored.at(1).id)};
    expected.sort();
    EXPECT_EQ(pendingReminders(), expected);
}

TEST_F(CalendarScreenStateTest, ASaveWhoseRowFailsLeavesNoEventBehind) {
    open();
    // A time the table does not take: the row is refused.
    CalendarItem item = newItem(QStringLiteral("Broken"), QDateTime(QDate(2026, 2, 1), QTime(12, 0)));
    // Only the start is made invalid, after newItem() has worked out a valid end from it. The row
    // is stored before Google is told, so with the row refused there is nothing to send and the
    // count of inserts stays at zero.
    item.startTime = QDateTime();
    EXPECT_FALSE(wait(state->_onSaveNewAppointment(item, 0s)));
    settle();
    EXPECT_TRUE(google.events.isEmpty());
    EXPECT_EQ(google.requestCounts.value(Kind::Insert), 0);
    EXPECT_EQ(lastBar(), QStringLiteral("일정 저장에 실패했습니다."));
}

TEST_F(CalendarScreenStateTest, AnEditWhoseGoogleStepFailsIsKeptAndSentLater) {
    const AppointmentModel row =
        renamedWhileGoogleFails(QStringLiteral("Linked"), QStringLiteral("Renamed"), 500);
    const QString id = *row.googleEventId;
    // The row keeps the edit and waits for Google; the bar says so.
    EXPECT_EQ(rowWithEvent(id).title, QStringLiteral("Renamed"));
    EXPECT_TRUE(rowWithEvent(id).googlePending);
    EXPECT_EQ(google.events.value(id).value(QStringLiteral("summary")).toString(), QStringLiteral("Linked"));
    EXPECT_EQ(lastBar(), CalendarScreenState::changeLaterToGoogleText());
    // The failure was set for one update, so this pass's second try succeeds and takes the mark
    // off the row.
    syncOnce();
    EXPECT_EQ(google.events.value(id).value(QStringLiteral("summary")).toString(), QStringLiteral("Renamed"));
    EXPECT_FALSE(rowWithEvent(id).googlePending);
    // The event is gone in Google: it is made anew and the row carries its id.
    google.events.remove(id);
    // The shown item is read afresh: the row has been changed since `row` was taken, and an edit
    // whose shown values do not match the stored row is refused.
    CalendarItem again = itemFor(rowWithEvent(id));
    again.subject = QStringLiteral("Renamed again");
    ASSERT_TRUE(wait(state->_onEditAppointment(itemFor(rowWithEvent(id)), again, 0s)));
    // Checked before settle(): the link is up, so the command reports plain success when the row
    // is stored, without waiting to learn that the event is gone.
    EXPECT_EQ(lastBar(), QStringLiteral("일정이 수정되었습니다."));
    settle();
    const QList<AppointmentModel> stored = rows();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first().title, QStringLiteral("Renamed again"));
    ASSERT_TRUE(stored.first().googleEventId.has_value());
    EXPECT_EQ(google.events.value(*stored.first().googleEventId).value(QStringLiteral("summary")).toString(),
              QStringLiteral("Renamed again"));
    // One event and one row: the event was made anew for the same row, which keeps its creation
    // time. A lead of zero is stored as zero and not as a missing value.
    EXPECT_EQ(google.events.size(), 1);
    EXPECT_EQ(stored.first().createdAt, row.createdAt);
    EXPECT_EQ(stored.first().preNotificationTime, std::optional<std::chrono::seconds>(0s));
}

TEST_F(CalendarScreenStateTest, AChangeGoogleRefusesForGoodIsSaidWithItsReasonAndKept) {
    // Unlike the 500 in the test before, a 403 is an answer that trying again does not change. The
    // user is told the reason along with the title, but the edit is neither undone nor dropped:
    // the row keeps its new title and its mark.
    const QString id =
        *renamedWhileGoogleFails(QStringLiteral("Theirs"), QStringLiteral("Mine now"), 403).googleEventId;
    EXPECT_EQ(lastBar(), CalendarOutbox::refusalText(QStringLiteral("Mine now"),
                                                     QStringLiteral("이 일정을 바꿀 권한이 없습니다")));
    EXPECT_EQ(rowWithEvent(id).title, QStringLiteral("Mine now"));
    EXPECT_TRUE(rowWithEvent(id).googlePending);
}

TEST_F(CalendarScreenStateTest, AnEditThatChangesNoRowIsAFailureAndSendsNothing) {
    open();
    const QString id = storeOwn(QStringLiteral("Mine"), QDateTime(QDate(2026, 2, 3), QTime(9, 0)));
    const AppointmentModel row = *wait(repo()->getAppointment(id));
    // The row changed meanwhile: the shown item's values no longer match it.
    CalendarItem shown = itemFor(row);
    shown.subject = QStringLiteral("stale");
    CalendarItem edited = itemFor(row);
    edited.subject = QStringLiteral("Edited");
    EXPECT_FALSE(wait(state->_onEditAppointment(shown, edited, 0s)));
    EXPECT_EQ(lastBar(), QStringLiteral("일정 수정에 실패했습니다."));
    settle();
    EXPECT_TRUE(google.events.isEmpty());
    EXPECT_EQ(storedRow(id).title, QStringLiteral("Mine"));
}

TEST_F(CalendarScreenStateTest, AnEditOfARowThatCannotBeReadMakesNoNewEvent) {
    const QString id = addEvent(event(QStringLiteral("Linked"), QStringLiteral("2026-01-05T09:00:00+01:00"),
                                      QStringLiteral("2026-01-05T10:00:00+01:00")));
    open();
    CalendarItem shown = itemFor(rowWithEvent(id));
    // A well-formed id that belongs to no row. The edit must not go on as if the appointment had
    // no event yet, because that would make a second one in Google; hence the count of inserts and
    // the single event below.
    shown.id = QStringLiteral("00000000-0000-4000-8000-000000000000");
    CalendarItem edited = shown;
    edited.subject = QStringLiteral("Edited");
    const int inserts = google.requestCounts.value(Kind::Insert);
    EXPECT_FALSE(wait(state->_onEditAppointment(shown, edited, 0s)));
    EXPECT_EQ(lastBar(), QStringLiteral("일정 수정에 실패했습니다."));
    EXPECT_EQ(google.requestCounts.value(Kind::Insert), inserts);
    EXPECT_EQ(google.events.size(), 1);
    EXPECT_EQ(rowTitles(), QStringList({QStringLiteral("Linked")}));
}

TEST_F(CalendarScreenStateTest, APartnersEditChangesNoRowAndLeavesTheEventAlone) {
    // The row is stored while bob is signed in, since he is its creator. Listing ann as a partner
    // lets her read it, which is what makes an edit by her possible to try.
    signIn(QStringLiteral("bob@example.com"));
    AppointmentModel bobs;
    bobs.creatorId = bob;
    bobs.partnerIds = {bob, ann};
    bobs.title = QStringLiteral("Bob's");
    bobs.color = QColor(Qt::blue);
    bobs.createdAt = QDateTime(QDate(2025, 12, 1), QTime(8, 0));
    bobs.startTime = QDateTime(QDate(2026, 2, 3), QTime(9, 0));
    bobs.endTime = QDateTime(QDate(2026, 2, 3), QTime(10, 0));
    // This event is not in ann's Google calendar. The pass in open() therefore does not list it,
    // and still has to leave the row alone, as the read after it needs the row.
    bobs.googleEventId = QStringLiteral("bobs-event");
    const QString id = wait(repo()->insertAppointment(bobs));
    signIn(test::kEmail);
    open();
    const AppointmentModel row = *wait(repo()->getAppointment(id));
    CalendarItem edited = itemFor(row);
    edited.subject = QStringLiteral("taken over");
    // Updates and inserts are counted together, because an edit of a linked row could go wrong
    // either way: by changing the event or by making a new one.
    const int updates = google.requestCounts.value(Kind::Update) + google.requestCounts.value(Kind::Insert);
    EXPECT_FALSE(wait(state->_onEditAppointment(itemFor(row), edited, 0s)));
    EXPECT_EQ(google.requestCounts.value(Kind::Update) + google.requestCounts.value(Kind::Insert), updates);
    EXPECT_EQ(lastBar(), QStringLiteral("일정 수정에 실패했습니다."));
    EXPECT_FALSE(wait(state->_onDeleteAppointment(itemFor(row))));
    EXPECT_TRUE(wait(repo()->getAppointment(id)).has_value());
}

TEST_F(CalendarScreenStateTest, DeleteRemovesEventRowAndOnlyThatReminder) {
    open();
    CalendarItem item = newItem(QStringLiteral("One"), QDateTime(QDate(2026, 2, 1), QTime(12, 0)));
    ASSERT_TRUE(wait(state->_onSaveNewAppointment(item, 30min)));
    item.subject = QStringLiteral("Two");
    ASSERT_TRUE(wait(state->_onSaveNewAppointment(item, 30min)));
    settle();
    const QList<AppointmentModel> stored = rows();
    // Both appointments start at noon, so rows() may return them in either order and they are told
    // apart by title.
    const AppointmentModel one = stored.at(0).title == QStringLiteral("One") ? stored.at(0) : stored.at(1);
    const AppointmentModel two = stored.at(0).title == QStringLiteral("One") ? stored.at(1) : stored.at(0);
    // Already gone in Google: counts as deleted.
    google.events.remove(*one.googleEventId);
    ASSERT_TRUE(wait(state->_onDeleteAppointment(itemFor(one))));
    EXPECT_EQ(lastBar(), QStringLiteral("일정이 삭제되었습니다."));
    settle();
    EXPECT_EQ(rowTitles(), QStringList({QStringLiteral("Two")}));
    EXPECT_EQ(pendingReminders(), QStringList({CalendarScreenState::reminderKey(*two.id)}));
    // Google fails the delete: the row waits, hidden, and goes once Google takes it.
    google.failNext(Kind::Get, 500);
    ASSERT_TRUE(wait(state->_onDeleteAppointment(itemFor(two))));
    settle();
    EXPECT_TRUE(storedRow(*two.id).deletePending());
    EXPECT_TRUE(google.events.contains(*two.googleEventId));
    EXPECT_EQ(lastBar(), CalendarScreenState::changeLaterToGoogleText());
    // The second try finds Google answering again: the event goes first, and the row, which was
    // kept to remember the deletion, goes with it.
    syncOnce();
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_TRUE(google.events.isEmpty());
}

TEST_F(CalendarScreenStateTest, AReminderGoesWithAnAppointmentDeletedElsewhere) {
    open();
    const QString id = storeOwn(QStringLiteral("Elsewhere"), QDateTime(QDate(2026, 2, 1), QTime(12, 0)));
    // Scheduled by hand, because storeOwn() does not go through the command that would do it.
    wait(NotificationService::instance().scheduleAppointmentNotification(
        CalendarScreenState::reminderKey(id), QStringLiteral("Elsewhere"), QStringLiteral("\n"),
        QDateTime(QDate(2026, 2, 1), QTime(12, 0)), 30min));
    ASSERT_EQ(pendingReminders(), QStringList({CalendarScreenState::reminderKey(id)}));
    wait(backend().from(QStringLiteral("appointments")).remove().eq(QStringLiteral("id"), id).execute());
    // No command and no pass follows the removal, so the state has to learn of it from the
    // backend's change and cancel the reminder by itself. That takes a while, hence the wait.
    EXPECT_TRUE(waitUntil([&] { return pendingReminders().isEmpty(); }));
}

// One row of the table of allowed moves. `from` and `to` are ids of resource rows and are nullopt
// in a view that has no such rows; the name becomes part of the test's name.
struct RuleCase {
    const char* name;
    CalendarView view;
    std::optional<QString> from;
    std::optional<QString> to;
    bool allowed;
};

class MoveRuleTest : public ::testing::TestWithParam<RuleCase> {};

TEST_P(MoveRuleTest, FollowsTheTable) {
    const RuleCase& c = GetParam();
    EXPECT_EQ(CalendarScreenState::mayMove(c.view, c.from, c.to, QStringLiteral("me")), c.allowed);
}

// Has to be the same text that FollowsTheTable passes as the signed-in user's id.
const QString kMe = QStringLiteral("me");
const QString kOther = QStringLiteral("other");

// The day and month views take any move, with or without rows. The timeline views take a move only
// when it begins and ends in the user's own row: from "me" to "other" is refused, and so is the
// way back.
INSTANTIATE_TEST_SUITE_P(
    Rules, MoveRuleTest,
    ::testing::Values(RuleCase{"Day any row", CalendarView::Day, kOther, kOther, true},
                      RuleCase{"Month any row", CalendarView::Month, std::nullopt, std::nullopt, true},
                      RuleCase{"Week own row", CalendarView::TimelineWeek, kMe, kMe, true},
                      RuleCase{"Week into another row", CalendarView::TimelineWeek, kMe, kOther, false},
                      RuleCase{"Week from another row", CalendarView::TimelineWeek, kOther, kMe, false},
                      RuleCase{"Month timeline other row", CalendarView::TimelineMonth, kOther, kOther,
                               false},
                      RuleCase{"Month timeline own row", CalendarView::TimelineMonth, kMe, kMe, true}),
    norv::test::CaseName());

TEST_F(CalendarScreenStateTest, ADragUsesTheItemItsOwnGestureBeganWith) {
    open();
    // Only the first appointment has a lead. It is stored without a reminder, so the one found
    // after the drag was scheduled by the drag, and the second appointment must not have got one.
    const QString first =
        storeOwn(QStringLiteral("First"), QDateTime(QDate(2026, 2, 4), QTime(9, 0)), std::nullopt, 30min);
    const QString second = storeOwn(QStringLiteral("Second"), QDateTime(QDate(2026, 2, 5), QTime(9, 0)));
    const AppointmentModel a = *wait(repo()->getAppointment(first));
    const AppointmentModel b = *wait(repo()->getAppointment(second));
    const CalendarResource me{ann, QStringLiteral("나"), QColor(), std::nullopt};
    const CalendarResource other{bob, QStringLiteral("bob"), QColor(), std::nullopt};
    state->_onDragStart({itemFor(a), me});
    CalendarItem movedA = itemFor(a);
    movedA.startTime = QDateTime(QDate(2026, 2, 4), QTime(14, 0));
    movedA.endTime = QDateTime(QDate(2026, 2, 4), QTime(15, 0));
    // Held without waiting, so that the end of this drag is still under way when the next one
    // begins. Were the end to look up the shown item only when it stores, it would find the second
    // appointment's and refuse the move.
    auto ending = state->_onDragEnd({movedA, me, me});
    // A second drag begins before the first one's end has stored.
    state->_onDragStart({itemFor(b), me});
    ASSERT_TRUE(wait(std::move(ending)));
    const AppointmentModel storedA = *wait(repo()->getAppointment(first));
    EXPECT_EQ(storedA.startTime.time(), QTime(14, 0));
    EXPECT_EQ(storedA.createdAt, a.createdAt);
    EXPECT_EQ(storedA.partnerIds, QStringList({ann}));
    EXPECT_EQ(pendingReminders(), QStringList({CalendarScreenState::reminderKey(first)}));
    // Into another user's row: refused, nothing stored.
    CalendarItem movedB = itemFor(b);
    // Begins in the own row and ends in bob's. The screen opens in the week timeline, where that
    // is not allowed, so the end reports failure although the time alone would have been a valid
    // change.
    movedB.startTime = movedB.startTime.addSecs(3600);
    EXPECT_FALSE(wait(state->_onDragEnd({movedB, me, other})));
    EXPECT_EQ(storedRow(second).startTime, b.startTime);
}

// ---- Changes made while the Google link is down ----

QDateTime eventStart(const QJsonObject& e) {
    // The result keeps the offset written in the event, so callers turn it into local time before
    // they look at the hour, or compare instants. The format reads texts with and without
    // milliseconds. An event without a timed start gives an invalid value.
    return QDateTime::fromString(
        e.value(QStringLiteral("start")).toObject().value(QStringLiteral("dateTime")).toString(),
        Qt::ISODateWithMs);
}

// Adds the ways in which Google can be out of reach: the stored token refused with linkDown(),
// connections refused, requests answered as busy, and answers held back or lost. In each case the
// commands must store their change, mark it and say so, and the change must arrive exactly once
// afterwards. The helpers use the same commands as the screen and look rows up by event id, which
// a row keeps while it waits.
class CalendarOfflineTest : public CalendarScreenStateTest {
protected:
    static std::shared_ptr<GoogleCalendarService> service() {
        return norv::container().read(googleCalendarServiceProvider);
    }
    // The link is down: Google no longer renews the stored token (revoked, expired), so that nothing is sent.
    void linkDown() {
        // The refusal is in place before signOut(), so that a renewal tried right after it already
        // fails. Otherwise the outbox could connect again with the stored token.
        google.forcedTokenStatus = 400;
        google.forcedTokenBody = R"({"error":"invalid_grant"})";
        wait(service()->signOut());
    }
    void linkUp() {
        // Takes the refusal away first, because the renewal on the next line asks the same token
        // address. Nothing is sent here by the helper itself; tests follow it with a pass.
        google.forcedTokenStatus = 0;
        ASSERT_TRUE(wait(service()->initializeFromStoredCredentials(google.refreshToken)));
    }
    // An event of 09:00 to 10:00 in Berlin on 2026-01-<day>.
    QString addMorningEvent(const QString& summary, int day) {
        const QString date = QDate(2026, 1, day).toString(Qt::ISODate);
        return addEvent(event(summary, date + QStringLiteral("T09:00:00+01:00"),
                              date + QStringLiteral("T10:00:00+01:00")));
    }
    QString eventSummary(const QString& id) const {
        // An event that does not exist reads as an empty summary, so a comparison with an expected
        // title fails without a special case.
        return google.events.value(id).value(QStringLiteral("summary")).toString();
    }
    // Renames the row of an event with the edit command; the row as it was.
    AppointmentModel renameRow(const QString& eventId, const QString& title) {
        // The row is read just before the edit, so the shown item matches what is stored. The
        // command is expected to succeed with the link down as well, since storing the row does
        // not depend on Google. A lead of zero is saved along with the new title.
        const AppointmentModel row = rowWithEvent(eventId);
        CalendarItem renamed = CalendarScreenState::itemOf(row);
        renamed.subject = title;
        EXPECT_TRUE(wait(state->_onEditAppointment(CalendarScreenState::itemOf(row), renamed, 0s)));
        return row;
    }
    // Drags the row of an event `hours` later in the user's own row; whether the move was stored.
    bool moveRowLater(const QString& eventId, int hours) {
        // Both ends move by the same hours, so the length stays: an event of 09:00 to 10:00 moved
        // by 2 lies at 11:00 to 12:00. True means that the row was stored, not that Google has the
        // change.
        const AppointmentModel row = rowWithEvent(eventId);
        CalendarItem later = CalendarScreenState::itemOf(row);
        later.startTime = later.startTime.addSecs(hours * 3600);
        later.endTime = later.endTime.addSecs(hours * 3600);
        const CalendarResource me{ann, QStringLiteral("나"), QColor(), std::nullopt};
        state->_onDragStart({CalendarScreenState::itemOf(row), me});
        return wait(state->_onDragEnd({later, me, me}));
    }
};

TEST_F(CalendarOfflineTest, AnEditMoveAndDeleteMadeOfflineReachGoogleAtTheNextSync) {
    QJsonObject withGuests = event(QStringLiteral("Edit me"), QStringLiteral("2026-01-05T09:00:00+01:00"),
                                   QStringLiteral("2026-01-05T10:00:00+01:00"));
    // The guest is something the app does not store. Finding it after the edit shows that sending
    // the change did not replace the whole event.
    withGuests.insert(
        QStringLiteral("attendees"),
        QJsonArray{QJsonObject{{QStringLiteral("email"), QStringLiteral("guest@example.com")}}});
    const QString edited = addEvent(withGuests);
    const QString moved = addMorningEvent(QStringLiteral("Move me"), 6);
    const QString deleted = addMorningEvent(QStringLiteral("Delete me"), 7);
    open();
    linkDown();

    // Each change says that it waits; the first try says why.
    renameRow(edited, QStringLiteral("Edited offline"));
    // Read before settle(), because the outbox's first try puts its own text, with the reason, in
    // place of this one.
    EXPECT_EQ(lastBar(), CalendarScreenState::laterToGoogleText());
    settle();
    EXPECT_EQ(lastBar(), CalendarOutbox::linkRevokedText());
    ASSERT_TRUE(moveRowLater(moved, 2));
    ASSERT_TRUE(wait(state->_onDeleteAppointment(itemFor(rowWithEvent(deleted)))));
    EXPECT_EQ(lastBar(), CalendarScreenState::deletedLaterToGoogleText());
    settle();
    // All three changes wait in their rows, the deletion too: its row has to stay until Google has
    // been told, or the next listing would bring the appointment back.
    EXPECT_EQ(state->pendingGoogleChanges(), 3);

    // Nothing reached Google yet; the deleted row waits, no longer shown.
    EXPECT_EQ(eventSummary(edited), QStringLiteral("Edit me"));
    EXPECT_TRUE(rowWithEvent(deleted).deletePending());
    // The screen's state follows the stream: it shows the two others only.
    const auto shown = [] { return norv::container().read(appointmentStreamProvider); };
    // The stream is renewed some time after the commands return, so the check waits until it has a
    // value and is no longer loading. It leaves out the row waiting for deletion, which
    // rowWithEvent() above still finds.
    EXPECT_TRUE(waitUntil([&] {
        return shown().hasValue() && !shown().isLoading() &&
               test::titles(shown().value()) ==
                   QStringList({QStringLiteral("Edited offline"), QStringLiteral("Move me")});
    }));

    linkUp();
    syncOnce();
    // The changes reached Google, and Google's listing did not undo them.
    EXPECT_EQ(eventSummary(edited), QStringLiteral("Edited offline"));
    EXPECT_TRUE(google.events.value(edited).contains(QStringLiteral("attendees")));
    EXPECT_EQ(eventStart(google.events.value(moved)).toLocalTime().time(), QTime(11, 0));
    EXPECT_FALSE(google.events.contains(deleted));
    EXPECT_EQ(rowTitles(), QStringList({QStringLiteral("Edited offline"), QStringLiteral("Move me")}));
    EXPECT_EQ(rowWithEvent(moved).startTime.time(), QTime(11, 0));
    for (const AppointmentModel& row : rows()) EXPECT_FALSE(row.googlePending) << row.title.toStdString();
    // The next pass finds both sides in step.
    const int patches = google.patches;
    // No further patch means that the sent changes were not taken for new differences, either from
    // the listing or from the rows.
    syncOnce();
    EXPECT_EQ(google.patches, patches);
    EXPECT_EQ(rowTitles(), QStringList({QStringLiteral("Edited offline"), QStringLiteral("Move me")}));
}

TEST_F(CalendarOfflineTest, AConflictKeepsTheLaterChangeAndSaysWhich) {
    const QString mine = addMorningEvent(QStringLiteral("A"), 5);
    const QString theirs = addMorningEvent(QStringLiteral("B"), 6);
    const QString deletedHere = addMorningEvent(QStringLiteral("C"), 7);
    open();
    linkDown();
    // The edits and the deletion are stamped with the fake clock, which stands still at 09:00
    // during all three commands.
    for (const QString& id : {mine, theirs}) {
        const AppointmentModel row = rowWithEvent(id);
        CalendarItem changed = itemFor(row);
        changed.subject = row.title + QStringLiteral(" here");
        ASSERT_TRUE(wait(state->_onEditAppointment(itemFor(row), changed, 0s)));
    }
    ASSERT_TRUE(wait(state->_onDeleteAppointment(itemFor(rowWithEvent(deletedHere)))));
    // The passes the commands started have ended with the link down, so the pass below meets the conflicts.
    settle();
    // Google changed all three too: A an hour before the edits here, B and C an hour after.
    const QDateTime now = clock.now().toUTC();
    // Sets the event's time of change by hand, since the test writes into the fake server
    // directly. The conflict is decided by this time against the one kept in the row: A is changed
    // at 08:00 and loses to the edit of 09:00, while B and C are changed at 10:00 and win.
    auto changeInGoogle = [&](const QString& id, const QString& summary, const QDateTime& at) {
        google.events[id].insert(QStringLiteral("summary"), summary);
        google.events[id].insert(QStringLiteral("updated"), at.toString(Qt::ISODateWithMs));
    };
    changeInGoogle(mine, QStringLiteral("A in Google"), now.addSecs(-3600));
    changeInGoogle(theirs, QStringLiteral("B in Google"), now.addSecs(3600));
    changeInGoogle(deletedHere, QStringLiteral("C in Google"), now.addSecs(3600));

    // Starts before the link is up again, so the conflicts settled by the pass are all caught. The
    // lines name the title held here, thus "B here" even though Google's version wins, and plain
    // "C" for the row that was deleted and not renamed.
    norv::test::ConsoleCapture console;
    linkUp();
    syncOnce();
    EXPECT_EQ(eventSummary(mine), QStringLiteral("A here"));
    EXPECT_EQ(rowWithEvent(mine).title, QStringLiteral("A here"));
    EXPECT_EQ(eventSummary(theirs), QStringLiteral("B in Google"));
    EXPECT_EQ(rowWithEvent(theirs).title, QStringLiteral("B in Google"));
    // Google's later change undoes the deletion made here.
    EXPECT_EQ(rowWithEvent(deletedHere).title, QStringLiteral("C in Google"));
    EXPECT_FALSE(rowWithEvent(deletedHere).googlePending);
    EXPECT_TRUE(console.contains(QStringLiteral("Google Calendar conflict on \"A here\"")));
    EXPECT_TRUE(console.contains(QStringLiteral("the change made here at")));
    EXPECT_TRUE(console.contains(QStringLiteral("Google Calendar conflict on \"B here\"")));
    EXPECT_TRUE(console.contains(QStringLiteral("Google Calendar conflict on \"C\"")));
}

TEST_F(CalendarOfflineTest, ADeletionThatGoogleUndoesBringsTheRowBackWithItsReminder) {
    const QString id = addMorningEvent(QStringLiteral("Reminded"), 5);
    open();
    const AppointmentModel row = rowWithEvent(id);
    const QString key = remind(row);
    linkDown();
    // The row is read again because remind() has changed its lead since `row` was taken. The
    // deletion cancels the reminder at once, without waiting for Google.
    ASSERT_TRUE(wait(state->_onDeleteAppointment(itemFor(rowWithEvent(id)))));
    EXPECT_TRUE(pendingReminders().isEmpty());
    // Google renames the event after the deletion made here: its change is later and holds.
    google.events[id].insert(QStringLiteral("summary"), QStringLiteral("Renamed in Google"));
    google.events[id].insert(QStringLiteral("updated"),
                             clock.now().toUTC().addSecs(3600).toString(Qt::ISODateWithMs));
    linkUp();
    syncOnce();
    EXPECT_EQ(rowWithEvent(id).title, QStringLiteral("Renamed in Google"));
    EXPECT_FALSE(rowWithEvent(id).googlePending);
    // The same key comes back because the same row was restored and not a new one stored. The
    // reminder of 5 January, 08:30, still lies ahead of the clock, so it can be scheduled again.
    EXPECT_EQ(pendingReminders(), QStringList({key}));
}

TEST_F(CalendarOfflineTest, AnEventDeletedInGoogleIsMadeOnceAgainForTheEditedRow) {
    const QString id = addMorningEvent(QStringLiteral("Edit me"), 5);
    open();
    linkDown();
    const AppointmentModel row = renameRow(id, QStringLiteral("Edited offline"));
    settle();
    // Deleted in Google meanwhile: the change is kept as a new event.
    google.events.remove(id);
    // Counts events by summary, because the id of the event made anew is not known in advance.
    const auto copies = [&] {
        int count = 0;
        for (const QJsonObject& e : std::as_const(google.events))
            if (e.value(QStringLiteral("summary")).toString() == QStringLiteral("Edited offline")) ++count;
        return count;
    };
    linkUp();
    // The new event's answer is lost: the try after makes no second one.
    google.loseNextAnswer(Kind::Insert);
    // The first pass makes the event without learning that it worked, so the row still waits. The
    // second pass tries again and has to recognise the event as the one already made.
    syncOnce();
    syncOnce();
    EXPECT_EQ(copies(), 1);
    const std::optional<AppointmentModel> linked = wait(repo()->getAppointment(*row.id));
    ASSERT_TRUE(linked.has_value());
    EXPECT_FALSE(linked->googlePending);
    ASSERT_TRUE(linked->googleEventId.has_value());
    EXPECT_EQ(eventSummary(*linked->googleEventId), QStringLiteral("Edited offline"));
    EXPECT_EQ(rows().size(), 1);
}

TEST_F(CalendarOfflineTest, AChangeMadeWhileAnEarlierOneIsSentIsSentAtTheNextSync) {
    const QString id = addMorningEvent(QStringLiteral("A"), 5);
    open();
    linkDown();
    const AppointmentModel row = renameRow(id, QStringLiteral("first"));
    settle();
    // While the first change reaches Google, a second one is made (as by another window of the program
    // without the link).
    const AppointmentModel sent = rowWithEvent(id);
    // Later, though before the outbox tries again on its own.
    clock.advance(20s);
    // Stamped twenty seconds after the first change, so the two marks differ. A pass clears the
    // mark of the change that it sent; finding another one in the row, it has to leave that one
    // for the next pass.
    const GooglePendingChange second = pendingChangeOf(sent, GooglePendingChange::Kind::Update, clock.now());
    using Writing = decltype(backend().from(QString()).select().execute());
    // Holds the running write outside the callback, which ends before the write does, and lets the
    // test wait for it afterwards.
    std::optional<Writing> meanwhile;
    google.onRequest = [&](Kind kind) {
        // Writes once, at the first update. The callback stays in place for the second pass, and
        // the optional still counts as filled after its task has been moved out, so that pass's
        // update does not write again.
        if (kind != Kind::Update || meanwhile) return;
        meanwhile.emplace(backend()
                              .from(QStringLiteral("appointments"))
                              .update(QJsonObject{{QStringLiteral("title"), QStringLiteral("second")},
                                                  {QStringLiteral("google_pending"), second.toText()}})
                              .eq(QStringLiteral("id"), *row.id)
                              .execute());
    };
    linkUp();
    syncOnce();
    ASSERT_TRUE(meanwhile.has_value());
    wait(std::move(*meanwhile));
    // Google has the first title and the row the second with its mark still set. Without the mark,
    // the next listing would put "first" back over the newer change.
    EXPECT_EQ(eventSummary(id), QStringLiteral("first"));
    EXPECT_EQ(rowWithEvent(id).title, QStringLiteral("second"));
    EXPECT_TRUE(rowWithEvent(id).googlePending);
    syncOnce();
    // The second pass finds the mark that was left, sends the newer title and then clears it.
    EXPECT_EQ(eventSummary(id), QStringLiteral("second"));
    EXPECT_EQ(rowWithEvent(id).title, QStringLiteral("second"));
    EXPECT_FALSE(rowWithEvent(id).googlePending);
}

TEST_F(CalendarOfflineTest, APassGoesOnToItsEndWhenTheScreenClosesWhileItSendsAChange) {
    const QString edited = addMorningEvent(QStringLiteral("Edit me"), 5);
    open();
    linkDown();
    renameRow(edited, QStringLiteral("Edited offline"));
    settle();
    linkUp();
    const QString added = addMorningEvent(QStringLiteral("Added in Google"), 6);
    // The user leaves the calendar while the pass asks Google for the event whose change it sends.
    google.onRequest = [&](Kind kind) {
        // The check of the pointer makes this happen once, because the event may be asked for
        // again after the state is gone. The state is destroyed before the screen, as in TearDown.
        if (kind == Kind::Get && state) {
            state.reset();
            screen.reset();
        }
    };
    clock.advance(3s);
    // syncOnce() cannot be used here: it waits for a signal of the state, and the state is
    // destroyed in the middle of this pass.
    state->triggerSync();
    EXPECT_TRUE(
        waitUntil([&] { return !state && eventSummary(edited) == QStringLiteral("Edited offline"); }));
    // The pass went on: the change is marked sent and Google's new event is stored.
    EXPECT_TRUE(waitUntil([&] {
        // The rows are read through the repository, which does not need the screen. Two rows
        // without a mark, one of them of the event added in Google, show that both halves of the
        // pass were completed: sending the change and storing the listing.
        const QList<AppointmentModel> stored = rows();
        return stored.size() == 2 &&
               std::none_of(stored.begin(), stored.end(), [](const auto& m) { return m.googlePending; }) &&
               std::any_of(stored.begin(), stored.end(),
                           [&](const auto& m) { return m.googleEventId == added; });
    }));
    google.onRequest = nullptr;
}

TEST_F(CalendarOfflineTest, AnEditMoveAndNewAppointmentMadeWhileGoogleRefusesConnectionsReachItLater) {
    const QString edited = addMorningEvent(QStringLiteral("Edit me"), 5);
    const QString moved = addMorningEvent(QStringLiteral("Move me"), 6);
    open();
    // The screen is already open and linked, so this is a loss of connection and not of the link.
    // The token is still good, and the changes fail at the connection itself.
    google.http.setListening(false);

    renameRow(edited, QStringLiteral("Edited unreached"));
    settle();
    // The first change finds out by trying, so its text is read after settle(). The outbox then
    // knows that Google is out of reach, and the two commands below say at once that they wait.
    EXPECT_EQ(lastBar(), CalendarScreenState::changeLaterToGoogleText());
    ASSERT_TRUE(moveRowLater(moved, 2));
    EXPECT_EQ(lastBar(), CalendarScreenState::laterToGoogleText());
    ASSERT_TRUE(wait(state->_onSaveNewAppointment(
        newItem(QStringLiteral("Made unreached"), QDateTime(QDate(2026, 1, 7), QTime(9, 0))), 0s)));
    EXPECT_EQ(lastBar(), CalendarScreenState::laterToGoogleText());

    // All three are stored, and each waits for Google.
    EXPECT_EQ(rowTitles(), QStringList({QStringLiteral("Edited unreached"), QStringLiteral("Move me"),
                                        QStringLiteral("Made unreached")}));
    EXPECT_EQ(rowWithEvent(moved).startTime.time(), QTime(11, 0));
    for (const AppointmentModel& row : rows()) EXPECT_TRUE(row.googlePending) << row.title.toStdString();
    // A pass while Google is still out of reach loses nothing.
    syncOnce();
    EXPECT_EQ(rowTitles(), QStringList({QStringLiteral("Edited unreached"), QStringLiteral("Move me"),
                                        QStringLiteral("Made unreached")}));

    google.http.setListening(true);
    syncOnce();
    EXPECT_EQ(eventSummary(edited), QStringLiteral("Edited unreached"));
    EXPECT_EQ(eventStart(google.events.value(moved)).toLocalTime().time(), QTime(11, 0));
    // The new appointment is on 7 January and so comes last in rows(), after those of the 5th and
    // 6th.
    const AppointmentModel madeRow = rows().last();
    ASSERT_TRUE(madeRow.googleEventId.has_value());
    EXPECT_EQ(eventSummary(*madeRow.googleEventId), QStringLiteral("Made unreached"));
    for (const AppointmentModel& row : rows()) EXPECT_FALSE(row.googlePending) << row.title.toStdString();
    // Both sides are in step: the next pass makes no second event and moves nothing back.
    syncOnce();
    // Two events of the start and the one made here. A fourth would mean that the new appointment
    // had been inserted again, or that its event had been imported as a separate row.
    EXPECT_EQ(google.events.size(), 3);
    EXPECT_EQ(rowTitles(), QStringList({QStringLiteral("Edited unreached"), QStringLiteral("Move me"),
                                        QStringLiteral("Made unreached")}));
    EXPECT_EQ(rowWithEvent(moved).startTime.time(), QTime(11, 0));
}

TEST_F(CalendarScreenStateTest, AnEditSendsOnlyTheChangedFieldsAndTheEventKeepsTheRest) {
    QJsonObject rich = event(QStringLiteral("Rich"), QStringLiteral("2026-01-05T09:00:00+09:00"),
                             QStringLiteral("2026-01-05T10:00:00+09:00"));
    for (const char* key : {"start", "end"}) {
        // toObject() returns a copy, so the changed time has to be inserted into the event again.
        QJsonObject time = rich.value(QLatin1String(key)).toObject();
        time.insert(QStringLiteral("timeZone"), QStringLiteral("Asia/Seoul"));
        rich.insert(QLatin1String(key), time);
    }
    rich.insert(QStringLiteral("attendees"),
                QJsonArray{QJsonObject{{QStringLiteral("email"), QStringLiteral("guest@example.com")}}});
    rich.insert(QStringLiteral("colorId"), QStringLiteral("5"));
    rich.insert(QStringLiteral("hangoutLink"), QStringLiteral("https://meet.example.com/abc"));
    rich.insert(QStringLiteral("reminders"), QJsonObject{{QStringLiteral("useDefault"), false}});
    const QString id = addEvent(rich);
    open();
    const AppointmentModel row = rowWithEvent(id);
    CalendarItem renamed = itemFor(row);
    renamed.subject = QStringLiteral("Renamed");
    ASSERT_TRUE(wait(state->_onEditAppointment(itemFor(row), renamed, 0s)));
    settle();
    // The patch names the summary alone. What the app does not know of, such as guests or the
    // meeting link, is kept because it is not sent, and what did not change is not sent either.
    EXPECT_EQ(google.lastPatch.keys(), QStringList({QStringLiteral("summary")}));
    CalendarItem moved = itemFor(rowWithEvent(id));
    moved.startTime = moved.startTime.addSecs(3600);
    moved.endTime = moved.endTime.addSecs(3600);
    const CalendarResource me{ann, QStringLiteral("나"), QColor(), std::nullopt};
    // Read again after the rename, since the drag compares the shown item with the stored row. A
    // QJsonObject lists its keys in sorted order, hence "end" before "start" in the check below.
    state->_onDragStart({itemFor(rowWithEvent(id)), me});
    ASSERT_TRUE(wait(state->_onDragEnd({moved, me, me})));
    settle();
    EXPECT_EQ(google.lastPatch.keys(), QStringList({QStringLiteral("end"), QStringLiteral("start")}));
    const QJsonObject kept = google.events.value(id);
    for (const char* key : {"attendees", "colorId", "hangoutLink", "reminders"})
        EXPECT_TRUE(kept.contains(QLatin1String(key))) << key;
    EXPECT_EQ(kept.value(QStringLiteral("summary")).toString(), QStringLiteral("Renamed"));
    EXPECT_EQ(kept.value(QStringLiteral("start")).toObject().value(QStringLiteral("timeZone")).toString(),
              QStringLiteral("Asia/Seoul"));
    // 09:00 at +09:00 is 00:00 UTC, and the drag adds an hour. The instant is compared, so it does
    // not matter in which offset the app wrote the time, while the event's own time zone must
    // still be named.
    EXPECT_EQ(eventStart(kept), QDateTime(QDate(2026, 1, 5), QTime(1, 0), Qt::UTC));
}

TEST_F(CalendarScreenStateTest, AMoveWhoseNewReminderHasPassedLeavesNoStaleReminder) {
    open();
    // 09:00 now; the reminder of 11:00 fires at 10:30.
    const QString id =
        storeOwn(QStringLiteral("Soon"), QDateTime(QDate(2026, 1, 1), QTime(11, 0)), std::nullopt, 30min);
    const AppointmentModel row = *wait(repo()->getAppointment(id));
    // Makes the pending reminder that the drag then has to deal with, as storeOwn() stores the
    // lead without scheduling anything.
    wait(NotificationService::instance().scheduleAppointmentNotification(
        CalendarScreenState::reminderKey(id), row.title, QStringLiteral("\n"), row.startTime, 30min));
    ASSERT_EQ(pendingReminders(), QStringList({CalendarScreenState::reminderKey(id)}));
    const CalendarResource me{ann, QStringLiteral("나"), QColor(), std::nullopt};
    CalendarItem sooner = itemFor(row);
    sooner.startTime = QDateTime(QDate(2026, 1, 1), QTime(9, 10));
    sooner.endTime = QDateTime(QDate(2026, 1, 1), QTime(10, 10));
    state->_onDragStart({itemFor(row), me});
    // The move is a success although nothing can be scheduled for it. The old reminder therefore
    // has to be cancelled in any case, and not merely replaced by a new one under the same key.
    ASSERT_TRUE(wait(state->_onDragEnd({sooner, me, me})));
    // Its new time (08:40) has passed: the reminder of 10:30 is not left to fire.
    EXPECT_TRUE(pendingReminders().isEmpty());
}

TEST_F(CalendarScreenStateTest, APassThatMovesAnAppointmentMovesItsReminder) {
    const QString id = addEvent(event(QStringLiteral("Reminded"), QStringLiteral("2026-01-01T12:00:00+01:00"),
                                      QStringLiteral("2026-01-01T13:00:00+01:00")));
    open();
    const AppointmentModel row = rowWithEvent(id);
    const QString key = remind(row);
    // Replaces start and end alone, so the title stays and the pass sees a change of time and
    // nothing else.
    const auto moveInGoogle = [&](const char* start, const char* end) {
        const QJsonObject moved =
            event(QStringLiteral("Reminded"), QString::fromLatin1(start), QString::fromLatin1(end));
        for (const QString& name : {QStringLiteral("start"), QStringLiteral("end")})
            google.events[id].insert(name, moved.value(name));
    };
    // Moved later in Google: the reminder follows.
    moveInGoogle("2026-01-01T15:00:00+01:00", "2026-01-01T16:00:00+01:00");
    // From 12:00 to 15:00 the reminder moves from 11:30 to 14:30. The key stays because it is made
    // from the row's id, so one reminder is pending and not two.
    syncOnce();
    EXPECT_EQ(pendingReminders(), QStringList({key}));
    // Moved to a time whose reminder has passed: none is left for the old time.
    moveInGoogle("2026-01-01T09:20:00+01:00", "2026-01-01T10:00:00+01:00");
    // Thirty minutes before 09:20 is 08:50, and the clock stands a few seconds after 09:00. The
    // pass stores the new time and has to cancel the reminder of 14:30 without a successor.
    syncOnce();
    EXPECT_EQ(rowWithEvent(id).startTime.time(), QTime(9, 20));
    EXPECT_TRUE(pendingReminders().isEmpty());
}

TEST_F(CalendarScreenStateTest, TapsRouteByViewElementAndRow) {
    open();
    // Without other users the list still has the signed-in user's own row, and it comes first.
    state->_addResources({});
    const CalendarResource me = state->resources().first();
    const CalendarResource other{bob, QStringLiteral("bob"), QColor(), std::nullopt};
    const QDateTime at(QDate(2026, 2, 6), QTime(10, 0));
    // One answer for the one new-appointment dialog expected below; the user closes it without
    // saving. The details need no queued answer, as they then count as closed.
    dialogs.saves.push_back(std::nullopt);
    QSignalSpy handled(state.get(), &CalendarScreenState::tapHandled);
    // Timeline week: another user's row opens nothing; the own row opens the new-appointment dialog.
    state->_onCalendarTapped({norv::calendar::CalendarElement::CalendarCell, at, other, {}}, {});
    state->_onCalendarTapped({norv::calendar::CalendarElement::CalendarCell, at, me, {}}, {});
    // QSignalSpy::wait() waits for a further signal, so the count is looked at first in case the
    // tap was handled before the wait began.
    ASSERT_TRUE(handled.count() > 0 || handled.wait(5000));
    EXPECT_EQ(dialogs.asked,
              QStringList({QStringLiteral("new ") + ann + QStringLiteral(" 2026-02-06T10:00:00")}));
    // A tap on an appointment opens its details, in any row.
    CalendarItem item;
    item.subject = QStringLiteral("Shown");
    // The element decides here and not the row: `other` is bob's row, where a tap on an empty cell
    // opened nothing.
    state->_onCalendarTapped({norv::calendar::CalendarElement::Appointment, at, other, {item}}, {});
    ASSERT_TRUE(handled.count() > 1 || handled.wait(5000));
    EXPECT_EQ(dialogs.asked.last(), QStringLiteral("details Shown"));
    // Month: an empty cell switches to that day.
    state->calendarController().setView(CalendarView::Month);
    state->_onCalendarTapped({norv::calendar::CalendarElement::CalendarCell, at, std::nullopt, {}}, {});
    EXPECT_EQ(state->calendarController().view(), CalendarView::Day);
    EXPECT_EQ(state->calendarController().displayDate(), at);
    // Switching to the day opened no dialog, so the count is still the one new and the one details
    // dialog from before.
    EXPECT_EQ(dialogs.asked.size(), 2);
    // Headers do nothing.
    state->_onCalendarTapped({norv::calendar::CalendarElement::Header, at, std::nullopt, {}}, {});
    EXPECT_EQ(dialogs.asked.size(), 2);
}

// ---- The outbox: changes sent in the background, kept while Google does not take them ----

TEST_F(CalendarOfflineTest,
       StartedWhileGoogleRefusesConnectionsANewAppointmentAndADeleteArriveWhenItListens) {
    const QString kept = addMorningEvent(QStringLiteral("Edit me"), 5);
    const QString deleted = addMorningEvent(QStringLiteral("Delete me"), 6);
    // The rows are stored by hand with the ids, titles and starts of their events, because the
    // start below cannot import them while Google is out of reach.
    storeOwn(QStringLiteral("Edit me"), QDateTime(QDate(2026, 1, 5), QTime(9, 0)), kept);
    storeOwn(QStringLiteral("Delete me"), QDateTime(QDate(2026, 1, 6), QTime(9, 0)), deleted);
    // The program starts while Google takes no connection: the renewal gets no answer.
    google.http.setListening(false);
    // The start has to finish without Google too: open() waits for both of its signals, and the
    // checks after it need a usable state.
    open();
    // Two different things: there is no live connection, but the user's link still stands. The
    // outbox goes by the link, so the commands mark their changes for Google instead of storing
    // them as unlinked.
    EXPECT_FALSE(service()->isConnected());
    EXPECT_TRUE(outbox()->linked());

    // Every change is stored at once and says that it waits.
    ASSERT_TRUE(wait(state->_onSaveNewAppointment(
        newItem(QStringLiteral("Made at start"), QDateTime(QDate(2026, 1, 7), QTime(9, 0))), 0s)));
    EXPECT_EQ(lastBar(), CalendarScreenState::laterToGoogleText());
    renameRow(kept, QStringLiteral("Edited at start"));
    EXPECT_EQ(lastBar(), CalendarScreenState::laterToGoogleText());
    ASSERT_TRUE(wait(state->_onDeleteAppointment(itemFor(rowWithEvent(deleted)))));
    EXPECT_EQ(lastBar(), CalendarScreenState::deletedLaterToGoogleText());
    settle();
    EXPECT_EQ(state->pendingGoogleChanges(), 3);
    AppointmentModel made;
    for (const AppointmentModel& row : rows())
        if (row.title == QStringLiteral("Made at start")) made = row;
    // The event id is in the row before Google has heard of the event. Every try then names the
    // same event, which is how a repeated insert can be recognised.
    ASSERT_TRUE(made.googleEventId.has_value());
    EXPECT_TRUE(made.googlePending);

    // Google listens again and the system says the network is back: no pass of the screen is asked for.
    google.http.setListening(true);
    QSignalSpy counted(state.get(), &CalendarScreenState::pendingGoogleChangesChanged);
    // Set to offline first, so that the second call is a real change to online. That change wakes
    // the outbox, which first has to renew the link and then sends what waits.
    norv::NetworkReachability::instance().setOnline(false);
    norv::NetworkReachability::instance().setOnline(true);
    ASSERT_TRUE(waitUntil([&] { return state->pendingGoogleChanges() == 0; }));
    settle();
    EXPECT_GE(counted.count(), 1);
    EXPECT_TRUE(service()->isConnected());
    EXPECT_EQ(eventSummary(*made.googleEventId), QStringLiteral("Made at start"));
    EXPECT_EQ(eventSummary(kept), QStringLiteral("Edited at start"));
    EXPECT_FALSE(google.events.contains(deleted));
    EXPECT_EQ(rowTitles(), QStringList({QStringLiteral("Edited at start"), QStringLiteral("Made at start")}));
    syncOnce();
    // The edited and the new event are left. This last pass also lists them and must not import
    // the new one a second time.
    EXPECT_EQ(google.events.size(), 2);
    EXPECT_EQ(rowTitles(), QStringList({QStringLiteral("Edited at start"), QStringLiteral("Made at start")}));
}

TEST_F(CalendarOfflineTest, ABusyGoogleKeepsAnEditAMoveAndANewAppointmentUntilTheyArrive) {
    for (const int status : {503, 429}) {
        SCOPED_TRACE(status);
        google.events.clear();
        // Each round starts without events and rows. The filter matches every row that has a
        // title, which all rows here have.
        wait(backend()
                 .from(QStringLiteral("appointments"))
                 .remove()
                 .neq(QStringLiteral("title"), QString())
                 .execute());
        const QString edited = addMorningEvent(QStringLiteral("Edit me"), 5);
        const QString moved = addMorningEvent(QStringLiteral("Move me"), 6);
        // The screen stays open for the second round, so the events of that round come in through
        // the pass on the next line and not through the start.
        if (!state) open();
        syncOnce();
        ASSERT_EQ(rows().size(), 2);

        google.busyStatus = status;
        renameRow(edited, QStringLiteral("Edited busy"));
        settle();
        EXPECT_EQ(lastBar(), CalendarScreenState::changeLaterToGoogleText());
        ASSERT_TRUE(moveRowLater(moved, 2));
        ASSERT_TRUE(wait(state->_onSaveNewAppointment(
            newItem(QStringLiteral("Made busy"), QDateTime(QDate(2026, 1, 7), QTime(9, 0))), 0s)));
        settle();
        EXPECT_EQ(lastBar(), CalendarScreenState::laterToGoogleText());
        EXPECT_EQ(state->pendingGoogleChanges(), 3);
        EXPECT_EQ(eventSummary(edited), QStringLiteral("Edit me"));
        // A pass stops at the first change Google does not take.
        int before = 0;
        for (const int count : std::as_const(google.requestCounts)) before += count;
        syncOnce();
        int after = 0;
        for (const int count : std::as_const(google.requestCounts)) after += count;
        // One request in all, although three changes wait: after the first answer of busy the pass
        // neither tries the other two nor asks for the listing. A busy server is thus not pressed
        // further, and the rows are not compared with a list that lacks their changes.
        EXPECT_EQ(after - before, 1);

        // Google takes requests again: the timer's next try sends all three, reading each event once.
        google.busyStatus = 0;
        const int gets = google.requestCounts.value(Kind::Get);
        QSignalSpy finished(state.get(), &CalendarScreenState::syncFinished);
        // The pause between tries may have grown with each failure. Moving the clock by the
        // longest one makes the next try due whatever the pause is now.
        clock.advance(CalendarOutbox::kLongestRetry);
        ASSERT_TRUE(waitUntil([&] { return state->pendingGoogleChanges() == 0; }));
        settle();
        // Two reads for three changes: the edit and the move look at their event before they patch
        // it, while the new appointment has no event to look at.
        EXPECT_EQ(google.requestCounts.value(Kind::Get) - gets, 2);
        EXPECT_EQ(eventSummary(edited), QStringLiteral("Edited busy"));
        EXPECT_EQ(eventStart(google.events.value(moved)).toLocalTime().time(), QTime(11, 0));
        EXPECT_EQ(google.events.size(), 3);
        for (const AppointmentModel& row : rows()) {
            EXPECT_FALSE(row.googlePending) << row.title.toStdString();
            ASSERT_TRUE(row.googleEventId.has_value());
            EXPECT_EQ(eventSummary(*row.googleEventId), row.title);
        }
    }
}

TEST_F(CalendarOfflineTest, WaitingChangesGoOutWhileAnotherScreenIsOpen) {
    const QString edited = addMorningEvent(QStringLiteral("Edit me"), 5);
    open();
    google.busyStatus = 503;
    renameRow(edited, QStringLiteral("Edited busy"));
    settle();
    // The user goes to another screen; Google takes requests again later.
    state.reset();
    screen.reset();
    google.busyStatus = 0;
    // With the state gone, the outbox's own timer is the one thing left that can send the change.
    // It belongs to the container and goes on while no calendar is open.
    clock.advance(CalendarOutbox::kLongestRetry);
    EXPECT_TRUE(waitUntil([&] { return eventSummary(edited) == QStringLiteral("Edited busy"); }));
    settle();
    EXPECT_FALSE(rowWithEvent(edited).googlePending);
    EXPECT_EQ(outbox()->pendingCount(), 0);
}

TEST_F(CalendarOfflineTest, AnInsertWhoseAnswerIsLostMakesOneEvent) {
    open();
    google.loseNextAnswer(Kind::Insert);
    ASSERT_TRUE(wait(state->_onSaveNewAppointment(
        newItem(QStringLiteral("Once"), QDateTime(QDate(2026, 1, 7), QTime(9, 0))), 0s)));
    settle();
    syncOnce();
    syncOnce();
    // At least two requests show that the insert really was repeated; one event shows that the
    // repeat was recognised. Checking the events alone would also pass if the lost answer had not
    // been noticed.
    EXPECT_GE(google.requestCounts.value(Kind::Insert), 2);
    EXPECT_EQ(google.events.size(), 1);
    const QList<AppointmentModel> stored = rows();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_FALSE(stored.first().googlePending);
    ASSERT_TRUE(stored.first().googleEventId.has_value());
    EXPECT_EQ(eventSummary(*stored.first().googleEventId), QStringLiteral("Once"));
}

TEST_F(CalendarOfflineTest, AnEventDeletedInGoogleBeforeItsMakingWasConfirmedIsMadeAgainOnce) {
    open();
    // Google makes the event, and answers that it is busy.
    google.failNextAfterDoing(Kind::Insert, 503);
    ASSERT_TRUE(wait(state->_onSaveNewAppointment(
        newItem(QStringLiteral("Lost"), QDateTime(QDate(2026, 1, 7), QTime(9, 0))), 0s)));
    settle();
    // The row carries the id that the first try used, and its mark, since the answer of 503 gave
    // no sign that the event exists.
    const AppointmentModel waiting = rows().first();
    ASSERT_TRUE(waiting.googlePending);
    // The user deletes the event in Google before the app learns that it was made.
    google.deleteInGoogle(*waiting.googleEventId);
    syncOnce();
    syncOnce();
    const QList<AppointmentModel> stored = rows();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_FALSE(stored.first().googlePending);
    ASSERT_TRUE(stored.first().googleEventId.has_value());
    // The appointment must come back under another id, since the first one belongs to an event
    // that was deleted. The waiting change made here is kept, so the deletion in Google does not
    // remove the row.
    EXPECT_NE(*stored.first().googleEventId, *waiting.googleEventId);
    EXPECT_EQ(eventSummary(*stored.first().googleEventId), QStringLiteral("Lost"));
    EXPECT_EQ(google.events.size(), 1);
}

TEST_F(CalendarOfflineTest, AGoogleThatNeverAnswersHoldsNoCommandAndAMoveMeanwhileIsNotUndone) {
    const QString linkedEvent = addMorningEvent(QStringLiteral("Linked"), 5);
    open();
    // Google takes the connections and says nothing.
    google.holdAnswers = true;
    ASSERT_TRUE(wait(state->_onSaveNewAppointment(
        newItem(QStringLiteral("Made"), QDateTime(QDate(2026, 1, 7), QTime(9, 0))), 0s)));
    // Waits until the server has the insert, so that the move below falls between the request and
    // its answer.
    ASSERT_TRUE(waitUntil([&] { return google.requestCounts.value(Kind::Insert) == 1; }));
    AppointmentModel made;
    for (const AppointmentModel& row : rows())
        if (row.title == QStringLiteral("Made")) made = row;
    ASSERT_TRUE(made.id.has_value());
    // Dragged while its insert waits for Google's answer.
    ASSERT_TRUE(made.googleEventId.has_value());
    // The row can be found by its event id although Google has not confirmed the event. Three
    // hours later than 09:00 is the 12:00 checked below.
    ASSERT_TRUE(moveRowLater(*made.googleEventId, 3));
    renameRow(linkedEvent, QStringLiteral("Renamed"));
    ASSERT_TRUE(wait(state->_onDeleteAppointment(itemFor(rowWithEvent(linkedEvent)))));
    // Every command was stored while Google still held the first request.
    EXPECT_TRUE(outbox()->running());
    EXPECT_EQ(storedRow(*made.id).startTime.time(), QTime(12, 0));
    EXPECT_TRUE(storedRow(*rowWithEvent(linkedEvent).id).deletePending());

    // Holding is switched off before the held answers are released; otherwise the requests that
    // follow would be held in turn and settle() would wait in vain.
    google.holdAnswers = false;
    google.http.releaseHeld();
    settle();
    // The answer to the insert describes the event at 09:00, while the row is at 12:00 by then.
    // The move is a change of its own that has to be sent after the insert, and the further pass
    // shows that a listing does not put the old time back.
    syncOnce();
    syncOnce();
    // The move holds on both sides, and the insert made one event.
    EXPECT_EQ(storedRow(*made.id).startTime.time(), QTime(12, 0));
    EXPECT_EQ(eventStart(google.events.value(*made.googleEventId)).toLocalTime().time(), QTime(12, 0));
    // The new appointment's event alone is left, as the linked one was renamed and then deleted
    // while Google was silent.
    EXPECT_EQ(google.events.size(), 1);
    EXPECT_EQ(rowTitles(), QStringList({QStringLiteral("Made")}));
}

TEST(CalendarColorsTest, TheSameIdAlwaysGetsTheSamePaletteColour) {
    EXPECT_EQ(CalendarScreenState::userColors().size(), 25);
    EXPECT_EQ(CalendarScreenState::userColors().first(), QColor::fromRgba(0xFF0F8644u));
    EXPECT_EQ(CalendarScreenState::_getColorForUser(QStringLiteral("u1")),
              CalendarScreenState::_getColorForUser(QStringLiteral("u1")));
    // The colour's place in the palette is the hash of the id modulo 25. Changing the palette's
    // length or order, or the hash, would give existing users other colours.
    EXPECT_EQ(CalendarScreenState::_getColorForUser(QStringLiteral("user-1")),
              CalendarScreenState::userColors().at(int(norv::textHash(QStringLiteral("user-1")) % 25)));
}

}  // namespace
}  // namespace app
