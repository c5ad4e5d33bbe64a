#pragma once

#include <QJsonValue>
#include <QString>
#include <QVariant>
#include <optional>

#include "platform/backend/embedded/table_schema.h"

namespace norv::backend::embedded {

// Conversions between JSON values, filter text and what SQLite stores, with the hosted database's
// semantics: booleans stored 0/1, JSON and arrays as JSON text, timestamps in one canonical UTC form
// so that their text order is their time order.
namespace value_codec {

// "2026-01-02T03:04:05.123456+00:00" (with zone) or "2026-01-02T03:04:05.123456" (without).
// No zone means UTC; an offset is converted to UTC (and ignored for a column without zone).
std::optional<QString> canonicalTimestamp(const QString& text, bool withZone);
std::optional<QString> canonicalDate(const QString& text);
QString nowTimestamp();
QString randomUuid();

// A written JSON value as stored; a value that does not fit the type throws 22P02.
QVariant fromJson(const ColumnSchema& column, const QJsonValue& value);
// A filter value (text, as the filter grammar gives it) as stored; throws 22P02.
QVariant fromFilterText(const ColumnSchema& column, const QString& text);
// The hosted service's "invalid input syntax" error.
[[noreturn]] void throwInvalidInput(const QString& typeName, const QString& text);
// Text holding half of a UTF-16 surrogate pair has no UTF-8 form: SQLite would store "?" for it, and
// the hosted database refuses it. Throws 22P05 (400) for such text, or for a JSON value holding it
// in a string or a key.
void requireWholeCharacters(const QString& text);
void requireWholeCharacters(const QJsonValue& value);

}  // namespace value_codec

}  // namespace norv::backend::embedded
