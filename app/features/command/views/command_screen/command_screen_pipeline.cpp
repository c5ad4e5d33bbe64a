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
#include "app/features/command/services/space_answer_prompt.h"
#include "app/features/command/view_models/llm_chat_room_view_model.h"
#include "app/features/command/views/chat/chat_answer.h"
#include "app/features/command/views/chat/chat_message_list.h"
#include "app/features/command/views/chat/chat_message_model.h"
#include "app/features/command/views/command_screen/command_screen.h"
#include "app/features/users/view_models/user_view_model.h"
#include "platform/llm/chat_model.h"
#include "platform/llm/conversation_buffer_memory.h"
#include "platform/state/errors.h"

namespace app {

namespace {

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

void CommandScreen::showError(const QString& text) {
    showSnackBar(this, text, true);
}

QCoro::Task<void> CommandScreen::_onSubmitted(QString text) {
    if (text.isEmpty()) co_return;
    QPointer<CommandScreen> self(this);
    // One answer at a time: the text stays where it was typed.
    if (!_isResponseComplete) co_return;
    const std::optional<AuthUser> user = signedInUser();
    if (!user) {
        printLine(QStringLiteral("User is not logged in"));
        co_return;
    }
    // Held from here, so that a second question waits for this one also while its room is created.
    _isResponseComplete = false;
    _messageField->clear();
    _messageField->setFocus();
    if (!_currentChatId) {
        auto creating = answer_->createRoom(user->id, QStringLiteral("New Chat"));
        const std::optional<QString> id = co_await creating;
        if (!self) co_return;
        if (!id) {
            _isResponseComplete = true;
            if (_messageField->toPlainText().isEmpty()) _messageField->setPlainText(text);
            refreshInput();
            co_return;
        }
        _currentChatId = id;
        _isChatSaved = false;
    }
    const QString chatId = *_currentChatId;
    const Mode mode = _isWebSearchMode                                   ? Mode::Web
                      : _isNoteSearchMode                                ? Mode::Note
                      : _isSpaceSearchMode && !_activeSpaceIds.isEmpty() ? Mode::Space
                                                                         : Mode::General;
    // The loading pill of this answer: the web's with its progress, or the plain one.
    _showProgress = false;
    _currentProgress.reset();
    list_->setLoadingState(mode == Mode::Web, std::nullopt);
    answer_->begin(text);
    refresh();
    printLine(QStringLiteral("Human Message : ") + text);
    bool answered = false;
    // The whole text a web answer streamed, its reasoning included.
    std::optional<QString> received;
    try {
        if (mode == Mode::Web) {
            auto answering = answerOnWeb(text, chatId, *user);
            received = co_await answering;
            answered = received.has_value();
        } else if (mode == Mode::Note) {
            auto answering = answerFromNotes(text, *user);
            answered = co_await answering;
        } else if (mode == Mode::Space) {
            auto answering = answerFromSpaces(text, *user);
            answered = co_await answering;
        } else {
            auto answering = answerInGeneral(text);
            answered = co_await answering;
        }
    } catch (...) {
        const QString error = norv::describeError(std::current_exception());
        printLine(QStringLiteral("Answer error: ") + error);
        if (!self) co_return;
        answer_->fail(QStringLiteral("Error: ") + error);
        co_return;
    }
    if (!self || !answered) co_return;
    const ChatEntry& answer = answer_->last();
    ChatAnswer::Exchange exchange{chatId,          user->id,          text, answer.text,
                                  answer.noteData, !_isWebSearchMode, {},   answer_->isFirstExchange(),
                                  std::nullopt};
    // A web answer is stored only when web mode was left while it streamed: as it was received.
    if (received) {
        exchange.answer = *received;
        exchange.shown = answer.text;
    }
    auto storing = answer_->storeAndName(std::move(exchange));
    co_await storing;
}

QCoro::Task<std::optional<QString>> CommandScreen::answerOnWeb(QString question, QString chatId,
                                                               AuthUser user) {
    _showProgress = true;
    ChatAnswer::WebHooks hooks;
    hooks.progress = [this](const ProgressInfo& progress) {
        _currentProgress = progress;
        _showProgress = true;
        list_->setLoadingState(true, _currentProgress);
    };
    hooks.entry = [this](const QString& answer, const std::optional<ChatResponse>& links) {
        if (links) _currentUrlData = links;
        const chat_text::ThinkingSplit split = chat_text::parseThinkingContent(answer);
        ChatEntry entry = ChatEntry::ai(split.normal);
        entry.thinking = split.thinking;
        entry.urlData = links;
        return entry;
    };
    auto answering =
        answer_->answerOnWeb(_chatService, {question, chatId, _selectedModel, user.id}, std::move(hooks));
    co_return co_await answering;
}

QCoro::Task<bool> CommandScreen::answerFromNotes(QString question, AuthUser user) {
    const QString context = chosenPagesContext(question);
    auto answering = answer_->answerFromNotes(
        notes_->answerFromNotes(question, user.id, _selectedModel, _memory, _searchAllNotes,
                                context.isEmpty() ? std::nullopt : std::optional<QString>(context)));
    co_return co_await answering;
}

QCoro::Task<bool> CommandScreen::answerFromSpaces(QString question, AuthUser user) {
    QPointer<CommandScreen> self(this);
    try {
        if (!_chat) throw std::runtime_error("The chat model is not ready");
        if (!_memory) throw std::runtime_error("The conversation memory is not ready");
        const std::shared_ptr<norv::llm::ChatModel> chat = _chat;
        const std::shared_ptr<norv::llm::ConversationBufferMemory> memory = _memory;
        // Without hits the chosen pages are not used; without pages either, the answer says it looks further.
        const bool withPages = !norv::container().read(webContentProvider).isEmpty();
        auto searching = answer_->searchSpaces(
            question, _activeSpaceIds, _selectedModel, user.id,
            withPages
                ? std::nullopt
                : std::optional<QString>(QStringLiteral(
                      "Space에서 직접적인 정보를 찾는 중입니다. 관련 내용과 함께 답변드리겠습니다...")));
        const std::optional<QList<QJsonObject>> hits = co_await searching;
        if (!self || !hits) co_return false;
        norv::llm::ChatMessages messages;
        ChatAnswer::Shape shape;
        if (hits->isEmpty()) {
            messages = ChatAnswer::messagesFor(std::nullopt, *memory, space_answer::noHitQuestion(question));
        } else {
            messages = ChatAnswer::messagesFor(
                space_answer::researchPrompt(question, *hits, chosenPagesContext(question)), *memory,
                question);
            shape = [hits = *hits](const QString&, const QString& soFar) {
                ChatEntry entry = ChatEntry::ai(soFar);
                entry.spaceData = hits;
                return entry;
            };
        }
        auto streaming = answer_->streamFromModel(chat, std::move(messages), std::move(shape));
        const QString answer = co_await streaming;
        if (!self) co_return false;
        answer_->finish();
        memory->saveContext(question, answer);
        co_return true;
    } catch (...) {
        const QString error = norv::describeError(std::current_exception());
        printLine(QStringLiteral("Space answer error: ") + error);
        if (!self) co_return false;
        answer_->failAlone(QStringLiteral("Space 검색 중 오류가 발생했습니다: ") + error, false);
        showError(QStringLiteral("Error: ") + error);
        co_return false;
    }
}

QCoro::Task<bool> CommandScreen::answerInGeneral(QString question) {
    QPointer<CommandScreen> self(this);
    if (!_chat) throw std::runtime_error("The chat model is not ready");
    if (!_memory) throw std::runtime_error("The conversation memory is not ready");
    const std::shared_ptr<norv::llm::ChatModel> chat = _chat;
    const std::shared_ptr<norv::llm::ConversationBufferMemory> memory = _memory;
    const QString context = chosenPagesContext(question);
    const norv::llm::ChatMessages messages = ChatAnswer::messagesFor(
        context.isEmpty() ? std::nullopt : std::optional<QString>(webContentSystemPrompt(context)), *memory,
        question);
    auto streaming = answer_->streamFromModel(chat, messages);
    const QString answer = co_await streaming;
    if (!self) co_return false;
    answer_->finish();
    memory->saveContext(question, answer);
    co_return true;
}

QCoro::Task<void> CommandScreen::_preserveMemoryOnModeSwitch() {
    const std::optional<AuthUser> user = signedInUser();
    if (!user || !_currentChatId || !_memory) co_return;
    QPointer<CommandScreen> self(this);
    const std::shared_ptr<norv::llm::ConversationBufferMemory> memory = _memory;
    auto loading = answer_->storedExchanges(*_currentChatId, user->id);
    const std::optional<QList<chat_restore::Exchange>> exchanges = co_await loading;
    if (exchanges) chat_restore::refill(*memory, *exchanges);
}

}  // namespace app
