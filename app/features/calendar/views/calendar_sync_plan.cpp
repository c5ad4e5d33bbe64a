#include "app/features/calendar/views/calendar_sync_plan.h"

#include <QColor>
#include <QHash>
#include <QJsonValue>

#include "app/common/backend_time.h"

namespace app {

namespace {

const QString kNoTitle = QStringLiteral("No Title");
const QColor kGoogleBlue(0x21, 0x96, 0xF3);

// An event time: one moment (its offset honoured), shown in the local zone.
std::optional<QDateTime> eventTime(const QJsonObject& event, const char* key) {
    const QString text =
        event.value(QLatin1String(key)).toObject().value(QStringLiteral("dateTime")).toString();
    if (text.isEmpty()) return std::nullopt;
    const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid()) return std::nullopt;
    if (time.timeSpec() == Qt::LocalTime) return localWallClock(time.date(), time.time());
    return time.toLocalTime();
}

QString textOr(const QJsonObject& event, const char* key, const QString& fallback) {
    const QJsonValue value = event.value(QLatin1String(key));
    return value.isString() ? value.toString() : fallback;
}

// The values an appointment takes from its event.
struct EventValues {
    QString id;
    QString title;
    QString location;
    QString details;
    QDateTime start;
    QDateTime end;
};

std::optional<EventValues> eventValues(const QJsonObject& event) {
    const QString id = event.value(QStringLiteral("id")).toString();
    const std::optional<QDateTime> start = eventTime(event, "start");
    const std::optional<QDateTime> end = eventTime(event, "end");
    if (id.isEmpty() || !start || !end) return std::nullopt;
    return EventValues{id,
                       textOr(event, "summary", kNoTitle),
                       textOr(event, "location", QString()),
                       textOr(event, "description", QString()),
                       *start,
                       *end};
}

AppointmentModel importedAppointment(const EventValues& event, const QString& userId, const QDateTime& now) {
    AppointmentModel m;
    m.creatorId = userId;
    m.partnerIds = {userId};
    m.title = event.title;
    m.location = event.location;
    m.detailContent = event.details;
    m.color = kGoogleBlue;
    m.createdAt = now;
    m.startTime = event.start;
    m.endTime = event.end;
    m.googleEventId = event.id;
    return m;
}

// Times compared as the local wall-clock texts the rows hold.
bool sameWallClock(const QDateTime& a, const QDateTime& b) {
    return formatLocalBackendTime(BackendTime(a)) == formatLocalBackendTime(BackendTime(b));
}

bool unchanged(const AppointmentModel& row, const EventValues& event) {
    return sameWallClock(row.startTime, event.start) && sameWallClock(row.endTime, event.end) &&
           row.title == event.title && row.location == event.location && row.detailContent == event.details;
}

}  // namespace

ImportPlan planImport(const QList<QJsonObject>& events, QSet<QString> storedIds, const QString& userId,
                      const QDateTime& now) {
    ImportPlan plan;
    for (const QJsonObject& event : events) {
        plan.lines.append(QStringLiteral("Processing event: ") +
                          event.value(QStringLiteral("summary")).toString());
        const std::optional<EventValues> values = eventValues(event);
        if (!values) {
            plan.lines.append(QStringLiteral("Skipping event due to missing required fields"));
            continue;
        }
        if (storedIds.contains(values->id)) continue;
        storedIds.insert(values->id);
        plan.fresh.append(importedAppointment(*values, userId, now));
    }
    return plan;
}

SyncPlan planSync(const GoogleEventWindow& window, const QList<AppointmentModel>& appointments,
                  const QString& userId, const QDateTime& now) {
    SyncPlan plan;
    QHash<QString, qsizetype> linked;
    for (qsizetype i = 0; i < appointments.size(); ++i) {
        const AppointmentModel& appointment = appointments.at(i);
        if (appointment.googleEventId && appointment.creatorId == userId)
            linked.insert(*appointment.googleEventId, i);
    }
    QSet<QString> listed;
    std::optional<QDateTime> lastListedStart;
    for (const QJsonObject& event : window.events) {
        const QString id = event.value(QStringLiteral("id")).toString();
        if (id.isEmpty()) {
            // The rows changed so far stay changed; nothing is added or deleted.
            plan.fresh.clear();
            plan.failure = QStringLiteral("a listed event has no id");
            return plan;
        }
        listed.insert(id);
        if (const std::optional<QDateTime> start = eventTime(event, "start"))
            if (!lastListedStart || *start > *lastListedStart) lastListedStart = *start;
        const std::optional<EventValues> values = eventValues(event);
        if (!values) continue;
        const auto found = linked.constFind(values->id);
        if (found == linked.constEnd()) {
            plan.fresh.append(importedAppointment(*values, userId, now));
            continue;
        }
        const AppointmentModel& row = appointments.at(*found);
        if (unchanged(row, *values)) continue;
        SyncPlan::Update update;
        update.updated = row;
        update.updated.creatorId = userId;
        update.updated.title = values->title;
        update.updated.location = values->location;
        update.updated.detailContent = values->details;
        update.updated.startTime = values->start;
        update.updated.endTime = values->end;
        update.updated.googleEventId = values->id;
        update.old.id = row.id;
        update.old.startTime = row.startTime;
        update.old.endTime = row.endTime;
        update.old.subject = row.title;
        update.old.color = row.color;
        update.old.resourceIds = row.partnerIds;
        update.moved = !sameWallClock(row.startTime, values->start);
        update.lead = row.preNotificationTime;
        plan.updates.append(update);
    }
    for (const AppointmentModel& appointment : appointments) {
        if (!appointment.googleEventId || listed.contains(*appointment.googleEventId) ||
            appointment.creatorId != userId)
            continue;
        const QDateTime start = appointment.startTime;
        if (start < window.windowStart || start > window.windowEnd) continue;
        // Google left events unread after the last one listed: those may still exist.
        if (window.more && (!lastListedStart || start >= *lastListedStart)) continue;
        plan.deletions.append(appointment);
    }
    return plan;
}

}  // namespace app
