#pragma once

#include <QJsonValue>
#include <QStringView>
#include <optional>

namespace norv::backend {

// The order in which both backends sort two values of one column, told from the values alone: -1 when `a`
// comes first in ascending order, 1 when `b` does, 0 when they are the same value; none when it cannot be
// told here. Numbers compare as numbers. Texts compare only in two forms whose order does not hang on the
// backend's collation: keys in the canonical lower-case UUID form, and ISO-8601 times with a zone, by
// their instant where that agrees with their text's order (a text column holding times sorts as text).
// Nulls, and values of other kinds or of two kinds, are none.
std::optional<int> compareOrderValues(const QJsonValue& a, const QJsonValue& b);

// The instant of an ISO-8601 time with a zone ("2026-01-01T09:30:00.5+09:00", "… Z"), in microseconds
// since the epoch; none for any other text, a time without zone included.
std::optional<qint64> zonedInstant(QStringView text);

}  // namespace norv::backend
