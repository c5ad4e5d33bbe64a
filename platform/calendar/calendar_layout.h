#pragma once

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <optional>
#include <vector>

#include "platform/calendar/calendar_records.h"
#include "platform/calendar/calendar_view_options.h"

namespace norv::calendar {

// The local moment a wall clock shows on a day; a time the clock skips (the hour a zone springs forward)
// reads as the first moment after the gap.
QDateTime wallClockTime(QDate date, QTime time);

// Where everything of one view lies: the shown dates, the rows, and a box per shown appointment, indexed by
// row and day so that painting and hit tests touch only what shows. Content coordinates start at the top-left
// of the scrolled area (below the headers, right of the row names or hours).
class CalendarLayout {
public:
    struct Placement {
        int item = -1;  // index into items()
        int row = 0;    // calendar row (0 in the day view)
        QRectF rect;    // content coordinates
    };

    static constexpr double kMinutesPerDay = 24 * 60;
    // Space between a timeline row's edges and its tiles.
    static constexpr double kRowPadding = 2;

    CalendarLayout() = default;

    void build(const CalendarViewOptions& options, CalendarView view, QDate displayDate,
               const QList<CalendarItem>& items, const QList<CalendarResource>& rows, QSize viewport);

    CalendarView view() const { return view_; }
    QDate firstDate() const { return first_; }
    int dayCount() const { return days_; }
    QList<QDate> visibleDates() const;
    const QList<CalendarItem>& items() const { return items_; }
    const QList<CalendarResource>& rows() const { return rows_; }
    const std::vector<Placement>& placements() const { return placements_; }

    // The fixed areas left of and above the content, and the content's size.
    int fixedLeft() const { return fixedLeft_; }
    int fixedTop() const { return fixedTop_; }
    QSize contentSize() const { return content_; }

    // Wall-clock minutes from the first shown midnight to a time, and back (a skipped time maps forward);
    // pixels per minute along the time axis.
    double minutesOf(const QDateTime& time) const;
    QDateTime timeOf(double minutes) const;
    double pixelsPerMinute() const { return pxPerMinute_; }
    // The time at a content point (the time axis is y in the day view, x in the timeline views).
    double minutesAt(QPointF content) const;
    // The calendar row at a content y in the timeline views; none outside the rows.
    std::optional<int> rowAt(double contentY) const;
    // The month view's day at a content point; none outside the grid.
    std::optional<QDate> monthDateAt(QPointF content) const;
    QRectF monthCellRect(int index) const;  // index 0..41
    // The items that start on a month view day, in order (indices into items()).
    const QList<int>& monthDayItems(int index) const;

    // Placements whose box meets `contentRect`, each once, in the order they were laid out.
    std::vector<int> placementsIn(const QRectF& contentRect) const;
    // The top-most placement at a content point.
    std::optional<int> placementAt(QPointF content) const;

    // Snaps minutes to the drag step of the view; the shortest length a resize may leave.
    double snap(double minutes) const;
    double minimumMinutes() const;
    bool isTimeline() const {
        return view_ == CalendarView::TimelineWeek || view_ == CalendarView::TimelineMonth;
    }

private:
    void placeDay();
    void placeTimeline();
    void placeMonth();
    // Lays out items that overlap in time side by side (lanes) and hands back each one's lane and lane count.
    void addLanes(const std::vector<int>& sortedItems, int row);
    void index(int placement);
    std::pair<int, int> dayRange(const QRectF& rect) const;

    CalendarViewOptions options_;
    CalendarView view_ = CalendarView::Day;
    QDate first_;
    int days_ = 1;
    std::vector<std::pair<double, double>> spans_;  // each item's start and end, in minutes
    double pxPerMinute_ = 1;
    int fixedLeft_ = 0;
    int fixedTop_ = 0;
    QSize content_;
    QSize viewport_;
    QList<CalendarItem> items_;
    QList<CalendarResource> rows_;
    std::vector<Placement> placements_;
    // Placements by row * days + day.
    std::vector<std::vector<int>> buckets_;
    std::vector<QList<int>> monthDays_;
    mutable std::vector<quint32> seen_;
    mutable quint32 stamp_ = 0;
};

// The first day of the week `date` falls in.
QDate weekStart(QDate date, Qt::DayOfWeek firstDay);

}  // namespace norv::calendar
