#pragma once

#include "app/features/command/views/command_screen/command_side_panels.h"

namespace app {

// The knowledge-spaces views the chat screen is given: the space picker over the user's own notes and the
// URL references panel. The panels not built yet stay empty, so their controls stay hidden.
CommandSidePanels makeCommandSidePanels();

}  // namespace app
