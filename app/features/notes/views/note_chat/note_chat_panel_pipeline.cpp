#include <chrono>
#include <stdexcept>

#include "app/common/console.h"
#include "app/common/services/llm_model_service.h"
#include "app/features/authentication/repo/authentication_repository.h"
#include "app/features/command/repo/pdf_vector_repository.h"
#include "app/features/command/services/chat_restore.h"
#include "app/features/command/services/chat_text.h"
#include "app/features/command/services/chat_web_answer.h"
#include "app/features/command/services/space_vector_store_service.h"
#include "app/features/command/view_models/llm_chat_room_view_model.h"
#include "app/features/command/views/chat/chat_message_list.h"
#include "app/features/command/views/chat/chat_message_model.h"
#include "app/features/command/views/chat_input_widget.h"
#include "app/features/notes/repo/note_repository.h"
#include "app/features/notes/view_models/note_view_model.h"
#include "app/features/notes/views/note_chat/note_chat_panel.h"
#include "app/features/notes/views/note_chat/note_chat_prompts.h"
#include "app/features/users/view_models/user_view_model.h"
#include "platform/async/delay.h"
#include "platform/llm/chat_model.h"
#include "platform/llm/conversation_buffer_memory.h"
#include "platform/state/errors.h"

namespace app {

namespace {

const QString kHistory = QStringLiteral("history");

// The first `count` UTF-16 units of `text`, all of it when shorter.
QString head(const QString& text, int count) {
    return text.left(count);
}

}  // namespace

const QList<ChatEntry>& NoteChatPanel::chatHistory() const {
    return _chatHistory->entries();
}

void NoteChatPanel::replaceLast(ChatEntry entry) {
    lastAnswer_ = entry;
    // A new chat or another room was opened meanwhile: the answer goes on without the screen.
    if (conversationSerial_ == answerConversation_) _chatHistory->replaceLast(std::move(entry));
}

void NoteChatPanel::finishAnswer() {
    _isResponseComplete = true;
    _showProgress = false;
    _currentProgress.reset();
    _chatHistory->setResponseComplete(true);
    if (list_) list_->setLoadingState(_isWebSearchMode, std::nullopt);
}

void NoteChatPanel::failLast(const QString& text, bool withBar) {
    ChatEntry failed = lastAnswer_;
    failed.text = text;
    failed.failed = true;
    replaceLast(failed);
    finishAnswer();
    if (withBar) showMessage(text, true);
}

QCoro::Task<void> NoteChatPanel::_onSubmitted(QString text) {
    if (text.isEmpty()) co_return;
    QPointer<NoteChatPanel> self(this);
    // One answer at a time: the question goes back into the bar.
    if (!_isResponseComplete) {
        if (input_) input_->restoreText(text);
        co_return;
    }
    const std::optional<AuthUser> user = signedInUser();
    if (!user) {
        printLine(QStringLiteral("User is not logged in"));
        co_return;
    }
    // Held from here, so that a second question waits for this one also while its room is created.
    _isResponseComplete = false;
    if (!_currentChatId) {
        try {
            auto creating = norv::container()
                                .notifier(llmChatRoomProvider)
                                .createChatRoom(user->id, QStringLiteral("New Chat"));
            const QString id = co_await creating;
            if (!self) co_return;
            _currentChatId = id;
        } catch (...) {
            const QString error = norv::describeError(std::current_exception());
            printLine(QStringLiteral("Chat room creation error: ") + error);
            if (!self) co_return;
            _isResponseComplete = true;
            if (input_) input_->restoreText(text);
            showMessage(QStringLiteral("Error: ") + error, true);
            emit questionEnded();
            co_return;
        }
    }
    const QString chatId = *_currentChatId;
    answerConversation_ = conversationSerial_;
    lastAnswer_ = ChatEntry::ai();
    _chatHistory->setResponseComplete(false);
    _chatHistory->append({ChatEntry::human(text), ChatEntry::ai()});
    refresh();

    bool answered = false;
    try {
        auto refreshing = refreshNoteContext();
        co_await refreshing;
        if (!self) co_return;
        const Path path = _isWebSearchMode                                   ? Path::Web
                          : _isNoteSearchMode                                ? Path::Note
                          : _isSpaceSearchMode && !_activeSpaceIds.isEmpty() ? Path::Space
                          : _isPdfContext()                                  ? Path::Pdf
                                                                             : Path::General;
        if (path == Path::Web) {
            auto answering = answerOnWeb(text, chatId, *user);
            answered = co_await answering;
        } else if (path == Path::Note) {
            auto answering = answerFromNotes(text, *user);
            answered = co_await answering;
        } else if (path == Path::Space) {
            auto answering = answerFromSpaces(text, *user);
            answered = co_await answering;
        } else if (path == Path::Pdf) {
            auto answering = answerFromPdf(text);
            answered = co_await answering;
        } else {
            auto answering = answerInGeneral(text);
            answered = co_await answering;
        }
    } catch (...) {
        const QString error = norv::describeError(std::current_exception());
        printLine(QStringLiteral("Answer error: ") + error);
        if (!self) co_return;
        failLast(QStringLiteral("Error: ") + error, true);
        emit questionEnded();
        co_return;
    }
    if (!self) co_return;
    if (answered) {
        auto storing = storeAndRename(chatId, user->id, text, _isWebSearchMode);
        co_await storing;
        if (!self) co_return;
    }
    emit questionEnded();
}

QCoro::Task<void> NoteChatPanel::refreshNoteContext() {
    if (_contextType != note_chat::ContextType::note || !noteId_) co_return;
    QPointer<NoteChatPanel> self(this);
    const quint64 serial = contextSerial_;
    try {
        const std::optional<QJsonArray> live = norv::container().read(noteLiveContentProvider(*noteId_));
        if (!live) co_return;
        _liveNoteContent = live;
        auto canvases = _loadLinkedCanvasesFromCurrentNote();
        co_await canvases;
        if (!self || superseded(serial)) co_return;
        auto notes = _loadLinkedNotesFromCurrentNote();
        co_await notes;
        if (!self || superseded(serial)) co_return;
        auto updating = _updateContextInMemory();
        co_await updating;
    } catch (...) {
        // The question goes on with the context as it was.
    }
}

QCoro::Task<bool> NoteChatPanel::answerOnWeb(QString question, QString chatId, AuthUser user) {
    QPointer<NoteChatPanel> self(this);
    _showProgress = true;
    _currentProgress.reset();
    if (list_) list_->setLoadingState(true, std::nullopt);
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
        if (list_) list_->setLoadingState(true, _currentProgress);
    };
    handlers.onAnswer = [this](const QString& answer, const std::optional<ChatResponse>& links) {
        ChatEntry entry = ChatEntry::ai(answer);
        entry.urlData = links;
        replaceLast(entry);
    };
    auto reading = chat_web::readAnswer(std::move(stream), std::move(handlers));
    const chat_web::Outcome outcome = co_await reading;
    if (!self || outcome.kind == chat_web::Outcome::Kind::Stopped) co_return false;
    if (outcome.kind == chat_web::Outcome::Kind::Failed) {
        failLast(QStringLiteral("Error: ") + outcome.error, true);
        co_return false;
    }
    finishAnswer();
    co_return true;
}

QCoro::Task<bool> NoteChatPanel::answerFromNotes(QString question, AuthUser user) {
    QPointer<NoteChatPanel> self(this);
    if (!_memory) throw std::runtime_error("The conversation memory is not ready");
    auto stream =
        norv::container()
            .notifier(noteProvider)
            .generateNoteBasedResponseStream(question, user.id, _selectedModel, _memory, _searchAllNotes);
    auto it = co_await stream.begin();
    while (it != stream.end()) {
        if (!self) co_return false;
        const ChatResponseWithNotes step = *it;
        if (step.failed) {
            // A failure report: shown as such, never stored, never a title.
            failLast(step.response, true);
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

QCoro::Task<QString> NoteChatPanel::streamFromModel(norv::llm::ChatMessages messages,
                                                    std::function<void(ChatEntry&)> decorate) {
    QPointer<NoteChatPanel> self(this);
    if (!_chat) throw std::runtime_error("The chat model is not ready");
    const std::shared_ptr<norv::llm::ChatModel> chat = _chat;
    auto stream = chat->stream(std::move(messages));
    QString answer;
    auto it = co_await stream.begin();
    while (it != stream.end()) {
        if (!self) throw std::runtime_error("The panel has gone");
        if (!(*it).text.isEmpty()) {
            answer += (*it).text;
            ChatEntry entry = ChatEntry::ai(answer);
            if (decorate) decorate(entry);
            replaceLast(entry);
        }
        co_await ++it;
    }
    if (!self) throw std::runtime_error("The panel has gone");
    co_return answer;
}

QCoro::Task<bool> NoteChatPanel::answerFromSpaces(QString question, AuthUser user) {
    QPointer<NoteChatPanel> self(this);
    replaceLast(ChatEntry::ai(QStringLiteral("선택된 Space에서 정보를 검색하고 있습니다...")));
    try {
        if (!norv::container().read(usersProvider(user.id)).hasValue())
            throw std::runtime_error("User profile not loaded");
        if (!_memory) throw std::runtime_error("The conversation memory is not ready");
        const std::shared_ptr<norv::llm::ConversationBufferMemory> memory = _memory;
        auto fetching = LLMModelService::getApiKey(_selectedModel);
        const QString key = co_await fetching;
        if (!self) co_return false;
        const std::shared_ptr<SpaceVectorStoreService> spaces =
            norv::container().read(spaceVectorStoreServiceProvider);
        auto searching = spaces->searchWithMultipleQueries(question, _activeSpaceIds, key, _selectedModel);
        const QList<QJsonObject> hits = co_await searching;
        if (!self) co_return false;
        std::optional<QString> prompt;
        std::function<void(ChatEntry&)> decorate;
        if (hits.isEmpty()) {
            replaceLast(ChatEntry::ai(QStringLiteral(
                "선택된 Space에서 관련 정보를 찾을 수 없습니다. 일반 대화 모드로 답변드리겠습니다.")));
        } else {
            prompt = note_chat::spacePrompt(question, hits);
            decorate = [hits](ChatEntry& entry) { entry.spaceData = hits; };
        }
        auto answering = answerWithHistory(question, memory, prompt, decorate);
        co_await answering;
        co_return true;
    } catch (...) {
        const QString error = norv::describeError(std::current_exception());
        if (!self) co_return false;
        failLast(QStringLiteral("Space 검색 중 오류가 발생했습니다: ") + error, false);
        co_return false;
    }
}

QCoro::Task<void> NoteChatPanel::answerWithHistory(
    QString question, std::shared_ptr<norv::llm::ConversationBufferMemory> memory,
    std::optional<QString> systemPrompt, std::function<void(ChatEntry&)> decorate) {
    norv::llm::ChatMessages messages;
    if (systemPrompt) messages.append(norv::llm::ChatMessage::system(*systemPrompt));
    messages += memory->loadMemoryVariables().value(kHistory);
    messages.append(norv::llm::ChatMessage::human(question));
    auto streaming = streamFromModel(messages, decorate);
    const QString answer = co_await streaming;
    memory->saveContext(question, answer);
    finishAnswer();
}

QCoro::Task<bool> NoteChatPanel::answerFromPdf(QString question) {
    QPointer<NoteChatPanel> self(this);
    replaceLast(ChatEntry::ai(QStringLiteral("PDF 문서에서 관련 정보를 검색하고 있습니다...")));
    try {
        if (!_memory) throw std::runtime_error("The conversation memory is not ready");
        const std::shared_ptr<norv::llm::ConversationBufferMemory> memory = _memory;
        const std::shared_ptr<PdfVectorRepository> pdfs = norv::container().read(pdfVectorRepositoryProvider);
        auto searching = pdfs->searchSimilarContent(*pdfId_, question);
        const QList<QVariantMap> rows = co_await searching;
        if (!self) co_return false;
        QList<QJsonObject> chunks;
        for (const QVariantMap& row : rows) chunks.append(QJsonObject::fromVariantMap(row));
        const QString fileName = _currentPdf ? _currentPdf->value(QStringLiteral("file_name")).toString()
                                             : QStringLiteral("Unknown");
        std::optional<QString> prompt;
        std::function<void(ChatEntry&)> decorate;
        if (chunks.isEmpty()) {
            replaceLast(ChatEntry::ai(QStringLiteral(
                "PDF 문서에서 관련 정보를 찾을 수 없습니다. 일반 대화 모드로 답변드리겠습니다.")));
        } else {
            prompt = note_chat::pdfPrompt(fileName, chunks);
            decorate = [chunks](ChatEntry& entry) { entry.pdfData = chunks; };
        }
        auto answering = answerWithHistory(question, memory, prompt, decorate);
        co_await answering;
        co_return true;
    } catch (...) {
        const QString error = norv::describeError(std::current_exception());
        if (!self) co_return false;
        failLast(QStringLiteral("PDF 검색 중 오류가 발생했습니다: ") + error, false);
        co_return false;
    }
}

QCoro::Task<bool> NoteChatPanel::answerInGeneral(QString question) {
    QPointer<NoteChatPanel> self(this);
    if (!_memory) throw std::runtime_error("The conversation memory is not ready");
    const std::shared_ptr<norv::llm::ConversationBufferMemory> memory = _memory;
    printLine(QStringLiteral("🤖 Using memory-based mode for chat"));
    norv::llm::ChatMessages messages = memory->loadMemoryVariables().value(kHistory);
    messages.append(norv::llm::ChatMessage::human(question));
    printLine(QStringLiteral("📝 Sending ") + QString::number(messages.size()) +
              QStringLiteral(" messages to AI model"));
    printLine(QStringLiteral("📄 First message preview: ") + head(messages.first().content, 200) +
              QStringLiteral("..."));
    auto streaming = streamFromModel(messages, {});
    const QString answer = co_await streaming;
    if (!self) co_return false;
    memory->saveContext(question, answer);
    finishAnswer();
    printLine(QStringLiteral("✅ AI response generated: ") + head(answer, 100) + QStringLiteral("..."));
    co_return true;
}

QCoro::Task<void> NoteChatPanel::storeAndRename(QString chatId, QString userId, QString question,
                                                bool webMode) {
    QPointer<NoteChatPanel> self(this);
    const ChatEntry answer = lastAnswer_;
    const bool firstExchange =
        conversationSerial_ == answerConversation_ && _chatHistory->entries().size() == 2;
    try {
        if (!webMode) {
            LlmChatMeesageViewModel& messages = norv::container().notifier(llmChatMessagesProvider);
            auto storingQuestion = messages.addMessage(chat_restore::questionRow(chatId, userId, question));
            co_await storingQuestion;
            // The answer's row is stamped later than the question's, so the two sort in order.
            auto gap = norv::delay(std::chrono::milliseconds(10));
            co_await gap;
            auto storingAnswer =
                messages.addMessage(chat_restore::answerRow(chatId, userId, answer.text, answer.noteData));
            co_await storingAnswer;
        }
        if (firstExchange) {
            auto renaming = norv::container()
                                .notifier(llmChatRoomProvider)
                                .updateChatRoomTitle(chatId, chat_text::roomTitle(answer.text));
            co_await renaming;
        }
    } catch (...) {
        // The answer stays shown; the bar says what was not kept.
        const QString error = norv::describeError(std::current_exception());
        printLine(QStringLiteral("Store error: ") + error);
        if (self) showMessage(QStringLiteral("Error: ") + error, true);
    }
}

}  // namespace app
