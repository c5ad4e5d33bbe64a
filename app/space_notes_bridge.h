#pragma once

#include <memory>

#include "app/features/command/services/space_notes_access.h"

namespace app {

// The notes workspace's side of SpaceNotesAccess: its repository's reads.
std::shared_ptr<SpaceNotesAccess> makeSpaceNotesAccess();

}  // namespace app
