#pragma once

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace norv::calendar {

// The views the calendar shows.
enum class CalendarView { Day, Month, TimelineWeek, TimelineMonth };

// What lies under the pointer of a tap.
enum class CalendarElement {
    Header,          // the title bar with the navigation
    ViewHeader,      // the day-name (or date) header
    ResourceHeader,  // a row's name header in the timeline views
    CalendarCell,    // an empty slot or a month-view day
    Appointment,     // an appointment
};

// One appointment as the calendar shows it.
struct CalendarItem {
    std::optional<QString> id;  // none for an item that was never stored
    QDateTime startTime;
    QDateTime endTime;
    QString subject;
    QColor color;
    std::optional<QString> location;
    std::optional<QString> notes;
    QStringList resourceIds;  // the rows it is shown in

    bool operator==(const CalendarItem&) const = default;
};

// One row of the timeline views: one person.
struct CalendarResource {
    QString id;
    QString displayName;
    QColor color;
    std::optional<QUrl> image;

    bool operator==(const CalendarResource&) const = default;
};

// What a tap found.
struct CalendarTapDetails {
    CalendarElement element = CalendarElement::CalendarCell;
    std::optional<QDateTime> date;
    std::optional<CalendarResource> resource;
    QList<CalendarItem> appointments;
};

// What lies at a point of the calendar: the slot's time and row, and the items there.
struct CalendarDetails {
    CalendarElement element = CalendarElement::CalendarCell;
    std::optional<QDateTime> date;
    std::optional<CalendarResource> resource;
    QList<CalendarItem> appointments;
};

struct DragStartDetails {
    CalendarItem item;
    std::optional<CalendarResource> resource;  // the row the drag starts in
};

struct DragEndDetails {
    CalendarItem item;  // with the new start and end (and the ending row in place of the starting one)
    std::optional<CalendarResource> sourceResource;
    std::optional<CalendarResource> targetResource;
};

struct ResizeStartDetails {
    CalendarItem item;
    std::optional<CalendarResource> resource;
};

struct ResizeEndDetails {
    CalendarItem item;  // with the new start and end
    std::optional<CalendarResource> resource;
};

}  // namespace norv::calendar
