/*
 * Converts column values from JSON bodies and filter text into the form in which they are stored,
 * so that different spellings of a UUID, boolean or time end up alike. fromJson() and
 * fromFilterText() both refuse broken surrogate pairs first, and scalar text then meets in
 * scalarFromText(). Arrays pass through arrayValue() and end as compact JSON text, while dates and
 * timestamps are parsed into an Instant and printed again. Input refused by the checks here raises
 * a BackendError with status 400.
 */
#include "platform/backend/embedded/value_codec.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUuid>
#include <chrono>

#include "platform/backend/backend_error.h"
#include "platform/backend/embedded/vector_value.h"

namespace norv::backend::embedded::value_codec {

namespace {

struct Instant {
    qint64 seconds = 0;  // since the epoch, UTC (or wall time for a value without zone)
    int micros = 0;
};

// Accepts a date alone, read as midnight, or one with a time, an optional fraction and a zone;
// other text gives nullopt. Without applyOffset a zone is still allowed but ignored, so the wall
// time stays as written.
std::optional<Instant> parseInstant(const QString& text, bool applyOffset) {
    static const QRegularExpression pattern(QStringLiteral(
        R"(^\s*(\d{4})-(\d{2})-(\d{2})(?:[Tt ](\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,9}))?)?)?\s*(Z|z|UTC|[+-]\d{2}(?::?\d{2})?)?\s*$)"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch()) return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const int hour = m.captured(4).toInt(), minute = m.captured(5).toInt(), second = m.captured(6).toInt();
    // Hour 24 and second 60 pass and roll over in the sum below: "2024-01-31 24:00" becomes
    // 2024-02-01 00:00. QDate refuses days such as 30 February.
    if (!date.isValid() || hour > 24 || minute > 59 || second > 60) return std::nullopt;
    QString fraction = m.captured(7);
    // Pads or cuts to six digits without rounding: ".5" gives 500000, ".1234567" gives 123456 and
    // a missing fraction gives 0.
    fraction = fraction.left(6).leftJustified(6, u'0');
    Instant instant;
    instant.seconds =
        QDateTime(date, QTime(0, 0), Qt::UTC).toSecsSinceEpoch() + hour * 3600 + minute * 60 + second;
    instant.micros = fraction.toInt();
    const QString zone = m.captured(8);
    if (applyOffset && !zone.isEmpty() && zone[0] != u'Z' && zone[0] != u'z' &&
        zone != QLatin1String("UTC")) {
        // An offset ahead of UTC is subtracted: "12:00+05:30" has the digits "0530", which make
        // 19800 seconds, and becomes 06:30 UTC. "+05" leaves the minutes empty, which reads as 0.
        const QString digits = zone.mid(1).remove(u':');
        const int offset = digits.left(2).toInt() * 3600 + digits.mid(2, 2).toInt() * 60;
        instant.seconds -= zone[0] == u'+' ? offset : -offset;
    }
    return instant;
}

// The width is fixed, with 42 microseconds printed as ".000042", so timestamps of one column with
// four-digit years sort as text in time order.
QString format(const Instant& instant, bool withZone) {
    const QDateTime time = QDateTime::fromSecsSinceEpoch(instant.seconds, Qt::UTC);
    QString text = time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + u'.' +
                   QString::number(instant.micros).rightJustified(6, u'0');
    if (withZone) text += QStringLiteral("+00:00");
    return text;
}

// Strings come back without quotes, ready to be parsed as text. Seventeen significant digits are
// enough to read the same double back.
QString jsonText(const QJsonValue& value) {
    if (value.isString()) return value.toString();
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    if (value.isBool()) return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.isDouble()) return QString::number(value.toDouble(), 'g', 17);
    return QStringLiteral("null");
}

// QJsonDocument takes an array or object at its top, so the value is wrapped in an array and the
// outer brackets are cut off: ["a"] leaves "a" with its quotes.
QString compactJson(const QJsonValue& value) {
    QJsonArray wrapper{value};
    QByteArray text = QJsonDocument(wrapper).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(text.mid(1, text.size() - 2));
}

bool isUuid(const QString& text) {
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9a-fA-F]{8}-?[0-9a-fA-F]{4}-?[0-9a-fA-F]{4}-?[0-9a-fA-F]{4}-?[0-9a-fA-F]{12}$"));
    return pattern.match(text).hasMatch();
}

// Expects text that passed isUuid(). Lower case and hyphens in fixed places make the accepted
// spellings of one UUID equal as text.
QString canonicalUuid(const QString& text) {
    QString hex = text.toLower();
    hex.remove(u'-');
    return hex.left(8) + u'-' + hex.mid(8, 4) + u'-' + hex.mid(12, 4) + u'-' + hex.mid(16, 4) + u'-' +
           hex.mid(20);
}

std::optional<bool> parseBool(const QString& text) {
    const QString t = text.trimmed().toLower();
    static const QStringList yes = {QStringLiteral("t"),   QStringLiteral("true"), QStringLiteral("y"),
                                    QStringLiteral("yes"), QStringLiteral("on"),   QStringLiteral("1")};
    static const QStringList no = {QStringLiteral("f"),  QStringLiteral("false"), QStringLiteral("n"),
                                   QStringLiteral("no"), QStringLiteral("off"),   QStringLiteral("0")};
    if (yes.contains(t)) return true;
    if (no.contains(t)) return false;
    return std::nullopt;
}

// A JSON number as a whole bigint; fractions and numbers out of its range have none.
std::optional<qint64> wholeNumber(double number) {
    // 2^63 is exact as a double; casting anything outside [-2^63, 2^63) would be undefined.
    constexpr double kLimit = 9223372036854775808.0;
    // Written as a negation so that NaN, for which both comparisons are false, is refused too.
    if (!(number >= -kLimit && number < kLimit)) return std::nullopt;
    const auto whole = static_cast<qint64>(number);
    if (double(whole) != number) return std::nullopt;
    return whole;
}

// Array literals in filters ({a,b}) and JSON arrays in bodies both become a JSON array.
QJsonArray arrayFromText(const ColumnSchema& column, const QString& text) {
    const QString t = text.trimmed();
    if (t.startsWith(u'[')) {
        const QJsonDocument document = QJsonDocument::fromJson(t.toUtf8());
        if (document.isArray()) return document.array();
    }
    if (!t.startsWith(u'{') || !t.endsWith(u'}')) throwInvalidInput(column.sqlTypeName(), text);
    QJsonArray items;
    const QString inner = t.mid(1, t.size() - 2);
    // Without this, "{}" would give one empty item instead of none.
    if (inner.trimmed().isEmpty()) return items;
    QString current;
    bool quoted = false;
    // Runs one step past the end to store the last item. In a,"b,c" the quoted comma is kept,
    // giving the items a and b,c. A backslash takes the next character as it is, so an escaped
    // quote does not end the quoting.
    for (qsizetype i = 0; i <= inner.size(); ++i) {
        if (i == inner.size() || (!quoted && inner[i] == u',')) {
            items.append(current);
            current.clear();
        } else if (inner[i] == u'\\' && i + 1 < inner.size()) {
            current += inner[++i];
        } else if (inner[i] == u'"') {
            quoted = !quoted;
        } else {
            current += inner[i];
        }
    }
    return items;
}

// Null items are kept, and the others are brought to the item type of the column, so a number in a
// text[] becomes a string: 5 is stored as "5".
QVariant arrayValue(const ColumnSchema& column, const QJsonArray& items) {
    QJsonArray out;
    for (const QJsonValue& item : items) {
        if (item.isNull()) {
            out.append(QJsonValue::Null);
        } else if (column.type == ColumnType::Int8Array) {
            bool ok = false;
            // A failed toLongLong() returns 0, so `ok` has to decide for items that are not
            // numbers. The item true, for instance, reads as an empty string and is refused.
            const std::optional<qint64> n =
                item.isDouble() ? wholeNumber(item.toDouble()) : item.toString().toLongLong(&ok);
            if (!n || (!item.isDouble() && !ok)) throwInvalidInput(QStringLiteral("bigint"), jsonText(item));
            out.append(*n);
        } else if (column.type == ColumnType::UuidArray) {
            if (!item.isString() || !isUuid(item.toString()))
                throwInvalidInput(QStringLiteral("uuid"), jsonText(item));
            out.append(canonicalUuid(item.toString()));
        } else {
            out.append(jsonText(item));
        }
    }
    return compactJson(out);
}

QVariant scalarFromText(const ColumnSchema& column, const QString& text) {
    switch (column.type) {
        case ColumnType::Uuid:
            if (!isUuid(text)) throwInvalidInput(column.sqlTypeName(), text);
            return canonicalUuid(text);
        case ColumnType::Text:
            return text;
        case ColumnType::Int4:
        case ColumnType::Int8: {
            bool ok = false;
            const qint64 n = text.trimmed().toLongLong(&ok);
            // Only int4 needs its own range check, as toLongLong() already fails beyond bigint:
            // 2147483648 is refused for int4 and accepted for int8.
            if (!ok || (column.type == ColumnType::Int4 && (n > INT32_MAX || n < INT32_MIN)))
                throwInvalidInput(column.sqlTypeName(), text);
            return n;
        }
        case ColumnType::Float8: {
            bool ok = false;
            const double d = text.trimmed().toDouble(&ok);
            if (!ok) throwInvalidInput(column.sqlTypeName(), text);
            return d;
        }
        case ColumnType::Bool: {
            const auto b = parseBool(text);
            if (!b) throwInvalidInput(column.sqlTypeName(), text);
            return qint64(*b ? 1 : 0);
        }
        case ColumnType::Timestamptz:
        case ColumnType::Timestamp: {
            const auto t = canonicalTimestamp(text, column.type == ColumnType::Timestamptz);
            if (!t) throwInvalidInput(column.sqlTypeName(), text);
            return *t;
        }
        case ColumnType::Date: {
            const auto d = canonicalDate(text);
            if (!d) throwInvalidInput(column.sqlTypeName(), text);
            return *d;
        }
        case ColumnType::Json:
        case ColumnType::Jsonb: {
            QJsonParseError error;
            // The added brackets let a bare 5 or "a" parse. Counting the items then refuses empty
            // text, which makes [], and 1,2, which makes two items.
            const QJsonDocument document =
                QJsonDocument::fromJson(QByteArray("[") + text.toUtf8() + "]", &error);
            if (error.error != QJsonParseError::NoError || document.array().size() != 1)
                throwInvalidInput(column.sqlTypeName(), text);
            return compactJson(document.array().first());
        }
        case ColumnType::TextArray:
        case ColumnType::UuidArray:
        case ColumnType::Int8Array:
            return arrayValue(column, arrayFromText(column, text));
        case ColumnType::Vector:
            return vector_value::fromText(text);
    }
    return text;
}

}  // namespace

// The two-argument arg() fills both places at once, so a "%1" inside the input is not replaced.
void throwInvalidInput(const QString& typeName, const QString& text) {
    throw BackendError(QStringLiteral("invalid input syntax for type %1: \"%2\"").arg(typeName, text),
                       QStringLiteral("22P02"), {}, {}, 400);
}

// A lone half of a surrogate pair has no UTF-8 form and could not be stored unchanged. A high half
// followed by a low one is a single character, so the index skips both.
void requireWholeCharacters(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!c.isSurrogate()) continue;
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        throw BackendError(QStringLiteral("unsupported Unicode escape sequence"), QStringLiteral("22P05"),
                           c.isHighSurrogate()
                               ? QStringLiteral("Unicode high surrogate must be followed by a low surrogate.")
                               : QStringLiteral("Unicode low surrogate must follow a high surrogate."),
                           {}, 400);
    }
}

// Walks nested arrays and objects, object keys included; numbers, booleans and null hold no text
// and pass.
void requireWholeCharacters(const QJsonValue& value) {
    if (value.isString()) {
        requireWholeCharacters(value.toString());
    } else if (value.isArray()) {
        for (const QJsonValue& item : value.toArray()) requireWholeCharacters(item);
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            requireWholeCharacters(it.key());
            requireWholeCharacters(it.value());
        }
    }
}

// `withZone` both applies the offset and prints "+00:00": "2024-05-01 12:00+02" gives
// "2024-05-01T10:00:00.000000+00:00" with it and "2024-05-01T12:00:00.000000" without.
std::optional<QString> canonicalTimestamp(const QString& text, bool withZone) {
    const auto instant = parseInstant(text, withZone);
    if (!instant) return std::nullopt;
    return format(*instant, withZone);
}

// A zone does not shift the day: "2024-05-01T23:30-05:00" stays 2024-05-01.
std::optional<QString> canonicalDate(const QString& text) {
    const auto instant = parseInstant(text, false);
    if (!instant) return std::nullopt;
    return format(*instant, false).left(10);
}

// Gives the same form as canonicalTimestamp() with a zone, so the two can be compared as text.
QString nowTimestamp() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const qint64 micros = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
    return format(Instant{micros / 1000000, int(micros % 1000000)}, true);
}

QString randomUuid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// JSON null or a missing value becomes an invalid QVariant before the type is looked at, even for
// json columns, and `nullable` is not checked here. Vector, JSON and array columns must be settled
// before the test that refuses arrays and objects for scalar columns.
QVariant fromJson(const ColumnSchema& column, const QJsonValue& value) {
    if (value.isNull() || value.isUndefined()) return QVariant();
    requireWholeCharacters(value);
    if (column.type == ColumnType::Vector) return vector_value::fromJson(value);
    if (column.isJson()) return compactJson(value);
    if (column.isArray()) {
        if (value.isArray()) return arrayValue(column, value.toArray());
        if (value.isString()) return arrayValue(column, arrayFromText(column, value.toString()));
        throwInvalidInput(column.sqlTypeName(), jsonText(value));
    }
    // Without this, jsonText() would turn an object into text and a text column would store it.
    if (value.isObject() || value.isArray()) throwInvalidInput(column.sqlTypeName(), jsonText(value));
    switch (column.type) {
        case ColumnType::Bool:
            if (value.isBool()) return qint64(value.toBool() ? 1 : 0);
            break;
        case ColumnType::Int4:
        case ColumnType::Int8:
            if (value.isDouble()) {
                const std::optional<qint64> n = wholeNumber(value.toDouble());
                if (!n) throwInvalidInput(column.sqlTypeName(), jsonText(value));
                // Goes through text to reuse the int4 range check: 3000000000 is whole but refused
                // for int4.
                return scalarFromText(column, QString::number(*n));
            }
            break;
        case ColumnType::Float8:
            if (value.isDouble()) return value.toDouble();
            break;
        default:
            break;
    }
    // Other kinds are read by their text: the string "12" suits an int8 column and the number 1 a
    // bool column, while true is refused for int8.
    return scalarFromText(column, jsonText(value));
}

// Text is never taken for a null value here; "null" is parsed by the column's type like other
// input.
QVariant fromFilterText(const ColumnSchema& column, const QString& text) {
    requireWholeCharacters(text);
    return scalarFromText(column, text);
}

}  // namespace norv::backend::embedded::value_codec
