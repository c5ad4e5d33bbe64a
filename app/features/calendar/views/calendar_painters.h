#pragma once

#include <QList>
#include <QPainter>
#include <QRectF>
#include <QString>

#include "platform/calendar/calendar_records.h"
#include "platform/calendar/calendar_view_options.h"

namespace app {

// How the calendar screen draws an appointment tile (day and timeline views) and a month-view day cell. Every
// text is drawn as plain text.
namespace calendar_painters {

// The start and end as 24-hour "HH:mm", joined by a hyphen: 09:05-10:30.
QString timeText(const norv::calendar::CalendarItem& item);
// A tile less than 40 pixels high shows one line, subject and time side by side.
bool oneLine(qreal tileHeight);
void paintTile(QPainter& painter, const norv::calendar::AppointmentTileDetails& tile);

// What a month cell of `height` shows of `count` items: the first `bars` as bars, the `hidden` rest as "+K".
struct MonthCellLayout {
    int bars = 0;
    int hidden = 0;
};
MonthCellLayout monthCellLayout(qreal height, int count);
// The box of the day number and of bar `index`, inside the cell's bounds.
QRectF dayNumberRect(const QRectF& cell);
QRectF barRect(const QRectF& cell, int index);
void paintMonthCell(QPainter& painter, const norv::calendar::MonthCellDetails& cell);

}  // namespace calendar_painters

}  // namespace app
