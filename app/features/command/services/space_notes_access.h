#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <memory>

#include "app/common/models/own_note.h"

namespace app {

// What the space dialogs and note viewers need of the notes workspace, which itself uses this feature: the
// user's own notes to offer as sources, and one note to read. The application hands the implementation in
// (app/space_notes_bridge.h).
class SpaceNotesAccess {
public:
    virtual ~SpaceNotesAccess() = default;

    // The notes of `userId`, oldest first, with their like counts. Failures propagate.
    virtual QCoro::Task<QList<OwnNote>> fetchMyNotes(QString userId) = 0;
    // The note of `noteId` with its stored like count; fails when no row the user may read exists.
    virtual QCoro::Task<OwnNote> getNote(QString noteId) = 0;
    // The notes `userId` may add to a space: their own and every shared note, oldest first. Failures
    // propagate.
    virtual QCoro::Task<QList<OwnNote>> fetchAccessibleNotes(QString userId) = 0;
};

}  // namespace app
