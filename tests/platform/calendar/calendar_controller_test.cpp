// The calendar controller: view changes told once, steps by view, and the hit test slot.

#include "platform/calendar/calendar_controller.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "tests/support/case_name.h"
#include "tests/support/qt_printers.h"

namespace {

using norv::calendar::CalendarController;
using norv::calendar::CalendarDetails;
using norv::calendar::CalendarView;

// Setting a view the controller already has must stay silent: the second identical call adds
// nothing to the spy, so its count stays at 1.
TEST(CalendarControllerTest, TellsAViewChangeOnce) {
    CalendarController controller;
    QSignalSpy changes(&controller, &CalendarController::viewChanged);
    controller.setView(CalendarView::TimelineWeek);
    controller.setView(CalendarView::TimelineWeek);
    EXPECT_EQ(changes.size(), 1);
    EXPECT_EQ(controller.view(), CalendarView::TimelineWeek);
}

struct StepCase {
    const char* name;
    CalendarView view;
    QDateTime forward;
};

class CalendarControllerStepTest : public ::testing::TestWithParam<StepCase> {};

// A month step is clamped to the target month's length, so 31 January goes to 28 February.
// Stepping back then gives 28 January, not the 31st, which is why the last check compares months
// and not full dates. The walk for Month is 28 February, 28 January, 28 December, 28 January.
TEST_P(CalendarControllerStepTest, StepsByTheView) {
    const QDateTime start(QDate(2026, 1, 31), QTime(9, 0));
    CalendarController controller;
    controller.setView(GetParam().view);
    controller.setDisplayDate(start);
    controller.forward();
    EXPECT_EQ(controller.displayDate(), GetParam().forward);
    controller.backward();
    controller.backward();
    controller.forward();
    EXPECT_EQ(controller.displayDate().date().month(), start.date().month());
}

INSTANTIATE_TEST_SUITE_P(
    Views, CalendarControllerStepTest,
    ::testing::Values(
        StepCase{"Day", CalendarView::Day, QDateTime(QDate(2026, 2, 1), QTime(9, 0))},
        StepCase{"Month", CalendarView::Month, QDateTime(QDate(2026, 2, 28), QTime(9, 0))},
        StepCase{"TimelineWeek", CalendarView::TimelineWeek, QDateTime(QDate(2026, 2, 7), QTime(9, 0))},
        StepCase{"TimelineMonth", CalendarView::TimelineMonth, QDateTime(QDate(2026, 2, 28), QTime(9, 0))}),
    norv::test::CaseName());

TEST(CalendarControllerTest, AsksTheInstalledHitTest) {
    CalendarController controller;
    // With no hit test installed the controller answers with an empty optional.
    EXPECT_FALSE(controller.calendarDetailsAt(QPointF(1, 1)));
    controller.setHitTest([](const QPointF& point) -> std::optional<CalendarDetails> {
        if (point.x() < 0) return std::nullopt;
        CalendarDetails details;
        // The hour is taken from y, so the answer proves that the point reached the function
        // unchanged: y = 10 gives 10:00. A negative x stands for a miss, and its nullopt must come
        // back as it is.
        details.date = QDateTime(QDate(2026, 1, 1), QTime(int(point.y()), 0));
        return details;
    });
    EXPECT_TRUE(controller.hasHitTest());
    ASSERT_TRUE(controller.calendarDetailsAt(QPointF(1, 10)));
    EXPECT_EQ(controller.calendarDetailsAt(QPointF(1, 10))->date->time(), QTime(10, 0));
    EXPECT_FALSE(controller.calendarDetailsAt(QPointF(-1, 10)));
}

}  // namespace
