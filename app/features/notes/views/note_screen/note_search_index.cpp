/*
 * Builds a searchable copy of a note list and scans it for a query. The build walks the new list
 * once, taking an entry over from the previous index or lowering the note afresh, and keeps notes
 * and entries at the same positions. A search lowers the query once, lets each entry's signature
 * reject it cheaply, and only then scans title and content, returning the note at the entry's
 * position.
 */
#include "app/features/notes/views/note_screen/note_search_index.h"

#include <QHash>
#include <algorithm>
#include <utility>

#include "app/common/services/chat_initialization_service.h"

namespace app {

NoteSearchIndex::CompactLower::CompactLower(const QString& lower) {
    // UTF-8 would lose a lone surrogate, and reading it back a byte-order mark at the start.
    QByteArray utf8 =
        lower.isValidUtf16() && !lower.startsWith(QChar::ByteOrderMark) ? lower.toUtf8() : QByteArray();
    // For example, 100 Hangul syllables take 300 bytes in UTF-8 against 200 in UTF-16, so UTF-16
    // is kept; a tie stays UTF-8.
    utf16_ = utf8.isNull() || utf8.size() > lower.size() * 2;
    bytes_ =
        utf16_ ? QByteArray(reinterpret_cast<const char*>(lower.utf16()), lower.size() * 2) : std::move(utf8);
    // The conversion reserves three bytes a character.
    bytes_.squeeze();
}

bool NoteSearchIndex::CompactLower::contains(const QString& needle, QByteArrayView needleUtf8) const {
    if (utf16_)
        return QStringView(reinterpret_cast<const QChar*>(bytes_.constData()), bytes_.size() / 2)
            .contains(needle);
    // Decoding on each call is slow, but only a query with a lone surrogate gets here.
    if (!needle.isEmpty() && needleUtf8.isEmpty()) return QString::fromUtf8(bytes_).contains(needle);
    // An empty needle is found at position 0, so it matches every text.
    return QByteArrayView(bytes_).indexOf(needleUtf8) >= 0;
}

std::shared_ptr<const NoteSearchIndex> NoteSearchIndex::build(
    QList<NoteModel> notes, std::shared_ptr<const NoteSearchIndex> previous) {
    // Where each note with an id stands in the previous list.
    QHash<QString, qsizetype> before;
    if (previous) {
        before.reserve(previous->notes_.size());
        // With a repeated id the last position wins; the comparison below still decides whether
        // its entry fits.
        for (qsizetype i = 0; i < previous->notes_.size(); ++i)
            if (const auto& id = previous->notes_[i].id) before.insert(*id, i);
    }
    auto index = std::make_shared<NoteSearchIndex>();
    index->entries_.reserve(notes.size());
    for (const NoteModel& note : std::as_const(notes)) {
        if (note.id) {
            const auto found = before.constFind(*note.id);
            if (found != before.cend()) {
                const NoteModel& old = previous->notes_[*found];
                // Comparing is far cheaper than writing out and lowering the text form.
                if (old.title == note.title && old.content == note.content) {
                    // Only the entry is reused: the note itself comes from the new list, so its
                    // other fields are current.
                    index->entries_.append(previous->entries_[*found]);
                    continue;
                }
            }
        }
        Entry entry;
        entry.title = note.title.toLower();
        const QString content = ChatInitializationService::contentText(note.content).toLower();
        entry.content = CompactLower(content);
        entry.signature = note_search::TextSignature(entry.title);
        entry.signature.add(note_search::TextSignature(content));
        index->entries_.append(std::move(entry));
        ++index->lowered_;
    }
    // Moved only after the loop, which still reads the notes.
    index->notes_ = std::move(notes);
    return index;
}

QList<NoteModel> NoteSearchIndex::search(const QString& query) const {
    return search(query, 0, entries_.size());
}

QList<NoteModel> NoteSearchIndex::search(const QString& query, qsizetype from, qsizetype to) const {
    const QString needle = query.toLower();
    const QByteArray needleUtf8 = needle.isValidUtf16() ? needle.toUtf8() : QByteArray();
    const note_search::TextSignature signature(needle);
    QList<NoteModel> found;
    // Out-of-range bounds are clamped: with 120 notes, [-5, 500) scans 0 to 119, and a reversed
    // range finds nothing.
    to = std::min(to, entries_.size());
    for (qsizetype i = std::max<qsizetype>(from, 0); i < to; ++i) {
        const Entry& entry = entries_[i];
        // The signature rules out most notes that lack one of the query's characters or pairs.
        if (entry.signature.mayContain(signature) &&
            (entry.title.contains(needle) || entry.content.contains(needle, needleUtf8)))
            found.append(notes_[i]);
    }
    return found;
}

// Unlike search(), this expects the query already lowered.
bool NoteSearchIndex::matches(const NoteModel& note, const QString& lowerQuery) {
    return note.title.toLower().contains(lowerQuery) ||
           ChatInitializationService::contentText(note.content).toLower().contains(lowerQuery);
}

}  // namespace app
