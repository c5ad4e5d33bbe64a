#pragma once

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QMimeData>
#include <QPainter>
#include <QPoint>
#include <QRectF>
#include <QString>
#include <functional>
#include <optional>

#include "platform/calendar/calendar_records.h"

namespace norv::calendar {

// How the calendar view looks and behaves. The defaults are the kit's own; a screen changes what it needs.
struct CalendarViewOptions {
    // Weeks start on Sunday, as the month grids of wall calendars here do.
    Qt::DayOfWeek firstDayOfWeek = Qt::Sunday;
    QList<CalendarView> allowedViews{CalendarView::Day, CalendarView::Month, CalendarView::TimelineWeek,
                                     CalendarView::TimelineMonth};

    // Time grid of the day and timeline-week views: one slot per 30 minutes.
    int timeSlotMinutes = 30;
    // Drags and resizes land on 15-minute steps (whole days in the timeline month); a resize never makes an
    // appointment shorter than one slot.
    int snapMinutes = 15;
    int daySlotHeight = 24;         // day view: pixels per slot
    int timelineSlotWidth = 40;     // timeline week: pixels per slot
    int timelineDayWidth = 120;     // timeline month: pixels per day
    int timelineRowHeight = 60;     // one calendar row
    int resourceHeaderWidth = 150;  // the rows' names in the timeline views
    int timeRulerWidth = 60;        // the hours left of the day view
    int timelineHeaderHeight = 50;  // dates and hours above the timeline views
    int dayViewHeaderHeight = 50;   // the date above the day view
    int monthDayNameHeight = 28;    // the day names above the month grid
    int autoScrollMargin = 32;      // a drag this close to an edge scrolls
    int autoScrollStep = 24;        // pixels per auto-scroll tick (every 16 ms)

    // The header: title, arrows, today, view switcher.
    int headerHeight = 50;
    int titleFontSize = 16;
    QColor headerBackground = QColor(0xF5, 0xF5, 0xF5);
    bool showNavigationArrows = true;
    bool showTodayButton = true;

    QColor todayHighlight = QColor(0x21, 0x96, 0xF3);
    bool todayTextBold = false;
    int todayTextSize = 14;
    QColor cellBorder = QColor(0xE0, 0xE0, 0xE0);
    QColor selectionBorder = QColor(0x21, 0x96, 0xF3);
    qreal selectionWidth = 1;
    qreal selectionRadius = 4;
    // Month view day names: the background (none: the view's own), bold and size, "ddd" form.
    std::optional<QColor> monthDayNameBackground;
    bool monthDayNameBold = false;
    int monthDayNameSize = 12;
    bool showLeadingAndTrailingDates = true;
    // How many letters of each day's short name the month view shows (0: all of it).
    int monthDayNameLetters = 0;
    // Mini mode: whether the view draws its own title and month arrows above the grid.
    bool miniHeader = true;

    bool allowDragAndDrop = true;
    bool allowResize = true;
    // How long a dragged to-do's hover takes to show on a month cell.
    int dropHoverMs = 120;
};

// One appointment tile to draw: the group of items it stands for (the first is drawn) and its box.
struct AppointmentTileDetails {
    QList<CalendarItem> appointments;
    QRectF bounds;
    std::optional<CalendarResource> resource;
};

// One day cell of the month view to draw.
struct MonthCellDetails {
    QDate date;
    QRectF bounds;
    QList<CalendarItem> appointments;  // the items that start on this day, in order
    bool isToday = false;
    bool inDisplayMonth = true;
    qreal dropHover = 0;  // 0 to 1 while a dragged item hovers over the cell
};

struct ViewChangedDetails {
    CalendarView view = CalendarView::Day;
    QList<QDate> visibleDates;
};

// Something dropped from outside (for example a to-do), at a point in the view's own coordinates.
struct CalendarDropDetails {
    QPoint position;
    const QMimeData* data = nullptr;
    CalendarView view = CalendarView::Day;
    std::optional<QDate> monthCell;  // the month view's day under the point
};

// How a screen answers a drag or resize: true keeps the item at its new place, false puts it back at once.
using MoveDone = std::function<void(bool stored)>;

struct CalendarViewCallbacks {
    std::function<void(QPainter&, const AppointmentTileDetails&)> paintAppointment;
    std::function<void(QPainter&, const MonthCellDetails&)> paintMonthCell;
    std::function<void(const CalendarTapDetails&)> onTap;
    std::function<void(const ViewChangedDetails&)> onViewChanged;
    std::function<void(const DragStartDetails&)> onDragStart;
    std::function<void(const DragEndDetails&, MoveDone)> onDragEnd;
    std::function<void(const ResizeStartDetails&)> onResizeStart;
    std::function<void(const ResizeEndDetails&, MoveDone)> onResizeEnd;
    // Outside drops: which payloads the view takes, and what happens to them.
    std::function<bool(const QMimeData*)> acceptsDrop;
    std::function<void(const CalendarDropDetails&)> onDrop;
    // Mini mode: a tapped day.
    std::function<void(QDate)> onDateTapped;
};

}  // namespace norv::calendar
