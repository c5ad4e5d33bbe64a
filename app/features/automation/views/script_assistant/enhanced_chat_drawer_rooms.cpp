#include "app/common/console.h"
#include "app/common/services/chat_initialization_service.h"
#include "app/features/authentication/repo/authentication_repository.h"
#include "app/features/automation/views/script_assistant/chat_room_list_dialog.h"
#include "app/features/automation/views/script_assistant/enhanced_chat_drawer.h"
#include "app/features/command/services/chat_restore.h"
#include "app/features/command/view_models/llm_chat_room_view_model.h"
#include "app/features/command/views/chat/chat_message_model.h"
#include "platform/llm/conversation_buffer_memory.h"
#include "platform/state/errors.h"
#include "platform/state/provider_container.h"

namespace app {

void EnhancedChatDrawer::replay(norv::llm::ConversationBufferMemory& memory,
                                const QList<ChatEntry>& entries) {
    memory.clear();
    std::optional<QString> pending;
    for (const ChatEntry& entry : entries) {
        if (entry.isHuman()) {
            pending = entry.text;
        } else if (entry.role == ChatEntry::Role::AI && pending) {
            memory.saveContext(*pending, entry.text);
            pending.reset();
        }
    }
}

namespace {

// Stored rows as the drawer shows them: the role and the content, nothing more.
QList<ChatEntry> entriesOf(const QList<LlmChatMessageModel>& rows) {
    QList<ChatEntry> entries;
    for (const LlmChatMessageModel& row : chat_restore::sortedByCreation(rows)) {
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
    const std::shared_ptr<norv::llm::ConversationBufferMemory> memory = _memory;
    try {
        auto loading =
            norv::container().notifier(llmChatMessagesProvider).loadMessages(*_currentChatRoomId, user->id);
        const QList<LlmChatMessageModel> rows = co_await loading;
        if (!self) co_return;
        replay(*memory, entriesOf(rows));
    } catch (...) {
        printLine(QStringLiteral("Error preserving memory: ") +
                  norv::describeError(std::current_exception()));
    }
}

void EnhancedChatDrawer::_startNewChat() {
    ++conversation_;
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
    const quint64 conversation = ++conversation_;
    _currentChatRoomId = roomId;
    _hasChatRoom = true;
    _messages->clear();
    refresh();
    try {
        auto loading = norv::container().notifier(llmChatMessagesProvider).loadMessages(roomId, user->id);
        const QList<LlmChatMessageModel> rows = co_await loading;
        if (!self || conversation != conversation_) co_return;
        const QList<ChatEntry> entries = entriesOf(rows);
        if (_memory) replay(*_memory, entries);
        _messages->setEntries(entries);
        refresh();
    } catch (...) {
        printLine(QStringLiteral("Error loading chat room: ") +
                  norv::describeError(std::current_exception()));
    }
    if (self) emit roomChanged();
}

}  // namespace app
