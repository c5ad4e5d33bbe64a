#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <optional>

#include "app/common/backend_time.h"

namespace app {

// One row of `folders`. Folders are not compared by value.
class FolderModel {
public:
    std::optional<QString> id;
    QString creator;
    QString name;
    BackendTime createdAt;
    // None: top level.
    std::optional<QString> parent;

    // Throws NoteFormatError when creator_id, folder_name or created_at is missing.
    static FolderModel fromJson(const QJsonObject& json);
    // folder_name, creator_id, created_at, parent_id; never `id`.
    QJsonObject toJson() const;
};

}  // namespace app
