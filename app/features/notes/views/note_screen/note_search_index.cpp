#include "app/features/notes/views/note_screen/note_search_index.h"

#include <utility>

#include "app/common/services/chat_initialization_service.h"

namespace app {

std::shared_ptr<const NoteSearchIndex> NoteSearchIndex::build(QList<NoteModel> notes) {
    auto index = std::make_shared<NoteSearchIndex>();
    index->entries_.reserve(notes.size());
    for (const NoteModel& note : std::as_const(notes)) {
        Entry entry;
        entry.title = note.title.toLower();
        entry.content = ChatInitializationService::contentText(note.content).toLower();
        entry.titleSignature = note_search::TextSignature(entry.title);
        entry.contentSignature = note_search::TextSignature(entry.content);
        index->entries_.append(std::move(entry));
    }
    index->notes_ = std::move(notes);
    return index;
}

QList<NoteModel> NoteSearchIndex::search(const QString& query) const {
    const QString needle = query.toLower();
    const note_search::TextSignature signature(needle);
    QList<NoteModel> found;
    for (qsizetype i = 0; i < entries_.size(); ++i) {
        const Entry& entry = entries_[i];
        // The signatures rule out most notes that lack one of the query's characters or pairs.
        if ((entry.titleSignature.mayContain(signature) && entry.title.contains(needle)) ||
            (entry.contentSignature.mayContain(signature) && entry.content.contains(needle)))
            found.append(notes_[i]);
    }
    return found;
}

bool NoteSearchIndex::matches(const NoteModel& note, const QString& lowerQuery) {
    return note.title.toLower().contains(lowerQuery) ||
           ChatInitializationService::contentText(note.content).toLower().contains(lowerQuery);
}

}  // namespace app
