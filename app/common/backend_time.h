#pragma once

#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <optional>

namespace app {

// A time read from a backend row. A hosted backend gives microseconds, which QDateTime cannot hold: the
// digits below the millisecond are kept beside it and written back while the time is unchanged, so that an
// update does not rewrite the column with less precision. Everything else is the QDateTime's.
class BackendTime : public QDateTime {
public:
    BackendTime() = default;
    // A time made here, with nothing below the millisecond.
    BackendTime(const QDateTime& time) : QDateTime(time) {}  // NOLINT(google-explicit-constructor)

    // The time as parseBackendTime reads it, with its microseconds; invalid when it is no ISO-8601 time.
    static BackendTime read(const QString& text);
    // The same of UTF-8 text, read without making a string of it in the common form.
    static BackendTime read(QByteArrayView utf8);

    // Microseconds below the millisecond (0 to 999), while the time is still the one read.
    int subMilliseconds() const;

private:
    // A time read with `micros` below its millisecond.
    BackendTime(const QDateTime& time, int micros) : QDateTime(time), read_(time), micros_(micros) {}
    // The time a text gave as its fields: a wall-clock time without an offset (seconds east of UTC), else
    // the moment, held in UTC.
    static BackendTime fromFields(const QDate& date, const QTime& time, std::optional<int> micros,
                                  std::optional<int> offset);

    QDateTime read_;  // the time the microseconds belong to
    int micros_ = 0;
};

// The current local time as the app writes it: a wall-clock time, written without an offset (times read
// from the backend keep their form, see parseBackendTime).
QDateTime localNow();

// The moment the local zone shows as `date` `time`: when the zone skips that wall-clock time (a
// spring-forward gap) the first moment after the gap, and when it shows it twice (an hour repeated in autumn)
// the earlier.
QDateTime localWallClock(const QDate& date, const QTime& time);

// Times read from the backend keep their form, held in UTC when the text carries a zone (so that they are
// written back ending in "Z"); a time without a zone stays a wall-clock time.
QDateTime parseBackendTime(const QString& text);
// The ISO-8601 text with milliseconds that parseBackendTime reads back to the same time.
QString formatBackendTime(const QDateTime& time);
// The same, with six fractional digits when the time read had microseconds.
QString formatBackendTime(const BackendTime& time);
// The time's local wall-clock text without zone, for columns without time zone (a zone written there would
// be dropped, not applied): a time held in another zone is converted by its instant first.
QString formatLocalBackendTime(const BackendTime& time);

}  // namespace app
