#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointF>
#include <functional>
#include <optional>

#include "platform/calendar/calendar_records.h"

namespace norv::calendar {

// The shown view and display date of one calendar, and the lookup of what lies at a point, which the
// calendar view answers once it is shown.
class CalendarController : public QObject {
    Q_OBJECT

public:
    using HitTest = std::function<std::optional<CalendarDetails>(const QPointF& point)>;

    explicit CalendarController(QObject* parent = nullptr);

    CalendarView view() const { return view_; }
    // Tells viewChanged only when the view changes.
    void setView(CalendarView view);

    QDateTime displayDate() const { return displayDate_; }
    void setDisplayDate(const QDateTime& date);

    // The next or previous day, month, week or month, by the view.
    void forward();
    void backward();

    // Installed by the calendar view; none removes it.
    void setHitTest(HitTest hitTest);
    bool hasHitTest() const { return static_cast<bool>(hitTest_); }
    // None when no view answers or nothing is at the point.
    std::optional<CalendarDetails> calendarDetailsAt(const QPointF& point) const;

signals:
    void viewChanged(norv::calendar::CalendarView view);
    void displayDateChanged(const QDateTime& date);

private:
    void step(int direction);

    CalendarView view_ = CalendarView::Day;
    QDateTime displayDate_;
    HitTest hitTest_;
};

}  // namespace norv::calendar
