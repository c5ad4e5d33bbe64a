#include <QPlainTextEdit>
#include <stdexcept>

#include "app/common/console.h"
#include "app/common/services/llm_model_service.h"
#include "app/common/services/web_content_filter_service.h"
#include "app/common/services/web_content_notifier.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/command/services/chat_notes_access.h"
#include "app/features/command/services/chat_restore.h"
#include "app/features/command/services/chat_text.h"
#include "app/features/command/services/chat_web_answer.h"
#include "app/features/command/view_models/llm_chat_room_view_model.h"
#include "app/features/command/views/chat/chat_message_list.h"
#include "app/features/command/views/chat/chat_message_model.h"
#include "app/features/command/views/command_screen/command_screen.h"
#include "app/features/users/view_models/user_view_model.h"
#include "platform/llm/chat_model.h"
#include "platform/llm/conversation_buffer_memory.h"
#include "platform/state/errors.h"

namespace app {

namespace {

const QString kMemoryHistory = QStringLiteral("history");

// The chosen pages that bear on the question, as a Markdown block; empty without pages.
QString chosenPagesContext(const QString& question) {
    const QList<WebPageContent> pages = norv::container().read(webContentProvider);
    if (pages.isEmpty()) return {};
    return WebContentFilterService::sectionsToContext(
        WebContentFilterService::filterWebContents(question, pages));
}

QString webContentSystemPrompt(const QString& context) {
    return QStringLiteral(
               "# 🔬 Advanced Web Content Assistant System Prompt\n\nYou are an advanced research assistant "
               "analyzing information from web content.\n\n## 📋 Context Information\n**Web Content "
               "Information:**\n") +
           context +
           QStringLiteral(
               "\n\n## 🚨 **CRITICAL CONSTRAINT: Context-Only Response Rule**\n\n"
               "### Absolute requirements\n"
               "1. Use only the web content given above.\n"
               "2. Never use outside knowledge or assumptions.\n"
               "3. Every statement must be traceable to that content.\n"
               "4. When the information is absent, say exactly: \"이 정보는 제공된 웹 콘텐츠에 없습니다\".\n"
               "5. Always cite the source URL and section.\n\n"
               "### Do\n- Quote the content directly.\n- Cite with URLs.\n- Say \"I don't know\" when the "
               "content does not say.\n\n"
               "### Don't\n- Use knowledge from training data.\n- Extrapolate beyond the content.\n\n"
               "### Response format\n- Use headers and bullet points.\n- Quote in the form "
               "\"According to [URL]: '[quote]'\".\n- End with \"Based on the provided web content\".\n- Use "
               "emojis to structure the answer.\n\n"
               "### Final goal\nAnswer the question faithfully from the web content alone.\n\n"
               "Accuracy goes before completeness.");
}

}  // namespace

const QList<ChatEntry>& CommandScreen::chatHistory() const {
    return history_->entries();
}

void CommandScreen::replaceLast(ChatEntry entry) {
    lastAnswer_ = entry;
    // Another room opened meanwhile: the answer goes on for its own room, not onto this screen.
    if (conversationSerial_ == answerConversation_) history_->replaceLast(std::move(entry));
}

void CommandScreen::finishAnswer() {
    _isResponseComplete = true;
    _showProgress = false;
    _currentProgress.reset();
    history_->setResponseComplete(true);
    refreshInput();
}

void CommandScreen::showError(const QString& text) {
    showSnackBar(this, text, true);
}

QCoro::Task<void> CommandScreen::_onSubmitted(QString text) {
    if (text.isEmpty()) co_return;
    QPointer<CommandScreen> self(this);
    // One answer at a time: the text stays where it was typed.
    if (!_isResponseComplete) co_return;
    _messageField->clear();
    _messageField->setFocus();
    const std::optional<AuthUser> user = signedInUser();
    if (!user) {
        printLine(QStringLiteral("User is not logged in"));
        co_return;
    }
    if (!_currentChatId) {
        try {
            auto creating = norv::container()
                                .notifier(llmChatRoomProvider)
                                .createChatRoom(user->id, QStringLiteral("New Chat"));
            const QString id = co_await creating;
            if (!self) co_return;
            _currentChatId = id;
            _isChatSaved = false;
        } catch (...) {
            const QString error = norv::describeError(std::current_exception());
            printLine(QStringLiteral("Chat room creation error: ") + error);
            if (!self) co_return;
            if (_messageField->toPlainText().isEmpty()) _messageField->setPlainText(text);
            showError(QStringLiteral("Error: ") + error);
            co_return;
        }
    }
    const QString chatId = *_currentChatId;
    _isResponseComplete = false;
    answerConversation_ = conversationSerial_;
    lastAnswer_ = ChatEntry::ai();
    history_->setResponseComplete(false);
    history_->append({ChatEntry::human(text), ChatEntry::ai()});
    refresh();
    printLine(QStringLiteral("Human Message : ") + text);
    const Mode mode = _isWebSearchMode                                   ? Mode::Web
                      : _isNoteSearchMode                                ? Mode::Note
                      : _isSpaceSearchMode && !_activeSpaceIds.isEmpty() ? Mode::Space
                                                                         : Mode::General;
    bool answered = false;
    try {
        if (mode == Mode::Web) {
            auto answering = answerOnWeb(text, chatId, *user);
            answered = co_await answering;
        } else if (mode == Mode::Note) {
            auto answering = answerFromNotes(text, *user);
            answered = co_await answering;
        } else if (mode == Mode::Space) {
            // Answering from the chosen spaces is not built yet: said so as a space failure, never
            // answered some other way.
            ChatEntry failed = ChatEntry::ai(QStringLiteral("Space 검색 중 오류가 발생했습니다: ") +
                                             QStringLiteral("Space search is not available yet"));
            failed.failed = true;
            replaceLast(failed);
            finishAnswer();
            showError(QStringLiteral("Error: Space search is not available yet"));
        } else {
            auto answering = answerInGeneral(text);
            answered = co_await answering;
        }
    } catch (...) {
        const QString error = norv::describeError(std::current_exception());
        printLine(QStringLiteral("Answer error: ") + error);
        if (!self) co_return;
        ChatEntry failed = lastAnswer_;
        failed.text = QStringLiteral("Error: ") + error;
        failed.failed = true;
        replaceLast(failed);
        finishAnswer();
        showError(QStringLiteral("Error: ") + error);
        co_return;
    }
    if (!self || !answered) co_return;
    auto storing = storeAndRename(chatId, user->id, text);
    co_await storing;
}

QCoro::Task<bool> CommandScreen::answerOnWeb(QString question, QString chatId, AuthUser user) {
    QPointer<CommandScreen> self(this);
    _showProgress = true;
    _currentProgress.reset();
    list_->setLoadingState(true, std::nullopt);
    if (!norv::container().read(usersProvider(user.id)).hasValue())
        throw std::runtime_error("User profile not loaded");
    auto fetching = LLMModelService::getApiKey(_selectedModel);
    const QString key = co_await fetching;
    if (!self) co_return false;
    auto stream = _chatService.sendMessageStream(key, chatId, question, _selectedModel, user.id);
    chat_web::Handlers handlers;
    handlers.alive = [self] { return !self.isNull(); };
    handlers.onProgress = [this](const ProgressInfo& progress) {
        _currentProgress = progress;
        _showProgress = true;
        list_->setLoadingState(true, _currentProgress);
    };
    handlers.onAnswer = [this](const QString& answer, const std::optional<ChatResponse>& links) {
        if (links) _currentUrlData = links;
        const chat_text::ThinkingSplit split = chat_text::parseThinkingContent(answer);
        ChatEntry entry = ChatEntry::ai(split.normal);
        entry.thinking = split.thinking;
        entry.urlData = links;
        replaceLast(entry);
    };
    auto reading = chat_web::readAnswer(std::move(stream), std::move(handlers));
    const chat_web::Outcome outcome = co_await reading;
    if (!self || outcome.kind == chat_web::Outcome::Kind::Stopped) co_return false;
    if (outcome.kind == chat_web::Outcome::Kind::Failed) {
        ChatEntry failed = ChatEntry::ai(QStringLiteral("Error: ") + outcome.error);
        failed.failed = true;
        replaceLast(failed);
        finishAnswer();
        showError(QStringLiteral("Error: ") + outcome.error);
        co_return false;
    }
    finishAnswer();
    co_return true;
}

QCoro::Task<bool> CommandScreen::answerFromNotes(QString question, AuthUser user) {
    QPointer<CommandScreen> self(this);
    const QString context = chosenPagesContext(question);
    auto stream = notes_->answerFromNotes(question, user.id, _selectedModel, _memory, _searchAllNotes,
                                          context.isEmpty() ? std::nullopt : std::optional<QString>(context));
    auto it = co_await stream.begin();
    while (it != stream.end()) {
        if (!self) co_return false;
        const ChatResponseWithNotes step = *it;
        if (step.failed) {
            // A failure report: shown as such, never stored nor made a title.
            ChatEntry failed = ChatEntry::ai(step.response);
            failed.failed = true;
            replaceLast(failed);
            finishAnswer();
            showError(step.response);
            co_return false;
        }
        ChatEntry entry = ChatEntry::ai(step.response);
        entry.noteData = step;
        replaceLast(entry);
        co_await ++it;
    }
    if (!self) co_return false;
    finishAnswer();
    co_return true;
}

QCoro::Task<bool> CommandScreen::answerInGeneral(QString question) {
    QPointer<CommandScreen> self(this);
    if (!_chat) throw std::runtime_error("The chat model is not ready");
    if (!_memory) throw std::runtime_error("The conversation memory is not ready");
    const std::shared_ptr<norv::llm::ChatModel> chat = _chat;
    const std::shared_ptr<norv::llm::ConversationBufferMemory> memory = _memory;
    const QString context = chosenPagesContext(question);
    norv::llm::ChatMessages messages;
    if (!context.isEmpty()) messages.append(norv::llm::ChatMessage::system(webContentSystemPrompt(context)));
    messages += memory->loadMemoryVariables().value(kMemoryHistory);
    messages.append(norv::llm::ChatMessage::human(question));
    auto stream = chat->stream(messages);
    QString answer;
    auto it = co_await stream.begin();
    while (it != stream.end()) {
        if (!self) co_return false;
        if (!(*it).text.isEmpty()) {
            answer += (*it).text;
            replaceLast(ChatEntry::ai(answer));
        }
        co_await ++it;
    }
    if (!self) co_return false;
    finishAnswer();
    memory->saveContext(question, answer);
    co_return true;
}

QCoro::Task<void> CommandScreen::storeAndRename(QString chatId, QString userId, QString question) {
    QPointer<CommandScreen> self(this);
    const ChatEntry answer = lastAnswer_;
    const bool firstExchange = conversationSerial_ == answerConversation_ && history_->entries().size() == 2;
    try {
        if (!_isWebSearchMode) {
            LlmChatMeesageViewModel& messages = norv::container().notifier(llmChatMessagesProvider);
            auto storingQuestion = messages.addMessage(chat_restore::questionRow(chatId, userId, question));
            co_await storingQuestion;
            auto storingAnswer =
                messages.addMessage(chat_restore::answerRow(chatId, userId, answer.text, answer.noteData));
            co_await storingAnswer;
        }
        if (!self) co_return;
        if (firstExchange) {
            auto renaming = _updateChatRoomTitle(chatId, chat_text::roomTitle(answer.text));
            co_await renaming;
        }
    } catch (...) {
        // The answer stays shown; only the bar says what was not kept.
        const QString error = norv::describeError(std::current_exception());
        printLine(QStringLiteral("Store error: ") + error);
        if (self) showError(QStringLiteral("Error: ") + error);
    }
}

QCoro::Task<void> CommandScreen::_updateChatRoomTitle(QString chatId, QString title) {
    if (chatId.isEmpty()) co_return;
    auto renaming = norv::container().notifier(llmChatRoomProvider).updateChatRoomTitle(chatId, title);
    co_await renaming;
}

QCoro::Task<void> CommandScreen::_preserveMemoryOnModeSwitch() {
    const std::optional<AuthUser> user = signedInUser();
    if (!user || !_currentChatId || !_memory) co_return;
    QPointer<CommandScreen> self(this);
    const std::shared_ptr<norv::llm::ConversationBufferMemory> memory = _memory;
    auto loading =
        norv::container().notifier(llmChatMessagesProvider).loadMessages(*_currentChatId, user->id);
    const QList<LlmChatMessageModel> rows = co_await loading;
    chat_restore::refill(*memory, chat_restore::pairExchanges(chat_restore::sortedByCreation(rows)));
}

}  // namespace app
