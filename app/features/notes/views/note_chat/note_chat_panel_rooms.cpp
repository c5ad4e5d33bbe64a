/*
 * Opens stored rooms, starts new chats and keeps the model's memory in step with what is shown.
 * Opening a room or starting a chat first calls newConversation() on answer_, then sets
 * _currentChatId and empties _chatHistory. Both, like the reload on a mode switch, rebuild the
 * memory through refillMemory, which needs _memory to be set.
 */
#include "app/common/console.h"
#include "app/features/authentication/repo/authentication_repository.h"
#include "app/features/command/services/chat_restore.h"
#include "app/features/command/view_models/llm_chat_room_view_model.h"
#include "app/features/command/views/chat/chat_answer.h"
#include "app/features/command/views/chat/chat_message_model.h"
#include "app/features/notes/repo/note_repository.h"
#include "app/features/notes/views/note_chat/note_chat_panel.h"
#include "app/features/notes/views/note_chat/note_chat_room_dialog.h"
#include "platform/llm/conversation_buffer_memory.h"
#include "platform/state/errors.h"

namespace app {

QWidget* NoteChatPanel::_showChatRoomListDialog() {
    QPointer<NoteChatPanel> self(this);
    auto* dialog = new note_chat::ChatRoomListDialog(
        [self](const QString& id) {
            if (!self) return;
            // The task can be dropped because a QCoro coroutine starts at once and runs on after
            // its Task object is destroyed.
            auto selecting = self->_selectExistingChatRoom(id);
            Q_UNUSED(selecting);
        },
        this);
    dialog->open();
    return dialog;
}

// The order matters: clearing last would wipe the context, and the context has to precede the
// exchanges. An empty list leaves the context alone.
void NoteChatPanel::refillMemory(const QList<chat_restore::Exchange>& exchanges) {
    _memory->clear();
    _setBasicContext();
    for (const chat_restore::Exchange& exchange : exchanges)
        _memory->saveContext(exchange.input, exchange.output);
}

QCoro::Task<void> NoteChatPanel::_selectExistingChatRoom(QString chatId) {
    QPointer<NoteChatPanel> self(this);
    const std::optional<AuthUser> user = signedInUser();
    if (!user) co_return;
    // Kept so that the error handler can ask whether this conversation is still the one shown.
    const quint64 conversation = answer_->newConversation();
    _currentChatId = chatId;
    _chatHistory->clear();
    refresh();
    try {
        auto reading =
            answer_->readRoom(chatId, user->id, [](QStringList ids) -> QCoro::Task<QList<NoteReference>> {
                auto notes = norv::container().read(noteRepository)->getNotes(ids);
                QList<NoteReference> read;
                const QList<NoteModel> models = co_await notes;
                // Notes without an id are left out of the references.
                for (const NoteModel& note : models)
                    if (note.id) read.append(NoteReference::fromNoteModel(note));
                co_return read;
            });
        const std::optional<ChatAnswer::StoredRoom> stored = co_await reading;
        if (!stored) co_return;
        if (!_memory) throw std::runtime_error("The conversation memory is not ready");
        // Memory and message list are both derived from the same rows, so the model remembers the
        // conversation that the user sees.
        refillMemory(chat_restore::pairExchanges(stored->rows));
        _chatHistory->setEntries(chat_restore::entriesFromRows(stored->rows, stored->notes));
        refresh();
    } catch (...) {
        const QString error = norv::describeError(std::current_exception());
        printLine(QStringLiteral("Chat room restore error: ") + error);
        // If another room was opened during the read, its state must survive, so a late failure of
        // this one clears nothing.
        if (!self || !answer_->isShown(conversation)) co_return;
        // No room stays open: the next question starts a room of its own, from the context alone.
        _currentChatId.reset();
        _chatHistory->clear();
        if (_memory) refillMemory({});
        refresh();
        showMessage(QStringLiteral("Error: ") + error, true);
    }
    emit roomChanged();
}

QCoro::Task<void> NoteChatPanel::_startNewChat() {
    answer_->newConversation();
    // No room is created here; _onSubmitted creates one when the next question arrives.
    _currentChatId.reset();
    _chatHistory->clear();
    _isWebSearchMode = _isNoteSearchMode = _isSpaceSearchMode = false;
    _activeSpaceIds = QStringList();
    if (_memory) refillMemory({});
    refresh();
    showMessage(QStringLiteral("새로운 채팅이 시작되었습니다."), false, 1000);
    emit roomChanged();
    co_return;
}

QCoro::Task<void> NoteChatPanel::_preserveMemoryOnModeSwitch() {
    const std::optional<AuthUser> user = signedInUser();
    if (!user || !_currentChatId || !_memory) co_return;
    QPointer<NoteChatPanel> self(this);
    const std::shared_ptr<norv::llm::ConversationBufferMemory> memory = _memory;
    auto loading = answer_->storedExchanges(*_currentChatId, user->id);
    const std::optional<QList<chat_restore::Exchange>> exchanges = co_await loading;
    // If _memory was replaced during the load, the result is dropped, because refillMemory would
    // write these exchanges into the new one.
    if (!self || !exchanges || memory != _memory) co_return;
    refillMemory(*exchanges);
}

}  // namespace app
