/*
 * Carries one submitted question through to a stored answer. _onSubmitted claims the panel, makes
 * sure a room exists, refreshes the note context, picks one of five answer paths and, when that
 * path reports true, stores the exchange. The paths share answer_, which holds the turn being
 * shown, and the space, PDF and general ones also read _memory before streaming and add the
 * finished exchange to it afterwards. Because the panel can be destroyed while a coroutine is
 * suspended, _onSubmitted keeps a QPointer to it and tests that after each wait before using a
 * member.
 */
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
#include "app/features/command/views/chat/chat_answer.h"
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

// The first `count` UTF-16 units of `text`, all of it when shorter.
QString head(const QString& text, int count) {
    return text.left(count);
}

// Shows each piece of a model's answer as the text so far, with what it drew on.
ChatAnswer::Shape shapeOf(std::function<void(ChatEntry&)> decorate) {
    // An empty decorator gives an empty shape instead of a wrapper around it, since calling an
    // empty std::function throws std::bad_function_call.
    if (!decorate) return {};
    // The entry is built anew from the whole text for each piece, so the decoration has to be
    // applied every time or it would vanish with the next piece.
    return [decorate = std::move(decorate)](const QString&, const QString& soFar) {
        ChatEntry entry = ChatEntry::ai(soFar);
        decorate(entry);
        return entry;
    };
}

}  // namespace

const QList<ChatEntry>& NoteChatPanel::chatHistory() const {
    return _chatHistory->entries();
}

// The text is taken by value so that the coroutine frame owns it across every suspension, whatever
// the caller does with its own string.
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
    // A room is created only when the first question needs one; later questions reuse
    // _currentChatId until a room switch or a new chat changes it.
    if (!_currentChatId) {
        auto creating = answer_->createRoom(user->id, QStringLiteral("New Chat"));
        const std::optional<QString> id = co_await creating;
        if (!self) co_return;
        // Without a room there is nowhere to store the exchange, so the claim is released and the
        // question goes back into the bar before the turn is even begun.
        if (!id) {
            _isResponseComplete = true;
            if (input_) input_->restoreText(text);
            emit questionEnded();
            co_return;
        }
        _currentChatId = id;
    }
    // A copy, because the user may switch rooms while the answer is running; the exchange is still
    // stored under the room the question was asked in.
    const QString chatId = *_currentChatId;
    answer_->begin(text);
    refresh();

    bool answered = false;
    try {
        // Awaited before a path is chosen, so that the memory is brought up to date with the note
        // before a path reads it.
        auto refreshing = refreshNoteContext();
        co_await refreshing;
        if (!self) co_return;
        // The first match wins: with web and note mode both on, the web path answers. Space mode
        // with no active space does not count, so with a PDF open it falls through to the PDF path
        // and otherwise to the general one.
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
        // The error is described and logged before the panel is tested, so a failure is still
        // printed when the panel has gone; only the visible error needs a living panel.
        const QString error = norv::describeError(std::current_exception());
        printLine(QStringLiteral("Answer error: ") + error);
        if (!self) co_return;
        answer_->fail(QStringLiteral("Error: ") + error);
        emit questionEnded();
        co_return;
    }
    if (!self) co_return;
    // False means the path produced no answer or has already shown its own error, so nothing is
    // stored and the question simply ends.
    if (answered) {
        // The answer's row is stamped later than the question's, so the two sort in order.
        const ChatEntry& answer = answer_->last();
        auto storing =
            answer_->storeAndName({chatId, user->id, text, answer.text, answer.noteData, !_isWebSearchMode,
                                   std::chrono::milliseconds(10), answer_->isFirstExchange(), std::nullopt});
        co_await storing;
        if (!self) co_return;
    }
    emit questionEnded();
}

// Applies to note contexts only. The order is live content, linked canvases, linked notes and then
// the memory, which is updated once both loads are in. A throw ends the refresh without failing
// the question.
QCoro::Task<void> NoteChatPanel::refreshNoteContext() {
    if (_contextType != note_chat::ContextType::note || !noteId_) co_return;
    QPointer<NoteChatPanel> self(this);
    // Taken before the first wait and handed to superseded() after each load; once that reports
    // true, the remaining steps are dropped so that stale loads do not reach the memory.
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
    _showProgress = true;
    // Cleared so that progress left from an earlier web question is not shown while this one has
    // reported none.
    _currentProgress.reset();
    if (list_) list_->setLoadingState(true, std::nullopt);
    ChatAnswer::WebHooks hooks;
    hooks.progress = [this](const ProgressInfo& progress) {
        _currentProgress = progress;
        _showProgress = true;
        if (list_) list_->setLoadingState(true, _currentProgress);
    };
    auto answering =
        answer_->answerOnWeb(_chatService, {question, chatId, _selectedModel, user.id}, std::move(hooks));
    const std::optional<QString> answered = co_await answering;
    // Only the presence of a text matters here, since _onSubmitted reads the text to store from
    // answer_->last().
    co_return answered.has_value();
}

QCoro::Task<bool> NoteChatPanel::answerFromNotes(QString question, AuthUser user) {
    // Not caught in this method: the exception reaches the handler in _onSubmitted, which shows it
    // and ends the question. The space and PDF paths catch theirs themselves.
    if (!_memory) throw std::runtime_error("The conversation memory is not ready");
    auto answering = answer_->answerFromNotes(
        norv::container()
            .notifier(noteProvider)
            .generateNoteBasedResponseStream(question, user.id, _selectedModel, _memory, _searchAllNotes));
    co_return co_await answering;
}

QCoro::Task<bool> NoteChatPanel::answerFromSpaces(QString question, AuthUser user) {
    QPointer<NoteChatPanel> self(this);
    try {
        if (!_memory) throw std::runtime_error("The conversation memory is not ready");
        // Holding the shared pointer keeps this memory alive and makes the exchange land in the
        // memory it was read from, even if _memory is replaced during the search.
        const std::shared_ptr<norv::llm::ConversationBufferMemory> memory = _memory;
        auto searching = answer_->searchSpaces(question, _activeSpaceIds, _selectedModel, user.id);
        const std::optional<QList<QJsonObject>> hits = co_await searching;
        // No value and an empty list differ: no value ends the path with nothing stored, while an
        // empty list goes on to an answer without a system prompt or attached hits.
        if (!self || !hits) co_return false;
        std::optional<QString> prompt;
        std::function<void(ChatEntry&)> decorate;
        if (!hits->isEmpty()) {
            prompt = note_chat::spacePrompt(question, *hits);
            // The hits are copied into the function so that each streamed entry can carry them
            // without depending on the search result's lifetime.
            decorate = [hits = *hits](ChatEntry& entry) { entry.spaceData = hits; };
        }
        auto answering = answerWithHistory(question, memory, prompt, decorate);
        co_await answering;
        co_return true;
    } catch (...) {
        const QString error = norv::describeError(std::current_exception());
        if (!self) co_return false;
        // The failure is shown here, and returning false afterwards keeps _onSubmitted from
        // storing the error text as an answer.
        answer_->fail(QStringLiteral("Space 검색 중 오류가 발생했습니다: ") + error, false);
        co_return false;
    }
}

QCoro::Task<void> NoteChatPanel::answerWithHistory(
    QString question, std::shared_ptr<norv::llm::ConversationBufferMemory> memory,
    std::optional<QString> systemPrompt, std::function<void(ChatEntry&)> decorate) {
    // Built before the exchange is saved, so the memory contributes only earlier turns and the
    // question is not sent twice.
    const norv::llm::ChatMessages messages = ChatAnswer::messagesFor(systemPrompt, *memory, question);
    auto streaming = answer_->streamFromModel(_chat, messages, shapeOf(std::move(decorate)));
    const QString answer = co_await streaming;
    // Reached only when the stream ends normally; if it throws, the memory keeps no half-finished
    // exchange and the caller reports the error.
    memory->saveContext(question, answer);
    answer_->finish();
}

QCoro::Task<bool> NoteChatPanel::answerFromPdf(QString question) {
    QPointer<NoteChatPanel> self(this);
    // Stands in the last entry while the search runs.
    answer_->replaceLast(ChatEntry::ai(QStringLiteral("PDF 문서에서 관련 정보를 검색하고 있습니다...")));
    try {
        if (!_memory) throw std::runtime_error("The conversation memory is not ready");
        const std::shared_ptr<norv::llm::ConversationBufferMemory> memory = _memory;
        const std::shared_ptr<PdfVectorRepository> pdfs = norv::container().read(pdfVectorRepositoryProvider);
        // Dereferencing pdfId_ requires an id, so this path must be entered only in a PDF context,
        // as the choice in _onSubmitted does.
        auto searching = pdfs->searchSimilarContent(*pdfId_, question);
        const QList<QVariantMap> rows = co_await searching;
        if (!self) co_return false;
        QList<QJsonObject> chunks;
        for (const QVariantMap& row : rows) chunks.append(QJsonObject::fromVariantMap(row));
        // "Unknown" covers the case of no loaded PDF record; a record lacking file_name yields an
        // empty name instead.
        const QString fileName = _currentPdf ? _currentPdf->value(QStringLiteral("file_name")).toString()
                                             : QStringLiteral("Unknown");
        std::optional<QString> prompt;
        std::function<void(ChatEntry&)> decorate;
        // Finding nothing is no failure: prompt and decorator stay empty, so the question is
        // answered from the memory alone and the method still returns true, which gets it stored.
        if (chunks.isEmpty()) {
            answer_->replaceLast(ChatEntry::ai(QStringLiteral(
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
        answer_->fail(QStringLiteral("PDF 검색 중 오류가 발생했습니다: ") + error, false);
        co_return false;
    }
}

QCoro::Task<bool> NoteChatPanel::answerInGeneral(QString question) {
    QPointer<NoteChatPanel> self(this);
    if (!_memory) throw std::runtime_error("The conversation memory is not ready");
    const std::shared_ptr<norv::llm::ConversationBufferMemory> memory = _memory;
    printLine(QStringLiteral("🤖 Using memory-based mode for chat"));
    const norv::llm::ChatMessages messages = ChatAnswer::messagesFor(std::nullopt, *memory, question);
    printLine(QStringLiteral("📝 Sending ") + QString::number(messages.size()) +
              QStringLiteral(" messages to AI model"));
    // QList::first() needs at least one element, so this relies on messagesFor never returning an
    // empty list.
    printLine(QStringLiteral("📄 First message preview: ") + head(messages.first().content, 200) +
              QStringLiteral("..."));
    auto streaming = answer_->streamFromModel(_chat, messages);
    const QString answer = co_await streaming;
    if (!self) co_return false;
    memory->saveContext(question, answer);
    answer_->finish();
    printLine(QStringLiteral("✅ AI response generated: ") + head(answer, 100) + QStringLiteral("..."));
    co_return true;
}

}  // namespace app
