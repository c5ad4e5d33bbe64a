#include "app/features/notes/models/folder_model.h"

#include "app/features/notes/models/note_model.h"
#include "app/features/notes/models/row_reading.h"

namespace app {

using namespace notes_rows;

FolderModel FolderModel::fromJson(const QJsonObject& json) {
    static constexpr char table[] = "folders";
    FolderModel folder;
    folder.id = optionalText(json, table, QStringLiteral("id"));
    folder.creator = requiredText(json, table, QStringLiteral("creator_id"));
    folder.name = requiredText(json, table, QStringLiteral("folder_name"));
    folder.createdAt = requiredTime(json, table, QStringLiteral("created_at"));
    folder.parent = optionalText(json, table, QStringLiteral("parent_id"));
    return folder;
}

QJsonObject FolderModel::toJson() const {
    QJsonObject json;
    json.insert(QStringLiteral("folder_name"), name);
    json.insert(QStringLiteral("creator_id"), creator);
    json.insert(QStringLiteral("created_at"), formatBackendTime(createdAt));
    json.insert(QStringLiteral("parent_id"), nullable(parent));
    return json;
}

}  // namespace app
