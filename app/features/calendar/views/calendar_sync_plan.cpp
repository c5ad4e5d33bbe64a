#include "app/features/calendar/views/calendar_sync_plan.h"

#include <QColor>
#include <QHash>
#include <QJsonValue>
#include <QUuid>

#include "app/common/backend_time.h"
#include "app/common/google_event_time.h"

namespace app {

namespace {

const QString kNoTitle = QStringLiteral("No Title");
const QColor kGoogleBlue(0x21, 0x96, 0xF3);

// An event time: one moment (its offset, or else its time zone, honoured), shown in the local zone.
std::optional<QDateTime> eventTime(const QJsonObject& event, const char* key) {
    return googleEventTime(event.value(QLatin1String(key)).toObject());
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

// The line for an event whose end lies before its start: such an event is refused.
QString backwardsLine(const QJsonObject& event) {
    return QStringLiteral("Skipping event %1: its end is before its start")
        .arg(event.value(QStringLiteral("id")).toString());
}

bool endsBeforeItStarts(const QJsonObject& event) {
    const std::optional<QDateTime> start = eventTime(event, "start");
    const std::optional<QDateTime> end = eventTime(event, "end");
    return start && end && *end < *start;
}

std::optional<EventValues> eventValues(const QJsonObject& event) {
    const QString id = event.value(QStringLiteral("id")).toString();
    const std::optional<QDateTime> start = eventTime(event, "start");
    const std::optional<QDateTime> end = eventTime(event, "end");
    if (id.isEmpty() || !start || !end || *end < *start) return std::nullopt;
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

QString newChangeId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

bool unchanged(const AppointmentModel& row, const EventValues& event) {
    return sameWallClock(row.startTime, event.start) && sameWallClock(row.endTime, event.end) &&
           row.title == event.title && row.location == event.location && row.detailContent == event.details;
}

}  // namespace

ImportPlan planImport(const QList<QJsonObject>& events, QSet<QString> storedIds, const QString& userId,
                      const QDateTime& now, qsizetype maxFresh) {
    ImportPlan plan;
    for (const QJsonObject& event : events) {
        plan.lines.append(QStringLiteral("Processing event: ") +
                          event.value(QStringLiteral("summary")).toString());
        if (endsBeforeItStarts(event)) {
            plan.lines.append(backwardsLine(event));
            continue;
        }
        const std::optional<EventValues> values = eventValues(event);
        if (!values) {
            plan.lines.append(QStringLiteral("Skipping event due to missing required fields"));
            continue;
        }
        if (storedIds.contains(values->id)) continue;
        // The rest waits for the next pass.
        if (plan.fresh.size() >= maxFresh) continue;
        storedIds.insert(values->id);
        plan.fresh.append(importedAppointment(*values, userId, now));
    }
    return plan;
}

SyncPlan planSync(const GoogleEventWindow& window, const QList<AppointmentModel>& appointments,
                  const QString& userId, const QDateTime& now, qsizetype maxFresh) {
    SyncPlan plan;
    QHash<QString, qsizetype> linked;
    for (qsizetype i = 0; i < appointments.size(); ++i) {
        const AppointmentModel& appointment = appointments.at(i);
        if (appointment.googleEventId && appointment.creatorId == userId)
            linked.insert(*appointment.googleEventId, i);
    }
    QSet<QString> listed;
    std::optional<QDateTime> firstListedStart;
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
        if (const std::optional<QDateTime> start = eventTime(event, "start")) {
            if (!lastListedStart || *start > *lastListedStart) lastListedStart = *start;
            if (!firstListedStart || *start < *firstListedStart) firstListedStart = *start;
        }
        if (endsBeforeItStarts(event)) {
            plan.lines.append(backwardsLine(event));
            continue;
        }
        const std::optional<EventValues> values = eventValues(event);
        if (!values) continue;
        const auto found = linked.constFind(values->id);
        if (found == linked.constEnd()) {
            // The rest waits for the next pass.
            if (plan.fresh.size() < maxFresh) plan.fresh.append(importedAppointment(*values, userId, now));
            continue;
        }
        const AppointmentModel& row = appointments.at(*found);
        // A change made here and not yet sent holds over Google's until it is sent.
        if (row.googlePending || unchanged(row, *values)) continue;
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
            appointment.creatorId != userId || appointment.googlePending)
            continue;
        const QDateTime start = appointment.startTime;
        if (start < window.windowStart || start > window.windowEnd) continue;
        // Google left events unread after the last one listed: those may still exist.
        if (window.more && (!lastListedStart || start >= *lastListedStart)) continue;
        // The pages before were read by an earlier pass: only rows after the first listed event are known.
        if (window.resumed && (!firstListedStart || start <= *firstListedStart)) continue;
        plan.deletions.append(appointment);
    }
    return plan;
}

GooglePendingChange pendingChangeOf(const AppointmentModel& stored, GooglePendingChange::Kind kind,
                                    const QDateTime& changedAt) {
    GooglePendingChange change;
    if (stored.googlePending && stored.googlePending->kind == GooglePendingChange::Kind::Insert) {
        // The event is still to be made (or its making was not confirmed): it is made with the row's values
        // as they are then, and a delete takes whatever was made. Nothing was shared with it yet.
        change = pendingInsertAt(changedAt);
        if (kind == GooglePendingChange::Kind::Delete) change.kind = kind;
        return change;
    }
    if (stored.googlePending) {
        // An earlier change still waits: the values last shared with the event stay those it kept.
        change = *stored.googlePending;
    } else {
        change.title = stored.title;
        change.location = stored.location.value_or(QString());
        change.details = stored.detailContent.value_or(QString());
        change.start = stored.startTime;
        change.end = stored.endTime;
    }
    change.kind = kind;
    change.changedAt = changedAt.toUTC();
    change.changeId = newChangeId();
    change.storedText.clear();
    return change;
}

GooglePendingChange pendingInsertAt(const QDateTime& changedAt) {
    GooglePendingChange change;
    change.kind = GooglePendingChange::Kind::Insert;
    change.changedAt = changedAt.toUTC();
    change.changeId = newChangeId();
    return change;
}

GooglePendingChange rebasedOn(GooglePendingChange newer, const AppointmentModel& sent) {
    newer.title = sent.title;
    newer.location = sent.location.value_or(QString());
    newer.details = sent.detailContent.value_or(QString());
    newer.start = sent.startTime;
    newer.end = sent.endTime;
    newer.changeId = newChangeId();
    newer.storedText.clear();
    return newer;
}

PendingDecision decidePending(const AppointmentModel& row, const std::optional<QJsonObject>& event) {
    using Outcome = PendingDecision::Outcome;
    const GooglePendingChange& pending = *row.googlePending;
    const bool deleting = pending.kind == GooglePendingChange::Kind::Delete;
    const QString changedHere = pending.changedAt.toString(Qt::ISODate);
    // Google answers a deleted event as gone, or lists it as cancelled.
    if (!event || event->value(QStringLiteral("status")).toString() == QLatin1StringView("cancelled")) {
        if (deleting) return {Outcome::DropRow, std::nullopt};
        return {
            Outcome::Recreate,
            QStringLiteral("Google Calendar conflict on \"%1\": the event was deleted in Google; the change "
                           "made here at %2 is kept as a new event")
                .arg(row.title, changedHere)};
    }
    // A row deleted before its event was confirmed shared nothing with it: the event goes.
    if (deleting && !pending.start.isValid()) return {Outcome::Send, std::nullopt};
    const std::optional<EventValues> values = eventValues(*event);
    const bool googleChanged = !values || !sameWallClock(pending.start, values->start) ||
                               !sameWallClock(pending.end, values->end) || pending.title != values->title ||
                               pending.location != values->location || pending.details != values->details;
    if (!googleChanged) return {Outcome::Send, std::nullopt};
    const QDateTime changedInGoogle =
        QDateTime::fromString(event->value(QStringLiteral("updated")).toString(), Qt::ISODateWithMs);
    const QString googleAt = changedInGoogle.isValid() ? changedInGoogle.toUTC().toString(Qt::ISODate)
                                                       : QStringLiteral("an unknown time");
    const QString what = deleting ? QStringLiteral("deletion") : QStringLiteral("change");
    // Without Google's time the change made here is taken as the later: nothing made here is lost unsaid.
    if (!changedInGoogle.isValid() || pending.changedAt > changedInGoogle)
        return {Outcome::Send,
                QStringLiteral("Google Calendar conflict on \"%1\": both sides changed since the "
                               "last sync; the %2 made here at %3 is later and kept over "
                               "Google's change at %4")
                    .arg(row.title, what, changedHere, googleAt)};
    return {Outcome::KeepGoogle,
            QStringLiteral("Google Calendar conflict on \"%1\": both sides changed since "
                           "the last sync; Google's change at %2 is later and kept over "
                           "the %3 made here at %4")
                .arg(row.title, googleAt, what, changedHere)};
}

}  // namespace app
