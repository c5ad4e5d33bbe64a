#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <optional>

namespace app {

// The moment of a Google event's `start` or `end` object. Its `dateTime` is read with the offset it carries;
// without one, as the wall clock of the object's `timeZone` (a time that zone skips reads as the first moment
// after the gap), or of the local zone when it names no zone known here. None for an all-day time (a `date`
// only) or a text that is no date-time. The moment is shown in the local zone.
std::optional<QDateTime> googleEventTime(const QJsonObject& time);

}  // namespace app
