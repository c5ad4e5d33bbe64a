/*
 * Moves the drawer between conversations: a new chat, a stored room, or the same room after a mode
 * switch. The rooms' stored rows are the source from which both the message list and _memory are
 * rebuilt. _currentChatRoomId and _hasChatRoom change together, and _onSubmitted relies on them to
 * decide whether a room must be created first.
 */
#include "app/common/console.h"
#include "app/common/services/chat_initialization_service.h"
#include "app/common/theme.h"
#include "app/features/authentication/repo/authentication_repository.h"
#include "app/features/automation/views/script_assistant/chat_room_list_dialog.h"
#include "app/features/automation/views/script_assistant/enhanced_chat_drawer.h"
#include "app/features/command/services/chat_restore.h"
#include "app/features/command/view_models/llm_chat_room_view_model.h"
#include "app/features/command/views/chat/chat_answer.h"
#include "app/features/command/views/chat/chat_message_model.h"
#include "platform/llm/conversation_buffer_memory.h"
#include "platform/state/errors.h"
#include "platform/state/provider_container.h"

namespace app {

namespace {

// Stored rows as the drawer shows them: the role and the content, nothing more.
QList<ChatEntry> entriesOf(const QList<LlmChatMessageModel>& rows) {
    QList<ChatEntry> entries;
    for (const LlmChatMessageModel& row : rows) {
        // Rows with another role are skipped, so Human, AI and a third kind give two entries.
        if (row.role == QLatin1String("Human"))
            entries.append(ChatEntry::human(row.content));
        else if (row.role == QLatin1String("AI"))
            entries.append(ChatEntry::ai(row.content));
    }
    return entries;
}

}  // namespace

QCoro::Task<void> EnhancedChatDrawer::_preserveMemoryOnModeSwitch() {
    const std::optional<AuthUser> user = signedInUser();
    if (!user || !_currentChatRoomId || !_memory) co_return;
    QPointer<EnhancedChatDrawer> self(this);
    // The refill goes to the memory that was current when loading began, even if a new chat
    // replaces _memory meanwhile. When loading fails, that memory keeps what it had and the error
    // is only logged.
    const std::shared_ptr<norv::llm::ConversationBufferMemory> memory = _memory;
    try {
        auto loading = answer_->storedExchanges(*_currentChatRoomId, user->id);
        const std::optional<QList<chat_restore::Exchange>> exchanges = co_await loading;
        if (!self || !exchanges) co_return;
        chat_restore::refill(*memory, *exchanges);
    } catch (...) {
        printLine(QStringLiteral("Error preserving memory: ") +
                  norv::describeError(std::current_exception()));
    }
}

// Creates no room: with _hasChatRoom false, the next question does. The chosen model and the
// all-notes setting stay as they are.
void EnhancedChatDrawer::_startNewChat() {
    answer_->newConversation();
    _messages->clear();
    _currentChatRoomId.reset();
    _hasChatRoom = false;
    _memory =
        std::make_shared<norv::llm::ConversationBufferMemory>(ChatInitializationService::initializeMemory());
    _isWebSearchMode = _isNoteSearchMode = _isSpaceSearchMode = false;
    _selectedSpaceIds.clear();
    refresh();
    emit roomChanged();
}

QWidget* EnhancedChatDrawer::_showChatRoomListDialog() {
    QPointer<EnhancedChatDrawer> self(this);
    auto* dialog = new script_assistant::ChatRoomListDialog(
        [self](const QString& id) {
            if (!self) return;
            // Dropping the task does not stop it: a QCoro coroutine starts at once and runs on
            // without its Task object.
            auto selecting = self->_selectExistingChatRoom(id);
            Q_UNUSED(selecting);
        },
        this);
    dialog->open();
    return dialog;
}

QCoro::Task<void> EnhancedChatDrawer::_selectExistingChatRoom(QString roomId) {
    const std::optional<AuthUser> user = signedInUser();
    if (!user) co_return;
    QPointer<EnhancedChatDrawer> self(this);
    // The number identifies this opening. If the user moves on to another conversation before a
    // failure arrives, the handler below sees that and leaves the newer one untouched.
    const quint64 conversation = answer_->newConversation();
    _currentChatRoomId = roomId;
    _hasChatRoom = true;
    _messages->clear();
    refresh();
    try {
        auto reading = answer_->readRoom(roomId, user->id);
        const std::optional<ChatAnswer::StoredRoom> stored = co_await reading;
        if (!stored) co_return;
        // The same rows go two ways: paired into exchanges for the memory, and one by one into the
        // list.
        if (_memory) chat_restore::refill(*_memory, chat_restore::pairExchanges(stored->rows));
        _messages->setEntries(entriesOf(stored->rows));
        refresh();
    } catch (...) {
        const QString error = norv::describeError(std::current_exception());
        printLine(QStringLiteral("Error loading chat room: ") + error);
        if (!self || !answer_->isShown(conversation)) co_return;
        // No room stays open: the next question starts a room of its own, not one whose messages are unknown.
        _currentChatRoomId.reset();
        _hasChatRoom = false;
        _messages->clear();
        refresh();
        showMessage(QStringLiteral("Error: ") + error, theme::color::red, theme::size::snackBarDuration);
    }
    // Also reached after a handled failure, because the drawer has then changed to having no room.
    if (self) emit roomChanged();
}

}  // namespace app
