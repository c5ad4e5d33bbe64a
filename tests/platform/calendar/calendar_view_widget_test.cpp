// The calendar view offscreen: hit tests per view, snapping, moves across rows with their answers, taps,
// month cells, outside drops, auto-scroll and the mini month.

#include "platform/calendar/calendar_view_widget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>

#include "tests/app/calendar/local_zone.h"
#include "tests/support/case_name.h"
#include "tests/support/qt_printers.h"
#include "tests/support/wait.h"

namespace {

using namespace norv::calendar;

// Wednesday; weeks start on Sunday, so the timeline week starts on 2026-03-01.
const QDate kDay(2026, 3, 4);

// Without a zone argument QDateTime means local time, so the same call follows whatever zone is in
// force. The daylight saving test at the end depends on that.
QDateTime at(QDate date, int hour, int minute = 0) {
    return QDateTime(date, QTime(hour, minute));
}

// The id doubles as the subject, and an item sits in the "me" row unless the caller names others.
// Two names put the same item in two rows; an empty list puts it in none.
CalendarItem item(const QString& id, QDateTime start, QDateTime end, QStringList rows = {"me"}) {
    CalendarItem i;
    i.id = id;
    i.startTime = start;
    i.endTime = end;
    i.subject = id;
    i.color = QColor(0x43, 0xA0, 0x47);
    i.resourceIds = rows;
    return i;
}

// The order fixes the geometry used below: "me" is the top row and "bob" the one under it, so
// points at kTop + 30 and kTop + 90 fall in them, and row index 1 in pointOf means "bob".
QList<CalendarResource> rows() {
    return {CalendarResource{"me", "나", Qt::red, std::nullopt},
            CalendarResource{"bob", "Bob", Qt::blue, std::nullopt}};
}

// The geometry of the defaults, worked out by hand: the header (50) and the view header above the content.
constexpr double kTop = 50 + 50;
// The month's day names take 28 px, where the other views' headers take 50.
constexpr double kMonthTop = 50 + 28;
// Width of the column of row names; the time axis of the timeline views begins to its right.
constexpr double kTimelineLeft = 150;
// Comes to 80 px an hour and 1920 px a day.
constexpr double kWeekPxPerMinute = 40.0 / 30;  // timeline week: 40 px per 30-minute slot
constexpr double kDayPxPerMinute = 24.0 / 30;   // day view: 24 px per slot
// A day is 120 px here, so an hour is 5 px and a one-hour tile is very narrow.
constexpr double kMonthPxPerMinute = 120.0 / 1440;

// Shows a calendar wired to a controller and records what its callbacks report. The controller is
// declared before the view because the view is built with its address and must be destroyed first.
struct Fixture {
    CalendarController controller;
    CalendarViewWidget view{&controller};
    QList<CalendarTapDetails> taps;
    QList<DragStartDetails> dragStarts;
    QList<DragEndDetails> dragEnds;
    QList<ResizeEndDetails> resizeEnds;
    // Completion functions of finished moves and resizes, kept uncalled so that a test decides
    // when, and whether, the save succeeds. Drags and resizes share the list in the order they
    // end.
    QList<MoveDone> answers;
    QList<CalendarDropDetails> drops;
    QList<QDate> tappedDates;

    // The display date and view are set before the widget is shown, so the first layout is already
    // for the week or month around kDay. The lambdas capture this, so the fixture has to stay
    // where it was built.
    explicit Fixture(CalendarView v, QSize size = {1000, 700}) {
        controller.setDisplayDate(at(kDay, 9));
        controller.setView(v);
        CalendarViewCallbacks callbacks;
        callbacks.onTap = [this](const CalendarTapDetails& d) { taps.append(d); };
        callbacks.onDragStart = [this](const DragStartDetails& d) { dragStarts.append(d); };
        callbacks.onDragEnd = [this](const DragEndDetails& d, MoveDone done) {
            dragEnds.append(d);
            answers.append(std::move(done));
        };
        callbacks.onResizeEnd = [this](const ResizeEndDetails& d, MoveDone done) {
            resizeEnds.append(d);
            answers.append(std::move(done));
        };
        // One private format is accepted, which lets a test offer a payload that is taken and one
        // that is refused.
        callbacks.acceptsDrop = [](const QMimeData* data) { return data->hasFormat("application/x-test"); };
        callbacks.onDrop = [this](const CalendarDropDetails& d) { drops.append(d); };
        callbacks.onDateTapped = [this](QDate d) { tappedDates.append(d); };
        view.setCallbacks(callbacks);
        view.resize(size);
        view.show();
        // Scrollbars take room only where content overflows; both are on in the timeline views.
        QCoreApplication::processEvents();
    }

    // QScrollBar clamps to its current range, so call this after the data and size are in place.
    // Where a value may be cut short, read positions back with itemRect afterwards instead of
    // computing them.
    void scrollTo(int x, int y) {
        view.horizontalScrollBar()->setValue(x);
        view.verticalScrollBar()->setValue(y);
    }

    // Sends straight to the viewport, since that is where a scroll area gets its mouse input.
    // sendEvent delivers at once, so the results can be checked as soon as it returns. `buttons`
    // is the state after the event, hence NoButton on a release.
    void mouse(QEvent::Type type, QPointF p, Qt::MouseButtons buttons) {
        QMouseEvent event(type, p, view.viewport()->mapToGlobal(p), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &event);
    }
    // Presses at `from`, first moves across the time axis far enough to start a drag (staying on the same
    // time and row), then goes to `to` in a few steps and releases there.
    void drag(QPointF from, QPointF to, bool release = true) {
        // The hours run downwards in the day view and to the right in the timelines, so the nudge
        // goes sideways in the first and down in the others. It adds no minutes to the move.
        const QPointF nudge = controller.view() == CalendarView::Day ? QPointF(12, 0) : QPointF(0, 12);
        mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
        mouse(QEvent::MouseMove, from + nudge, Qt::LeftButton);
        // The last step already reaches to + nudge, the point of the release, so letting go adds
        // no distance. With release = false the button stays down there, and the caller has to
        // send the release itself.
        for (int step = 1; step <= 4; ++step)
            mouse(QEvent::MouseMove, from + nudge + (to - from) * (step / 4.0), Qt::LeftButton);
        if (release) mouse(QEvent::MouseButtonRelease, to + nudge, Qt::NoButton);
    }
    // No move comes between press and release, so this stays a tap and starts no drag.
    void tap(QPointF p) {
        mouse(QEvent::MouseButtonPress, p, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, p, Qt::NoButton);
    }
};

// ---- Hit tests ----

struct HitCase {
    const char* name;
    CalendarView view;
    QPoint scroll;
    QPointF point;  // widget coordinates
    CalendarElement element;
    // Start of the slot under the point, not the exact time: 12:40 gives 12:30 with half-hour
    // slots, and 00:00 where a slot is a day. Empty over headers and row names.
    std::optional<QDateTime> date;
    // Id of the row under the point; empty in the day and month views, which have no rows, and
    // below the last row.
    std::optional<QString> row;
    QStringList items;
};

// GoogleTest finds this by argument-dependent lookup, so it has to be in the same namespace as
// HitCase. A failure then shows the case's name instead of the raw bytes of the struct.
void PrintTo(const HitCase& c, std::ostream* out) {
    *out << c.name;
}

class CalendarHitTest : public ::testing::TestWithParam<HitCase> {};

// Week: content x of a day and time; the view is scrolled to Wednesday 08:00.
constexpr double kWeekScroll = (3 * 1440 + 8 * 60) * kWeekPxPerMinute;
// Turns a time in the week into a widget x by adding the name column and taking off the scroll.
// Days count from Sunday as 0, so weekX(3, 9, 30) is 150 + 90 min * 4/3 = 270.
double weekX(int day, int hour, int minute) {
    return kTimelineLeft + (day * 1440 + hour * 60 + minute) * kWeekPxPerMinute - kWeekScroll;
}

// The cases share one set of items: "a" 9:00 to 10:00 and "b" 14:00 to 14:30 in my row, "shared"
// 10:00 to 11:00 in both rows. The month cell case therefore expects the three of them, in the
// order of the data.
const HitCase kHitCases[] = {
    {"week_empty_slot_in_my_row",
     CalendarView::TimelineWeek,
     {int(kWeekScroll), 0},
     {weekX(3, 12, 40), kTop + 30},
     CalendarElement::CalendarCell,
     at(kDay, 12, 30),
     "me",
     {}},
    {"week_slot_in_bobs_row",
     CalendarView::TimelineWeek,
     {int(kWeekScroll), 0},
     {weekX(3, 8, 5), kTop + 90},
     CalendarElement::CalendarCell,
     at(kDay, 8, 0),
     "bob",
     {}},
    {"week_appointment_in_my_row",
     CalendarView::TimelineWeek,
     {int(kWeekScroll), 0},
     {weekX(3, 9, 30), kTop + 30},
     CalendarElement::Appointment,
     at(kDay, 9, 30),
     "me",
     {"a"}},
    {"week_shared_appointment_in_bobs_row",
     CalendarView::TimelineWeek,
     {int(kWeekScroll), 0},
     {weekX(3, 10, 15), kTop + 90},
     CalendarElement::Appointment,
     at(kDay, 10, 0),
     "bob",
     {"shared"}},
    {"week_below_the_rows",
     CalendarView::TimelineWeek,
     {int(kWeekScroll), 0},
     {weekX(3, 9, 30), kTop + 200},
     CalendarElement::CalendarCell,
     at(kDay, 9, 30),
     std::nullopt,
     {}},
    {"week_row_name",
     CalendarView::TimelineWeek,
     {int(kWeekScroll), 0},
     {40, kTop + 90},
     CalendarElement::ResourceHeader,
     std::nullopt,
     "bob",
     {}},
    {"week_hours_header",
     CalendarView::TimelineWeek,
     {int(kWeekScroll), 0},
     {400, 70},
     CalendarElement::ViewHeader,
     std::nullopt,
     std::nullopt,
     {}},
    {"week_title_bar",
     CalendarView::TimelineWeek,
     {int(kWeekScroll), 0},
     {500, 20},
     CalendarElement::Header,
     std::nullopt,
     std::nullopt,
     {}},
    {"day_empty_slot",
     CalendarView::Day,
     {0, int(8 * 60 * kDayPxPerMinute)},
     {500, kTop + (13 * 60 + 10 - 8 * 60) * kDayPxPerMinute},
     CalendarElement::CalendarCell,
     at(kDay, 13, 0),
     std::nullopt,
     {}},
    {"day_appointment",
     CalendarView::Day,
     {0, int(8 * 60 * kDayPxPerMinute)},
     {500, kTop + (9 * 60 + 20 - 8 * 60) * kDayPxPerMinute},
     CalendarElement::Appointment,
     at(kDay, 9, 0),
     std::nullopt,
     {"a"}},
    {"day_hours",
     CalendarView::Day,
     {0, 0},
     {20, 300},
     CalendarElement::ViewHeader,
     std::nullopt,
     std::nullopt,
     {}},
    // The month grid starts on Sunday 2026-03-01; cells are a seventh of 1000 wide, a sixth of the rest high.
    {"month_cell_with_items",
     CalendarView::Month,
     {0, 0},
     {3 * 1000 / 7.0 + 10, kMonthTop + 0 * (700 - kMonthTop) / 6 + 10},
     CalendarElement::CalendarCell,
     at(kDay, 0, 0),
     std::nullopt,
     {"a", "shared", "b"}},
    {"month_cell_of_next_month",
     CalendarView::Month,
     {0, 0},
     {6 * 1000 / 7.0 + 10, kMonthTop + 5 * (700 - kMonthTop) / 6 + 10},
     CalendarElement::CalendarCell,
     at(QDate(2026, 4, 11), 0, 0),
     std::nullopt,
     {}},
    {"month_day_names",
     CalendarView::Month,
     {0, 0},
     {300, 60},
     CalendarElement::ViewHeader,
     std::nullopt,
     std::nullopt,
     {}},
    {"timeline_month_day_slot",
     CalendarView::TimelineMonth,
     {0, 0},
     {kTimelineLeft + (3 * 1440 + 9 * 60 + 30) * kMonthPxPerMinute - 0, kTop + 90},
     CalendarElement::CalendarCell,
     at(kDay, 0, 0),
     "bob",
     {}},
    {"timeline_month_appointment",
     CalendarView::TimelineMonth,
     {0, 0},
     {kTimelineLeft + (3 * 1440 + 9 * 60 + 30) * kMonthPxPerMinute, kTop + 30},
     CalendarElement::Appointment,
     at(kDay, 0, 0),
     "me",
     {"a"}},
};

// The question goes through the controller, so this covers the lookup the view installs there as
// well as the geometry behind it.
TEST_P(CalendarHitTest, FindsTheElementDateRowAndItemsAtAPoint) {
    const HitCase& c = GetParam();
    Fixture f(c.view, {1000, 700});
    f.view.setData(
        {item("a", at(kDay, 9), at(kDay, 10)), item("shared", at(kDay, 10), at(kDay, 11), {"me", "bob"}),
         item("b", at(kDay, 14), at(kDay, 14, 30))},
        rows());
    // Done after setData, because the points in the table are widget coordinates that assume this
    // scroll position.
    f.scrollTo(c.scroll.x(), c.scroll.y());
    const std::optional<CalendarDetails> details = f.controller.calendarDetailsAt(c.point);
    ASSERT_TRUE(details);
    EXPECT_EQ(details->element, c.element);
    EXPECT_EQ(details->date, c.date);
    // Resources are compared by id; an absent resource becomes an empty optional, so "no row" is
    // checked too.
    EXPECT_EQ(details->resource ? std::optional<QString>(details->resource->id) : std::nullopt, c.row);
    QStringList ids;
    for (const CalendarItem& i : details->appointments) ids.append(i.id.value_or(QString()));
    EXPECT_EQ(ids, c.items);
}

INSTANTIATE_TEST_SUITE_P(Views, CalendarHitTest, ::testing::ValuesIn(kHitCases), norv::test::CaseName());

// Covers both ways of having no row: a name that is not among the rows, and an empty list. Such
// items must be left out of the timeline, not put in some default row.
TEST(CalendarViewTest, AnItemNamingNoShownRowIsInNoTimelineRow) {
    Fixture f(CalendarView::TimelineWeek);
    f.view.setData(
        {item("nobody", at(kDay, 9), at(kDay, 10), {"carol"}), item("none", at(kDay, 9), at(kDay, 10), {})},
        rows());
    EXPECT_TRUE(f.view.layoutInfo().placements().empty());
    EXPECT_FALSE(f.view.itemRect("nobody"));
}

// The view installs its hit test in the controller and must take it out when destroyed; otherwise
// the controller would go on calling into a dead widget. The unique_ptr lets the view end while
// the controller lives on.
TEST(CalendarViewTest, TheControllerLosesItsLookupWithTheView) {
    CalendarController controller;
    auto view = std::make_unique<CalendarViewWidget>(&controller);
    view->resize(800, 600);
    EXPECT_TRUE(controller.hasHitTest());
    EXPECT_TRUE(controller.calendarDetailsAt(QPointF(10, 10)));
    view.reset();
    EXPECT_FALSE(controller.hasHitTest());
    EXPECT_FALSE(controller.calendarDetailsAt(QPointF(10, 10)));
}

// ---- Drags, snapping, rows and answers ----

struct SnapCase {
    const char* name;
    int minutes;  // how far the pointer moves
    // The start moved by the pointer's minutes, rounded to the nearest quarter hour. 37 minutes
    // lead to 10:37, 7 from 10:30 and 8 from 10:45, so 10:30 wins; 70 minutes back lead to 8:50,
    // hence 8:45.
    QTime start;  // where the 10:00-11:00 item lands
};

void PrintTo(const SnapCase& c, std::ostream* out) {
    *out << c.name;
}

class CalendarSnapTest : public ::testing::TestWithParam<SnapCase> {};

const SnapCase kSnapCases[] = {
    {"seven_minutes_stay", 7, QTime(10, 0)},     {"eight_minutes_go_to_quarter", 8, QTime(10, 15)},
    {"thirty_seven_minutes", 37, QTime(10, 30)}, {"fifty_two_minutes", 52, QTime(10, 45)},
    {"fifty_three_minutes", 53, QTime(11, 0)},   {"back_an_hour_and_ten", -70, QTime(8, 45)},
    {"two_hours_ten", 130, QTime(12, 15)},
};

TEST_P(CalendarSnapTest, ADragLandsOnQuarterHoursAndKeepsItsLength) {
    const SnapCase& c = GetParam();
    Fixture f(CalendarView::TimelineWeek, {1400, 500});
    f.view.setData({item("a", at(kDay, 10), at(kDay, 11))}, rows());
    // Wednesday 06:00 at the left edge leaves room on both sides of the item for the longest moves
    // in the table, so the pointer keeps clear of the edges, where a drag would scroll the view.
    f.scrollTo(int((3 * 1440 + 6 * 60) * kWeekPxPerMinute), 0);
    const QPointF from = f.view.itemRect("a")->center();
    f.drag(from, from + QPointF(c.minutes * kWeekPxPerMinute, 0));
    // The start is reported even for the seven-minute move, which ends with no change to report.
    ASSERT_EQ(f.dragStarts.size(), 1);
    EXPECT_EQ(f.dragStarts[0].item.id, "a");
    EXPECT_EQ(f.dragStarts[0].resource->id, "me");
    // A drag that lands where it began is not reported.
    if (c.start == QTime(10, 0)) {
        EXPECT_TRUE(f.dragEnds.isEmpty());
        return;
    }
    ASSERT_EQ(f.dragEnds.size(), 1);
    const CalendarItem& moved = f.dragEnds[0].item;
    EXPECT_EQ(moved.startTime.time(), c.start);
    // Both ends move together, so the hour's length survives the snapping.
    EXPECT_EQ(moved.startTime.secsTo(moved.endTime), 3600);
    EXPECT_EQ(moved.resourceIds, QStringList{"me"});
}

INSTANTIATE_TEST_SUITE_P(Steps, CalendarSnapTest, ::testing::ValuesIn(kSnapCases), norv::test::CaseName());

// A dropped item stays at its new place while the save is pending, even if the old data is set
// again in between. A true answer keeps it there; a false one puts it back where the data has it.
TEST(CalendarViewTest, AMoveAcrossRowsSwapsTheRowAndWaitsForTheAnswer) {
    struct Case {
        const char* name;
        // Three states: no value means the answer is never given, while a present false means that
        // the save was refused.
        std::optional<bool> answer;  // none: still saving
        bool dataRebuiltMeanwhile;
        bool atNewPlace;
    };
    const Case cases[] = {
        {"saving", std::nullopt, false, true},
        {"saving_through_a_rebuild", std::nullopt, true, true},
        {"stored", true, false, true},
        {"refused", false, false, false},
        {"failed_after_a_rebuild", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(CalendarView::TimelineWeek, {1400, 500});
        const QList<CalendarItem> data{item("a", at(kDay, 10), at(kDay, 11))};
        f.view.setData(data, rows());
        f.scrollTo(int((3 * 1440 + 8 * 60) * kWeekPxPerMinute), 0);
        // Copied before the drag, as the reference for both outcomes. It holds widget coordinates,
        // so it can be compared later only because the scroll position does not change.
        const QRectF before = *f.view.itemRect("a");
        // 60 minutes are 80 px to the right, and 60 px down leads from my row into Bob's.
        f.drag(before.center(), before.center() + QPointF(60 * kWeekPxPerMinute, 60));
        ASSERT_EQ(f.dragEnds.size(), 1);
        const DragEndDetails& end = f.dragEnds[0];
        EXPECT_EQ(end.sourceResource->id, "me");
        EXPECT_EQ(end.targetResource->id, "bob");
        // The target row takes the place of the source row in the list; it is not added beside it.
        EXPECT_EQ(end.item.resourceIds, QStringList{"bob"});
        EXPECT_EQ(end.item.startTime, at(kDay, 11));
        // Has to come between the drop and the answer: this is the rebuild with old data that must
        // not undo a pending move.
        if (c.dataRebuiltMeanwhile) f.view.setData(data, rows());
        // The condition asks whether there is an answer, not whether it is true, so a refusal is
        // passed on as well.
        if (c.answer) f.answers[0](*c.answer);
        const std::optional<QRectF> mine = f.view.itemRect("a", QStringLiteral("me"));
        const std::optional<QRectF> bobs = f.view.itemRect("a", QStringLiteral("bob"));
        if (c.atNewPlace) {
            // Asking per row shows that the item moved and was not drawn twice.
            EXPECT_FALSE(mine);
            ASSERT_TRUE(bobs);
            EXPECT_NEAR(bobs->left(), before.left() + 60 * kWeekPxPerMinute, 1);
        } else {
            EXPECT_FALSE(bobs);
            ASSERT_TRUE(mine);
            // A refused move must restore the old rectangle exactly, while the new place above is
            // allowed a pixel of rounding.
            EXPECT_EQ(*mine, before);
        }
    }
}

// The kept position of a stored move must end once the data agrees with it. If it stayed in force,
// the item would still be drawn at 11:00 after the data says 15:00.
TEST(CalendarViewTest, AStoredMoveGivesWayToTheDataOnceItShowsIt) {
    Fixture f(CalendarView::TimelineWeek, {1400, 500});
    f.view.setData({item("a", at(kDay, 10), at(kDay, 11))}, rows());
    f.scrollTo(int((3 * 1440 + 8 * 60) * kWeekPxPerMinute), 0);
    const QRectF before = *f.view.itemRect("a");
    f.drag(before.center(), before.center() + QPointF(60 * kWeekPxPerMinute, 0));
    ASSERT_EQ(f.answers.size(), 1);
    f.answers[0](true);
    // The stored row arrives; a later change elsewhere moves it again, and the view follows the data.
    f.view.setData({item("a", at(kDay, 11), at(kDay, 12))}, rows());
    f.view.setData({item("a", at(kDay, 15), at(kDay, 16))}, rows());
    // From 10:00 to 15:00 is five hours, or 400 px.
    EXPECT_NEAR(f.view.itemRect("a")->left(), before.left() + 5 * 60 * kWeekPxPerMinute, 1);
}

// A dragged edge snaps to quarter hours and stops one 30-minute slot short of the other edge. The
// end moved by 50 minutes comes to 11:50 and lands on 11:45; the start moved by 200 would pass the
// end and stops at 10:30.
TEST(CalendarViewTest, AResizeSnapsAndNeverGoesBelowOneSlot) {
    struct Case {
        const char* name;
        bool end;     // which edge
        int minutes;  // pointer move
        QTime start;
        QTime finish;
    };
    const Case cases[] = {
        {"end_later", true, 50, QTime(10, 0), QTime(11, 45)},
        {"end_far_back", true, -300, QTime(10, 0), QTime(10, 30)},
        {"start_earlier", false, -20, QTime(9, 45), QTime(11, 0)},
        {"start_past_the_end", false, 200, QTime(10, 30), QTime(11, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(CalendarView::TimelineWeek, {1400, 500});
        f.view.setData({item("a", at(kDay, 10), at(kDay, 11))}, rows());
        f.scrollTo(int((3 * 1440 + 6 * 60) * kWeekPxPerMinute), 0);
        const QRectF r = *f.view.itemRect("a");
        // Two pixels inside the edge is close enough to take hold of it; a press in the middle of
        // the tile would move the whole item.
        const QPointF grip(c.end ? r.right() - 2 : r.left() + 2, r.center().y());
        f.drag(grip, grip + QPointF(c.minutes * kWeekPxPerMinute, 0));
        // A resize must come through its own callback and not be reported as a move too.
        EXPECT_TRUE(f.dragEnds.isEmpty());
        ASSERT_EQ(f.resizeEnds.size(), 1);
        EXPECT_EQ(f.resizeEnds[0].resource->id, "me");
        EXPECT_EQ(f.resizeEnds[0].item.startTime.time(), c.start);
        EXPECT_EQ(f.resizeEnds[0].item.endTime.time(), c.finish);
    }
}

// Time runs downwards here: 90 minutes are 72 px, which takes 10:00 to 11:30. With no rows in this
// view, the drag has no source resource.
TEST(CalendarViewTest, ADayViewDragMovesAlongTheHours) {
    Fixture f(CalendarView::Day, {800, 900});
    f.view.setData({item("a", at(kDay, 10), at(kDay, 11))}, {});
    f.scrollTo(0, int(8 * 60 * kDayPxPerMinute));
    const QRectF r = *f.view.itemRect("a");
    f.drag(r.center(), r.center() + QPointF(0, 90 * kDayPxPerMinute));
    ASSERT_EQ(f.dragEnds.size(), 1);
    EXPECT_EQ(f.dragEnds[0].item.startTime, at(kDay, 11, 30));
    EXPECT_FALSE(f.dragEnds[0].sourceResource);
}

// The pointer is held 5 px from the right edge without further moves, so the scrolling has to go
// on by itself while the test waits.
TEST(CalendarViewTest, ADragNearAnEdgeScrollsTheView) {
    Fixture f(CalendarView::TimelineWeek, {1000, 500});
    f.view.setData({item("a", at(kDay, 10), at(kDay, 11))}, rows());
    f.scrollTo(int((3 * 1440 + 8 * 60) * kWeekPxPerMinute), 0);
    const int start = f.view.horizontalScrollBar()->value();
    const QRectF r = *f.view.itemRect("a");
    const QPointF edge(f.view.viewport()->width() - 5, r.center().y());
    f.drag(r.center(), edge, false);
    // 200 px are two and a half hours in this view.
    EXPECT_TRUE(norv::test::waitUntil([&] { return f.view.horizontalScrollBar()->value() > start + 200; }));
    // Lets go where drag left the pointer, its 12 px nudge included.
    f.mouse(QEvent::MouseButtonRelease, edge + QPointF(0, 12), Qt::NoButton);
    ASSERT_EQ(f.dragEnds.size(), 1);
    // The distance scrolled depends on timing, so a lower bound is checked and not an exact time.
    EXPECT_GT(f.dragEnds[0].item.startTime, at(kDay, 13));
}

TEST(CalendarViewTest, ATapReportsWhatIsUnderThePointerAndTheHeaderSteps) {
    Fixture f(CalendarView::TimelineWeek, {1400, 500});
    f.view.setData({item("a", at(kDay, 10), at(kDay, 11))}, rows());
    f.scrollTo(int((3 * 1440 + 8 * 60) * kWeekPxPerMinute), 0);
    f.tap(f.view.itemRect("a")->center());
    // Row index 1 is Bob's. The point lies at 15:10, and the tap reports the start of its slot,
    // 15:00.
    f.tap(f.view.pointOf(at(kDay, 15, 10), 1));
    ASSERT_EQ(f.taps.size(), 2);
    EXPECT_EQ(f.taps[0].element, CalendarElement::Appointment);
    EXPECT_EQ(f.taps[0].appointments.first().id, "a");
    EXPECT_EQ(f.taps[1].element, CalendarElement::CalendarCell);
    EXPECT_EQ(f.taps[1].date, at(kDay, 15));
    EXPECT_EQ(f.taps[1].resource->id, "bob");
    EXPECT_TRUE(f.dragEnds.isEmpty());
    // The header's forward arrow (second button from the left) steps a week.
    f.tap(QPointF(8 + 28 + 4 + 14, 25));
    EXPECT_EQ(f.controller.displayDate(), at(kDay.addDays(7), 9));
    // The arrows handle their own taps, so onTap hears nothing of this one.
    EXPECT_EQ(f.taps.size(), 2);
}

TEST(CalendarViewTest, MonthCellsGetTheirDaysItemsAndTheDropHover) {
    Fixture f(CalendarView::Month, {1000, 700});
    QList<MonthCellDetails> painted;
    // This set takes the place of the fixture's, so the two drop callbacks are given again beside
    // the painter.
    CalendarViewCallbacks callbacks;
    callbacks.paintMonthCell = [&](QPainter&, const MonthCellDetails& d) { painted.append(d); };
    callbacks.acceptsDrop = [](const QMimeData* data) { return data->hasFormat("application/x-test"); };
    callbacks.onDrop = [&](const CalendarDropDetails& d) { f.drops.append(d); };
    f.view.setCallbacks(callbacks);
    f.view.setData({item("b", at(kDay, 14), at(kDay, 15)), item("a", at(kDay, 9), at(kDay, 10)),
                    item("other", at(kDay.addDays(1), 9), at(kDay.addDays(1), 10))},
                   {});
    QImage image(f.view.viewport()->size(), QImage::Format_ARGB32);
    // Rendering into an image runs the paint code at once, without waiting for a paint event. The
    // grid is six weeks of seven days, hence 42 cells, painted row by row from Sunday 1 March;
    // index 3 is kDay and index 41 is 11 April.
    f.view.viewport()->render(&image);
    ASSERT_EQ(painted.size(), 42);
    EXPECT_EQ(painted.first().date, QDate(2026, 3, 1));
    const MonthCellDetails& wednesday = painted[3];
    EXPECT_EQ(wednesday.date, kDay);
    ASSERT_EQ(wednesday.appointments.size(), 2);
    // "b" starts later than "a" but was given first, so this order shows that the cell does not
    // sort by time.
    EXPECT_EQ(wednesday.appointments[0].id, "b");  // in the data's order
    EXPECT_TRUE(wednesday.inDisplayMonth);
    EXPECT_FALSE(painted[41].inDisplayMonth);
    EXPECT_EQ(painted[41].date, QDate(2026, 4, 11));

    // A dragged payload of the accepted kind lights the cell under it over 120 ms, and lands with its day.
    QSignalSpy hovering(&f.view, &CalendarViewWidget::dropHoverChanged);
    // Drag events keep just a pointer to the payload, so it has to outlive the events sent with
    // it.
    QMimeData data;
    data.setData("application/x-test", "1");
    const QPointF cell = f.view.monthCellRect(kDay)->center();
    QDragEnterEvent enter(cell.toPoint(), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.view.viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    // Right after the enter the fade is still running; the wait below sees it reach exactly 1.
    EXPECT_LT(f.view.dropHover(kDay), 1);
    EXPECT_TRUE(norv::test::waitUntil([&] { return f.view.dropHover(kDay) == 1.0; }));
    QDropEvent drop(cell, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.view.viewport(), &drop);
    ASSERT_EQ(f.drops.size(), 1);
    EXPECT_EQ(f.drops[0].monthCell, kDay);
    EXPECT_EQ(f.drops[0].view, CalendarView::Month);
    EXPECT_EQ(f.drops[0].position, cell.toPoint());
    // Two signals over the enter, the fade and the drop together.
    EXPECT_EQ(hovering.size(), 2);
    // Another kind of payload is not taken.
    QMimeData text;
    text.setText("x");
    QDragEnterEvent other(cell.toPoint(), Qt::MoveAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.view.viewport(), &other);
    EXPECT_FALSE(other.isAccepted());
}

// Of 7 * 24 items in two rows, 336 tiles, only those in the visible stretch may reach the painter.
TEST(CalendarViewTest, PaintingTouchesOnlyTheTilesThatShow) {
    Fixture f(CalendarView::TimelineWeek, {1000, 500});
    QList<CalendarItem> items;
    for (int d = 0; d < 7; ++d)
        for (int h = 0; h < 24; ++h)
            items.append(item(QStringLiteral("%1-%2").arg(d).arg(h), at(QDate(2026, 3, 1).addDays(d), h),
                              at(QDate(2026, 3, 1).addDays(d), h, 45), {"me", "bob"}));
    f.view.setData(items, rows());
    f.scrollTo(int((3 * 1440 + 8 * 60) * kWeekPxPerMinute), 0);
    QStringList drawn;
    CalendarViewCallbacks callbacks;
    // Names a tile by day, hour and row: "3-8@me" is Wednesday 08:00 in my row.
    callbacks.paintAppointment = [&](QPainter&, const AppointmentTileDetails& d) {
        drawn.append(d.appointments.first().id.value_or(QString()) + "@" + d.resource->id);
    };
    f.view.setCallbacks(callbacks);
    QImage image(f.view.viewport()->size(), QImage::Format_ARGB32);
    f.view.viewport()->render(&image);
    // About 850 px of 80-px hours from Wednesday 08:00: 08:00 to 18:00 in both rows.
    EXPECT_TRUE(drawn.contains("3-8@me"));
    EXPECT_TRUE(drawn.contains("3-17@bob"));
    // The 07:00 item ends at 07:45, 20 px left of the visible edge, since the items last 45
    // minutes.
    EXPECT_FALSE(drawn.contains("3-7@me"));
    EXPECT_FALSE(drawn.contains("3-19@me"));
    // Twelve hours in each of the two rows leave room for tiles cut by the edges.
    EXPECT_LE(drawn.size(), 2 * 12);
}

// Mini mode leaves out the items it is given and the custom cell painter. A tap on a day selects
// it and reports its date.
TEST(CalendarViewTest, TheMiniMonthShowsNoDataAndPicksDays) {
    Fixture f(CalendarView::Month, {280, 260});
    int painted = 0;
    CalendarViewCallbacks callbacks;
    callbacks.paintMonthCell = [&](QPainter&, const MonthCellDetails&) { ++painted; };
    callbacks.onDateTapped = [&](QDate d) { f.tappedDates.append(d); };
    f.view.setCallbacks(callbacks);
    f.view.setMiniMode(true);
    f.view.setData({item("a", at(kDay, 9), at(kDay, 10))}, rows());
    EXPECT_EQ(f.view.layoutInfo().view(), CalendarView::Month);
    EXPECT_TRUE(f.view.layoutInfo().items().isEmpty());
    QImage image(f.view.viewport()->size(), QImage::Format_ARGB32);
    f.view.viewport()->render(&image);
    EXPECT_EQ(painted, 0);  // the mini month draws its own cells
    f.tap(f.view.monthCellRect(kDay)->center());
    EXPECT_EQ(f.tappedDates, QList<QDate>{kDay});
    EXPECT_EQ(f.view.selectedDate(), kDay);
    EXPECT_TRUE(f.taps.isEmpty());
    // The right arrow steps a month (the controller keeps its own view).
    f.tap(QPointF(280 - 4 - 14, 18));
    EXPECT_EQ(f.controller.displayDate().date().month(), 4);
}

// With the header off, the top 24 px are day names, so a tap there must not act as an arrow.
// Hidden days keep their cell rectangles, but a tap on them neither selects nor reports.
TEST(CalendarViewTest, AMiniMonthWithoutHeaderHidesTheNeighbouringMonthsDays) {
    Fixture f(CalendarView::Month, {280, 250});
    CalendarViewOptions options;
    options.miniHeader = false;
    options.showLeadingAndTrailingDates = false;
    options.monthDayNameLetters = 2;
    f.view.setOptions(options);
    f.view.setMiniMode(true);
    // The day names start at the top: no title and no arrows above them.
    EXPECT_EQ(f.view.layoutInfo().fixedTop(), 24);
    EXPECT_EQ(f.view.calendarDetailsAt(QPointF(140, 10))->element, CalendarElement::ViewHeader);
    // 1 March 2026 is a Sunday: the grid starts on it, and the last row holds April's days, not pickable.
    f.tap(f.view.monthCellRect(QDate(2026, 3, 31))->center());
    // 1 April shares the last March week with the 31st. The tap on it must leave the selection on
    // 31 March.
    f.tap(f.view.monthCellRect(QDate(2026, 4, 1))->center());
    EXPECT_EQ(f.tappedDates, QList<QDate>{QDate(2026, 3, 31)});
    EXPECT_EQ(f.view.selectedDate(), QDate(2026, 3, 31));
    // A tap where the arrows would be steps no month.
    f.tap(QPointF(280 - 4 - 14, 18));
    EXPECT_EQ(f.controller.displayDate().date().month(), 3);
}

// Cells are kept as pictures: the first render draws 42, the second copies them, and new data
// brings the total to 84. Anything else that changes a cell's look must also drop its picture, or
// a stale one would be shown.
TEST(CalendarViewTest, MonthCellsAreDrawnAgainOnlyWhenWhatTheyShowChanges) {
    Fixture f(CalendarView::Month);
    QList<QDate> drawn;
    CalendarViewCallbacks callbacks;
    callbacks.paintMonthCell = [&](QPainter&, const MonthCellDetails& cell) { drawn.append(cell.date); };
    f.view.setCallbacks(callbacks);
    f.view.setData({item("a", at(kDay, 9), at(kDay, 10))}, rows());
    QImage image(f.view.viewport()->size(), QImage::Format_ARGB32);
    f.view.viewport()->render(&image);
    EXPECT_EQ(drawn.size(), 42);
    // A repaint copies the kept pictures.
    f.view.viewport()->render(&image);
    EXPECT_EQ(drawn.size(), 42);
    // New data draws every cell again.
    f.view.setData({}, rows());
    f.view.viewport()->render(&image);
    EXPECT_EQ(drawn.size(), 84);
}

}  // namespace

// The display time is 15:00, yet the view scrolls to the day's midnight: 3 * 120 = 360 px.
// Scrolling to the hour would add 75 px and cut off the morning.
TEST(CalendarViewTest, TheTimelineMonthShowsItsDisplayDayWhole) {
    Fixture f(CalendarView::TimelineMonth, {1400, 500});
    f.controller.setDisplayDate(at(kDay, 15));
    f.view.setData({}, rows());
    QCoreApplication::processEvents();
    // March 4th starts three days of 120 px into the month.
    EXPECT_EQ(f.view.horizontalScrollBar()->value(), int(3 * 1440 * kMonthPxPerMinute));
}

// ---- Daylight saving ----

TEST(CalendarViewTest, MovesAndTapsCountAlongTheWallClockAcrossAChangeOfOffset) {
    // Berlin springs forward on 2026-03-29 at 02:00 (to 03:00).
    const app::test::LocalZone zone("Europe/Berlin");
    // A Sunday, so it opens its timeline week and sits at the left edge without scrolling. The
    // dates are made after the zone is set, as they are local times.
    const QDate spring(2026, 3, 29);
    {
        SCOPED_TRACE("a drag across the change lands on the slot it was dropped on");
        Fixture f(CalendarView::TimelineWeek, {1400, 500});
        f.controller.setDisplayDate(at(spring, 9));
        f.view.setData({item("a", at(spring, 0, 30), at(spring, 1, 30))}, rows());
        f.scrollTo(0, 0);
        const QPointF from = f.view.itemRect("a")->center();
        // Three hours along the axis take 00:30 to 03:30, though only two hours pass. Adding three
        // hours of elapsed time would give 04:30.
        f.drag(from, from + QPointF(180 * kWeekPxPerMinute, 0));
        ASSERT_EQ(f.dragEnds.size(), 1);
        EXPECT_EQ(f.dragEnds[0].item.startTime.time(), QTime(3, 30));
        EXPECT_EQ(f.dragEnds[0].item.endTime.time(), QTime(4, 30));
    }
    {
        SCOPED_TRACE("a move by whole days keeps the hour");
        Fixture f(CalendarView::TimelineMonth, {1400, 500});
        f.controller.setDisplayDate(at(spring, 9));
        f.view.setData({item("a", at(spring.addDays(-2), 10), at(spring.addDays(-2), 11))}, rows());
        // Asks for 25 March at the left, 24 * 120 = 2880 px. The scrollbar may stop short of that
        // near the month's end, so the tile's place is read back afterwards.
        f.scrollTo(int(24 * 1440 * kMonthPxPerMinute), 0);
        const QPointF from = f.view.itemRect("a")->center();
        // 360 px are three days. The move from 27 to 30 March spans 71 real hours, and 10:00 must
        // still be 10:00.
        f.drag(from, from + QPointF(3 * 1440 * kMonthPxPerMinute, 0));
        ASSERT_EQ(f.dragEnds.size(), 1);
        EXPECT_EQ(f.dragEnds[0].item.startTime, at(spring.addDays(1), 10));
        EXPECT_EQ(f.dragEnds[0].item.endTime, at(spring.addDays(1), 11));
    }
    {
        SCOPED_TRACE("a resize across the change");
        Fixture f(CalendarView::TimelineWeek, {1400, 500});
        f.controller.setDisplayDate(at(spring, 9));
        f.view.setData({item("a", at(spring, 0, 30), at(spring, 1, 30))}, rows());
        f.scrollTo(0, 0);
        const QRectF r = *f.view.itemRect("a");
        const QPointF grip(r.right() - 2, r.center().y());
        f.drag(grip, grip + QPointF(120 * kWeekPxPerMinute, 0));
        ASSERT_EQ(f.resizeEnds.size(), 1);
        EXPECT_EQ(f.resizeEnds[0].item.startTime, at(spring, 0, 30));
        // The end goes from 01:30 to 03:30 on the wall clock, and the start stays as it was.
        EXPECT_EQ(f.resizeEnds[0].item.endTime.time(), QTime(3, 30));
    }
    {
        SCOPED_TRACE("a tap in the skipped hour gives the first moment after it");
        Fixture f(CalendarView::Day, {800, 900});
        f.controller.setDisplayDate(at(spring, 9));
        f.view.setData({}, {});
        f.scrollTo(0, 0);
        // The point is at 02:35, in a slot that does not exist on this day. The tap has to give a
        // valid time, so it reports 03:00.
        f.tap(QPointF(300, kTop + (2 * 60 + 35) * kDayPxPerMinute));
        ASSERT_EQ(f.taps.size(), 1);
        ASSERT_TRUE(f.taps[0].date);
        EXPECT_TRUE(f.taps[0].date->isValid());
        EXPECT_EQ(*f.taps[0].date, QDateTime(spring, QTime(3, 0)));
    }
}
