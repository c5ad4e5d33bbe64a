/*
 * Defines two NoteScreenState methods with empty bodies; calling them does nothing.
 */
#include "app/features/notes/views/note_screen/note_screen_state.h"

namespace app {

void NoteScreenState::applyInlineTagStyles() {}

void NoteScreenState::scheduleTagStyleRefresh() {}

}  // namespace app
