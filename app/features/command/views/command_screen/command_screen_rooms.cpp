#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QToolButton>
#include <algorithm>
#include <utility>
#include <vector>

#include "app/common/console.h"
#include "app/common/theme.h"
#include "app/common/widgets/dark_dialog.h"
#include "app/common/widgets/overlay_layer.h"
#include "app/common/widgets/overlay_menu.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/authentication/repo/authentication_repository.h"
#include "app/features/command/services/chat_notes_access.h"
#include "app/features/command/services/chat_restore.h"
#include "app/features/command/view_models/llm_chat_room_view_model.h"
#include "app/features/command/views/chat/chat_answer.h"
#include "app/features/command/views/chat/chat_message_model.h"
#include "app/features/command/views/command_screen/chat_room_sidebar.h"
#include "app/features/command/views/command_screen/command_screen.h"
#include "platform/async/background.h"
#include "platform/llm/conversation_buffer_memory.h"
#include "platform/state/errors.h"

namespace app {

namespace {

constexpr QColor kPartialFailure{0xFF, 0x98, 0x00};
constexpr int kSidebarMin = 200;
constexpr int kSidebarMax = 400;

QString roomFailure() {
    return norv::describeError(std::current_exception());
}

// One deletion of a multi-delete: whether it went, and why not.
struct DeletionResult {
    QString id;
    bool success = false;
    QString error;
};

QCoro::Task<DeletionResult> deleteOne(QString id) {
    try {
        auto deleting = norv::container().notifier(llmChatRoomProvider).deleteChatRoom(id);
        co_await deleting;
        co_return DeletionResult{id, true, {}};
    } catch (...) {
        const QString error = roomFailure();
        printLine(QStringLiteral("Failed to delete chat room ") + id + QStringLiteral(": ") + error);
        co_return DeletionResult{id, false, error};
    }
}

}  // namespace

QWidget* CommandScreen::buildSidebarColumn() {
    sidebar_ = new ChatRoomSidebar(this);
    sidebar_->setFixedWidth(_sidebarWidth);
    sidebar_->setSpacesAvailable(bool(panels_.pickSpaces));
    connect(sidebar_, &ChatRoomSidebar::newChatRequested, this, [this] { _startNewChat(); });
    connect(sidebar_, &ChatRoomSidebar::spacesRequested, this, [this] { _showSpaceDialog(); });
    connect(sidebar_, &ChatRoomSidebar::roomActivated, this,
            [this](const QString& id) { _onChatRoomSelected(id); });
    connect(sidebar_, &ChatRoomSidebar::roomToggled, this, &CommandScreen::_toggleChatRoomSelection);
    connect(sidebar_, &ChatRoomSidebar::optionsRequested, this, &CommandScreen::_showChatRoomOptionsMenu);
    connect(sidebar_, &ChatRoomSidebar::multiSelectPressed, this, [this] {
        if (_isMultiSelectMode && !_selectedChatRoomIds.isEmpty())
            _deleteSelectedChatRooms();
        else
            _toggleMultiSelectMode();
    });
    return sidebar_;
}

void CommandScreen::refreshRooms() {
    if (!sidebar_) return;
    sidebar_->setRooms(norv::container().read(llmChatRoomProvider));
    sidebar_->setMultiSelect(_isMultiSelectMode, _selectedChatRoomIds);
}

void CommandScreen::setSidebarWidth(int width) {
    _sidebarWidth = std::clamp(width, kSidebarMin, kSidebarMax);
    sidebar_->setFixedWidth(_sidebarWidth);
}

void CommandScreen::clearConversation() {
    answer_->newConversation();
    _currentChatId.reset();
    _isChatSaved = false;
    history_->clear();
    // An answer still streaming belongs to the conversation that was: nothing of it is live here.
    history_->setResponseComplete(true);
    if (_memory) _memory->clear();
    refresh();
}

QCoro::Task<void> CommandScreen::_startNewChat() {
    QPointer<CommandScreen> self(this);
    clearConversation();
    const quint64 conversation = answer_->conversation();
    const std::optional<AuthUser> user = signedInUser();
    try {
        if (!user) throw std::runtime_error("User is not logged in");
        auto creating = norv::container()
                            .notifier(llmChatRoomProvider)
                            .createChatRoom(user->id, QStringLiteral("New Chat"));
        const QString id = co_await creating;
        if (!self || !answer_->isShown(conversation)) co_return;
        _currentChatId = id;
        _isChatSaved = false;
    } catch (...) {
        // No room is open, so the next question makes its own rather than landing in another.
        const QString error = roomFailure();
        printLine(QStringLiteral("Chat room creation error: ") + error);
        if (self) showError(QStringLiteral("Error: ") + error);
        co_return;
    }
    refresh();
}

QCoro::Task<void> CommandScreen::_onChatRoomSelected(QString chatId) {
    QPointer<CommandScreen> self(this);
    clearConversation();
    const quint64 conversation = answer_->conversation();
    _currentChatId = chatId;
    for (const LlmChatModel& room :
         norv::container().read(llmChatRoomProvider).valueOrNull().value_or(QList<LlmChatModel>()))
        if (room.id == chatId) _isChatSaved = room.isSave;
    refresh();
    const std::optional<AuthUser> user = signedInUser();
    try {
        if (!user) throw std::runtime_error("User is not logged in");
        auto reading = answer_->readRoom(chatId, user->id,
                                         [notes = notes_](QStringList ids) { return notes->readNotes(ids); });
        const std::optional<ChatAnswer::StoredRoom> stored = co_await reading;
        if (!stored) co_return;
        // A room of a thousand messages takes milliseconds to turn into entries and exchanges: not on the
        // window's thread.
        auto converting = norv::runInBackground([rows = stored->rows, notes = stored->notes] {
            return std::make_pair(chat_restore::entriesFromRows(rows, notes),
                                  chat_restore::pairExchanges(rows));
        });
        const std::pair<QList<ChatEntry>, QList<chat_restore::Exchange>> converted = co_await converting;
        if (!self || !answer_->isShown(conversation)) co_return;
        history_->setEntries(converted.first);
        if (_memory) chat_restore::refill(*_memory, converted.second);
    } catch (...) {
        const QString error = roomFailure();
        printLine(QStringLiteral("Chat room load error: ") + error);
        if (!self || !answer_->isShown(conversation)) co_return;
        // Nothing half-restored stays: no room open, an empty memory.
        clearConversation();
        showError(QStringLiteral("Error: ") + error);
        co_return;
    }
    refresh();
}

void CommandScreen::_toggleChatRoomSelection(const QString& chatId) {
    if (_selectedChatRoomIds.contains(chatId))
        _selectedChatRoomIds.remove(chatId);
    else
        _selectedChatRoomIds.insert(chatId);
    refreshRooms();
}

void CommandScreen::_toggleMultiSelectMode() {
    _isMultiSelectMode = !_isMultiSelectMode;
    if (!_isMultiSelectMode) _selectedChatRoomIds.clear();
    refreshRooms();
}

void CommandScreen::_removeOverlay() {
    if (_overlayEntry) _overlayEntry->dismiss();
    _overlayEntry = nullptr;
}

void CommandScreen::_showChatRoomOptionsMenu(const LlmChatModel& room, QPoint anchor) {
    _removeOverlay();
    auto* layer = new OverlayLayer(this);
    layer->setObjectName(QStringLiteral("chatRoomMenuLayer"));
    auto* menu =
        new OverlayMenu({{QStringLiteral("이름 바꾸기"), theme::color::white,
                          room_icons::edit(theme::color::white), [this, room] { _renameChatRoom(room); }},
                         {QStringLiteral("삭제하기"), theme::color::red, room_icons::trash(theme::color::red),
                          [this, room] { _deleteChatRoom(room); }}},
                        layer, 16);
    connect(layer, &OverlayLayer::pressedOutside, this, &CommandScreen::_removeOverlay);
    connect(menu, &OverlayMenu::chosen, this, &CommandScreen::_removeOverlay);
    layer->setPlacement([menu, anchor](OverlayLayer& into) {
        menu->setGeometry(
            QRect(chatRoomMenuPosition(anchor, into.size()), QSize(150, menu->sizeHint().height())));
    });
    _overlayEntry = layer;
    layer->show();
}

DarkDialog* CommandScreen::_renameChatRoom(const LlmChatModel& room) {
    auto* dialog = new DarkDialog(this, QStringLiteral("대화창 이름 변경"));
    dialog->setObjectName(QStringLiteral("renameChatRoomDialog"));
    QLineEdit* field = dialog->addField({}, QStringLiteral("새 이름을 입력하세요"));
    // The stored name starts as the room's and follows every edit, so saving untouched keeps it.
    auto name = std::make_shared<QString>(room.title);
    connect(field, &QLineEdit::textEdited, dialog, [name](const QString& text) { *name = text; });
    dialog->addCancelButton();
    const QString id = room.id.value_or(QString());
    dialog->addActionButton(
        QStringLiteral("저장"),
        [this, dialog = QPointer<DarkDialog>(dialog), id, name]() -> QCoro::Task<void> {
            QPointer<CommandScreen> self(this);
            try {
                auto renaming =
                    norv::container().notifier(llmChatRoomProvider).updateChatRoomTitle(id, *name);
                co_await renaming;
            } catch (...) {
                // The dialog stays for another try.
                if (self) showError(QStringLiteral("Error: ") + roomFailure());
                co_return;
            }
            if (dialog) dialog->accept();
        });
    dialog->present();
    return dialog;
}

DarkDialog* CommandScreen::_deleteChatRoom(const LlmChatModel& room) {
    auto* dialog = new DarkDialog(this, QStringLiteral("대화 삭제"));
    dialog->setObjectName(QStringLiteral("deleteChatRoomDialog"));
    dialog->addText(QStringLiteral("정말로 이 대화를 삭제하시겠습니까?"));
    dialog->addCancelButton();
    const QString id = room.id.value_or(QString());
    dialog->addActionButton(
        QStringLiteral("삭제"), [this, dialog = QPointer<DarkDialog>(dialog), id]() -> QCoro::Task<void> {
            QPointer<CommandScreen> self(this);
            try {
                auto deleting = norv::container().notifier(llmChatRoomProvider).deleteChatRoom(id);
                co_await deleting;
            } catch (...) {
                if (self) showError(QStringLiteral("Error: ") + roomFailure());
                co_return;
            }
            if (dialog) dialog->accept();
            if (self && _currentChatId == id) clearConversation();
        });
    dialog->present();
    return dialog;
}

QCoro::Task<void> CommandScreen::_toggleChatSaved() {
    if (!_currentChatId) co_return;
    QPointer<CommandScreen> self(this);
    const QString id = *_currentChatId;
    const bool saved = !_isChatSaved;
    try {
        auto saving = norv::container().notifier(llmChatRoomProvider).updateChatRoomSaveStatus(id, saved);
        co_await saving;
    } catch (...) {
        // The star keeps its state.
        if (self) showError(QStringLiteral("Error: ") + roomFailure());
        co_return;
    }
    if (!self || _currentChatId != id) co_return;
    _isChatSaved = saved;
    refresh();
}

DarkDialog* CommandScreen::_deleteSelectedChatRooms() {
    if (_selectedChatRoomIds.isEmpty()) return nullptr;
    auto* dialog = new DarkDialog(this, QStringLiteral("대화 삭제"));
    dialog->setObjectName(QStringLiteral("deleteChatRoomsDialog"));
    dialog->addText(QStringLiteral("선택된 ") + QString::number(_selectedChatRoomIds.size()) +
                    QStringLiteral("개의 대화를 삭제하시겠습니까?"));
    dialog->addCancelButton();
    connect(dialog->addButton(QStringLiteral("삭제")), &QPushButton::clicked, this, [this, dialog] {
        dialog->accept();
        const QSet<QString> ids = _selectedChatRoomIds;
        const bool openAmongThem = _currentChatId && ids.contains(*_currentChatId);
        _selectedChatRoomIds.clear();
        _isMultiSelectMode = false;
        if (openAmongThem) clearConversation();
        refreshRooms();
        _performBackgroundDeletion(ids);
    });
    dialog->present();
    return dialog;
}

QCoro::Task<void> CommandScreen::_performBackgroundDeletion(QSet<QString> ids) {
    QPointer<CommandScreen> self(this);
    try {
        std::vector<QCoro::Task<DeletionResult>> deletions;
        for (const QString& id : ids) deletions.push_back(deleteOne(id));
        QSet<QString> failed;
        int deleted = 0;
        for (QCoro::Task<DeletionResult>& deletion : deletions) {
            const DeletionResult result = co_await deletion;
            if (result.success)
                ++deleted;
            else
                failed.insert(result.id);
        }
        if (!self) co_return;
        // Reported once all have finished, with what actually went.
        const QString done = QString::number(deleted) + QStringLiteral("개의 대화가 삭제되었습니다");
        if (failed.isEmpty()) {
            showSnackBar(this, done, theme::color::green, std::chrono::seconds(2));
            co_return;
        }
        const QString failure =
            QString::number(failed.size()) + QStringLiteral("개의 대화 삭제에 실패했습니다");
        showSnackBar(this, deleted > 0 ? done + QStringLiteral(". ") + failure : failure, kPartialFailure,
                     std::chrono::seconds(3), SnackBarAction{QStringLiteral("재시도"), [self, failed] {
                                                                 if (self)
                                                                     self->_performBackgroundDeletion(failed);
                                                             }});
    } catch (...) {
        const QString error = roomFailure();
        printLine(QStringLiteral("Background delete operation error: ") + error);
        if (self)
            showSnackBar(this, QStringLiteral("삭제 작업 중 오류가 발생했습니다"), theme::color::red,
                         std::chrono::seconds(3));
    }
}

}  // namespace app
