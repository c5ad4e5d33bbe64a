/*
 * Constructs and destroys the sidebar tree widget, which refers to the caller's screen state
 * without copying or owning it.
 */
#include "app/features/notes/views/note_screen/note_sidebar_tree.h"

#include "app/features/notes/views/note_screen/note_screen_state.h"

namespace app {

NoteSidebarTree::NoteSidebarTree(NoteScreenState& state, QWidget* parent) : QWidget(parent), state_(state) {}

NoteSidebarTree::~NoteSidebarTree() = default;

}  // namespace app
