/*
 * Decides how two JSON values sort without asking a backend, and gives no answer where the
 * backends' collation or the column's type could change the result. Numbers are settled first,
 * then identical texts, then UUIDs, and last zoned times, which are turned into microseconds since
 * the epoch. Callers must treat an empty result as unknown and not as equal.
 */
#include "platform/backend/order_values.h"

#include <QDate>
#include <QString>

namespace norv::backend {

namespace {

constexpr qint64 kMicrosPerSecond = 1000000;

// The number made of `count` decimal digits at `at`, none when one of them is missing or no digit.
std::optional<int> digitsAt(QStringView text, qsizetype at, qsizetype count) {
    // The bounds are checked here, so zonedInstant can probe fixed positions in a text of any
    // length.
    if (at < 0 || at + count > text.size()) return std::nullopt;
    int value = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + (c - u'0');
    }
    return value;
}

bool isCanonicalUuid(QStringView text) {
    if (text.size() != 36) return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-') return false;
        } else if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) {
            return false;
        }
    }
    return true;
}

int sign(int value) {
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

}  // namespace

std::optional<qint64> zonedInstant(QStringView text) {
    // yyyy-MM-dd[T ]HH:mm:ss
    const auto year = digitsAt(text, 0, 4), month = digitsAt(text, 5, 2), day = digitsAt(text, 8, 2);
    const auto hour = digitsAt(text, 11, 2), minute = digitsAt(text, 14, 2), second = digitsAt(text, 17, 2);
    // The digit checks must come first: finding the seconds at 17 proves the text has at least 19
    // characters, so the separators can be indexed.
    if (!year || !month || !day || !hour || !minute || !second || text[4] != u'-' || text[7] != u'-' ||
        (text[10] != u'T' && text[10] != u't' && text[10] != u' ') || text[13] != u':' || text[16] != u':')
        return std::nullopt;
    const QDate date(*year, *month, *day);
    // QDate refuses days such as 30 February, and a leap second written as 60 is refused too.
    if (!date.isValid() || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
    qsizetype at = 19;
    qint64 micros = 0;
    if (at < text.size() && text[at] == u'.') {
        ++at;
        // The scale drops tenfold before each digit is added, so `.5` gives 500000 and `.000001`
        // gives 1. From the seventh digit on, digits are stepped over without being added.
        qint64 scale = kMicrosPerSecond;
        const qsizetype first = at;
        while (at < text.size() && text[at] >= u'0' && text[at] <= u'9') {
            // Digits below the microsecond are kept by neither backend.
            if (scale > 1) {
                scale /= 10;
                micros += scale * (text[at].unicode() - u'0');
            }
            ++at;
        }
        // A point without digits, or with more than nine, is refused.
        if (at == first || at - first > 9) return std::nullopt;
    }
    if (at >= text.size()) return std::nullopt;  // no zone: a wall-clock time
    qint64 offsetSeconds = 0;
    const QStringView zone = text.mid(at);
    if (zone == u"Z" || zone == u"z") {
        offsetSeconds = 0;
    } else if (zone[0] == u'+' || zone[0] == u'-') {
        // The accepted offsets are `+09`, `+0900` and `+09:00`, or the same with a minus, told
        // apart by length and colon.
        const auto hours = digitsAt(zone, 1, 2);
        std::optional<int> minutes = 0;
        if (zone.size() == 6 && zone[3] == u':')
            minutes = digitsAt(zone, 4, 2);
        else if (zone.size() == 5)
            minutes = digitsAt(zone, 3, 2);
        else if (zone.size() != 3)
            return std::nullopt;
        if (!hours || !minutes || *hours > 23 || *minutes > 59) return std::nullopt;
        offsetSeconds = (*hours * 3600 + *minutes * 60) * (zone[0] == u'+' ? 1 : -1);
    } else {
        return std::nullopt;
    }
    const qint64 days = date.toJulianDay() - QDate(1970, 1, 1).toJulianDay();
    // The offset is subtracted to reach UTC: 1970-01-01T09:00:00+09:00 gives 32400 - 32400 = 0.
    const qint64 seconds = days * 86400 + *hour * 3600 + *minute * 60 + *second - offsetSeconds;
    return seconds * kMicrosPerSecond + micros;
}

std::optional<int> compareOrderValues(const QJsonValue& a, const QJsonValue& b) {
    if (a.isDouble() && b.isDouble()) {
        const double x = a.toDouble(), y = b.toDouble();
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    if (!a.isString() || !b.isString()) return std::nullopt;
    const QString x = a.toString(), y = b.toString();
    const int asText = sign(QStringView(x).compare(QStringView(y)));
    // Identical strings are equal whatever they hold, so this needs no recognised form.
    if (asText == 0) return 0;
    // Hyphens stand at the same places and the letters are lower case, so comparing code units
    // orders the hexadecimal values.
    if (isCanonicalUuid(x) && isCanonicalUuid(y)) return asText;
    const std::optional<qint64> first = zonedInstant(x), second = zonedInstant(y);
    // One instant can be spelled two ways, as with `Z` and `+00:00`. A time column would call
    // these equal and a text column would not.
    if (!first || !second || *first == *second) return std::nullopt;
    const int asInstant = *first < *second ? -1 : 1;
    // 2026-01-01T09:00:00+09:00 is midnight UTC, before 2026-01-01T05:00:00Z, yet its text sorts
    // after it. The answer then depends on the column's type, so none is given.
    if (asInstant != asText) return std::nullopt;
    return asInstant;
}

}  // namespace norv::backend
