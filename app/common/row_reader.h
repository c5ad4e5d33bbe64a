#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <type_traits>

#include "app/common/backend_time.h"

namespace app {

// Reads the columns of one backend row, the same way for every model. A required value fails when it is
// missing, null or of another type; the others take their default (none, false, empty) when missing or
// null and fail only on another type. Failing calls `fail` with "table.key: expected ...", which throws
// the model's own error (see throwAs).
class RowReader {
public:
    using Failure = void (*)(const QString& message);

    RowReader(QJsonObject row, const char* table, Failure fail);

    QString text(const char* key) const;
    std::optional<QString> optionalText(const char* key) const;
    bool flag(const char* key) const;
    // A whole number that fits in 64 bits.
    std::optional<qint64> optionalInteger(const char* key) const;
    std::optional<double> optionalNumber(const char* key) const;
    // ISO-8601 text, read by BackendTime::read.
    BackendTime time(const char* key) const;
    std::optional<BackendTime> optionalTime(const char* key) const;
    QJsonArray list(const char* key) const;
    QJsonObject object(const char* key) const;
    // A list whose items are all texts.
    QStringList texts(const char* key) const;

private:
    using Kind = bool (QJsonValue::*)() const;
    // The value of `key`, which must be of the kind.
    QJsonValue required(const char* key, Kind isKind, const char* expected) const;
    // The value of `key`, none when missing or null, else of the kind.
    std::optional<QJsonValue> given(const char* key, Kind isKind, const char* expected) const;
    [[noreturn]] void malformed(const char* key, const char* expected) const;

    QJsonObject row_;
    const char* table_;
    Failure fail_;
};

// The Failure that throws `Error` (constructible from std::string) with the message.
template <class Error>
void throwAs(const QString& message) {
    throw Error(message.toStdString());
}

// The models of a list of rows (a QJsonArray answer, or a list of objects), Model::fromJson of each in
// order; an item that is no object reads as an empty row.
template <class Model, class Rows = QJsonArray>
QList<Model> rowsToModels(const Rows& rows) {
    QList<Model> models;
    models.reserve(rows.size());
    for (const auto& row : rows) {
        if constexpr (std::is_convertible_v<decltype(row), const QJsonObject&>)
            models.append(Model::fromJson(row));
        else
            models.append(Model::fromJson(row.toObject()));
    }
    return models;
}

// An optional text as a column value: null when there is none.
QJsonValue orNull(const std::optional<QString>& text);

}  // namespace app
