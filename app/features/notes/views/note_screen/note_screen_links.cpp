/*
 * Publishes the editor's current document as the open note's live content, then requests a
 * debounced temporary save. The two link prompts finish at once and ignore their arguments.
 */
#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QString>

#include "app/features/notes/repo/note_repository.h"
#include "app/features/notes/views/note_screen/note_screen_state.h"
#include "platform/richtext/controller.h"
#include "platform/state/state.h"

namespace app {

void NoteScreenState::onTextChanged() {
    if (selectedNoteIndex < 0 || selectedNoteIndex >= notes.size()) return;
    const std::optional<QString>& id = notes[selectedNoteIndex].id;
    // Live content is keyed by id, so a note without one is neither published nor temporarily
    // saved from here.
    if (!id) return;
    norv::container().notifier(noteLiveContentProvider(*id)).setState(controller_->document().toJson());
    saveTempNoteDebounced();
}

QCoro::Task<void> NoteScreenState::showItemSelectionDropdown(qint64 offset, bool fromSlashCommand) {
    Q_UNUSED(offset);
    Q_UNUSED(fromSlashCommand);
    co_return;
}

QCoro::Task<void> NoteScreenState::showInsertLinkDialog(qint64 offset) {
    Q_UNUSED(offset);
    co_return;
}

}  // namespace app
