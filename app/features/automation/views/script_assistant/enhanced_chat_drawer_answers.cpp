#include <QPlainTextEdit>
#include <stdexcept>

#include "app/common/console.h"
#include "app/common/services/chat_initialization_service.h"
#include "app/common/services/llm_model_service.h"
#include "app/common/theme.h"
#include "app/features/authentication/repo/authentication_repository.h"
#include "app/features/automation/views/script_assistant/enhanced_chat_drawer.h"
#include "app/features/command/services/chat_restore.h"
#include "app/features/command/services/chat_text.h"
#include "app/features/command/services/chat_web_answer.h"
#include "app/features/command/services/space_vector_store_service.h"
#include "app/features/command/view_models/llm_chat_room_view_model.h"
#include "app/features/command/views/chat/chat_message_list.h"
#include "app/features/command/views/chat/chat_message_model.h"
#include "app/features/notes/view_models/note_view_model.h"
#include "app/features/users/view_models/user_view_model.h"
#include "platform/llm/chat_model.h"
#include "platform/llm/conversation_buffer_memory.h"
#include "platform/state/errors.h"
#include "platform/state/provider_container.h"

namespace app {

namespace {

const QString kHistory = QStringLiteral("history");
const QString kRoomTitle = QStringLiteral("Python Code Assistant");

script_assistant::SpaceHit hitOf(const QJsonObject& hit) {
    return {hit.value(QStringLiteral("space_title")).toString(),
            hit.value(QStringLiteral("max_similarity")).toDouble(),
            hit.value(QStringLiteral("avg_similarity")).toDouble(),
            hit.value(QStringLiteral("query_count")).toInt(),
            hit.value(QStringLiteral("content")).toVariant().toString(),
            hit.value(QStringLiteral("search_strategy")).toString(),
            hit.value(QStringLiteral("decomposition_reasoning")).toString()};
}

}  // namespace

QCoro::Task<void> EnhancedChatDrawer::_initializeChat() {
    QPointer<EnhancedChatDrawer> self(this);
    const std::optional<AuthUser> user = signedInUser();
    if (!user) {
        printLine(QStringLiteral("User is not logged in"));
        co_return;
    }
    auto profiling = settledProfile(user->id);
    co_await profiling;
    if (!self) co_return;
    const QString model = _selectedModel;
    auto fetching = LLMModelService::getApiKey(model);
    const QString key = co_await fetching;
    std::shared_ptr<norv::llm::ChatModel> chat(LLMModelService::createChatModel(key, model));
    if (!self) co_return;
    _chat = std::move(chat);
    _memory =
        std::make_shared<norv::llm::ConversationBufferMemory>(ChatInitializationService::initializeMemory());
    auto loadingRooms = norv::container().notifier(llmChatRoomProvider).loadChatRooms(user->id);
    co_await loadingRooms;
    if (!self) co_return;
    _isInitialized = true;
    refresh();
}

void EnhancedChatDrawer::replaceLast(ChatEntry entry) {
    // A new chat or another room was opened meanwhile: the answer goes on without the screen.
    if (answerConversation_ != conversation_ || _messages->rowCount() == 0) return;
    int row = _messages->rowCount() - 1;
    while (row > 0 && _messages->entry(row).isSystem()) --row;
    _messages->replaceAt(row, std::move(entry));
}

void EnhancedChatDrawer::setComplete() {
    _isResponseComplete = true;
    _hasProgress = false;
    _currentProgress.reset();
    _messages->setResponseComplete(true);
    refresh();
}

QCoro::Task<void> EnhancedChatDrawer::_onSubmitted(QString text) {
    if (text.isEmpty()) co_return;
    QPointer<EnhancedChatDrawer> self(this);
    if (answering_) {
        // One question at a time: the first answer would otherwise write into the second's entry.
        if (field_->toPlainText().isEmpty()) field_->setPlainText(text);
        co_return;
    }
    if (field_->toPlainText() == text) field_->clear();
    field_->setFocus();
    const std::optional<AuthUser> user = signedInUser();
    if (!user) {
        printLine(QStringLiteral("User is not logged in"));
        co_return;
    }
    answering_ = true;
    if (!_hasChatRoom) {
        try {
            auto creating =
                norv::container().notifier(llmChatRoomProvider).createChatRoom(user->id, kRoomTitle);
            const QString id = co_await creating;
            if (!self) co_return;
            _currentChatRoomId = id;
            _hasChatRoom = true;
            printLine(QStringLiteral("Chat room created: ") + id);
        } catch (...) {
            const QString error = norv::describeError(std::current_exception());
            printLine(QStringLiteral("Error creating chat room: ") + error);
            if (!self) co_return;
            // Without a room no row can be stored: the question goes back into the field.
            answering_ = false;
            if (field_->toPlainText().isEmpty()) field_->setPlainText(text);
            showMessage(QStringLiteral("Error: ") + error, theme::color::red, std::chrono::seconds(4));
            refresh();
            emit questionEnded();
            co_return;
        }
    }
    const QString roomId = _currentChatRoomId.value_or(QString());
    const bool webMode = _isWebSearchMode;
    const bool noteMode = !webMode && _isNoteSearchMode;
    answerConversation_ = conversation_;
    _messages->append({ChatEntry::human(text), ChatEntry::ai()});
    _isResponseComplete = false;
    _messages->setResponseComplete(false);
    refresh();
    const LlmChatMessageModel question = chat_restore::questionRow(roomId, user->id, text);

    try {
        std::optional<QString> answer;
        std::optional<ChatResponseWithNotes> notes;
        if (webMode) {
            auto answering = answerOnWeb(text, *user);
            answer = co_await answering;
        } else if (noteMode) {
            auto answering = answerFromNotes(text, *user, &notes);
            answer = co_await answering;
        } else if (_isSpaceSearchMode && !_selectedSpaceIds.isEmpty()) {
            auto answering = answerFromSpaces(text, *user);
            answer = co_await answering;
        } else {
            auto answering = answerInGeneral(text);
            answer = co_await answering;
        }
        if (!self) co_return;
        if (answer) {
            if (!webMode) {
                LlmChatMeesageViewModel& messages = norv::container().notifier(llmChatMessagesProvider);
                auto storingQuestion = messages.addMessage(question);
                co_await storingQuestion;
                auto storingAnswer =
                    messages.addMessage(chat_restore::answerRow(roomId, user->id, *answer, notes));
                co_await storingAnswer;
                if (!self) co_return;
            }
            // The note stream keeps the exchange in the memory itself.
            if (!noteMode && _memory) _memory->saveContext(text, *answer);
            int exchanged = 0;
            for (const ChatEntry& entry : _messages->entries()) exchanged += entry.isSystem() ? 0 : 1;
            if (exchanged == 2 && answerConversation_ == conversation_ && _currentChatRoomId) {
                auto renaming = norv::container()
                                    .notifier(llmChatRoomProvider)
                                    .updateChatRoomTitle(*_currentChatRoomId, chat_text::roomTitle(*answer));
                co_await renaming;
            }
        }
    } catch (...) {
        const QString error = norv::describeError(std::current_exception());
        printLine(QStringLiteral("Error: ") + error);
        if (self) {
            streaming_ = false;
            ChatEntry failed = ChatEntry::ai(QStringLiteral("Sorry, an error occurred. Please try again."));
            failed.failed = true;
            replaceLast(failed);
            setComplete();
        }
    }
    if (!self) co_return;
    // Lines of cell runs that came while the answer streamed follow it.
    streaming_ = false;
    for (const QString& line : std::exchange(heldLines_, {})) _addSystemMessage(line);
    answering_ = false;
    refresh();
    emit questionEnded();
}

QCoro::Task<std::optional<QString>> EnhancedChatDrawer::answerOnWeb(QString question, AuthUser user) {
    QPointer<EnhancedChatDrawer> self(this);
    if (!norv::container().read(usersProvider(user.id)).hasValue())
        throw std::runtime_error("User profile not loaded");
    auto fetching = LLMModelService::getApiKey(_selectedModel);
    const QString key = co_await fetching;
    if (!self) co_return std::nullopt;
    streaming_ = true;
    auto stream = _chatService.sendMessageStream(key, _currentChatRoomId.value_or(QString()), question,
                                                 _selectedModel, user.id);
    QString accumulated;
    chat_web::Handlers handlers;
    handlers.alive = [self] { return !self.isNull(); };
    handlers.onProgress = [this](const ProgressInfo& progress) {
        _currentProgress = progress;
        _hasProgress = true;
        refresh();
    };
    handlers.onAnswer = [this, &accumulated](const QString& answer,
                                             const std::optional<ChatResponse>& links) {
        accumulated = answer;
        ChatEntry entry = ChatEntry::ai(answer);
        entry.urlData = links;
        replaceLast(entry);
    };
    auto reading = chat_web::readAnswer(std::move(stream), std::move(handlers));
    const chat_web::Outcome outcome = co_await reading;
    if (!self || outcome.kind == chat_web::Outcome::Kind::Stopped) co_return std::nullopt;
    streaming_ = false;
    if (outcome.kind == chat_web::Outcome::Kind::Failed) {
        ChatEntry failed = ChatEntry::ai(QStringLiteral("Error: ") + outcome.error);
        failed.failed = true;
        replaceLast(failed);
        // The answer has ended: its actions show again.
        setComplete();
        showMessage(QStringLiteral("Error: ") + outcome.error, theme::color::red, std::chrono::seconds(4));
        co_return std::nullopt;
    }
    setComplete();
    co_return accumulated;
}

QCoro::Task<std::optional<QString>> EnhancedChatDrawer::answerFromNotes(
    QString question, AuthUser user, std::optional<ChatResponseWithNotes>* notes) {
    QPointer<EnhancedChatDrawer> self(this);
    if (!_memory) throw std::runtime_error("The conversation memory is not ready");
    streaming_ = true;
    auto stream =
        norv::container()
            .notifier(noteProvider)
            .generateNoteBasedResponseStream(question, user.id, _selectedModel, _memory, _searchAllNotes);
    std::optional<ChatResponseWithNotes> last;
    auto it = co_await stream.begin();
    while (it != stream.end()) {
        if (!self) co_return std::nullopt;
        const ChatResponseWithNotes step = *it;
        if (step.failed) {
            // A failure report: shown as an error, neither stored nor remembered.
            streaming_ = false;
            ChatEntry failed = ChatEntry::ai(step.response);
            failed.failed = true;
            replaceLast(failed);
            setComplete();
            co_return std::nullopt;
        }
        last = step;
        ChatEntry entry = ChatEntry::ai(step.response);
        entry.noteData = step;
        replaceLast(entry);
        co_await ++it;
    }
    if (!self) co_return std::nullopt;
    streaming_ = false;
    *notes = last;
    setComplete();
    co_return last ? last->response : QString();
}

QCoro::Task<QString> EnhancedChatDrawer::streamAnswer(norv::llm::ChatMessages messages, bool cleaned) {
    QPointer<EnhancedChatDrawer> self(this);
    if (!_chat) throw std::runtime_error("The chat model is not ready");
    const std::shared_ptr<norv::llm::ChatModel> chat = _chat;
    streaming_ = true;
    auto stream = chat->stream(std::move(messages));
    script_assistant::StreamingResponse response;
    QString raw;
    auto it = co_await stream.begin();
    while (it != stream.end()) {
        if (!self) throw std::runtime_error("The drawer has gone");
        const QString piece = (*it).text;
        if (!piece.isEmpty()) {
            if (cleaned) {
                replaceLast(ChatEntry::ai(response.append(piece)));
            } else {
                raw += piece;
                replaceLast(ChatEntry::ai(raw));
            }
        }
        co_await ++it;
    }
    if (!self) throw std::runtime_error("The drawer has gone");
    streaming_ = false;
    co_return cleaned ? response.raw() : raw;
}

QCoro::Task<std::optional<QString>> EnhancedChatDrawer::answerFromSpaces(QString question, AuthUser user) {
    QPointer<EnhancedChatDrawer> self(this);
    replaceLast(ChatEntry::ai(QStringLiteral("선택된 Space에서 정보를 검색하고 있습니다...")));
    if (!norv::container().read(usersProvider(user.id)).hasValue())
        throw std::runtime_error("User profile not loaded");
    if (!_memory) throw std::runtime_error("The conversation memory is not ready");
    const std::shared_ptr<norv::llm::ConversationBufferMemory> memory = _memory;
    auto fetching = LLMModelService::getApiKey(_selectedModel);
    const QString key = co_await fetching;
    if (!self) co_return std::nullopt;
    const std::shared_ptr<SpaceVectorStoreService> spaces =
        norv::container().read(spaceVectorStoreServiceProvider);
    auto searching = spaces->searchWithMultipleQueries(question, _selectedSpaceIds, key, _selectedModel);
    const QList<QJsonObject> hits = co_await searching;
    if (!self) co_return std::nullopt;
    norv::llm::ChatMessages messages;
    if (hits.isEmpty()) {
        replaceLast(ChatEntry::ai(QStringLiteral(
            "선택된 Space에서 관련 정보를 찾을 수 없습니다. 일반 대화 모드로 답변드리겠습니다.")));
    } else {
        QList<script_assistant::SpaceHit> read;
        for (const QJsonObject& hit : hits.mid(0, 15)) read.append(hitOf(hit));
        messages.append(
            norv::llm::ChatMessage::system(script_assistant::buildResearchPrompt(question, read)));
    }
    messages += memory->loadMemoryVariables().value(kHistory);
    messages.append(norv::llm::ChatMessage::human(question));
    auto streaming = streamAnswer(messages, false);
    const QString answer = co_await streaming;
    if (!self) co_return std::nullopt;
    setComplete();
    co_return answer;
}

QCoro::Task<std::optional<QString>> EnhancedChatDrawer::answerInGeneral(QString question) {
    QPointer<EnhancedChatDrawer> self(this);
    if (!_memory) throw std::runtime_error("The conversation memory is not ready");
    norv::llm::ChatMessages messages{norv::llm::ChatMessage::system(_buildSystemPrompt())};
    messages += _memory->loadMemoryVariables().value(kHistory);
    messages.append(norv::llm::ChatMessage::human(question));
    auto streaming = streamAnswer(messages, true);
    const QString raw = co_await streaming;
    if (!self) co_return std::nullopt;
    auto processing = _processCodeActions(raw);
    co_await processing;
    if (!self) co_return std::nullopt;
    setComplete();
    co_return script_assistant::extractUserResponse(raw);
}

}  // namespace app
