#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

namespace app {

// One row of `note_relations`: a link from a note to a note, a canvas or a PDF.
class NoteRelationModel {
public:
    std::optional<QString> id;
    QString source;
    QString target;
    QString creator;

    // Throws NoteFormatError when source_note_id, target_note_id or creator_id is missing.
    static NoteRelationModel fromJson(const QJsonObject& json);
    // source_note_id, target_note_id, creator_id; never `id`.
    QJsonObject toJson() const;
};

}  // namespace app
