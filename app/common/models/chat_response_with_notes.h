#pragma once

#include <QList>
#include <QString>

#include "app/common/models/note_reference.h"

namespace app {

// One step of a note-grounded answer: the text so far and the notes it draws on, best first.
// A failure step carries the error text, no notes and `failed`: it is shown as an error, never stored and
// never made a room title.
struct ChatResponseWithNotes {
    QString response;
    QList<NoteReference> notes;
    bool failed = false;
};

}  // namespace app
