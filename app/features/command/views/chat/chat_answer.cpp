/*
 * Carries one chat answer from the question to its stored rows, writing each state into a shared
 * message model. A question opens the answer, the web, note or model path then rewrites its entry
 * as text arrives, and finishing or failing closes it. Two values tie this together: the latest
 * entry, kept even while unseen, and a conversation number that tells whether the answer may still
 * be drawn. The coroutines take a QPointer to this object before their first wait and test it
 * before touching members again. Storing and reading rooms go through the notifiers in the global
 * container, not through the view.
 */
#include "app/features/command/views/chat/chat_answer.h"

#include <QPointer>
#include <stdexcept>

#include "app/common/console.h"
#include "app/common/services/chat_service.h"
#include "app/common/services/llm_model_service.h"
#include "app/features/command/services/chat_text.h"
#include "app/features/command/services/chat_web_answer.h"
#include "app/features/command/services/space_vector_store_service.h"
#include "app/features/command/view_models/llm_chat_room_view_model.h"
#include "app/features/command/views/chat/chat_message_model.h"
#include "app/features/users/view_models/user_view_model.h"
#include "platform/async/delay.h"
#include "platform/llm/chat_model.h"
#include "platform/llm/conversation_buffer_memory.h"
#include "platform/state/errors.h"

namespace app {

namespace {

// Works only inside a catch block: std::current_exception() is null once no exception is being
// handled.
QString answerFailure() {
    return norv::describeError(std::current_exception());
}

}  // namespace

ChatAnswer::ChatAnswer(ChatMessageModel* history, Hooks hooks, QObject* parent)
    : QObject(parent), history_(history), hooks_(std::move(hooks)) {}

// Counts up before returning, so the first call gives 1. With an answer begun in conversation 3,
// the next call gives 4 and isShown(3) turns false, which stops that answer from being drawn.
quint64 ChatAnswer::newConversation() {
    return ++conversation_;
}

void ChatAnswer::begin(const QString& question) {
    answerConversation_ = conversation_;
    last_ = ChatEntry::ai();
    // finish() sets this back to true, and fail() goes through finish() too.
    history_->setResponseComplete(false);
    history_->append({ChatEntry::human(question), ChatEntry::ai()});
}

void ChatAnswer::replaceLast(ChatEntry entry) {
    // Kept before the shown check, so last() and fail() still work on the newest text when another
    // conversation is on screen.
    last_ = entry;
    // Another conversation is shown meanwhile: the answer goes on for its own room, not onto the view.
    if (!isShown(answerConversation_)) return;
    const QList<ChatEntry>& entries = history_->entries();
    // Walks back over system entries. With question, answer and one system line, row goes from 2
    // to 1 and replaceAt(1) is used; without the system line the answer is the last entry. A list
    // that is empty or holds only system entries ends at -1 and nothing is written.
    qsizetype row = entries.size() - 1;
    while (row >= 0 && entries.at(row).isSystem()) --row;
    if (row < 0) return;
    if (row == entries.size() - 1)
        history_->replaceLast(std::move(entry));
    else
        history_->replaceAt(int(row), std::move(entry));
}

void ChatAnswer::finish() {
    history_->setResponseComplete(true);
    if (hooks_.finished) hooks_.finished();
}

void ChatAnswer::fail(const QString& text, bool withBar) {
    // Starts from a copy of the last entry, so notes or links already attached stay under the
    // failure text.
    ChatEntry failed = last_;
    failed.text = text;
    failed.failed = true;
    replaceLast(std::move(failed));
    // Comes after the entry is replaced, so the finished hook already finds the failed entry in
    // last().
    finish();
    if (withBar && hooks_.showError) hooks_.showError(text);
}

void ChatAnswer::failAlone(const QString& text, bool withBar) {
    // fail() copies last_, so it has to be emptied first for the report to stand alone.
    last_ = ChatEntry::ai();
    fail(text, withBar);
}

bool ChatAnswer::isFirstExchange() const {
    if (!isShown(answerConversation_)) return false;
    int exchanged = 0;
    // Question and answer make 2 as soon as begin() has run; a second question makes 4. System
    // lines are left out, so a notice does not cost the room its name.
    for (const ChatEntry& entry : history_->entries()) exchanged += entry.isSystem() ? 0 : 1;
    return exchanged == 2;
}

QCoro::Task<std::optional<QString>> ChatAnswer::createRoom(QString userId, QString title, QString logPrefix) {
    QPointer<ChatAnswer> self(this);
    try {
        auto creating = norv::container().notifier(llmChatRoomProvider).createChatRoom(userId, title);
        const QString id = co_await creating;
        if (!self) co_return std::nullopt;
        co_return id;
    } catch (...) {
        const QString error = answerFailure();
        // Printed even when the view has gone; the hook is a member, so it needs the check on self
        // first.
        printLine(logPrefix + error);
        if (self && hooks_.showError) hooks_.showError(QStringLiteral("Error: ") + error);
        co_return std::nullopt;
    }
}

// `service` is held by reference and used again after the key arrives, so the caller must keep it
// alive until then.
QCoro::Task<std::optional<QString>> ChatAnswer::answerOnWeb(const ChatService& service, WebQuestion question,
                                                            WebHooks hooks) {
    QPointer<ChatAnswer> self(this);
    if (service.baseUrl().isEmpty())
        throw std::runtime_error(
            "The chat backend's address is not set: web search answers through the chat backend that "
            "CHAT_BACKEND_URL names in the .env file");
    // The profile is looked up as it stands and not waited for: without a value at this moment the
    // call throws.
    if (!norv::container().read(usersProvider(question.userId)).hasValue())
        throw std::runtime_error("User profile not loaded");
    auto fetching = LLMModelService::getApiKey(question.model);
    const QString key = co_await fetching;
    if (!self) co_return std::nullopt;
    auto stream =
        service.sendMessageStream(key, question.chatId, question.question, question.model, question.userId);
    QString answered;
    chat_web::Handlers handlers;
    handlers.alive = [self] { return !self.isNull(); };
    handlers.onProgress = std::move(hooks.progress);
    handlers.onAnswer = [this, &answered, shape = std::move(hooks.entry)](
                            const QString& answer, const std::optional<ChatResponse>& links) {
        // Each call brings the whole answer so far, so it is assigned, not appended. The reference
        // points into this coroutine's frame, which lasts through the wait on the reading below.
        answered = answer;
        if (shape) {
            replaceLast(shape(answer, links));
            return;
        }
        ChatEntry entry = ChatEntry::ai(answer);
        entry.urlData = links;
        replaceLast(std::move(entry));
    };
    auto reading = chat_web::readAnswer(std::move(stream), std::move(handlers));
    const chat_web::Outcome outcome = co_await reading;
    // A stop returns without finish(), leaving the entry as it stands; the finished hook is not
    // run from here.
    if (!self || outcome.kind == chat_web::Outcome::Kind::Stopped) co_return std::nullopt;
    if (outcome.kind == chat_web::Outcome::Kind::Failed) {
        // Failures of the request come already marked as errors: said once.
        const QString prefix = QStringLiteral("Error: ");
        // "timeout" becomes "Error: timeout", while "Error: timeout" stays as it is.
        failAlone(outcome.error.startsWith(prefix) ? outcome.error : prefix + outcome.error);
        co_return std::nullopt;
    }
    finish();
    co_return answered;
}

// Each step replaces the entry, so a step's response has to be the full text so far. The check at
// the top of the loop and the one after it cover both waits on the iterator. A stream without
// steps counts as finished and gives true.
QCoro::Task<bool> ChatAnswer::answerFromNotes(QCoro::AsyncGenerator<ChatResponseWithNotes> stream) {
    QPointer<ChatAnswer> self(this);
    auto it = co_await stream.begin();
    while (it != stream.end()) {
        if (!self) co_return false;
        const ChatResponseWithNotes step = *it;
        if (step.failed) {
            // A failure report: shown as such, never stored, never a title.
            fail(step.response);
            co_return false;
        }
        ChatEntry entry = ChatEntry::ai(step.response);
        entry.noteData = step;
        replaceLast(std::move(entry));
        co_await ++it;
    }
    if (!self) co_return false;
    finish();
    co_return true;
}

// The Korean text says that nothing relevant was found in the chosen space and that the answer
// goes on in general chat mode.
QString ChatAnswer::noSpaceHitNotice() {
    return QStringLiteral(
        "선택된 Space에서 관련 정보를 찾을 수 없습니다. 일반 대화 모드로 답변드리겠습니다.");
}

QCoro::Task<std::optional<QList<QJsonObject>>> ChatAnswer::searchSpaces(QString question,
                                                                        QStringList spaceIds, QString model,
                                                                        QString userId,
                                                                        std::optional<QString> noHitNotice) {
    QPointer<ChatAnswer> self(this);
    // Written before the profile check and the key, so this notice is what last() holds if either
    // of them throws.
    replaceLast(ChatEntry::ai(QStringLiteral("선택된 Space에서 정보를 검색하고 있습니다...")));
    if (!norv::container().read(usersProvider(userId)).hasValue())
        throw std::runtime_error("User profile not loaded");
    auto fetching = LLMModelService::getApiKey(model);
    const QString key = co_await fetching;
    if (!self) co_return std::nullopt;
    // The local shared_ptr keeps the service alive while the search is awaited.
    const std::shared_ptr<SpaceVectorStoreService> spaces =
        norv::container().read(spaceVectorStoreServiceProvider);
    auto searching = spaces->searchWithMultipleQueries(question, spaceIds, key, model);
    const QList<QJsonObject> hits = co_await searching;
    if (!self) co_return std::nullopt;
    if (hits.isEmpty() && noHitNotice) replaceLast(ChatEntry::ai(*noHitNotice));
    // An empty list means searched and nothing found, unlike nullopt, which means the view has
    // gone.
    co_return hits;
}

// The memory must not hold this question yet, or the model would get it twice. With a system
// prompt and two history messages the result has four messages, without the prompt three.
norv::llm::ChatMessages ChatAnswer::messagesFor(const std::optional<QString>& systemPrompt,
                                                const norv::llm::ConversationBufferMemory& memory,
                                                const QString& question) {
    norv::llm::ChatMessages messages;
    if (systemPrompt) messages.append(norv::llm::ChatMessage::system(*systemPrompt));
    messages += memory.loadMemoryVariables().value(QStringLiteral("history"));
    messages.append(norv::llm::ChatMessage::human(question));
    return messages;
}

// Does not call finish(): the caller ends the answer once it has the text. Taking the model by
// shared_ptr keeps it alive for the whole stream.
QCoro::Task<QString> ChatAnswer::streamFromModel(std::shared_ptr<norv::llm::ChatModel> chat,
                                                 norv::llm::ChatMessages messages, Shape shape) {
    QPointer<ChatAnswer> self(this);
    if (!chat) throw std::runtime_error("The chat model is not ready");
    auto stream = chat->stream(std::move(messages));
    QString answer;
    auto it = co_await stream.begin();
    while (it != stream.end()) {
        // Throws instead of returning the part read so far, so a cut answer cannot pass for a
        // whole one.
        if (!self) throw std::runtime_error("The chat view has gone");
        const QString piece = (*it).text;
        // Empty pieces are skipped, so a notice already in the entry stays until real text comes.
        // For "Hel" and then "lo", the shape gets ("Hel", "Hel") and ("lo", "Hello").
        if (!piece.isEmpty()) {
            answer += piece;
            replaceLast(shape ? shape(piece, answer) : ChatEntry::ai(answer));
        }
        co_await ++it;
    }
    if (!self) throw std::runtime_error("The chat view has gone");
    co_return answer;
}

QCoro::Task<void> ChatAnswer::storeAndName(Exchange exchange) {
    QPointer<ChatAnswer> self(this);
    try {
        if (exchange.store) {
            // The notifier comes from the container, and self is not tested between the two rows,
            // so both are still written when the view goes midway. If the question's row fails,
            // the exception skips the answer's row and the naming.
            LlmChatMeesageViewModel& messages = norv::container().notifier(llmChatMessagesProvider);
            auto storingQuestion = messages.addMessage(
                chat_restore::questionRow(exchange.chatId, exchange.userId, exchange.question));
            co_await storingQuestion;
            if (exchange.gap.count() > 0) {
                auto gap = norv::delay(exchange.gap);
                co_await gap;
            }
            auto storingAnswer = messages.addMessage(
                chat_restore::answerRow(exchange.chatId, exchange.userId, exchange.answer, exchange.notes));
            co_await storingAnswer;
        }
        // Naming, unlike storing, is dropped once the view has gone.
        if (!self) co_return;
        if (exchange.names) {
            auto renaming =
                norv::container()
                    .notifier(llmChatRoomProvider)
                    .updateChatRoomTitle(exchange.chatId,
                                         chat_text::roomTitle(exchange.shown.value_or(exchange.answer)));
            co_await renaming;
        }
    } catch (...) {
        // The answer stays shown; only the bar says what was not kept.
        const QString error = answerFailure();
        printLine(QStringLiteral("Store error: ") + error);
        if (self && hooks_.showError) hooks_.showError(QStringLiteral("Error: ") + error);
    }
}

QCoro::Task<std::optional<ChatAnswer::StoredRoom>> ChatAnswer::readRoom(QString chatId, QString userId,
                                                                        ReadNotes readNotes) {
    QPointer<ChatAnswer> self(this);
    // Taken before the first wait and compared after each one, so rows loaded for a room the user
    // has since left are not handed back.
    const quint64 conversation = conversation_;
    auto loading = norv::container().notifier(llmChatMessagesProvider).loadMessages(chatId, userId);
    const QList<LlmChatMessageModel> rows = co_await loading;
    StoredRoom room;
    room.rows = chat_restore::sortedByCreation(rows);
    if (!self || !isShown(conversation)) co_return std::nullopt;
    // The notes of all answers in one read; a note that cannot be read now is left out.
    const QStringList ids = chat_restore::referencedNoteIds(room.rows);
    // Without a reader or without referenced ids, the notes stay empty and the rows are returned
    // alone.
    if (readNotes && !ids.isEmpty()) {
        auto reading = readNotes(ids);
        const QList<NoteReference> read = co_await reading;
        if (!self || !isShown(conversation)) co_return std::nullopt;
        for (const NoteReference& note : read) room.notes.insert(note.id, note);
    }
    co_return room;
}

QCoro::Task<std::optional<QList<chat_restore::Exchange>>> ChatAnswer::storedExchanges(QString chatId,
                                                                                      QString userId) {
    QPointer<ChatAnswer> self(this);
    auto loading = norv::container().notifier(llmChatMessagesProvider).loadMessages(chatId, userId);
    const QList<LlmChatMessageModel> rows = co_await loading;
    // Checks only that the view exists, not which conversation is shown, so the exchanges are
    // returned even if another one has begun.
    if (!self) co_return std::nullopt;
    // Sorted first, so that the pairing gets the rows in order of creation.
    co_return chat_restore::pairExchanges(chat_restore::sortedByCreation(rows));
}

}  // namespace app
