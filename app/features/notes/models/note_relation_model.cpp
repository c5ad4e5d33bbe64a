/*
 * Converts a `note_relations` row between JSON and the record, raising NoteFormatError through
 * RowReader.
 */
#include "app/features/notes/models/note_relation_model.h"

#include "app/common/row_reader.h"
#include "app/features/notes/models/note_model.h"

namespace app {

NoteRelationModel NoteRelationModel::fromJson(const QJsonObject& json) {
    const RowReader row(json, "note_relations", throwAs<NoteFormatError>);
    NoteRelationModel relation;
    // Only the id may be absent. Both ends and the creator are required, as toJson writes them
    // without a null case.
    relation.id = row.optionalText("id");
    relation.source = row.text("source_note_id");
    relation.target = row.text("target_note_id");
    relation.creator = row.text("creator_id");
    return relation;
}

QJsonObject NoteRelationModel::toJson() const {
    QJsonObject json;
    json.insert(QStringLiteral("source_note_id"), source);
    json.insert(QStringLiteral("target_note_id"), target);
    json.insert(QStringLiteral("creator_id"), creator);
    return json;
}

}  // namespace app
