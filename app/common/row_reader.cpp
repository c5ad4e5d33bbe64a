/*
 * Turns the columns of one JSON row into typed values, or fails with a message that names the
 * table and the column. The public readers take their value through required() or given(), which
 * both look it up with find() and check its JSON type. What does not fit ends in malformed(),
 * which leaves by exception, so the code after a check uses the value without testing it again.
 */
#include "app/common/row_reader.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

namespace app {

// `table` is kept as a bare pointer and read only on failure, so the text must outlive the reader,
// as a string literal does.
RowReader::RowReader(QJsonObject row, const char* table, Failure fail)
    : row_(std::move(row)), table_(table), fail_(fail) {}

void RowReader::malformed(const char* key, const char* expected) const {
    // Table "notes" with key "title" gives "notes.title: expected text".
    const QString message = QStringLiteral("%1.%2: expected %3")
                                .arg(QLatin1String(table_), QLatin1String(key), QLatin1String(expected));
    fail_(message);
    // A failure that returns still ends the read.
    throw std::runtime_error(message.toStdString());
}

// The reference points into row_, so it must not be used after the reader is gone.
std::optional<QJsonValueConstRef> RowReader::find(const char* key) const {
    const auto at = row_.constFind(QLatin1String(key));
    if (at == row_.constEnd()) return std::nullopt;
    return *at;
}

QJsonValueConstRef RowReader::required(const char* key, QJsonValue::Type kind, const char* expected) const {
    const std::optional<QJsonValueConstRef> value = find(key);
    // A JSON null has a type of its own, so it fails here just as a missing key does.
    if (!value || value->type() != kind) malformed(key, expected);
    return *value;
}

std::optional<QJsonValueConstRef> RowReader::given(const char* key, QJsonValue::Type kind,
                                                   const char* expected) const {
    std::optional<QJsonValueConstRef> value = find(key);
    if (!value) return std::nullopt;
    const QJsonValue::Type type = value->type();
    // Null has to be sorted out before the kind is compared, or an empty optional column would
    // count as malformed.
    if (type == QJsonValue::Null || type == QJsonValue::Undefined) return std::nullopt;
    if (type != kind) malformed(key, expected);
    return value;
}

QString RowReader::text(const char* key) const {
    return required(key, QJsonValue::String, "text").toString();
}

std::optional<QString> RowReader::optionalText(const char* key) const {
    const std::optional<QJsonValueConstRef> value = given(key, QJsonValue::String, "text or null");
    if (!value) return std::nullopt;
    return value->toString();
}

bool RowReader::flag(const char* key) const {
    const std::optional<QJsonValueConstRef> value = given(key, QJsonValue::Bool, "a boolean");
    return value && value->toBool();
}

std::optional<qint64> RowReader::optionalInteger(const char* key) const {
    const std::optional<QJsonValueConstRef> value = given(key, QJsonValue::Double, "an integer");
    if (!value) return std::nullopt;
    const double number = value->toDouble();
    if (std::trunc(number) != number || std::abs(number) > double(std::numeric_limits<qint64>::max()))
        malformed(key, "an integer");
    // Taken from the JSON value and not from `number`: a double holds whole numbers exactly only
    // up to 2^53, so 9007199254740993 would come back as 9007199254740992.
    return value->toInteger();
}

std::optional<double> RowReader::optionalNumber(const char* key) const {
    const std::optional<QJsonValueConstRef> value = given(key, QJsonValue::Double, "a number");
    if (!value) return std::nullopt;
    return value->toDouble();
}

BackendTime RowReader::time(const char* key) const {
    const BackendTime time = BackendTime::read(text(key));
    if (!time.isValid()) malformed(key, "an ISO-8601 time");
    return time;
}

std::optional<BackendTime> RowReader::optionalTime(const char* key) const {
    const std::optional<QString> written = optionalText(key);
    if (!written) return std::nullopt;
    const BackendTime time = BackendTime::read(*written);
    if (!time.isValid()) malformed(key, "an ISO-8601 time");
    return time;
}

QJsonArray RowReader::list(const char* key) const {
    return required(key, QJsonValue::Array, "a list").toArray();
}

QJsonObject RowReader::object(const char* key) const {
    return required(key, QJsonValue::Object, "an object").toObject();
}

QStringList RowReader::texts(const char* key) const {
    const std::optional<QJsonValueConstRef> value = given(key, QJsonValue::Array, "a list of texts");
    QStringList result;
    if (!value) return result;
    for (const QJsonValue& item : value->toArray()) {
        // One item of another type, null included, fails the whole column; no shortened list is
        // returned.
        if (!item.isString()) malformed(key, "a list of texts");
        result.append(item.toString());
    }
    return result;
}

QJsonValue orNull(const std::optional<QString>& text) {
    // An empty text stays an empty text; only a missing one becomes null.
    return text ? QJsonValue(*text) : QJsonValue();
}

}  // namespace app
