// The calendar screen over the embedded backend: its rows and filtered items, the tile and month-cell
// drawing rules, a tap through a dialog to a stored row, moves kept or put back, and to-dos dropped on it.

#include "app/features/calendar/views/calendar_screen.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <deque>

#include "app/common/backend_time.h"
#include "app/common/theme.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/calendar/repo/appointment_repository.h"
#include "app/features/calendar/repo/project_repository.h"
#include "app/features/calendar/views/appointment_dialogs.h"
#include "app/features/calendar/views/calendar_drop_overlay.h"
#include "app/features/calendar/views/calendar_painters.h"
#include "app/features/calendar/views/people_search.h"
#include "app/features/calendar/views/todo_drag.h"
#include "app/features/users/repo/user_repository.h"
#include "platform/system/local_notifications.h"
#include "platform/text/text_hash.h"
#include "plugins/notifications/local_notifications_plugin.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/support/console_capture.h"
#include "tests/support/fake_notification_server.h"
#include "tests/support/picture.h"
#include "tests/support/private_bus.h"
#include "tests/support/typing.h"

namespace app {
namespace calendar_screen_test {

using norv::calendar::CalendarItem;
using norv::calendar::CalendarResource;
using norv::calendar::CalendarView;
using test::wait;
using test::waitUntil;

// Answers the new-appointment dialog with the queued answers; records what was asked.
class ScriptedDialogs : public CalendarDialogs {
public:
    // Writes down the row id and the start time, then hands out the oldest queued answer. With an
    // empty queue the answer is an empty optional, so a test that queues nothing sees a dialog
    // that saves nothing.
    QCoro::Task<std::optional<Saved>> newAppointment(QDateTime start, QList<QColor>, CalendarResource row,
                                                     QList<UserProfileModel>) override {
        // Only hours and minutes are kept, so a dialog asked for ten o'clock in ann's row leaves
        // "new ", her id and " 10:00".
        asked << QStringLiteral("new ") + row.id + u' ' + start.toString(QStringLiteral("HH:mm"));
        std::optional<Saved> answer;
        if (!saves.empty()) {
            answer = saves.front();
            saves.pop_front();
        }
        co_return answer;
    }
    // Records the subject and answers Closed, so opening the details leads to no further choice.
    QCoro::Task<DetailsChoice> appointmentDetails(CalendarItem item, QList<UserProfileModel>,
                                                  std::optional<std::chrono::seconds>) override {
        asked << QStringLiteral("details ") + item.subject;
        co_return DetailsChoice::Closed;
    }
    // Records the subject and returns no value; the queue in saves is left alone, since it feeds
    // newAppointment only.
    QCoro::Task<std::optional<Saved>> editAppointment(CalendarItem item, QList<QColor>,
                                                      QList<UserProfileModel>,
                                                      std::optional<std::chrono::seconds>) override {
        asked << QStringLiteral("edit ") + item.subject;
        co_return std::nullopt;
    }

    // Taken from the front, so answers are used in the order they were pushed.
    std::deque<Saved> saves;
    // One entry for each dialog asked for, in call order, starting with "new", "details" or
    // "edit".
    QStringList asked;
};

// The day the screen opens on: it shows the time half an hour before now, which just after midnight is
// still the day before.
QDate today() {
    // At 00:10 on the 5th this gives 23:40 on the 4th, so the result is the 4th; from 00:30 on it
    // is the 5th.
    return localNow().addSecs(-1800).date();
}

// A local time on the day the screen opens on, which keeps stored rows and pointer positions
// within the week the timeline shows. The hour must be 0 to 23, or the QTime is invalid.
QDateTime todayAt(int hour, int minute = 0) {
    return QDateTime(today(), QTime(hour, minute));
}

class CalendarScreenTest : public test::AppFixture {
protected:
    // Builds a private message bus, the notification server and plugin on it, and three users, and
    // ends signed in as ann. A skip leaves the pointers null, which TearDown copes with.
    void SetUp() override {
        AppFixture::SetUp();
        if (!norv::test::PrivateBus::available()) GTEST_SKIP() << "dbus-daemon is not installed";
        // The bus has to run before the server and the plugin, because both are given a connection
        // to it.
        bus = std::make_unique<norv::test::PrivateBus>();
        ASSERT_TRUE(bus->isRunning());
        notificationServer = std::make_unique<norv::test::FakeNotificationServer>(bus->connect());
        notificationsPlugin = std::make_unique<norv::LocalNotificationsPlugin>(
            &norv::defaultMessenger(), bus->connect(),
            dir.filePath(QStringLiteral("notifications/pending.json")), QStringList());
        bob = addUser(QStringLiteral("bob@example.com"), QStringLiteral("bob"));
        carol = addUser(QStringLiteral("carol@example.com"), QStringLiteral("carol"));
        ann = addUser(test::kEmail, QStringLiteral("ann"));
        // The last step signs in as ann whatever the user creation before it left behind: follow,
        // store and rows all act as the signed-in user.
        wait(auth().signInWithPassword(test::kEmail, test::kPassword));
    }

    void TearDown() override {
        // Torn down in reverse order of use: the screen goes first, while the plugin, the bus and
        // the dialogs it refers to still exist, and the base fixture goes last. Deleting a null
        // screen is fine when a test never opened one.
        delete screen;
        screen = nullptr;
        notificationsPlugin.reset();
        notificationServer.reset();
        bus.reset();
        AppFixture::TearDown();
    }

    // The follower is whoever is signed in, which is ann after SetUp.
    void follow(const QString& id) { wait(norv::container().read(userRepo)->followUser(id)); }

    // Stores a one-hour appointment and returns its id. The partners decide whose rows it appears
    // in; an empty creator means ann.
    QString store(const QString& title, QDateTime start, QStringList partners, QString creator = {}) {
        AppointmentModel m;
        m.creatorId = creator.isEmpty() ? ann : creator;
        m.partnerIds = partners;
        m.title = title;
        m.location = QString();
        m.detailContent = QString();
        // The same green that the picture test counts to find tiles and month bars.
        m.color = QColor(0x43, 0xA0, 0x47);
        m.createdAt = localNow();
        m.startTime = start;
        m.endTime = start.addSecs(3600);
        // Rows are written by their creator: another user's are stored signed in as that user.
        const bool other = m.creatorId != ann;
        // Only users other than ann get here, as emailOf requires.
        if (other) wait(auth().signInWithPassword(emailOf(m.creatorId), test::kPassword));
        const QString id = wait(norv::container().read(appointmentRepo)->insertAppointment(m));
        // Back to ann before returning, so the screen and the later reads see what she may read
        // and not what the other creator may.
        if (other) wait(auth().signInWithPassword(test::kEmail, test::kPassword));
        return id;
    }

    // Every id but bob's gives carol's address, so ann's id must not be passed.
    QString emailOf(const QString& id) const {
        return id == bob ? QStringLiteral("bob@example.com") : QStringLiteral("carol@example.com");
    }

    // Fetches afresh on each call, as the signed-in user, so it shows what is stored and not what
    // the calendar draws. Sorted by start time: first() is the earliest and last() the latest,
    // whatever order they were inserted in.
    static QList<AppointmentModel> rows() {
        QList<AppointmentModel> list = wait(norv::container().read(appointmentRepo)->fetchAppointments());
        std::sort(list.begin(), list.end(),
                  [](const auto& a, const auto& b) { return a.startTime < b.startTime; });
        return list;
    }

    // Opens the screen (the test's own when none is given) and waits until the calendar shows `rowCount` rows
    // and `items` stored appointments.
    void open(int rowCount, int items, CalendarScreen* built = nullptr) {
        // The fixture keeps the raw pointer and deletes it in TearDown, for a screen passed in as
        // well. The screen gets its own ForwardingDialogs, so the scripted ones stay with the
        // test.
        screen = built ? built : new CalendarScreen(std::make_unique<ForwardingDialogs>(dialogs));
        // A fixed size set before showing, since the width ratio, the pointer positions and the
        // number of bars in a month cell depend on it.
        screen->resize(1600, 900);
        screen->show();
        // Both loading flags must be down and both counts must match. Items are counted once each:
        // an appointment shared by ann and bob is one item here, though it has a tile in two rows.
        ASSERT_TRUE(waitUntil([&] {
            return !screen->isBodyLoading() && !screen->isCalendarLoading() &&
                   screen->calendar()->layoutInfo().rows().size() == rowCount &&
                   screen->calendar()->layoutInfo().items().size() == items;
        }));
    }

    // Shows `time` in the timeline week: scrolled so that the time is near the left.
    QPointF pointAt(const QDateTime& time, int row) {
        // Returns the place of a time and row in viewport coordinates. It moves the scroll bar, so
        // a point or tile rectangle taken before the call may no longer be right after it.
        norv::calendar::CalendarViewWidget* view = screen->calendar();
        // One hour of space is left before the time: for 10:10 the left edge is put at 09:10.
        // QScrollBar clamps the value, so near the ends of its range the point lands elsewhere in
        // the view.
        const double minutes = view->layoutInfo().minutesOf(time.addSecs(-3600));
        view->horizontalScrollBar()->setValue(int(minutes * view->layoutInfo().pixelsPerMinute()));
        // Asked for after scrolling, so the point matches what is now on screen.
        return view->pointOf(time, row);
    }

    // Lists one "subject@row name" for each tile, so an appointment with two partners shown in two
    // rows gives two entries. Sorting makes the result independent of the order of placements.
    QStringList placed() const {
        QStringList list;
        const auto& layout = screen->calendar()->layoutInfo();
        for (const auto& p : layout.placements()) {
            // Outside the timeline views the row is not looked up, and a dash stands in for the
            // name.
            QString where = layout.isTimeline() ? layout.rows().at(p.row).displayName : QStringLiteral("-");
            list << layout.items().at(p.item).subject + u'@' + where;
        }
        list.sort();
        return list;
    }

    // Sends one left-button event straight to the calendar's viewport and returns once it is
    // handled. The last argument is the buttons still held: the left one for a press or move, none
    // for a release.
    void mouse(QEvent::Type type, QPointF p, Qt::MouseButtons buttons) {
        QWidget* target = screen->calendar()->viewport();
        QMouseEvent event(type, p, target->mapToGlobal(p), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }

    // Plays a whole drag from outside: enter, then drop, then a wait until the screen state
    // reports the drop as handled. A refused drop must report it too, or the wait fails.
    void dropTodo(const TodoDrag& drag, QPointF at) {
        // The drag events hold only a plain pointer to the data, so it has to live until the drop
        // has been delivered.
        std::unique_ptr<QMimeData> data = drag.toMimeData();
        QWidget* target = screen->calendar()->viewport();
        QDragEnterEvent enter(at.toPoint(), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        ASSERT_TRUE(enter.isAccepted());
        // Watching starts before the drop is sent, because the signal may already come during
        // sendEvent.
        QSignalSpy handled(&screen->state(), &CalendarScreenState::todoDropHandled);
        QDropEvent drop(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        // The count is checked first, since QSignalSpy::wait returns true only for a new emission
        // and would miss one that came during the drop. The limit is 60 seconds.
        ASSERT_TRUE(handled.count() > 0 || handled.wait(60000));
    }

    // The text of the snack bar now showing on the screen, or an empty string when there is none.
    QString lastBar() const {
        SnackBar* bar = SnackBar::current(screen);
        return bar ? bar->text() : QString();
    }

    // Hands the test's dialogs to the screen, which takes ownership of what it is given.
    class ForwardingDialogs : public CalendarDialogs {
    public:
        explicit ForwardingDialogs(ScriptedDialogs& to) : to_(to) {}
        QCoro::Task<std::optional<Saved>> newAppointment(QDateTime s, QList<QColor> p, CalendarResource r,
                                                         QList<UserProfileModel> f) override {
            // The inner task is returned as it is, so the scripted answer and its record come
            // about just as if the screen had called the scripted dialogs itself.
            return to_.newAppointment(s, p, r, f);
        }
        QCoro::Task<DetailsChoice> appointmentDetails(CalendarItem i, QList<UserProfileModel> f,
                                                      std::optional<std::chrono::seconds> l) override {
            return to_.appointmentDetails(i, f, l);
        }
        QCoro::Task<std::optional<Saved>> editAppointment(CalendarItem i, QList<QColor> p,
                                                          QList<UserProfileModel> f,
                                                          std::optional<std::chrono::seconds> l) override {
            return to_.editAppointment(i, p, f, l);
        }

    private:
        // A reference to the fixture's member, so the screen that owns this object must be deleted
        // before the fixture is.
        ScriptedDialogs& to_;
    };

    // Outlives the screen, so a test can queue answers before a tap and read what was asked after
    // it.
    ScriptedDialogs dialogs;
    std::unique_ptr<norv::test::PrivateBus> bus;
    std::unique_ptr<norv::test::FakeNotificationServer> notificationServer;
    std::unique_ptr<norv::LocalNotificationsPlugin> notificationsPlugin;
    // Null until open() sets it; TearDown deletes it.
    CalendarScreen* screen = nullptr;
    // The users' backend ids, set in SetUp. They also serve as the ids of the calendar rows and as
    // partner ids of appointments.
    QString ann, bob, carol;
};

TEST_F(CalendarScreenTest, AUserWhoFollowsNobodySeesOneRowInTheTimelineWeekNearNow) {
    open(1, 0);
    const auto& layout = screen->calendar()->layoutInfo();
    EXPECT_EQ(layout.view(), CalendarView::TimelineWeek);
    EXPECT_EQ(layout.rows().first().displayName, QStringLiteral("나"));
    EXPECT_EQ(layout.rows().first().id, ann);
    // The remainder by 25 gives an index from 0 to 24, so the same id always gets the same colour
    // and the palette needs at least 25 entries.
    EXPECT_EQ(layout.rows().first().color,
              CalendarScreenState::userColors().at(int(norv::textHash(ann) % 25)));
    EXPECT_FALSE(layout.rows().first().image);
    EXPECT_EQ(screen->topBar()->height(), 70);
    EXPECT_EQ(screen->divider()->width(), 1);
    // 7:3 around the divider.
    EXPECT_NEAR(double(screen->calendarArea()->width()) / screen->tasksSlot()->width(), 7.0 / 3.0, 0.05);
    // Scrolled to half an hour before now.
    const double shown = screen->calendar()->horizontalScrollBar()->value() / layout.pixelsPerMinute();
    // The scroll value in pixels divided by pixels per minute gives the minutes at the left edge,
    // which timeOf turns back into a date and time.
    const QDateTime left = layout.timeOf(shown);
    // Two minutes of room cover the rounding to whole pixels and the time that passes between
    // opening and this check.
    EXPECT_LE(std::abs(left.secsTo(localNow().addSecs(-1800))), 120);
}

TEST_F(CalendarScreenTest, TheTopBarCountsTheChangesThatWaitForGoogle) {
    const QDateTime start = QDateTime(localNow().date(), QTime(12, 0));
    const QString waiting = store(QStringLiteral("Waits"), start, {ann});
    store(QStringLiteral("In step"), start.addSecs(7200), {ann});
    // A change kept for Google on the row, as an earlier run left it.
    GooglePendingChange pending;
    // The change is written straight into the row's column, past the repository, so the screen
    // finds it already there when it opens.
    pending.kind = GooglePendingChange::Kind::Insert;
    pending.changedAt = QDateTime::currentDateTimeUtc();
    wait(backend()
             .from(QStringLiteral("appointments"))
             .update(QJsonObject{{QStringLiteral("google_pending"), pending.toText()}})
             .eq(QStringLiteral("id"), waiting)
             .execute());
    // Both appointments are shown, yet the label must count only the one with a kept change.
    open(1, 2);
    QLabel* label = screen->pendingGoogleLabel();
    ASSERT_TRUE(waitUntil([&] { return label->isVisible(); }));
    EXPECT_EQ(label->text(), CalendarScreenState::pendingGoogleChangesText(1));
    // The line above ties the label to the function that makes the text; this one pins the wording
    // itself.
    EXPECT_EQ(label->text(), QStringLiteral("Google 캘린더 반영 대기 1건"));
    EXPECT_EQ(label->parentWidget(), screen->topBar());
}

// Four appointments with different partners show the two filters: by the rows in a timeline, and
// by the user's own name in the month and day views.
TEST_F(CalendarScreenTest, TimelineViewsShowEveryNamedRowAndDayAndMonthOnlyTheUsersOwn) {
    follow(bob);
    store(QStringLiteral("mine"), todayAt(9), {ann});
    store(QStringLiteral("shared"), todayAt(11), {ann, bob}, bob);
    store(QStringLiteral("bobs"), todayAt(13), {bob}, bob);
    // Carol's own row, naming only her, is not even readable by the user.
    store(QStringLiteral("nobody"), todayAt(15), {carol}, carol);
    // Two rows, for ann and bob, and three items; carol's appointment must not arrive at all.
    open(2, 3);
    EXPECT_EQ(screen->calendar()->layoutInfo().rows().at(1).displayName, QStringLiteral("bob"));
    // Three items give four tiles, as the shared one stands in both rows. Latin letters sort
    // before Hangul, so "shared@bob" comes before ann's row.
    EXPECT_EQ(placed(), QStringList({"bobs@bob", "mine@나", "shared@bob", "shared@나"}));

    // One spy serves both view changes, so the second wait asks for a total of two rebuilds.
    QSignalSpy rebuilt(screen, &CalendarScreen::calendarRebuilt);
    screen->state().calendarController().setView(CalendarView::Month);
    ASSERT_TRUE(norv::test::waitForCount(rebuilt, 1));
    QStringList inMonth;
    for (const CalendarItem& item : screen->calendar()->layoutInfo().items()) inMonth << item.subject;
    // Bob's own appointment drops out here, because it does not name ann.
    EXPECT_EQ(inMonth, QStringList({"mine", "shared"}));
    screen->state().calendarController().setView(CalendarView::Day);
    ASSERT_TRUE(norv::test::waitForCount(rebuilt, 2));
    EXPECT_EQ(placed(), QStringList({"mine@-", "shared@-"}));
}

TEST_F(CalendarScreenTest, ATapOnTheUsersRowOpensTheDialogAndItsSaveIsStored) {
    follow(bob);
    open(2, 0);
    // What the dialog will answer with. The stored title and partners come from this item, not
    // from the tap.
    CalendarItem item;
    item.startTime = todayAt(10);
    item.endTime = todayAt(11);
    item.subject = QStringLiteral("회의");
    item.color = QColor(0x1E, 0x88, 0xE5);
    item.resourceIds = {ann};
    dialogs.saves.push_back(CalendarDialogs::Saved{item, std::chrono::seconds(0)});
    // Ten minutes past the hour, so that the 10:00 asked for below shows the start being taken
    // back from the exact pointer time.
    const QPointF mine = pointAt(todayAt(10, 10), 0);
    QSignalSpy handled(&screen->state(), &CalendarScreenState::tapHandled);
    mouse(QEvent::MouseButtonPress, mine, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, mine, Qt::NoButton);
    ASSERT_TRUE(norv::test::waitForCount(handled, 1));
    EXPECT_EQ(dialogs.asked, QStringList{QStringLiteral("new ") + ann + QStringLiteral(" 10:00")});
    // The stored row is checked before the calendar, which may take a moment longer to show it.
    ASSERT_EQ(rows().size(), 1);
    EXPECT_EQ(rows().first().title, QStringLiteral("회의"));
    EXPECT_EQ(rows().first().partnerIds, QStringList{ann});
    ASSERT_TRUE(waitUntil([&] { return placed() == QStringList{QStringLiteral("회의@나")}; }));

    // A tap on bob's row opens nothing.
    const QPointF bobs = pointAt(todayAt(14), 1);
    mouse(QEvent::MouseButtonPress, bobs, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, bobs, Qt::NoButton);
    // Lets queued events run first, so a dialog opened late would still be caught; the single
    // entry is the one from the first tap.
    ASSERT_TRUE(test::flushEvents());
    EXPECT_EQ(dialogs.asked.size(), 1);
}

// Drags the same tile twice. The first drag checks that a refused move leaves no trace in the view
// or the store, the second that an allowed one shows at once and survives being stored.
TEST_F(CalendarScreenTest, AMoveInTheUsersRowIsStoredAndOneIntoAnotherRowGoesBackAtOnce) {
    follow(bob);
    const QString id = store(QStringLiteral("mine"), todayAt(10), {ann});
    open(2, 1);
    norv::calendar::CalendarViewWidget* view = screen->calendar();
    // Called only for its scrolling, which brings the tile into view; the returned point is not
    // needed.
    pointAt(todayAt(10), 0);
    // Taken after scrolling and compared with later rectangles, so nothing below may call pointAt
    // again.
    const QRectF before = *view->itemRect(id);
    // The width of one hour in pixels, used to turn hours into a drag distance.
    const double hour = 60 * view->layoutInfo().pixelsPerMinute();

    // Into bob's row: refused, and back at once.
    mouse(QEvent::MouseButtonPress, before.center(), Qt::LeftButton);
    // A short step of 12 pixels comes before the long one, so the drag begins while the pointer is
    // still on ann's row.
    mouse(QEvent::MouseMove, before.center() + QPointF(0, 12), Qt::LeftButton);
    // One hour to the right and 60 pixels down: both the time and the row would change if the move
    // were kept.
    mouse(QEvent::MouseMove, before.center() + QPointF(hour, 60), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, before.center() + QPointF(hour, 60), Qt::NoButton);
    ASSERT_TRUE(waitUntil([&] { return view->itemRect(id, ann) == before; }));
    EXPECT_FALSE(view->itemRect(id, bob));
    EXPECT_EQ(rows().first().startTime, todayAt(10));

    // Two hours later in the user's own row: stored, and it stays there.
    mouse(QEvent::MouseButtonPress, before.center(), Qt::LeftButton);
    mouse(QEvent::MouseMove, before.center() + QPointF(0, 12), Qt::LeftButton);
    // The height stays 12 pixels below the centre, within ann's row, so only the time changes.
    mouse(QEvent::MouseMove, before.center() + QPointF(2 * hour, 12), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, before.center() + QPointF(2 * hour, 12), Qt::NoButton);
    // Checked straight after the release, with no wait: the tile must not jump back while the
    // change is being stored.
    EXPECT_NEAR(view->itemRect(id)->left(), before.left() + 2 * hour, 1);
    ASSERT_TRUE(waitUntil([&] { return rows().first().startTime == todayAt(12); }));
    EXPECT_EQ(rows().first().partnerIds, QStringList{ann});
    ASSERT_TRUE(test::flushEvents());
    // Checked again after the stored change has come back, which must not shift the tile either.
    EXPECT_NEAR(view->itemRect(id)->left(), before.left() + 2 * hour, 1);
}

// Each drop is judged by the project's members, the to-do's assignee and the row under the
// pointer, and its outcome is read from the snack bar and the stored rows.
TEST_F(CalendarScreenTest, DroppedToDosBecomeOneHourAppointmentsOfTheRightPerson) {
    follow(bob);
    follow(carol);
    auto projects = norv::container().read(projectRepository);
    const ProjectModel daily = wait(projects->createProject(QStringLiteral("오늘의 할일"), ann, {}));
    // Bob is a member of this project and carol is not, which makes the difference between bob's
    // row and carol's in the cases below.
    const ProjectModel shared = wait(projects->createProject(QStringLiteral("공유"), ann, {bob}));
    const TodoModel walk = wait(projects->addTodo(daily.id, QStringLiteral("산책")));
    const TodoModel report = wait(projects->addTodo(shared.id, QStringLiteral("보고서")));
    // Assigned to ann, so dropping it on bob's row must still give the appointment to her.
    const TodoModel assigned = wait(projects->addTodo(shared.id, QStringLiteral("검토"), std::nullopt, ann));
    // Kept for the whole test so the stream provider has a listener; the callback does nothing, as
    // the value is read from the container.
    auto watching = norv::container().listen(
        projectsStreamProvider, [](const auto&) {}, true);
    ASSERT_TRUE(waitUntil([] {
        const auto value = norv::container().read(projectsStreamProvider);
        return value.hasValue() && value.value().size() == 2;
    }));
    open(3, 0);
    const QPoint grab(12, 0);  // the card's grab point: the drop looks up exactly the pointer's place

    // One drop: what is dragged, the row it lands on, and the expected partner and message. An
    // empty partner means the drop is refused and nothing is stored.
    struct Case {
        const char* name;
        TodoModel todo;
        QString projectId;
        int row;  // 0 나, 1 bob, 2 carol
        QString partner;
        QString bar;
    };
    // Begins with the closing quote, so each message is built as the to-do's content in quotes
    // followed by this ending.
    const QString created = QStringLiteral("\"이(가) 일정으로 생성되었습니다.");
    const Case cases[] = {
        {"daily_on_bobs_row_goes_to_the_user", walk, daily.id, 1, ann,
         QStringLiteral("할 일 \"산책") + created},
        {"unassigned_on_a_members_row_goes_to_that_member", report, shared.id, 1, bob,
         QStringLiteral("할 일 \"보고서") + created},
        {"assigned_goes_to_the_assignee", assigned, shared.id, 1, ann,
         QStringLiteral("할 일 \"검토") + created},
        {"not_a_member_is_refused", report, shared.id, 2, QString(),
         QStringLiteral("협업자의 일정에만 할 일을 추가할 수 있습니다.")},
    };
    // The number of rows expected so far; it grows only for accepted drops, so it is 3 after the
    // four cases.
    int stored = 0;
    // The cases run at 9, 10, 11 and 12 o'clock. With a later hour each time, the newest
    // appointment is the last one in rows().
    int hour = 9;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QPointF at = pointAt(todayAt(hour, 10), c.row);
        dropTodo(TodoDrag{c.projectId, c.todo.id, grab}, at);
        // The four messages all differ, so this cannot be met by the bar left over from the case
        // before.
        ASSERT_TRUE(waitUntil([&] { return lastBar() == c.bar; })) << lastBar().toStdString();
        const QList<AppointmentModel> now = rows();
        if (c.partner.isEmpty()) {
            EXPECT_EQ(now.size(), stored);
        } else {
            ASSERT_EQ(now.size(), ++stored);
            const AppointmentModel& made = now.last();
            EXPECT_EQ(made.title, c.todo.content);
            EXPECT_EQ(made.partnerIds, QStringList{c.partner});
            EXPECT_EQ(made.creatorId, ann);
            // Dropped at ten past, stored from the full hour: 09:10 becomes 09:00 to 10:00.
            EXPECT_EQ(made.startTime, todayAt(hour));
            EXPECT_EQ(made.endTime, todayAt(hour + 1));
            EXPECT_EQ(AppointmentModel::colorToHex(made.color), QStringLiteral("#8bc34a"));
        }
        ++hour;
    }

    // On a month cell: 09:00 to 10:00 of that day, whatever the time of the pointer.
    QSignalSpy rebuilt(screen, &CalendarScreen::calendarRebuilt);
    screen->state().calendarController().setView(CalendarView::Month);
    ASSERT_TRUE(norv::test::waitForCount(rebuilt, 1));
    // Another day of the same month: before the 20th three days later, the 22nd at most, and from
    // the 20th three days earlier, the 17th at least. Since it is not today, its 09:00 cannot be
    // confused with the first case's.
    const QDate day = today().addDays(today().day() < 20 ? 3 : -3);
    const QRectF cell = *screen->calendar()->monthCellRect(day);
    dropTodo(TodoDrag{daily.id, walk.id, grab}, cell.center());
    ASSERT_TRUE(waitUntil([&] { return rows().size() == stored + 1; }));
    EXPECT_EQ(rows().last().startTime.isValid(), true);
    bool found = false;
    // Searched by start time, because the new row sorts before the others when the day lies
    // earlier and after them when it lies later.
    for (const AppointmentModel& m : rows())
        if (m.startTime == QDateTime(day, QTime(9, 0))) {
            found = true;
            EXPECT_EQ(m.endTime, QDateTime(day, QTime(10, 0)));
            EXPECT_EQ(m.partnerIds, QStringList{ann});
        }
    EXPECT_TRUE(found);
}

// ---- Pictures ----

// The screen drawn, checked region by region; each picture is also written to pictures/ beside the test for a
// person to look at.
QImage picture(QWidget& screen, const QString& name) {
    // The checks work on the returned image; the saved file has no part in them. The folder is
    // made relative to the working directory, and mkpath also succeeds when it already exists.
    const QImage image = norv::test::settledPicture(screen);
    QDir().mkpath(QStringLiteral("pictures"));
    image.save(QStringLiteral("pictures/") + name + QStringLiteral(".png"));
    return image;
}

TEST_F(CalendarScreenTest, PicturesShowTheTimelineWeekWithRowsAndTilesAndTheMonthWithBars) {
    follow(bob);
    const QString mine = store(QStringLiteral("주간 회의"), todayAt(9), {ann});
    const QString shared = store(QStringLiteral("공유 일정"), todayAt(11), {ann, bob}, bob);
    // Two days away but in the same month, and not today, so this cell holds exactly the five
    // appointments stored next, at 8 to 12 o'clock.
    const QDate day = today().addDays(today().day() < 20 ? 2 : -2);
    for (int i = 0; i < 5; ++i)
        store(QStringLiteral("일정 %1").arg(i), QDateTime(day, QTime(8 + i, 0)), {ann});
    // Seven items: the two of today and the five of the other day.
    open(2, 7);
    norv::calendar::CalendarViewWidget* view = screen->calendar();
    pointAt(todayAt(9), 0);
    const QImage week = picture(*screen, QStringLiteral("calendar_timeline_week"));
    const QColor green(0x43, 0xA0, 0x47);
    // Counts the pixels close to the tile green inside a rectangle of the calendar view, after
    // moving it to its place in the picture of the whole screen.
    auto tilePixels = [&](const QImage& image, const QRectF& rect) {
        const QRect area = norv::test::areaOn(image, *screen, view, rect.toAlignedRect());
        return norv::test::countIn(image, area, [&](const QColor& c) { return norv::test::near(c, green); });
    };
    const QRectF myTile = *view->itemRect(mine, ann);
    // A third of the area is enough: the subject, the time and the edges take some of the tile's
    // pixels.
    EXPECT_GT(tilePixels(week, myTile), int(myTile.width() * myTile.height() / 3));
    EXPECT_GT(tilePixels(week, *view->itemRect(shared, bob)), 100);
    // The rows' names at the left, in black on white.
    const QRect names = norv::test::areaOn(week, *screen, view, QRect(44, 110, 100, 110));
    EXPECT_GT(norv::test::countIn(week, names, [](const QColor& c) { return c.lightness() < 100; }), 20);

    QSignalSpy rebuilt(screen, &CalendarScreen::calendarRebuilt);
    screen->state().calendarController().setView(CalendarView::Month);
    ASSERT_TRUE(norv::test::waitForCount(rebuilt, 1));
    const QImage month = picture(*screen, QStringLiteral("calendar_month"));
    const QRectF cell = *view->monthCellRect(day);
    // Asks the same layout function the drawing rules use how many of the five bars fit this cell,
    // so the check holds for any cell height with room for at least one.
    const calendar_painters::MonthCellLayout shown = calendar_painters::monthCellLayout(cell.height(), 5);
    ASSERT_GT(shown.bars, 0);
    for (int i = 0; i < shown.bars; ++i) {
        const QRectF bar = calendar_painters::barRect(cell, i);
        EXPECT_GT(tilePixels(month, bar), int(bar.width() * bar.height() / 3)) << i;
    }
    // No bar below the last one shown.
    EXPECT_EQ(tilePixels(month, calendar_painters::barRect(cell, shown.bars).intersected(cell)), 0);
}

// ---- Drawing rules ----

TEST(CalendarPaintersTest, MonthCellsShowAsManyBarsAsFitAndCountTheRest) {
    // In every case bars and hidden add up to count.
    struct Case {
        qreal height;
        int count;
        int bars;
        int hidden;
    };
    // At height 60 two bars fit, so three appointments leave one hidden; at 40 and 28 none fit and
    // all are counted as hidden. At 200 the two bars are limited by the count and not by the
    // height.
    const Case cases[] = {{90, 5, 3, 2}, {40, 5, 0, 5}, {28, 1, 0, 1},
                          {60, 1, 1, 0}, {60, 3, 2, 1}, {200, 2, 2, 0}};
    for (const Case& c : cases) {
        const calendar_painters::MonthCellLayout layout =
            calendar_painters::monthCellLayout(c.height, c.count);
        EXPECT_EQ(layout.bars, c.bars) << c.height << " " << c.count;
        EXPECT_EQ(layout.hidden, c.hidden) << c.height << " " << c.count;
    }
}

TEST(CalendarPaintersTest, TilesUnderFortyPixelsUseOneLineAndShowTheTimes) {
    // The limit itself belongs to the two-line form: 39 is one line, 40 is two.
    EXPECT_TRUE(calendar_painters::oneLine(39));
    EXPECT_FALSE(calendar_painters::oneLine(40));
    CalendarItem item;
    item.startTime = QDateTime(QDate(2026, 3, 4), QTime(9, 5));
    item.endTime = QDateTime(QDate(2026, 3, 4), QTime(10, 30));
    item.subject = QStringLiteral("<b>회의</b>");
    item.color = QColor(0x43, 0xA0, 0x47);
    EXPECT_EQ(calendar_painters::timeText(item), QStringLiteral("09:05-10:30"));
    // The one-line tile puts the time at the right; the two-line tile below the subject.
    for (const int height : {39, 40}) {
        // Painted on black, so that light pixels can come only from the tile.
        QImage image(200, height, QImage::Format_ARGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        calendar_painters::paintTile(painter, {{item}, QRectF(0, 0, 200, height), std::nullopt});
        // Painting is ended before the pixels are read.
        painter.end();
        // Counts near-white pixels, which are the text: the tile's green has a grey value of about
        // 114, well below 200.
        auto lightIn = [&](QRect area) {
            int light = 0;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    light += qGray(image.pixel(x, y)) > 200 ? 1 : 0;
            return light;
        };
        // At 39 pixels the right end must hold the time. At 40 it must be empty, and the text is
        // looked for at the left, from 22 pixels down, below the subject.
        if (height == 39) {
            EXPECT_GT(lightIn(QRect(150, 0, 50, height)), 0);
        } else {
            EXPECT_EQ(lightIn(QRect(150, 0, 50, height)), 0);
            EXPECT_GT(lightIn(QRect(0, 22, 80, height - 22)), 0);
        }
    }
}

TEST(CalendarPaintersTest, TodayHasADarkBlueNumberOnALightBlueCircleAndNeighboursAreGrey) {
    // Draws one cell for 4 March 2026 on white and returns the picture, varying only the two
    // flags.
    auto paint = [](bool isToday, bool inMonth) {
        QImage image(120, 90, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        norv::calendar::MonthCellDetails cell;
        cell.date = QDate(2026, 3, 4);
        cell.bounds = QRectF(0, 0, 120, 90);
        cell.isToday = isToday;
        cell.inDisplayMonth = inMonth;
        calendar_painters::paintMonthCell(painter, cell);
        return image;
    };
    // Finds the darkest pixel in the corner where the number stands, x from 4 to 27 and y from 2
    // to 25. The core of a digit's stroke is darkest, so this gives the number's colour without
    // its soft edges.
    auto darkest = [](const QImage& image) {
        QColor best(Qt::white);
        for (int y = 2; y < 26; ++y)
            for (int x = 4; x < 28; ++x)
                if (qGray(image.pixel(x, y)) < qGray(best.rgb())) best = image.pixelColor(x, y);
        return best;
    };
    const QColor normal = darkest(paint(false, true));
    const QColor grey = darkest(paint(false, false));
    const QColor today = darkest(paint(true, true));
    // The two limits leave a gap, below 60 for the current month and above 90 for a neighbouring
    // one, so the two numbers must be clearly different.
    EXPECT_LT(qGray(normal.rgb()), 60);
    EXPECT_GT(qGray(grey.rgb()), 90);
    // A black or grey number has equal red and blue, so a lead of 40 shows that it really is blue.
    EXPECT_GT(today.blue(), today.red() + 40);
    // The circle behind today's number is light blue.
    const QColor circle = paint(true, true).pixelColor(7, 14);
    // On a white background blue and red would be equal, so a larger blue proves the circle is
    // drawn here.
    EXPECT_GT(circle.blue(), circle.red());
}

TEST(CalendarPaintersTest, ABarsKoreanSubjectStaysInsideTheBar) {
    QImage image(200, 60, QImage::Format_ARGB32);
    // The black stays visible around the bar, which makes any glyph pixel outside it stand out.
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setFont(theme::defaultFont());
    norv::calendar::MonthCellDetails cell;
    cell.date = QDate(2026, 3, 4);
    cell.bounds = QRectF(0, 0, 200, 60);
    norv::calendar::CalendarItem item;
    // Hangul blocks together with Latin letters that reach below the line test both the top and
    // the bottom of the bar.
    item.subject = QStringLiteral("주간 회의 gypsy jig");
    item.color = QColor(0x43, 0xA0, 0x47);
    cell.appointments = {item};
    calendar_painters::paintMonthCell(painter, cell);
    painter.end();
    // Rounded outwards to whole pixels, so pixels the bar covers only in part count as inside.
    const QRect bar = calendar_painters::barRect(cell.bounds, 0).toAlignedRect();
    // On the black around the bar no white of a glyph shows: the subject is drawn inside its bar.
    int outside = 0;
    // Looks at three rows above and three below the bar. The limit of 120 lies just over the
    // green's grey value of about 114, so the bar's own edge is not taken for text.
    for (int y = bar.top() - 3; y <= bar.bottom() + 3; ++y)
        for (int x = bar.left() + 4; x < bar.right() - 4; ++x)
            if (!bar.contains(x, y) && qGray(image.pixel(x, y)) > 120) ++outside;
    EXPECT_EQ(outside, 0);
}

// The screen as the route builds it: real dialogs, the Tasks panel and the people search.
class AssembledCalendarScreenTest : public CalendarScreenTest {
protected:
    // Opens a screen from buildCalendarScreen instead of one with forwarded dialogs, so the
    // fixture's scripted dialogs are not asked here.
    void openAssembled(int rowCount, int items) { open(rowCount, items, buildCalendarScreen()); }

    // Opens the people overlay and taps the follow button of `userId`'s card.
    void followFromTheOverlay(const QString& userId) {
        auto* people = screen->findChild<PeopleSearch*>();
        ASSERT_NE(people, nullptr);
        QTest::mouseClick(people->field(), Qt::LeftButton, {}, people->field()->rect().center());
        // Two profiles are expected, bob and carol; the signed-in user is not offered to herself.
        ASSERT_TRUE(waitUntil([&] {
            return people->overlay() && people->overlay()->grid()->isVisible() &&
                   people->overlay()->grid()->profiles().size() == 2;
        }));
        PeopleGrid* grid = people->overlay()->grid();
        // The card is found by id and not by position, so the order of the grid does not matter;
        // -1 means the user is not in it.
        int card = -1;
        for (int i = 0; i < grid->profiles().size(); ++i)
            if (grid->profiles().at(i).id == userId) card = i;
        ASSERT_GE(card, 0);
        // The tap waits until the grid reports the user as not followed, so that it acts on a
        // known state and means follow.
        ASSERT_TRUE(waitUntil([&] { return grid->following(userId) == false; }));
        // The button is drawn by the grid and is no widget of its own, so the click goes to the
        // viewport at the button's place.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->buttonRect(card).center());
    }
};

TEST_F(AssembledCalendarScreenTest, ATapOpensTheNewAppointmentDialogWhoseSaveIsStored) {
    openAssembled(1, 0);
    const QPointF mine = pointAt(todayAt(10, 10), 0);
    mouse(QEvent::MouseButtonPress, mine, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, mine, Qt::NoButton);
    NewAppointmentDialog* dialog = nullptr;
    // The dialog appears some time after the tap, so the search is repeated and the pointer is
    // kept from the try that succeeds.
    ASSERT_TRUE(waitUntil([&] { return (dialog = screen->findChild<NewAppointmentDialog*>()) != nullptr; }));
    norv::test::typeText(dialog->subjectField(), QStringLiteral("회의"));
    dialog->saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return rows().size() == 1; }));
    EXPECT_EQ(rows().first().title, QStringLiteral("회의"));
    // The tap was at 10:10 and the start was not touched in the dialog, so 10:00 is what the
    // screen passed to it.
    EXPECT_EQ(rows().first().startTime, todayAt(10));
    EXPECT_EQ(rows().first().partnerIds, QStringList{ann});
    ASSERT_TRUE(waitUntil([&] { return placed() == QStringList{QStringLiteral("회의@나")}; }));
}

// The same month drop as in the scripted test, but with the screen as the route builds it and no
// project listener set up by the test.
TEST_F(AssembledCalendarScreenTest, AToDoDroppedOnAMonthCellBecomesANineOClockAppointment) {
    auto projects = norv::container().read(projectRepository);
    const ProjectModel own = wait(projects->createProject(QStringLiteral("정리"), ann, {}));
    const TodoModel todo = wait(projects->addTodo(own.id, QStringLiteral("서류")));
    openAssembled(1, 0);
    QSignalSpy rebuilt(screen, &CalendarScreen::calendarRebuilt);
    screen->state().calendarController().setView(CalendarView::Month);
    ASSERT_TRUE(norv::test::waitForCount(rebuilt, 1));
    // Three days away within the same month, so the cell belongs to the month shown.
    const QDate day = today().addDays(today().day() < 20 ? 3 : -3);
    dropTodo(TodoDrag{own.id, todo.id, QPoint(12, 0)}, screen->calendar()->monthCellRect(day)->center());
    ASSERT_TRUE(waitUntil([&] { return rows().size() == 1; }));
    const AppointmentModel made = rows().first();
    EXPECT_EQ(made.title, QStringLiteral("서류"));
    EXPECT_EQ(made.startTime, QDateTime(day, QTime(9, 0)));
    EXPECT_EQ(made.endTime, QDateTime(day, QTime(10, 0)));
    EXPECT_EQ(made.partnerIds, QStringList{ann});
    EXPECT_EQ(AppointmentModel::colorToHex(made.color), QStringLiteral("#8bc34a"));
}

TEST_F(AssembledCalendarScreenTest, FollowingFromThePeopleOverlayAddsACalendarRow) {
    openAssembled(1, 0);
    // A failed ASSERT inside the helper ends only the helper; this wrapper ends the test as well.
    ASSERT_NO_FATAL_FAILURE(followFromTheOverlay(bob));
    ASSERT_TRUE(waitUntil([&] { return screen->calendar()->layoutInfo().rows().size() == 2; }));
    // The user's own row stays first, and the followed user is added after it.
    EXPECT_EQ(screen->calendar()->layoutInfo().rows().at(1).id, bob);
    EXPECT_EQ(screen->calendar()->layoutInfo().rows().at(1).displayName, QStringLiteral("bob"));
    ASSERT_TRUE(waitUntil([&] { return lastBar() == QStringLiteral("유저를 팔로우 했습니다."); }));
}

TEST_F(AssembledCalendarScreenTest, AFollowedUsersAppointmentsShowInTheirRowOnceFollowed) {
    // Bob's own appointment names only him: readable by his followers.
    store(QStringLiteral("bobs"), todayAt(13), {bob}, bob);
    // Bob's appointment is already stored, but with no row for him yet the calendar must open with
    // no items.
    openAssembled(1, 0);
    ASSERT_NO_FATAL_FAILURE(followFromTheOverlay(bob));
    ASSERT_TRUE(waitUntil([&] { return screen->calendar()->layoutInfo().rows().size() == 2; }));
    // Waited for separately from the row, because the appointment may arrive after the row does.
    EXPECT_TRUE(waitUntil([&] { return placed() == QStringList{QStringLiteral("bobs@bob")}; }));
}

}  // namespace calendar_screen_test
}  // namespace app
