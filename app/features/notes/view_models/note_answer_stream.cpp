/*
 * Answers a question from the user's notes with three model calls: one extracts keywords, one
 * ranks the notes those keywords find, and one streams the answer with the chosen notes, any web
 * text and the earlier conversation as context. The calls run strictly one after another, since
 * each needs the result before it. Every item given out holds the whole answer so far and the
 * notes it rests on. A failure at any step becomes one last item marked as an error, and the
 * conversation memory is written only after a complete answer.
 */
#include <QStringList>
#include <QTimer>
#include <coroutine>
#include <exception>
#include <memory>
#include <utility>

#include "app/common/console.h"
#include "app/common/models/note_reference.h"
#include "app/common/services/chat_initialization_service.h"
#include "app/common/services/llm_model_service.h"
#include "app/features/notes/repo/note_repository.h"
#include "app/features/notes/view_models/note_answer_context.h"
#include "app/features/notes/view_models/note_view_model.h"
#include "app/features/users/view_models/user_view_model.h"
#include "platform/llm/chat_model.h"
#include "platform/llm/conversation_buffer_memory.h"
#include "platform/state/errors.h"

namespace app {

namespace {

// The messages as the console shows them: each one's role and length, none of what it says.
QString messageSizes(const norv::llm::ChatMessages& messages) {
    QStringList parts;
    for (const norv::llm::ChatMessage& message : messages)
        parts.append(QStringLiteral("%1 (%2 characters)")
                         .arg(norv::llm::roleName(message.role))
                         .arg(message.content.size()));
    return parts.join(QStringLiteral(", "));
}

// Suspends until the user's profile has loaded (data or error); resumes from the event loop.
class ProfileSettled {
public:
    explicit ProfileSettled(QString userId) : userId_(std::move(userId)) {}

    // A profile that has already settled is read at once, without suspending or subscribing.
    bool await_ready() const { return !norv::container().read(usersProvider(userId_)).isLoading(); }
    void await_suspend(std::coroutine_handle<> handle) {
        std::weak_ptr<bool> alive = alive_;
        // The provider can report several values before this subscription ends, but a coroutine
        // may be resumed only once per suspension; the shared flag lets the first settled value
        // through and ignores the rest.
        subscription_ = norv::container().listen(usersProvider(userId_),
                                                 [handle, alive, fired = std::make_shared<bool>(false)](
                                                     const norv::AsyncValue<UserProfileModel>& next) {
                                                     if (next.isLoading() || *fired) return;
                                                     *fired = true;
                                                     // Resuming inside the listener would let
                                                     // await_resume drop the subscription while its own
                                                     // callback is still running. The zero timer lets the
                                                     // callback return first.
                                                     QTimer::singleShot(0, [handle, alive] {
                                                         if (alive.lock()) handle.resume();
                                                     });
                                                 });
    }
    norv::AsyncValue<UserProfileModel> await_resume() {
        // The subscription ends before the value is read again, so the result is the current state
        // and may be newer than the one that woke the coroutine.
        subscription_ = {};
        return norv::container().read(usersProvider(userId_));
    }

private:
    QString userId_;
    // Goes with the awaiting frame, after which a queued resumption does nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    norv::ProviderSubscription subscription_;
};

const QString kHistoryKey = QStringLiteral("history");

}  // namespace

// The model is returned and not stored, so each caller decides whether it is shared or its own.
QCoro::Task<std::shared_ptr<norv::llm::ChatModel>> NoteViewModel::buildChatModel(QString modelName) {
    auto fetching = LLMModelService::getApiKey(modelName);
    const QString key = co_await fetching;
    co_return std::shared_ptr<norv::llm::ChatModel>(LLMModelService::createChatModel(key, modelName));
}

QCoro::Task<void> NoteViewModel::initializeChat(QString modelName) {
    // Keeps the view model alive while the key is fetched, because chatModel_ is written after the
    // suspension. If building fails, the exception goes to the caller and the earlier model stays.
    const auto self = shared_from_this();
    auto building = buildChatModel(modelName);
    chatModel_ = co_await building;
}

QCoro::AsyncGenerator<ChatResponseWithNotes> NoteViewModel::generateNoteBasedResponseStream(
    QString question, QString userId, QString modelName,
    std::shared_ptr<norv::llm::ConversationBufferMemory> memory, bool includeShared,
    std::optional<QString> webContext) {
    // Held in the generator's frame, so the view model lives as long as the stream does, even when
    // its other owners let go between two pieces.
    const auto self = shared_from_this();
    const auto repo = repository();
    // C++ allows no co_yield inside a catch block, so the exception is carried out of it and
    // reported at the end.
    std::exception_ptr failure;
    try {
        ProfileSettled profileLoaded(userId);
        const norv::AsyncValue<UserProfileModel> profile = co_await profileLoaded;
        // The profile is only waited for: its data is not used here, but an error in it ends the
        // stream through the handler below.
        if (profile.hasError()) std::rethrow_exception(profile.error());
        // Tested before the first model call, so no request is made for an answer that could not
        // be remembered.
        if (!memory) throw std::invalid_argument("no conversation memory");

        // This stream's own model: another stream started meanwhile builds its own.
        auto building = buildChatModel(modelName);
        const std::shared_ptr<norv::llm::ChatModel> model = co_await building;

        const norv::llm::ChatMessages keywordMessages =
            ChatInitializationService::getKeywordExtractionMessages(question, modelName);
        printLine(QStringLiteral("KeyWord Message : ") + messageSizes(keywordMessages));
        auto extracting = model->invoke(keywordMessages);
        const norv::llm::ChatResult keywordAnswer = co_await extracting;
        const QStringList keywords = ChatInitializationService::parseKeywords(keywordAnswer.text);
        printLine(QStringLiteral("Original Query: ") + question);
        printLine(QStringLiteral("Extracted Keywords: [") + keywords.join(QStringLiteral(", ")) + u']');

        QList<NoteModel> candidates;
        // Notes found by several keywords are kept once, where they first appeared: n1, n2 from
        // one keyword and n2, n3 from the next give n1, n2, n3. This order also settles ties in
        // selectNotes. Without keywords the list stays empty and the answer is still generated,
        // just without notes.
        for (const QString& keyword : keywords) {
            auto searching = repo->searchNotes(keyword, question, userId, includeShared);
            const QList<NoteModel> found = co_await searching;
            for (const NoteModel& note : found)
                if (!candidates.contains(note)) candidates.append(note);
        }

        auto ranking =
            model->invoke(ChatInitializationService::getRankingMessages(question, candidates, modelName));
        const norv::llm::ChatResult rankingAnswer = co_await ranking;
        const QList<NoteRankingEntry> entries = note_answer::parseRanking(rankingAnswer.text);
        const QList<NoteModel> selected = note_answer::selectNotes(candidates, entries);
        QList<NoteReference> references;
        // Collected before streaming starts, so every step carries the same full list.
        for (const NoteModel& note : selected) references.append(NoteReference::fromNoteModel(note));
        const QString context = note_answer::contextText(selected, entries, webContext);

        // The earlier turns come first and the new question with its context last, so the model
        // reads them in conversation order.
        norv::llm::ChatMessages messages = memory->loadMemoryVariables().value(kHistoryKey);
        messages += ChatInitializationService::getResponseGenerationMessages(question, context, modelName);
        auto answering = model->stream(messages);
        QString answer;
        // Both the first piece and each further step must be awaited, which a range-based for loop
        // cannot do; hence the explicit iterator.
        auto first = answering.begin();
        auto piece = co_await first;
        while (piece != answering.end()) {
            // Pieces that only open or close the answer, or carry reasoning alone, change nothing shown.
            if (!(*piece).text.isEmpty()) {
                // The pieces "Hel" and "lo" yield "Hel" and then "Hello", so a consumer replaces
                // the shown text instead of appending to it.
                answer += (*piece).text;
                // Named: gcc 12 mishandles temporaries in co_yield expressions.
                ChatResponseWithNotes step{answer, references};
                co_yield step;
            }
            auto stepping = ++piece;
            co_await stepping;
        }
        // Reached only when the stream has run to its end. A consumer that stops early or a model
        // that fails midway leaves no half answer in the history of later questions.
        memory->saveContext(question, answer);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // Takes the place of any partial answer already shown: it holds only the error text, no
    // references, and the error mark set to true.
    ChatResponseWithNotes failed{
        QStringLiteral("응답 생성 중 오류가 발생했습니다: ") + norv::describeError(failure), {}, true};
    co_yield failed;
}

}  // namespace app
