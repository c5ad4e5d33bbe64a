#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

namespace app::notes_rows {

// Readers of the columns the notes tables share; each throws NoteFormatError naming `table.key`.
QString requiredText(const QJsonObject& row, const char* table, const QString& key);
std::optional<QString> optionalText(const QJsonObject& row, const char* table, const QString& key);
bool flag(const QJsonObject& row, const char* table, const QString& key);
qint64 count(const QJsonObject& row, const char* table, const QString& key);
QDateTime requiredTime(const QJsonObject& row, const char* table, const QString& key);
QJsonValue nullable(const std::optional<QString>& text);

}  // namespace app::notes_rows
