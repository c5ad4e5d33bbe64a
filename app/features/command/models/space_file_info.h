#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

namespace app {

// One stored source of a space, from a `space_files` row.
class SpaceFileInfo {
public:
    QString fileId;
    QString fileName;
    QString fileExt;
    std::optional<QString> title;
    std::optional<QString> author;
    std::optional<QString> url;

    bool hasUrl() const { return url && !url->isEmpty(); }

    // Throws std::invalid_argument when a column it reads (status included) is present but not text.
    static SpaceFileInfo fromJson(const QJsonObject& row);
};

}  // namespace app
