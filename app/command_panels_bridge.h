#pragma once

#include "app/features/command/views/command_screen/command_side_panels.h"

namespace app {

// The knowledge-spaces views the chat screen is given: the space picker over the user's own notes and the
// four side panels. The first call also hands the spaces' stored notes their read-only viewer.
CommandSidePanels makeCommandSidePanels();

}  // namespace app
