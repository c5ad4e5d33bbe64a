#pragma once

#include <QString>
#include <functional>

#include "app/features/notes/views/note_chat/note_chat_room_dialog.h"

namespace app::script_assistant {

// The assistant's chat history: the signed-in user's chat rooms of every chat screen, newest first, with
// their local creation dates; a tap closes the dialog, then hands the room's id on. It shows what the note
// chat panel's history shows, so it is that dialog under the assistant's name.
class ChatRoomListDialog : public note_chat::ChatRoomListDialog {
    Q_OBJECT
public:
    ChatRoomListDialog(std::function<void(const QString&)> onRoomSelected, QWidget* parent)
        : note_chat::ChatRoomListDialog(std::move(onRoomSelected), parent) {}
};

}  // namespace app::script_assistant
