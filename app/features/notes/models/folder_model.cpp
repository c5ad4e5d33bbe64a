/*
 * Converts a `folders` row between its JSON form and the record. Reading goes through a RowReader
 * set up to raise NoteFormatError.
 */
#include "app/features/notes/models/folder_model.h"

#include "app/common/row_reader.h"
#include "app/features/notes/models/note_model.h"

namespace app {

FolderModel FolderModel::fromJson(const QJsonObject& json) {
    const RowReader row(json, "folders", throwAs<NoteFormatError>);
    FolderModel folder;
    // A row without an id is accepted, and toJson leaves the id out, so it does not survive a
    // round trip.
    folder.id = row.optionalText("id");
    folder.creator = row.text("creator_id");
    folder.name = row.text("folder_name");
    folder.createdAt = row.time("created_at");
    folder.parent = row.optionalText("parent_id");
    return folder;
}

QJsonObject FolderModel::toJson() const {
    QJsonObject json;
    json.insert(QStringLiteral("folder_name"), name);
    json.insert(QStringLiteral("creator_id"), creator);
    json.insert(QStringLiteral("created_at"), formatBackendTime(createdAt));
    json.insert(QStringLiteral("parent_id"), orNull(parent));
    return json;
}

}  // namespace app
