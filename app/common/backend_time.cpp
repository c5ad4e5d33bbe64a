#include "app/common/backend_time.h"

#include <QHash>
#include <QRegularExpression>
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

// Whether the local zone keeps one offset from the start of the day before `day` to the end of the day after
// it (days since the epoch, of the wall clock read as UTC). A zone changes its offset at most once in such a
// stretch, so equal offsets at its two ends mean no change within. The answers are kept per thread for the
// zone TZ names: a list of rows reads a few days many times, each look at the zone takes the C library's
// process-wide lock, and lists are read on several threads at once.
bool steadyAround(qint64 day) {
    struct Memo {
        std::optional<std::string> zone;
        QHash<qint64, bool> days;
    };
    thread_local Memo memo;
    // getenv, not qgetenv: no lock, no copy; the text is only compared.
    const char* zone = std::getenv("TZ");
    if (memo.zone != (zone ? std::optional<std::string>(zone) : std::nullopt)) {
        memo.zone = zone ? std::optional<std::string>(zone) : std::nullopt;
        memo.days.clear();
    }
    const auto known = memo.days.constFind(day);
    if (known != memo.days.constEnd()) return *known;
    const bool steady = localOffsetAt((day - 1) * 86400) == localOffsetAt((day + 2) * 86400);
    memo.days.insert(day, steady);
    return steady;
}

}  // namespace

QDateTime localWallClock(const QDate& date, const QTime& time) {
    if (!date.isValid() || !time.isValid()) return {};
    const qint64 wall =
        QDateTime(date, QTime(time.hour(), time.minute(), time.second()), Qt::UTC).toSecsSinceEpoch();
    // No change of offset near: the wall clock names one moment. Each local conversion costs a look at the
    // zone, so the common case takes no more than this one.
    if (steadyAround(wall >= 0 ? wall / 86400 : (wall - 86399) / 86400))
        return QDateTime(date, time, Qt::LocalTime);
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

BackendTime BackendTime::read(const QString& text) {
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
    BackendTime time(moment);
    time.read_ = time;
    time.micros_ = int(micros % 1000);
    return time;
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
