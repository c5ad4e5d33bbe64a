#include "app/features/command/models/space_file_info.h"

#include <QJsonValue>
#include <stdexcept>

namespace app {

namespace {

// Absent or null: none; text: the text; anything else is a malformed row.
std::optional<QString> optionalText(const QJsonObject& row, const QString& key) {
    const QJsonValue value = row.value(key);
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    if (!value.isString())
        throw std::invalid_argument(QStringLiteral("%1 is not text").arg(key).toStdString());
    return value.toString();
}

}  // namespace

SpaceFileInfo SpaceFileInfo::fromJson(const QJsonObject& row) {
    optionalText(row, QStringLiteral("status"));
    SpaceFileInfo info;
    info.fileId = optionalText(row, QStringLiteral("file_id")).value_or(QString());
    info.fileName = optionalText(row, QStringLiteral("file_name")).value_or(QString());
    info.fileExt = optionalText(row, QStringLiteral("file_ext")).value_or(QString());
    info.title = optionalText(row, QStringLiteral("title"));
    info.author = optionalText(row, QStringLiteral("author"));
    info.url = optionalText(row, QStringLiteral("url"));
    return info;
}

}  // namespace app
