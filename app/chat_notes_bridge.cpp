/*
 * Answers the chat's requests about notes through the container's note providers, looked up anew
 * on each call, so the object keeps no state of its own. Answers come as the note view model's
 * stream, passed on as it is, while references are read from the repository and converted one by
 * one.
 */
#include "app/chat_notes_bridge.h"

#include "app/features/notes/repo/note_repository.h"
#include "app/features/notes/view_models/note_view_model.h"
#include "platform/llm/conversation_buffer_memory.h"
#include "platform/state/state.h"

namespace app {

namespace {

class NotesForChat : public ChatNotesAccess {
public:
    QCoro::AsyncGenerator<ChatResponseWithNotes> answerFromNotes(
        QString question, QString userId, QString modelName,
        std::shared_ptr<norv::llm::ConversationBufferMemory> memory, bool includeShared,
        std::optional<QString> webContext) override {
        return norv::container()
            .notifier(noteProvider)
            .generateNoteBasedResponseStream(std::move(question), std::move(userId), std::move(modelName),
                                             std::move(memory), includeShared, std::move(webContext));
    }

    QCoro::Task<QList<NoteReference>> readNotes(QStringList ids) override {
        // Held in a local, so the repository stays alive across the suspension below.
        const std::shared_ptr<NoteRepository> repo = norv::container().read(noteRepository);
        auto reading = repo->getNotes(std::move(ids));
        const QList<NoteModel> notes = co_await reading;
        QList<NoteReference> references;
        // The references follow the notes returned, not the ids asked for; no notes give an empty
        // list.
        for (const NoteModel& note : notes) references.append(NoteReference::fromNoteModel(note));
        co_return references;
    }
};

}  // namespace

std::shared_ptr<ChatNotesAccess> makeChatNotesAccess() {
    return std::make_shared<NotesForChat>();
}

}  // namespace app
