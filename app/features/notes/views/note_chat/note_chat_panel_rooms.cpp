#include "app/common/console.h"
#include "app/features/authentication/repo/authentication_repository.h"
#include "app/features/command/services/chat_restore.h"
#include "app/features/command/view_models/llm_chat_room_view_model.h"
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
            auto selecting = self->_selectExistingChatRoom(id);
            Q_UNUSED(selecting);
        },
        this);
    dialog->open();
    return dialog;
}

QCoro::Task<void> NoteChatPanel::_selectExistingChatRoom(QString chatId) {
    QPointer<NoteChatPanel> self(this);
    const std::optional<AuthUser> user = signedInUser();
    if (!user) co_return;
    const quint64 conversation = ++conversationSerial_;
    _currentChatId = chatId;
    _chatHistory->clear();
    refresh();
    try {
        auto loading = norv::container().notifier(llmChatMessagesProvider).loadMessages(chatId, user->id);
        const QList<LlmChatMessageModel> rows = chat_restore::sortedByCreation(co_await loading);
        if (!self || conversation != conversationSerial_) co_return;
        // The notes the answers refer to, in one read; a note that cannot be read now is left out.
        QHash<QString, NoteReference> notes;
        const QStringList ids = chat_restore::referencedNoteIds(rows);
        if (!ids.isEmpty()) {
            auto reading = norv::container().read(noteRepository)->getNotes(ids);
            const QList<NoteModel> read = co_await reading;
            if (!self || conversation != conversationSerial_) co_return;
            for (const NoteModel& note : read)
                if (note.id) notes.insert(*note.id, NoteReference::fromNoteModel(note));
        }
        if (!_memory) throw std::runtime_error("The conversation memory is not ready");
        _memory->clear();
        _setBasicContext();
        for (const chat_restore::Exchange& exchange : chat_restore::pairExchanges(rows))
            _memory->saveContext(exchange.input, exchange.output);
        _chatHistory->setEntries(chat_restore::entriesFromRows(rows, notes));
        refresh();
    } catch (...) {
        const QString error = norv::describeError(std::current_exception());
        printLine(QStringLiteral("Chat room restore error: ") + error);
        if (!self || conversation != conversationSerial_) co_return;
        // No room stays open: the next question starts a room of its own, from the context alone.
        _currentChatId.reset();
        _chatHistory->clear();
        if (_memory) {
            _memory->clear();
            _setBasicContext();
        }
        refresh();
        showMessage(QStringLiteral("Error: ") + error, true);
    }
    emit roomChanged();
}

QCoro::Task<void> NoteChatPanel::_startNewChat() {
    ++conversationSerial_;
    _currentChatId.reset();
    _chatHistory->clear();
    _isWebSearchMode = _isNoteSearchMode = _isSpaceSearchMode = false;
    _activeSpaceIds = QStringList();
    if (_memory) {
        _memory->clear();
        _setBasicContext();
    }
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
    auto loading =
        norv::container().notifier(llmChatMessagesProvider).loadMessages(*_currentChatId, user->id);
    const QList<LlmChatMessageModel> rows = co_await loading;
    if (!self || memory != _memory) co_return;
    memory->clear();
    _setBasicContext();
    for (const chat_restore::Exchange& exchange :
         chat_restore::pairExchanges(chat_restore::sortedByCreation(rows)))
        memory->saveContext(exchange.input, exchange.output);
}

}  // namespace app
