// What the Google import and a synchronisation pass make of listed events, as plain values: event times with
// and without offsets, events that end before they start, the bound of new appointments per pass, rows with
// a change not yet sent, and what becomes of such a change against the event as Google holds it.

#include "app/features/calendar/views/calendar_sync_plan.h"

#include <gtest/gtest.h>

#include "tests/app/calendar/local_zone.h"
#include "tests/support/case_name.h"

namespace app {
namespace {

// Every plan in these tests is made for this one user at the fixed moment below. kNow has no time
// spec, so it is a local wall clock, and its UTC instant follows the process's zone. Windows are
// built relative to it, which keeps the March 2026 events inside them whatever the real date is.
const QString kUser = QStringLiteral("user-1");
const QDateTime kNow(QDate(2026, 3, 1), QTime(9, 0));

// The id doubles as the summary, so a title that came from the event can be checked against the
// id: the event "e" is later expected to give the title "e".
QJsonObject timed(const QString& id, const QJsonObject& start, const QJsonObject& end) {
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("summary"), id},
                       {QStringLiteral("start"), start},
                       {QStringLiteral("end"), end}};
}

// The timeZone key is left out altogether when no zone is given, so
// "no_zone_reads_the_local_clock" tests a missing key and not an empty one.
QJsonObject at(const QString& dateTime, const QString& zone = {}) {
    QJsonObject time{{QStringLiteral("dateTime"), dateTime}};
    if (!zone.isEmpty()) time.insert(QStringLiteral("timeZone"), zone);
    return time;
}

struct TimeCase {
    const char* name;
    QJsonObject start;
    QString local;  // the wall clock in Berlin, or empty when nothing is imported
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in place
// of the struct's raw bytes.
void PrintTo(const TimeCase& c, std::ostream* out) {
    *out << c.name;
}

class EventTimeTest : public ::testing::TestWithParam<TimeCase> {};

TEST_P(EventTimeTest, ReadsTheOffsetOrElseTheEventsZone) {
    // Has to exist before planImport and formatLocalBackendTime run, since the expected strings
    // are Berlin wall clocks. Its destructor puts the previous TZ back, including on the early
    // return for cases that import nothing.
    const app::test::LocalZone zone("Europe/Berlin");
    const TimeCase& c = GetParam();
    // Later than each readable start in the table, so no case is dropped for ending before it
    // starts and an empty plan can only come from the start itself.
    const QJsonObject end = at(QStringLiteral("2026-03-20T23:00:00Z"));
    const ImportPlan plan = planImport({timed(QStringLiteral("e"), c.start, end)}, {}, kUser, kNow);
    if (c.local.isEmpty()) {
        EXPECT_TRUE(plan.fresh.isEmpty());
        return;
    }
    // ASSERT and not EXPECT, because first() on an empty list is undefined.
    ASSERT_EQ(plan.fresh.size(), 1);
    EXPECT_EQ(formatLocalBackendTime(plan.fresh.first().startTime), c.local);
}

// Berlin is at UTC+1 on these dates. In "offset", 02:30-05:00 is 07:30Z, so 08:30 in Berlin; the
// Seoul zone beside it must not count. "zone_without_offset" reaches the same 08:30 through New
// York's winter offset of -5. The skipped 02:30 becomes 03:00 EDT, which is 07:00Z and so 08:00.
// An all-day date and an unreadable time are expected to give no appointment.
INSTANTIATE_TEST_SUITE_P(
    Times, EventTimeTest,
    ::testing::Values(
        TimeCase{"offset", at(QStringLiteral("2026-03-08T02:30:00-05:00"), QStringLiteral("Asia/Seoul")),
                 QStringLiteral("2026-03-08T08:30:00.000")},
        TimeCase{"zone_without_offset",
                 at(QStringLiteral("2026-03-05T02:30:00"), QStringLiteral("America/New_York")),
                 QStringLiteral("2026-03-05T08:30:00.000")},
        // New York springs forward on 2026-03-08 at 02:00: 02:30 is skipped and reads as 03:00 EDT.
        TimeCase{"skipped_time_of_the_zone",
                 at(QStringLiteral("2026-03-08T02:30:00"), QStringLiteral("America/New_York")),
                 QStringLiteral("2026-03-08T08:00:00.000")},
        TimeCase{"unknown_zone_reads_the_local_clock",
                 at(QStringLiteral("2026-03-05T02:30:00"), QStringLiteral("Nowhere/Atlantis")),
                 QStringLiteral("2026-03-05T02:30:00.000")},
        TimeCase{"no_zone_reads_the_local_clock", at(QStringLiteral("2026-03-05T02:30:00")),
                 QStringLiteral("2026-03-05T02:30:00.000")},
        TimeCase{"all_day", QJsonObject{{QStringLiteral("date"), QStringLiteral("2026-03-05")}}, QString()},
        TimeCase{"not_a_time", at(QStringLiteral("2026-13-45T99:00:00")), QString()}),
    norv::test::CaseName());

// Covers both entry points: the import must not create a row from such an event, and a pass must
// leave an existing row alone. Refusing the event must not make it look absent from the listing,
// or the row would be planned for deletion.
TEST(CalendarSyncPlanTest, AnEventEndingBeforeItStartsIsRefusedWithALine) {
    const QJsonObject backwards = timed(QStringLiteral("back"), at(QStringLiteral("2026-03-05T10:00:00Z")),
                                        at(QStringLiteral("2026-03-05T09:00:00Z")));
    const ImportPlan imported = planImport({backwards}, {}, kUser, kNow);
    EXPECT_TRUE(imported.fresh.isEmpty());
    EXPECT_TRUE(imported.lines.contains(QStringLiteral("Skipping event back: its end is before its start")));

    // A linked row whose event turned backwards keeps its values, and is not deleted either.
    AppointmentModel row =
        planImport({timed(QStringLiteral("back"), at(QStringLiteral("2026-03-05T09:00:00Z")),
                          at(QStringLiteral("2026-03-05T10:00:00Z")))},
                   {}, kUser, kNow)
            .fresh.first();
    // 5 March lies well inside the 60 days back and 180 days ahead, so the row is not spared
    // merely for being outside the window.
    GoogleEventWindow window;
    window.events = {backwards};
    window.windowStart = kNow.addDays(-60);
    window.windowEnd = kNow.addDays(180);
    const SyncPlan plan = planSync(window, {row}, kUser, kNow);
    EXPECT_TRUE(plan.updates.isEmpty());
    EXPECT_TRUE(plan.deletions.isEmpty());
    // Compares the whole list, so the refusal is said once per pass and nothing else is said with
    // it.
    EXPECT_EQ(plan.lines, QStringList({QStringLiteral("Skipping event back: its end is before its start")}));
}

// The last argument, 20, is the bound. Of 30 listed events e0 to e29, the first pass plans e0 to
// e19 and leaves e20 to e29, which is why the second must give 10, starting at e20. This relies on
// events being taken in listed order.
TEST(CalendarSyncPlanTest, APassPlansABoundedNumberOfNewAppointments) {
    GoogleEventWindow window;
    window.windowStart = kNow.addDays(-60);
    window.windowEnd = kNow.addDays(180);
    for (int i = 0; i < 30; ++i)
        window.events.append(timed(QStringLiteral("e%1").arg(i), at(QStringLiteral("2026-03-05T09:00:00Z")),
                                   at(QStringLiteral("2026-03-05T10:00:00Z"))));
    EXPECT_EQ(planSync(window, {}, kUser, kNow, 20).fresh.size(), 20);
    EXPECT_EQ(planImport(window.events, {}, kUser, kNow, 20).fresh.size(), 20);
    // The next pass finds the first twenty stored and adds the rest.
    QList<AppointmentModel> stored = planSync(window, {}, kUser, kNow, 20).fresh;
    // The rows planned first are passed back as the stored ones. They are recognised by their
    // event ids, so they neither come up again nor use up the bound.
    const SyncPlan next = planSync(window, stored, kUser, kNow, 20);
    ASSERT_EQ(next.fresh.size(), 10);
    EXPECT_EQ(next.fresh.first().googleEventId, QStringLiteral("e20"));
}

// Each row is set up to differ from the listing: "edited" has another title than its event, and
// "deleted" has an id that is not listed at all. The pending change is what must keep the first
// from being overwritten and the second from being removed.
TEST(CalendarSyncPlanTest, ARowWithAChangeNotYetSentIsNeitherRewrittenNorDeleted) {
    GoogleEventWindow window;
    window.windowStart = kNow.addDays(-60);
    window.windowEnd = kNow.addDays(180);
    const QJsonObject listed = timed(QStringLiteral("kept"), at(QStringLiteral("2026-03-05T09:00:00Z")),
                                     at(QStringLiteral("2026-03-05T10:00:00Z")));
    AppointmentModel edited = planImport({listed}, {}, kUser, kNow).fresh.first();
    // Taken before the title changes, so it records the values the row still shares with its
    // event. Swapping these two lines would record the local edit as the common base.
    edited.googlePending = pendingChangeOf(edited, GooglePendingChange::Kind::Update, kNow);
    edited.title = QStringLiteral("edited here");
    AppointmentModel deleted = edited;
    deleted.googleEventId = QStringLiteral("gone");
    // The copy has its own pending change, so turning it into a delete leaves the one in "edited"
    // an update.
    deleted.googlePending->kind = GooglePendingChange::Kind::Delete;
    window.events = {listed};
    const SyncPlan plan = planSync(window, {edited, deleted}, kUser, kNow);
    EXPECT_TRUE(plan.updates.isEmpty());
    EXPECT_TRUE(plan.deletions.isEmpty());
    // The listed event belongs to the edited row, so it must not come in a second time as a new
    // appointment.
    EXPECT_TRUE(plan.fresh.isEmpty());
}

// Two things decide the outcome: whether the event still holds the values recorded with the
// pending change, and, if it does not, which side changed last. The local change is at 12:00 UTC,
// so an edit in Google at 11:00Z loses to it and one at 13:00Z wins.
TEST(CalendarSyncPlanTest, APendingChangeMeetsTheEventAsGoogleHoldsIt) {
    using Outcome = PendingDecision::Outcome;
    const QJsonObject base = timed(QStringLiteral("e"), at(QStringLiteral("2026-03-05T09:00:00Z")),
                                   at(QStringLiteral("2026-03-05T10:00:00Z")));
    AppointmentModel row = planImport({base}, {}, kUser, kNow).fresh.first();
    const QDateTime changedHere(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    // Recorded while the row still equals the event; the new title that follows is the local
    // change to be decided on.
    row.googlePending = pendingChangeOf(row, GooglePendingChange::Kind::Update, changedHere);
    row.title = QStringLiteral("here");
    // Builds an event whose summary differs from the base and which carries the given edit time.
    // The base itself has no "updated" value, so the unchanged cases cannot rest on a time.
    const auto changedInGoogle = [&](const char* updated) {
        QJsonObject event = base;
        event.insert(QStringLiteral("summary"), QStringLiteral("there"));
        event.insert(QStringLiteral("updated"), QString::fromLatin1(updated));
        return event;
    };
    // A cancelled event is still handed over as an object, yet must be treated like one that is
    // gone: an update then recreates it.
    QJsonObject cancelled = base;
    cancelled.insert(QStringLiteral("status"), QStringLiteral("cancelled"));
    struct Case {
        const char* name;
        std::optional<QJsonObject> event;
        GooglePendingChange::Kind kind;
        Outcome outcome;
        // Whether the decision carries a line for the user's log. Sending over an unchanged event
        // and a delete on both sides are silent; overriding a Google edit, yielding to one and
        // recreating an event are not.
        bool saysSo;
    };
    const Case cases[] = {
        {"unchanged in google", base, GooglePendingChange::Kind::Update, Outcome::Send, false},
        {"changed earlier in google", changedInGoogle("2026-03-01T11:00:00Z"),
         GooglePendingChange::Kind::Update, Outcome::Send, true},
        {"changed later in google", changedInGoogle("2026-03-01T13:00:00Z"),
         GooglePendingChange::Kind::Update, Outcome::KeepGoogle, true},
        {"deleted in google", std::nullopt, GooglePendingChange::Kind::Update, Outcome::Recreate, true},
        {"cancelled in google", cancelled, GooglePendingChange::Kind::Update, Outcome::Recreate, true},
        {"deleted here, unchanged there", base, GooglePendingChange::Kind::Delete, Outcome::Send, false},
        {"deleted here, changed later there", changedInGoogle("2026-03-01T13:00:00Z"),
         GooglePendingChange::Kind::Delete, Outcome::KeepGoogle, true},
        {"deleted on both sides", std::nullopt, GooglePendingChange::Kind::Delete, Outcome::DropRow, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The loop rewrites only the kind. The recorded base values and the 12:00 UTC change time
        // stay as set above for every case.
        row.googlePending->kind = c.kind;
        const PendingDecision decision = decidePending(row, c.event);
        EXPECT_EQ(decision.outcome, c.outcome);
        EXPECT_EQ(decision.line.has_value(), c.saysSo);
    }
}

TEST(CalendarSyncPlanTest, APendingChangeSurvivesItsTextAndKeepsTheFirstBase) {
    AppointmentModel row = planImport({timed(QStringLiteral("e"), at(QStringLiteral("2026-03-05T09:00:00Z")),
                                             at(QStringLiteral("2026-03-05T10:00:00Z")))},
                                      {}, kUser, kNow)
                               .fresh.first();
    row.googlePending = pendingChangeOf(row, GooglePendingChange::Kind::Update, kNow);
    // Goes through the text form and back, so the checks below cover what toText writes as well as
    // what fromText reads.
    const std::optional<GooglePendingChange> read =
        GooglePendingChange::fromText(row.googlePending->toText());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->title, QStringLiteral("e"));
    EXPECT_EQ(read->start, row.startTime);
    // kNow is local time and is compared as UTC: the text must keep the instant, not the wall
    // clock.
    EXPECT_EQ(read->changedAt, kNow.toUTC());
    // A second change keeps the values the row last shared with its event.
    row.title = QStringLiteral("first edit");
    row.googlePending = *read;
    // The row is now titled "first edit", yet the new change must still carry "e", taken from the
    // earlier pending change. Recording "first edit" would make the untouched event look as if it
    // had been changed in Google. Only the kind moves on, from update to delete.
    const GooglePendingChange second =
        pendingChangeOf(row, GooglePendingChange::Kind::Delete, kNow.addSecs(60));
    EXPECT_EQ(second.title, QStringLiteral("e"));
    EXPECT_EQ(second.kind, GooglePendingChange::Kind::Delete);
    // An unknown kind of change and text that is not JSON both give an empty optional, so a caller
    // has to test the result before using it.
    EXPECT_FALSE(GooglePendingChange::fromText(QStringLiteral("{\"change\":\"rename\"}")));
    EXPECT_FALSE(GooglePendingChange::fromText(QStringLiteral("not json")));
}

// An insert that is still pending has no confirmed event to compare with, so it follows other
// rules than an update: a further edit stays an insert, and a delete does not yield to a later
// edit in Google.
TEST(CalendarSyncPlanTest, ARowWaitingForItsEventKeepsWaitingAndItsDeleteTakesWhatWasMade) {
    AppointmentModel row = planImport({timed(QStringLiteral("e"), at(QStringLiteral("2026-03-05T09:00:00Z")),
                                             at(QStringLiteral("2026-03-05T10:00:00Z")))},
                                      {}, kUser, kNow)
                               .fresh.first();
    row.googlePending = pendingInsertAt(kNow);
    // Keeps the text as it was when stored, so a later change can be told from the one already on
    // its way by comparing texts.
    row.googlePending->storedText = row.googlePending->toText();
    // A change of it (a move while the insert is on its way) is a new change: the insert is sent again with
    // the row's values, never taken as done by the earlier try.
    const GooglePendingChange moved =
        pendingChangeOf(row, GooglePendingChange::Kind::Update, kNow.addSecs(60));
    // An update was asked for, but an insert comes back: turning it into an update would address
    // an event that may not exist yet.
    EXPECT_EQ(moved.kind, GooglePendingChange::Kind::Insert);
    EXPECT_NE(moved.toText(), row.googlePending->storedText);
    // Deleted before the event was confirmed: whatever Google made goes, whatever it holds.
    row.googlePending = pendingChangeOf(row, GooglePendingChange::Kind::Delete, kNow.addSecs(120));
    EXPECT_EQ(row.googlePending->kind, GooglePendingChange::Kind::Delete);
    // Both times are moved by two hours and the edit is dated days after the delete. For a row
    // with a confirmed event this would give KeepGoogle; here the delete is sent all the same.
    QJsonObject changed = timed(QStringLiteral("e"), at(QStringLiteral("2026-03-05T11:00:00Z")),
                                at(QStringLiteral("2026-03-05T12:00:00Z")));
    changed.insert(QStringLiteral("updated"), QStringLiteral("2026-03-09T00:00:00Z"));
    EXPECT_EQ(decidePending(row, changed).outcome, PendingDecision::Outcome::Send);
    // With no event in Google there is nothing to delete there, so only the local row has to go.
    EXPECT_EQ(decidePending(row, std::nullopt).outcome, PendingDecision::Outcome::DropRow);
}

}  // namespace
}  // namespace app
