#include "app/space_notes_bridge.h"

#include <utility>

#include "app/features/notes/models/note_model.h"
#include "app/features/notes/repo/note_repository.h"
#include "platform/async/background.h"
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

// The notes as the space dialogs take them, turned over on the pool: ten thousand notes take the window a
// frame or more to copy and to free. The list is taken over, so that its notes are freed there too.
QCoro::Task<QList<OwnNote>> asOwnNotes(QList<NoteModel> notes) {
    auto converting = norv::runInBackground([notes = std::move(notes)]() mutable {
        const QList<NoteModel> taken = std::exchange(notes, {});
        QList<OwnNote> own;
        own.reserve(taken.size());
        for (const NoteModel& note : taken) own.append(ownNoteOf(note));
        return own;
    });
    co_return co_await converting;
}

class NotesForSpaces : public SpaceNotesAccess {
public:
    QCoro::Task<QList<OwnNote>> fetchMyNotes(QString userId) override {
        const std::shared_ptr<NoteRepository> repo = norv::container().read(noteRepository);
        auto reading = repo->fetchMyNotes(std::move(userId));
        auto converting = asOwnNotes(co_await reading);
        co_return co_await converting;
    }

    QCoro::Task<QList<OwnNote>> fetchAccessibleNotes(QString userId) override {
        const std::shared_ptr<NoteRepository> repo = norv::container().read(noteRepository);
        auto reading = repo->fetchAllAccessibleNotes(std::move(userId));
        auto converting = asOwnNotes(co_await reading);
        co_return co_await converting;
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
