#pragma once

#include <memory>

#include "app/features/command/services/chat_notes_access.h"

namespace app {

// The notes workspace's side of ChatNotesAccess: its view model's answer stream and its repository.
std::shared_ptr<ChatNotesAccess> makeChatNotesAccess();

}  // namespace app
