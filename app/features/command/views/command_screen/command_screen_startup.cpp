#include <QPlainTextEdit>
#include <stdexcept>

#include "app/common/console.h"
#include "app/common/services/chat_initialization_service.h"
#include "app/common/services/llm_model_service.h"
#include "app/common/services/model_dropdown.h"
#include "app/features/authentication/repo/authentication_repository.h"
#include "app/features/command/services/chat_restore.h"
#include "app/features/command/view_models/llm_chat_room_view_model.h"
#include "app/features/command/views/chat/chat_message_model.h"
#include "app/features/command/views/command_screen/command_screen.h"
#include "app/features/users/view_models/user_view_model.h"
#include "platform/llm/chat_model.h"
#include "platform/llm/conversation_buffer_memory.h"
#include "platform/state/errors.h"

namespace app {

std::optional<AuthUser> CommandScreen::signedInUser() const {
    const std::optional<std::optional<AuthUser>> auth =
        norv::container().read(authStateProvider).valueOrNull();
    return auth ? *auth : std::nullopt;
}

QCoro::Task<void> CommandScreen::_asyncInit() {
    QPointer<CommandScreen> self(this);
    try {
        const std::optional<AuthUser> user = signedInUser();
        if (!user) throw std::runtime_error("User is not logged in");
        auto loading = settledProfile(user->id);
        co_await loading;
        if (!self) co_return;
        watchProfile();
        auto initializing = _initializeChat(_selectedModel);
        co_await initializing;
    } catch (...) {
        printFailure(QStringLiteral("Initialization error: "), std::current_exception());
    }
    if (!self) co_return;
    _isInitialized = true;
    refresh();
}

QCoro::Task<void> CommandScreen::_initializeChat(QString modelName) {
    QPointer<CommandScreen> self(this);
    const std::optional<AuthUser> user = signedInUser();
    if (!user) {
        printLine(QStringLiteral("User is not logged in"));
        co_return;
    }
    if (!norv::container().read(usersProvider(user->id)).hasValue()) {
        printLine(QStringLiteral("User profile not found"));
        co_return;
    }
    auto loadingRooms = norv::container().notifier(llmChatRoomProvider).loadChatRooms(user->id);
    co_await loadingRooms;
    auto fetching = LLMModelService::getApiKey(modelName);
    const QString key = co_await fetching;
    std::shared_ptr<norv::llm::ChatModel> chat(LLMModelService::createChatModel(key, modelName));
    if (!self) co_return;
    // A later choice of model is underway: it decides which model answers.
    if (modelChoice_.supersedes(modelName)) co_return;
    _chat = std::move(chat);
    _memory =
        std::make_shared<norv::llm::ConversationBufferMemory>(ChatInitializationService::initializeMemory());
    chat_restore::refill(*_memory, chat_restore::pairExchanges(history_->entries()));
    _selectedModel = modelName;
    if (_messageField) _messageField->setFocus();
}

QCoro::Task<void> CommandScreen::_changeModel(QString modelName) {
    QPointer<CommandScreen> self(this);
    auto changing = modelChoice_.change(
        modelName, [this](QString name) { return _initializeChat(std::move(name)); },
        [self] { return !self.isNull(); },
        [this, modelName](const QString& error) {
            modelSelector_->setCurrentText(_selectedModel);
            showError(ModelChoice::failureText(modelName, _selectedModel, error));
        });
    co_await changing;
}

}  // namespace app
