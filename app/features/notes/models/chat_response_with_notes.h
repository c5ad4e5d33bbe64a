#pragma once

#include <QList>
#include <QString>

#include "app/features/notes/models/note_reference.h"

namespace app {

// One step of a note-grounded answer: the text so far and the notes it draws on, best first.
// An error step carries the error text and no notes.
struct ChatResponseWithNotes {
    QString response;
    QList<NoteReference> notes;
};

}  // namespace app
