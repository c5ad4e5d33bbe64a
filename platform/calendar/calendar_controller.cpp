/*
 * Holds one calendar's view and display date and announces each real change by signal. Stepping
 * goes through the date setter, so arrows and direct date changes notify listeners the same way.
 * Questions about points are passed to an installed function.
 */
#include "platform/calendar/calendar_controller.h"

#include <utility>

namespace norv::calendar {

CalendarController::CalendarController(QObject* parent) : QObject(parent) {}

void CalendarController::setView(CalendarView view) {
    if (view == view_) return;
    view_ = view;
    emit viewChanged(view_);
}

void CalendarController::setDisplayDate(const QDateTime& date) {
    if (date == displayDate_) return;
    displayDate_ = date;
    emit displayDateChanged(displayDate_);
}

void CalendarController::forward() {
    step(1);
}

void CalendarController::backward() {
    step(-1);
}

void CalendarController::step(int direction) {
    // Until a valid date is set there is nothing to step from, so both arrows do nothing.
    if (!displayDate_.isValid()) return;
    switch (view_) {
        case CalendarView::Day:
            setDisplayDate(displayDate_.addDays(direction));
            break;
        case CalendarView::TimelineWeek:
            setDisplayDate(displayDate_.addDays(7 * direction));
            break;
        case CalendarView::Month:
        case CalendarView::TimelineMonth:
            // Qt shortens a day the target month lacks: January 31 steps to the end of February,
            // and stepping back gives January 28 or 29.
            setDisplayDate(displayDate_.addMonths(direction));
            break;
    }
}

void CalendarController::setHitTest(HitTest hitTest) {
    hitTest_ = std::move(hitTest);
}

std::optional<CalendarDetails> CalendarController::calendarDetailsAt(const QPointF& point) const {
    if (!hitTest_) return std::nullopt;
    return hitTest_(point);
}

}  // namespace norv::calendar
