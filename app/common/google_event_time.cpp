/*
 * Turns a JSON time object into a local QDateTime, trying in turn the text's own offset, the named
 * zone and the local zone. A zone that is unknown or gives no valid moment falls through to the
 * local one.
 */
#include "app/common/google_event_time.h"

#include <QTimeZone>

#include "app/common/backend_time.h"

namespace app {

namespace {

// The moment `zone` shows as `date` `time`; in a gap of the zone, the change that ends it.
QDateTime zoneWallClock(const QDate& date, const QTime& time, const QTimeZone& zone) {
    const QDateTime moment(date, time, zone);
    if (moment.isValid()) return moment;
    // The search starts a second before the day does, because nextTransition looks strictly after
    // its argument and would miss a change at the day's first moment.
    const QTimeZone::OffsetData change = zone.nextTransition(date.startOfDay(zone).addSecs(-1));
    return change.atUtc;
}

}  // namespace

std::optional<QDateTime> googleEventTime(const QJsonObject& time) {
    const QString text = time.value(QStringLiteral("dateTime")).toString();
    if (text.isEmpty()) return std::nullopt;
    const QDateTime read = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!read.isValid()) return std::nullopt;
    // An offset or Z in the text gives another spec than LocalTime; the moment is then fixed and
    // `timeZone` is not consulted.
    if (read.timeSpec() != Qt::LocalTime) return read.toLocalTime();
    const QByteArray zoneId = time.value(QStringLiteral("timeZone")).toString().toUtf8();
    if (!zoneId.isEmpty()) {
        const QTimeZone zone(zoneId);
        if (zone.isValid()) {
            const QDateTime moment = zoneWallClock(read.date(), read.time(), zone);
            if (moment.isValid()) return moment.toLocalTime();
        }
    }
    const QDateTime local = localWallClock(read.date(), read.time());
    if (!local.isValid()) return std::nullopt;
    return local;
}

}  // namespace app
