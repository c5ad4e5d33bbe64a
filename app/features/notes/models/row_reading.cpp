/*
 * Reads single typed values out of a JSON row for the notes tables. Each reader fetches the key,
 * settles what a missing value means, and hands a wrong type to one helper that throws
 * NoteFormatError naming the table and key.
 */
#include "app/features/notes/models/row_reading.h"

#include <cmath>

#include "app/features/notes/models/note_model.h"

namespace app::notes_rows {

namespace {

// Never returns, so callers can go on to use the value after the check. A bad title in `notes`
// reads "notes.title: expected text".
[[noreturn]] void malformed(const char* table, const QString& key, const char* expected) {
    throw NoteFormatError(QStringLiteral("%1.%2: expected %3")
                              .arg(QLatin1String(table), key, QLatin1String(expected))
                              .toStdString());
}

bool isMissing(const QJsonValue& value) {
    return value.isNull() || value.isUndefined();
}

}  // namespace

QString requiredText(const QJsonObject& row, const char* table, const QString& key) {
    const QJsonValue value = row.value(key);
    if (!value.isString()) malformed(table, key, "text");
    return value.toString();
}

std::optional<QString> optionalText(const QJsonObject& row, const char* table, const QString& key) {
    const QJsonValue value = row.value(key);
    if (isMissing(value)) return std::nullopt;
    if (!value.isString()) malformed(table, key, "text or null");
    return value.toString();
}

bool flag(const QJsonObject& row, const char* table, const QString& key) {
    const QJsonValue value = row.value(key);
    if (isMissing(value)) return false;
    if (!value.isBool()) malformed(table, key, "a boolean");
    return value.toBool();
}

qint64 count(const QJsonObject& row, const char* table, const QString& key) {
    const QJsonValue value = row.value(key);
    if (isMissing(value)) return 0;
    // JSON numbers are doubles here, so a whole value is told by truncation: 3.0 passes as 3, 3.5
    // throws.
    if (!value.isDouble() || std::trunc(value.toDouble()) != value.toDouble())
        malformed(table, key, "an integer");
    return value.toInteger();
}

QDateTime requiredTime(const QJsonObject& row, const char* table, const QString& key) {
    // A missing or non-text value already throws in requiredText; the check below catches text
    // that does not parse as a time.
    const QDateTime time = parseBackendTime(requiredText(row, table, key));
    if (!time.isValid()) malformed(table, key, "an ISO-8601 time");
    return time;
}

QJsonValue nullable(const std::optional<QString>& text) {
    return text ? QJsonValue(*text) : QJsonValue();
}

}  // namespace app::notes_rows
