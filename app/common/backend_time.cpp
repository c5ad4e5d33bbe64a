#include "app/common/backend_time.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/async/clock.h"

namespace app {

QDateTime localNow() {
    const QDateTime now = norv::clock().now().toLocalTime();
    return QDateTime(now.date(), now.time(), Qt::LocalTime);
}

namespace {

qint64 localOffsetAt(qint64 secondsSinceEpoch) {
    return QDateTime::fromSecsSinceEpoch(secondsSinceEpoch, Qt::LocalTime).offsetFromUtc();
}

// The local zone's offset when it keeps one from the start of the day before `day` to the end of the day
// after it (days since the epoch, of the wall clock read as UTC); none when it changes within. A zone changes
// its offset at most once in such a stretch, so equal offsets at its two ends mean no change within. The
// answers are kept per thread for the zone TZ names: a list of rows reads a few days many times, each look at
// the zone takes the C library's process-wide lock, and lists are read on several threads at once.
std::optional<qint64> steadyOffsetAround(qint64 day) {
    struct Memo {
        std::optional<std::string> zone;
        QHash<qint64, std::optional<qint64>> days;
    };
    thread_local Memo memo;
    // getenv, not qgetenv: no lock, no copy; the text is only compared.
    const char* zone = std::getenv("TZ");
    if (zone ? !memo.zone || *memo.zone != zone : memo.zone.has_value()) {
        memo.zone = zone ? std::optional<std::string>(zone) : std::nullopt;
        memo.days.clear();
    }
    const auto known = memo.days.constFind(day);
    if (known != memo.days.constEnd()) return *known;
    const qint64 first = localOffsetAt((day - 1) * 86400);
    const std::optional<qint64> steady =
        first == localOffsetAt((day + 2) * 86400) ? std::optional<qint64>(first) : std::nullopt;
    memo.days.insert(day, steady);
    return steady;
}

}  // namespace

QDateTime localWallClock(const QDate& date, const QTime& time) {
    if (!date.isValid() || !time.isValid()) return {};
    // The wall clock read as UTC, in seconds since the epoch (day 2440588 of the Julian count).
    const qint64 day = date.toJulianDay() - 2440588;
    const qint64 wall = day * 86400 + time.msecsSinceStartOfDay() / 1000;
    // No change of offset near: the wall clock names one moment, wall minus the offset. Made from that
    // moment, the local time costs the C library one conversion; made from its fields, several (mktime
    // searches).
    if (const std::optional<qint64> offset = steadyOffsetAround(day))
        return QDateTime::fromMSecsSinceEpoch((wall - *offset) * 1000 + time.msec(), Qt::LocalTime);
    // A zone changes its offset at most once within a day either side: the moments that show the wall clock
    // are wall minus one of the two offsets, where that offset holds.
    const qint64 before = localOffsetAt(wall - 86400);
    const qint64 after = localOffsetAt(wall + 86400);
    if (before == after) return QDateTime(date, time, Qt::LocalTime);
    std::optional<qint64> moment;
    for (const qint64 offset : {before, after}) {
        const qint64 candidate = wall - offset;
        if (localOffsetAt(candidate) == offset && (!moment || candidate < *moment)) moment = candidate;
    }
    int milliseconds = time.msec();
    if (!moment) {
        // In the gap: the change of offset happens between these two moments.
        qint64 low = wall - after, high = wall - before;
        while (high - low > 1) {
            const qint64 middle = low + (high - low) / 2;
            (localOffsetAt(middle) == after ? high : low) = middle;
        }
        moment = high;
        milliseconds = 0;
    }
    return QDateTime::fromSecsSinceEpoch(*moment, Qt::LocalTime).addMSecs(milliseconds);
}

QDateTime parseBackendTime(const QString& text) {
    static const QRegularExpression zone(QStringLiteral("(?:[Zz]|[+-]\\d\\d(?::?\\d\\d)?)\\s*$"));
    static const QRegularExpression timeOfDay(QStringLiteral("[T ]\\d\\d:"));
    if (timeOfDay.match(text).hasMatch() && !zone.match(text).hasMatch()) {
        // A wall-clock time: read its fields as they are, then find the moment the local zone shows them.
        const QDateTime fields = QDateTime::fromString(text + u'Z', Qt::ISODateWithMs);
        if (fields.isValid()) return localWallClock(fields.date(), fields.time());
    }
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (time.isValid() && time.timeSpec() == Qt::OffsetFromUTC) time = time.toUTC();
    return time;
}

QString formatBackendTime(const QDateTime& time) {
    return time.toString(Qt::ISODateWithMs);
}

namespace {

// The unit at `i` of a string or of UTF-8 bytes: the form below is ASCII, where the two agree.
char16_t unitAt(const QString& text, qsizetype i) {
    return text[i].unicode();
}
char16_t unitAt(QByteArrayView text, qsizetype i) {
    return char16_t(uchar(text[i]));
}

// The digits text[at, at + count) as a number; -1 when any is no digit.
template <class Text>
int digitsAt(const Text& text, qsizetype at, int count) {
    int value = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        const char16_t c = unitAt(text, i);
        if (c < u'0' || c > u'9') return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// The forms almost every row writes, "YYYY-MM-DDTHH:MM:SS" with an optional fraction, and either no zone (a
// wall-clock time) or "Z" or "+HH:MM" (a moment, as the backends write their zoned columns): the fields,
// microseconds and offset, read without the general parser. Nothing for any other text, which the general
// parser reads.
struct PlainTimeFields {
    QDate date;
    QTime time;                 // to the millisecond
    std::optional<int> micros;  // the whole fraction in microseconds, when the text had one
    std::optional<int> offset;  // seconds east of UTC, when the text named its zone
};
template <class Text>
std::optional<PlainTimeFields> plainTime(const Text& text) {
    const auto at = [&](qsizetype i) { return unitAt(text, i); };
    if (text.size() < 19 || at(4) != u'-' || at(7) != u'-' || at(10) != u'T' || at(13) != u':' ||
        at(16) != u':')
        return std::nullopt;
    const int year = digitsAt(text, 0, 4), month = digitsAt(text, 5, 2), day = digitsAt(text, 8, 2);
    const int hour = digitsAt(text, 11, 2), minute = digitsAt(text, 14, 2), second = digitsAt(text, 17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0) return std::nullopt;
    // The zone ends the text: "Z", or an offset of six characters.
    qsizetype end = text.size();
    std::optional<int> offset;
    if (end > 19 && at(end - 1) == u'Z') {
        offset = 0;
        end -= 1;
    } else if (end >= 25 && (at(end - 6) == u'+' || at(end - 6) == u'-') && at(end - 3) == u':') {
        const int hours = digitsAt(text, end - 5, 2), minutes = digitsAt(text, end - 2, 2);
        // Offsets past the fourteen hours any zone uses are left to the general parser.
        if (hours < 0 || minutes < 0 || minutes > 59 || hours * 60 + minutes > 14 * 60) return std::nullopt;
        offset = (at(end - 6) == u'-' ? -1 : 1) * (hours * 3600 + minutes * 60);
        end -= 6;
    }
    std::optional<int> micros;
    if (end > 19) {
        const qsizetype digits = end - 20;
        // Only a wall-clock time is read with a comma here: the general parser reads a zoned time's.
        const bool separator = at(19) == u'.' || (at(19) == u',' && !offset);
        if (!separator || digits < 1) return std::nullopt;
        for (qsizetype i = 20; i < end; ++i)
            if (at(i) < u'0' || at(i) > u'9') return std::nullopt;
        // Digits past the sixth are dropped, as the general reading does.
        int value = digitsAt(text, 20, int(std::min<qsizetype>(digits, 6)));
        for (qsizetype i = digits; i < 6; ++i) value *= 10;
        micros = value;
    }
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, micros.value_or(0) / 1000);
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    return PlainTimeFields{date, time, micros, offset};
}

}  // namespace

BackendTime BackendTime::fromFields(const QDate& date, const QTime& time, std::optional<int> micros,
                                    std::optional<int> offset) {
    // A zoned time is held in UTC, as the general parser holds it.
    const QDateTime moment =
        offset ? QDateTime(date, time, Qt::UTC).addSecs(-*offset) : localWallClock(date, time);
    if (!micros || !moment.isValid()) return BackendTime(moment);
    return BackendTime(moment, *micros % 1000);
}

BackendTime BackendTime::read(QByteArrayView utf8) {
    if (const std::optional<PlainTimeFields> fields = plainTime(utf8))
        return fromFields(fields->date, fields->time, fields->micros, fields->offset);
    return read(QString::fromUtf8(utf8));
}

BackendTime BackendTime::read(const QString& text) {
    if (const std::optional<PlainTimeFields> fields = plainTime(text))
        return fromFields(fields->date, fields->time, fields->micros, fields->offset);
    // The fraction is taken apart here: QDateTime rounds it to the millisecond, possibly into the next
    // second.
    static const QRegularExpression fraction(QStringLiteral("([T ]\\d\\d:\\d\\d:\\d\\d)[.,](\\d+)"));
    const QRegularExpressionMatch match = fraction.match(text);
    if (!match.hasMatch()) return BackendTime(parseBackendTime(text));
    const qint64 micros = match.captured(2).left(6).leftJustified(6, u'0').toLongLong();
    // Three digits read exactly: no rounding, and no second conversion of a local time to add them.
    QString whole = text;
    whole.replace(match.capturedStart(2), match.capturedLength(2),
                  QString::number(micros / 1000).rightJustified(3, u'0'));
    const QDateTime moment = parseBackendTime(whole);
    if (!moment.isValid()) return BackendTime(moment);
    return BackendTime(moment, int(micros % 1000));
}

int BackendTime::subMilliseconds() const {
    const QDateTime& now = *this;
    return now == read_ && now.timeSpec() == read_.timeSpec() ? micros_ : 0;
}

QString formatLocalBackendTime(const BackendTime& time) {
    if (time.timeSpec() == Qt::LocalTime) return formatBackendTime(time);
    return formatBackendTime(QDateTime(time).toLocalTime());
}

QString formatBackendTime(const BackendTime& time) {
    QString text = formatBackendTime(static_cast<const QDateTime&>(time));
    const int micros = time.subMilliseconds();
    // After the three digits of the milliseconds.
    if (micros) text.insert(text.indexOf(u'.') + 4, QString::number(micros).rightJustified(3, u'0'));
    return text;
}

}  // namespace app
