/*
 * Builds a reference from a loaded note and writes the short JSON form of a reference.
 */
#include "app/common/models/note_reference.h"

#include "app/features/notes/models/note_model.h"

namespace app {

NoteReference NoteReference::fromNoteModel(const NoteModel& note) {
    // A reference's id is not optional, so an unsaved note is refused before anything is copied.
    if (!note.id) throw NoteFormatError("A note without an id cannot become a reference");
    NoteReference reference;
    reference.id = *note.id;
    reference.title = note.title;
    reference.content = note.content;
    reference.creatorId = note.creator;
    reference.createdAt = note.createdAt;
    reference.likesCount = note.likesCount;
    return reference;
}

// Content and creation time are left out, so this form alone cannot restore a full reference.
QJsonObject NoteReference::toStoredJson() const {
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("title"), title},
                       {QStringLiteral("creator_id"), creatorId},
                       {QStringLiteral("likes_count"), likesCount}};
}

}  // namespace app
