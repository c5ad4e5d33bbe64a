#include "app/space_notes_bridge.h"

#include "app/features/notes/models/note_model.h"
#include "app/features/notes/repo/note_repository.h"
#include "platform/state/state.h"

namespace app {

namespace {

OwnNote ownNoteOf(const NoteModel& note) {
    return {note.id.value_or(QString()),
            note.title,
            note.content,
            note.creator,
            note.shared,
            note.likesCount,
            note.createdAt};
}

QList<OwnNote> asOwnNotes(const QList<NoteModel>& notes) {
    QList<OwnNote> own;
    for (const NoteModel& note : notes) own.append(ownNoteOf(note));
    return own;
}

class NotesForSpaces : public SpaceNotesAccess {
public:
    QCoro::Task<QList<OwnNote>> fetchMyNotes(QString userId) override {
        const std::shared_ptr<NoteRepository> repo = norv::container().read(noteRepository);
        auto reading = repo->fetchMyNotes(std::move(userId));
        co_return asOwnNotes(co_await reading);
    }

    QCoro::Task<QList<OwnNote>> fetchAccessibleNotes(QString userId) override {
        const std::shared_ptr<NoteRepository> repo = norv::container().read(noteRepository);
        auto reading = repo->fetchAllAccessibleNotes(std::move(userId));
        co_return asOwnNotes(co_await reading);
    }

    QCoro::Task<OwnNote> getNote(QString noteId) override {
        const std::shared_ptr<NoteRepository> repo = norv::container().read(noteRepository);
        auto reading = repo->getNote(std::move(noteId));
        co_return ownNoteOf(co_await reading);
    }
};

}  // namespace

std::shared_ptr<SpaceNotesAccess> makeSpaceNotesAccess() {
    return std::make_shared<NotesForSpaces>();
}

}  // namespace app
