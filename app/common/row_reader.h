#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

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
    // The value of `key` in the row, none when the row has no such key. It is read in place: a value copied
    // out of the row takes a reference to the row's data and lets go of it again.
    std::optional<QJsonValueConstRef> find(const char* key) const;
    // The value of `key`, which must be of the kind.
    QJsonValueConstRef required(const char* key, QJsonValue::Type kind, const char* expected) const;
    // The value of `key`, none when missing or null, else of the kind.
    std::optional<QJsonValueConstRef> given(const char* key, QJsonValue::Type kind,
                                            const char* expected) const;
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

// A converter of row lists as rowsToModels, that keeps each row's model by its `keyColumn` and reuses it
// while the row is unchanged: a list of many rows that changed in a few converts only those. Rows of the
// list a stream gave before share their data with the next, so an unchanged row compares at once.
template <typename Model>
std::function<QList<Model>(const QJsonArray&)> rowsToModelsKeeping(const QString& keyColumn) {
    struct Kept {
        QJsonArray rows;
        QList<Model> models;
        QHash<QString, qsizetype> byKey;  // row key -> index in rows and models
    };
    auto kept = std::make_shared<Kept>();
    return [kept, keyColumn](const QJsonArray& rows) {
        QList<Model> models;
        models.reserve(rows.size());
        QHash<QString, qsizetype> byKey;
        byKey.reserve(rows.size());
        for (const QJsonValue& value : rows) {
            const QJsonObject row = value.toObject();
            const QString key = row.value(keyColumn).toString();
            const qsizetype before = key.isEmpty() ? -1 : kept->byKey.value(key, -1);
            if (before >= 0 && kept->rows.at(before).toObject() == row)
                models.append(kept->models.at(before));
            else
                models.append(Model::fromJson(row));
            if (!key.isEmpty()) byKey.insert(key, models.size() - 1);
        }
        *kept = Kept{rows, models, std::move(byKey)};
        return models;
    };
}

// An optional text as a column value: null when there is none.
QJsonValue orNull(const std::optional<QString>& text);

}  // namespace app
