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
    // "pending", "processed" or "error".
    std::optional<QString> status;

    bool hasUrl() const { return url && !url->isEmpty(); }
    // Whether storing the source failed: it holds no text to search.
    bool failed() const { return status == QLatin1String("error"); }
    // A list's second line of the source: `line`, followed by "처리 실패" when storing the source failed.
    QString markedIfFailed(const QString& line) const;

    // Throws std::invalid_argument when a column it reads (status included) is present but not text.
    static SpaceFileInfo fromJson(const QJsonObject& row);
};

}  // namespace app
