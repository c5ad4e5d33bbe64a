#include "app/features/notes/models/note_relation_model.h"

#include "app/features/notes/models/row_reading.h"

namespace app {

using namespace notes_rows;

NoteRelationModel NoteRelationModel::fromJson(const QJsonObject& json) {
    static constexpr char table[] = "note_relations";
    NoteRelationModel relation;
    relation.id = optionalText(json, table, QStringLiteral("id"));
    relation.source = requiredText(json, table, QStringLiteral("source_note_id"));
    relation.target = requiredText(json, table, QStringLiteral("target_note_id"));
    relation.creator = requiredText(json, table, QStringLiteral("creator_id"));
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
