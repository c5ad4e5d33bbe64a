#pragma once

#include <QCoro/QCoroAsyncGenerator>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "app/common/models/chat_response_with_notes.h"
#include "app/common/models/note_reference.h"
#include "app/common/services/chat_stream_types.h"
#include "app/features/command/models/chat_entry.h"
#include "app/features/command/models/llm_chat_message_model.h"
#include "app/features/command/services/chat_restore.h"
#include "platform/llm/chat_message.h"

namespace norv::llm {
class ChatModel;
class ConversationBufferMemory;
}  // namespace norv::llm

namespace app {

class ChatMessageModel;
class ChatService;

// The answer in progress of a chat view (the chat screen, the note chat panel, the script assistant) and the
// paths the views answer by alike: the web answer, the note answer, a model's stream, storing the exchange
// and naming its room, restoring a stored room. The view owns it as a child, keeps its own flags and look in
// the hooks and hands in what differs (prompts, modes, actions, memory rules) as arguments. Every path checks
// after each wait that this object, and so its view, is still there, and touches nothing once it has gone.
class ChatAnswer : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // The answer has ended, streamed to its end or failed: the view's own flags and look.
        std::function<void()> finished;
        // A failure for the view's bar.
        std::function<void(const QString& text)> showError;
    };

    ChatAnswer(ChatMessageModel* history, Hooks hooks, QObject* parent);

    // The conversation shown. Another one (a new chat, another room) leaves an answer still streaming to go
    // on without the view; the serial tells loads of an earlier conversation that they came too late.
    quint64 newConversation();
    quint64 conversation() const { return conversation_; }
    bool isShown(quint64 conversation) const { return conversation == conversation_; }

    // Takes a question: appends it with the empty answer entry, which is the answer in progress from here.
    void begin(const QString& question);
    // Writes the answer in progress: kept, and shown while its conversation is shown. Display-only lines
    // after it stay after it.
    void replaceLast(ChatEntry entry);
    // The answer has ended.
    void finish();
    // Ends the answer as the failure report `text` (never stored nor made a title), said on the bar too
    // when `withBar`.
    void fail(const QString& text, bool withBar = true);
    // The same, the report standing alone in the answer's entry: its reasoning and sources go with it.
    void failAlone(const QString& text, bool withBar = true);
    // The answer in progress, or the last one.
    const ChatEntry& last() const { return last_; }
    // Whether the answer in progress is the first exchange of the conversation shown, which names its room.
    bool isFirstExchange() const;

    // Creates the room named `title` for a first question of `userId`; on failure logs it after `logPrefix`,
    // says so on the bar and gives nothing, so that the view hands the question back.
    QCoro::Task<std::optional<QString>> createRoom(
        QString userId, QString title, QString logPrefix = QStringLiteral("Chat room creation error: "));

    struct WebQuestion {
        QString question;
        QString chatId;
        QString model;
        QString userId;
    };
    struct WebHooks {
        std::function<void(const ProgressInfo& progress)> progress;
        // The entry shown for the answer so far with its sources; the text with its links when not given.
        std::function<ChatEntry(const QString& answer, const std::optional<ChatResponse>& links)> entry;
    };
    // Answers through the chat backend (web search): the answer's text when it streamed to its end; nothing
    // when it failed (shown, and said on the bar), stopped, or the view went. Failing to start throws.
    QCoro::Task<std::optional<QString>> answerOnWeb(const ChatService& service, WebQuestion question,
                                                    WebHooks hooks);

    // Shows a note-grounded answer as it streams: true when it streamed to its end (`last()` then holds the
    // notes); false when its failure step came (shown as an error, said on the bar) or the view went.
    QCoro::Task<bool> answerFromNotes(QCoro::AsyncGenerator<ChatResponseWithNotes> stream);

    // What the answer in progress says when the spaces hold nothing on the question.
    static QString noSpaceHitNotice();
    // Searches the chosen spaces for the question, saying so in the answer in progress, and, when nothing was
    // found, `noHitNotice` (none: the search notice stays until the answer's first piece). Nothing when the
    // view went; failures propagate.
    QCoro::Task<std::optional<QList<QJsonObject>>> searchSpaces(
        QString question, QStringList spaceIds, QString model, QString userId,
        std::optional<QString> noHitNotice = noSpaceHitNotice());

    // What a question goes to the model with: the system prompt when given, the memory's history, the
    // question.
    static norv::llm::ChatMessages messagesFor(const std::optional<QString>& systemPrompt,
                                               const norv::llm::ConversationBufferMemory& memory,
                                               const QString& question);

    // The entry shown for a model's answer, given each piece as it comes and the text streamed so far.
    using Shape = std::function<ChatEntry(const QString& piece, const QString& soFar)>;
    // Streams the model's answer to `messages` into the answer in progress (as `shape` makes it, the text
    // alone when not given) and gives the whole text. Throws when the view has gone meanwhile.
    QCoro::Task<QString> streamFromModel(std::shared_ptr<norv::llm::ChatModel> chat,
                                         norv::llm::ChatMessages messages, Shape shape = {});

    struct Exchange {
        QString chatId;
        QString userId;
        QString question;
        QString answer;
        std::optional<ChatResponseWithNotes> notes;
        // False where the backend keeps the rows itself (web answers).
        bool store = true;
        // Waited between the two rows, so that the answer's is stamped later on the app clock.
        std::chrono::milliseconds gap{0};
        // The room takes its name from the answer (see isFirstExchange, taken before the answer ended).
        bool names = false;
        // The answer as shown, when it is not the text stored (a web answer's without its reasoning): the
        // name is taken from it.
        std::optional<QString> shown;
    };
    // Stores the exchange's two rows and names its room by the title rule. A failure leaves the answer
    // shown and is said on the bar.
    QCoro::Task<void> storeAndName(Exchange exchange);

    // A stored room as the views show it: its rows oldest first and the readable notes its answers refer to.
    struct StoredRoom {
        QList<LlmChatMessageModel> rows;
        QHash<QString, NoteReference> notes;
    };
    using ReadNotes = std::function<QCoro::Task<QList<NoteReference>>(QStringList ids)>;
    // Reads the room's rows and, through `readNotes` when given, the notes of all its answers in one read.
    // Nothing when the view went or another conversation began meanwhile; failures propagate.
    QCoro::Task<std::optional<StoredRoom>> readRoom(QString chatId, QString userId, ReadNotes readNotes = {});
    // The exchanges of the stored room, as its memory keeps them; nothing when the view went meanwhile.
    QCoro::Task<std::optional<QList<chat_restore::Exchange>>> storedExchanges(QString chatId, QString userId);

private:
    ChatMessageModel* history_;
    Hooks hooks_;
    quint64 conversation_ = 0;
    // The conversation the answer in progress belongs to.
    quint64 answerConversation_ = 0;
    ChatEntry last_;
};

}  // namespace app
