/*
 * Sets up the drawer's model and memory, and carries a question from the field to a stored answer.
 * _onSubmitted makes sure there is a chat room, picks one of four answer coroutines by mode, then
 * keeps the text they return in the memory and the room. Those coroutines show the answer in the
 * last entry through answer_ and return none when nothing is to be kept; what they throw becomes
 * an error entry in _onSubmitted. All but the web answer need _memory, so initializeChatFor or a
 * new chat has to come first. The drawer can be destroyed during a co_await, which is why self is
 * tested after waits.
 */
#include <QPlainTextEdit>
#include <stdexcept>

#include "app/common/console.h"
#include "app/common/services/chat_initialization_service.h"
#include "app/common/services/llm_model_service.h"
#include "app/common/services/model_dropdown.h"
#include "app/common/theme.h"
#include "app/features/authentication/repo/authentication_repository.h"
#include "app/features/automation/views/script_assistant/enhanced_chat_drawer.h"
#include "app/features/command/services/chat_restore.h"
#include "app/features/command/services/chat_text.h"
#include "app/features/command/services/chat_web_answer.h"
#include "app/features/command/services/space_vector_store_service.h"
#include "app/features/command/view_models/llm_chat_room_view_model.h"
#include "app/features/command/views/chat/chat_answer.h"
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

const QString kRoomTitle = QStringLiteral("Python Code Assistant");

// Fills SpaceHit by position, so the order here has to follow its fields. An absent key gives an
// empty string or 0. The content goes through QVariant so that a number stored there still comes
// out as text, where QJsonValue::toString() would give an empty string.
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
    auto initializing = initializeChatFor(_selectedModel);
    co_await initializing;
}

QCoro::Task<void> EnhancedChatDrawer::_changeModel(QString modelName) {
    QPointer<EnhancedChatDrawer> self(this);
    auto changing = modelChoice_.change(
        modelName, [this](QString name) { return initializeChatFor(std::move(name)); },
        [self] { return !self.isNull(); },
        [this, modelName](const QString& error) {
            // initializeChatFor sets _selectedModel only once the new model exists, so after a
            // failed key read or creation it still names the model that answers.
            if (modelDropdown_) modelDropdown_->setCurrentText(_selectedModel);
            showMessage(ModelChoice::failureText(modelName, _selectedModel, error), theme::color::red,
                        theme::size::snackBarDuration);
        });
    co_await changing;
}

// Prepares everything in locals first and assigns the members afterwards. A throw or a superseded
// choice before that point leaves the previous model and its memory answering.
QCoro::Task<void> EnhancedChatDrawer::initializeChatFor(QString model) {
    QPointer<EnhancedChatDrawer> self(this);
    const std::optional<AuthUser> user = signedInUser();
    if (!user) {
        printLine(QStringLiteral("User is not logged in"));
        co_return;
    }
    auto profiling = settledProfile(user->id);
    co_await profiling;
    if (!self) co_return;
    auto fetching = LLMModelService::getApiKey(model);
    const QString key = co_await fetching;
    std::shared_ptr<norv::llm::ChatModel> chat(LLMModelService::createChatModel(key, model));
    // Reading the key and creating the model touch no member, so one test after both is enough.
    if (!self) co_return;
    // A later choice of model is underway: it decides which model answers.
    if (modelChoice_.supersedes(model)) co_return;
    // No co_await separates these three assignments, so a question submitted in between cannot
    // meet the new model with the old memory.
    _chat = std::move(chat);
    _selectedModel = model;
    _memory =
        std::make_shared<norv::llm::ConversationBufferMemory>(ChatInitializationService::initializeMemory());
    auto loadingRooms = norv::container().notifier(llmChatRoomProvider).loadChatRooms(user->id);
    co_await loadingRooms;
    if (!self) co_return;
    // Set last: if loading the rooms throws, the new model is already in place but a first start
    // does not count as initialized.
    _isInitialized = true;
    refresh();
}

// Runs one question from start to end. Each path that has set answering_ and still finds the
// drawer alive clears it again and emits questionEnded; the early returns above that emit nothing.
QCoro::Task<void> EnhancedChatDrawer::_onSubmitted(QString text) {
    if (text.isEmpty()) co_return;
    QPointer<EnhancedChatDrawer> self(this);
    if (answering_) {
        // One question at a time: the first answer would otherwise write into the second's entry.
        if (field_->toPlainText().isEmpty()) field_->setPlainText(text);
        co_return;
    }
    // Cleared only when the field holds this very question, so a draft survives a question that
    // came from elsewhere.
    if (field_->toPlainText() == text) field_->clear();
    field_->setFocus();
    const std::optional<AuthUser> user = signedInUser();
    if (!user) {
        printLine(QStringLiteral("User is not logged in"));
        co_return;
    }
    // Set before the first co_await, so a second question is already refused while the room is
    // being created.
    answering_ = true;
    if (!_hasChatRoom) {
        auto creating =
            answer_->createRoom(user->id, kRoomTitle, QStringLiteral("Error creating chat room: "));
        const std::optional<QString> id = co_await creating;
        if (!self) co_return;
        if (!id) {
            // Without a room no row can be stored: the question goes back into the field.
            answering_ = false;
            if (field_->toPlainText().isEmpty()) field_->setPlainText(text);
            refresh();
            emit questionEnded();
            co_return;
        }
        _currentChatRoomId = id;
        _hasChatRoom = true;
        printLine(QStringLiteral("Chat room created: ") + *id);
    }
    // The room and the modes are copied now because the user can switch them while the answer is
    // underway. The answer is then stored in the room it was asked in and by the mode that
    // produced it. Web wins when both web and note search are on.
    const QString roomId = _currentChatRoomId.value_or(QString());
    const bool webMode = _isWebSearchMode;
    const bool noteMode = !webMode && _isNoteSearchMode;
    _isResponseComplete = false;
    answer_->begin(text);
    refresh();

    try {
        std::optional<QString> answer;
        if (webMode) {
            // The web answer has streaming_ set here; answerFromNotes and streamAnswer set it
            // themselves, so a space search does not hold back run lines until its model starts to
            // answer.
            streaming_ = true;
            auto answering = answerOnWeb(text, *user);
            answer = co_await answering;
        } else if (noteMode) {
            auto answering = answerFromNotes(text, *user);
            // With space search on but no space ticked, the question falls through to general
            // mode.
            answer = co_await answering;
        } else if (_isSpaceSearchMode && !_selectedSpaceIds.isEmpty()) {
            auto answering = answerFromSpaces(text, *user);
            answer = co_await answering;
        } else {
            auto answering = answerInGeneral(text);
            answer = co_await answering;
        }
        if (!self) co_return;
        streaming_ = false;
        // None means the exchange is dropped: neither the memory nor the room receives it.
        if (answer) {
            // The note stream keeps the exchange in the memory itself.
            if (!noteMode && _memory) _memory->saveContext(text, *answer);
            auto storing = answer_->storeAndName({roomId,
                                                  user->id,
                                                  text,
                                                  *answer,
                                                  answer_->last().noteData,
                                                  !webMode,
                                                  {},
                                                  answer_->isFirstExchange(),
                                                  std::nullopt});
            co_await storing;
            if (!self) co_return;
        }
    } catch (...) {
        // Failures of answering and of storing both arrive here. The log needs no member and is
        // written even when the drawer is gone; the entry is replaced only while it lives.
        const QString error = norv::describeError(std::current_exception());
        printLine(QStringLiteral("Error: ") + error);
        if (self) {
            streaming_ = false;
            ChatEntry failed = ChatEntry::ai(QStringLiteral("Sorry, an error occurred. Please try again."));
            failed.failed = true;
            answer_->replaceLast(failed);
            answer_->finish();
        }
    }
    if (!self) co_return;
    // Lines of cell runs that came while the answer streamed follow it.
    streaming_ = false;
    // The list is emptied before the loop, so a line that arrives meanwhile does not change the
    // list being walked.
    for (const QString& line : std::exchange(heldLines_, {})) _addSystemMessage(line);
    // Reset before the signal, so a slot of questionEnded can submit the next question at once.
    answering_ = false;
    refresh();
    emit questionEnded();
}

// Goes through _chatService instead of _chat, so it also works while no memory exists;
// _onSubmitted then skips saving the context.
QCoro::Task<std::optional<QString>> EnhancedChatDrawer::answerOnWeb(QString question, AuthUser user) {
    ChatAnswer::WebHooks hooks;
    hooks.progress = [this](const ProgressInfo& progress) {
        _currentProgress = progress;
        _hasProgress = true;
        refresh();
    };
    auto answering = answer_->answerOnWeb(
        _chatService, {question, _currentChatRoomId.value_or(QString()), _selectedModel, user.id},
        std::move(hooks));
    co_return co_await answering;
}

QCoro::Task<std::optional<QString>> EnhancedChatDrawer::answerFromNotes(QString question, AuthUser user) {
    // Thrown into the awaiting _onSubmitted, which shows it as a failed entry.
    if (!_memory) throw std::runtime_error("The conversation memory is not ready");
    streaming_ = true;
    auto answering = answer_->answerFromNotes(
        norv::container()
            .notifier(noteProvider)
            .generateNoteBasedResponseStream(question, user.id, _selectedModel, _memory, _searchAllNotes));
    const bool answered = co_await answering;
    if (!answered) co_return std::nullopt;
    // The stream has written the answer into the last entry, so the text to keep is read back from
    // there.
    co_return answer_->last().text;
}

QCoro::Task<QString> EnhancedChatDrawer::streamAnswer(norv::llm::ChatMessages messages, bool cleaned) {
    streaming_ = true;
    ChatAnswer::Shape shape;
    // The parser's state has to last from piece to piece, hence the shared pointer held by the
    // lambda. Only the shown entry is cleaned: the raw text returned still has the action blocks
    // that answerInGeneral needs.
    if (cleaned) {
        // Cleaned piece by piece: the work grows with the piece, not with the answer.
        shape = [response = std::make_shared<script_assistant::StreamingResponse>()](
                    const QString& piece, const QString&) { return ChatEntry::ai(response->append(piece)); };
    }
    auto streaming = answer_->streamFromModel(_chat, std::move(messages), std::move(shape));
    const QString raw = co_await streaming;
    streaming_ = false;
    co_return raw;
}

QCoro::Task<std::optional<QString>> EnhancedChatDrawer::answerFromSpaces(QString question, AuthUser user) {
    QPointer<EnhancedChatDrawer> self(this);
    if (!_memory) throw std::runtime_error("The conversation memory is not ready");
    // Held locally so that a new chat or model, which replaces _memory, cannot change the
    // conversation this question is asked in during the search.
    const std::shared_ptr<norv::llm::ConversationBufferMemory> memory = _memory;
    auto searching = answer_->searchSpaces(question, _selectedSpaceIds, _selectedModel, user.id);
    const std::optional<QList<QJsonObject>> hits = co_await searching;
    if (!self || !hits) co_return std::nullopt;
    std::optional<QString> prompt;
    // Only the first 15 hits enter the prompt: of 20 the last five are left out, while 6 are all
    // used. With no hits the prompt stays empty and the model answers from the conversation alone.
    if (!hits->isEmpty()) {
        QList<script_assistant::SpaceHit> read;
        for (const QJsonObject& hit : hits->mid(0, 15)) read.append(hitOf(hit));
        prompt = script_assistant::buildResearchPrompt(question, read);
    }
    auto streaming = streamAnswer(ChatAnswer::messagesFor(prompt, *memory, question), false);
    const QString answer = co_await streaming;
    if (!self) co_return std::nullopt;
    answer_->finish();
    co_return answer;
}

QCoro::Task<std::optional<QString>> EnhancedChatDrawer::answerInGeneral(QString question) {
    QPointer<EnhancedChatDrawer> self(this);
    if (!_memory) throw std::runtime_error("The conversation memory is not ready");
    auto streaming = streamAnswer(ChatAnswer::messagesFor(_buildSystemPrompt(), *_memory, question), true);
    // The raw answer is used twice: its action blocks are processed first, then the text for the
    // user is extracted to be kept. answer_->finish() waits for the actions, and answering_ stays
    // set throughout, so no new question starts while they run.
    const QString raw = co_await streaming;
    if (!self) co_return std::nullopt;
    auto processing = _processCodeActions(raw);
    co_await processing;
    if (!self) co_return std::nullopt;
    answer_->finish();
    co_return script_assistant::extractUserResponse(raw);
}

}  // namespace app
