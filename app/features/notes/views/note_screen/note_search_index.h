#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <memory>

#include "app/features/notes/models/note_model.h"
#include "app/features/notes/repo/note_search.h"

namespace app {

// The sidebar search over the notes the user may read: each note's title and the text form of its content
// are lowered once when the list is read, so a keystroke only scans them. Built and searched off the GUI
// thread; a built index is never changed, so searches may share it.
class NoteSearchIndex {
public:
    // Lowers every note of `notes` (the accessible list, in its order). A note that `previous` holds with
    // the same id, title and content keeps its lowered texts from there: after a change of the list only
    // the notes changed are lowered again.
    static std::shared_ptr<const NoteSearchIndex> build(QList<NoteModel> notes,
                                                        std::shared_ptr<const NoteSearchIndex> previous = {});

    // The notes whose lowered title or lowered content text form contains the lowered `query`, in the
    // list's order. An empty query matches every note.
    QList<NoteModel> search(const QString& query) const;
    // The same among the notes at positions [from, to) of the list only.
    QList<NoteModel> search(const QString& query, qsizetype from, qsizetype to) const;

    // The list the index was built from (shares its data with it).
    const QList<NoteModel>& notes() const { return notes_; }
    // How many notes the build lowered; the others came from the previous index.
    qsizetype lowered() const { return lowered_; }

    // Whether one note matches, computed from scratch: the rule the index follows.
    static bool matches(const NoteModel& note, const QString& lowerQuery);

private:
    // A lowered text in the smaller of UTF-8 and UTF-16: most text forms are mostly ASCII (the
    // operations' keys and marks), Korean takes two bytes a character in UTF-16 and three in UTF-8.
    class CompactLower {
    public:
        CompactLower() = default;
        explicit CompactLower(const QString& lower);
        // Whether the text contains `needle` (lowered), given also in UTF-8 (empty when `needle` is not
        // valid UTF-16: a lone surrogate may match half of a pair, which only UTF-16 shows).
        bool contains(const QString& needle, QByteArrayView needleUtf8) const;

    private:
        QByteArray bytes_;
        bool utf16_ = false;
    };

    struct Entry {
        // Shares the note's title where lowering leaves it as it is.
        QString title;
        CompactLower content;
        // Of title and content together: a title is short, and a signature of its own would take more than
        // the title itself (the title's bits rarely rule out a note that the content's would not).
        note_search::TextSignature signature;
    };

    QList<NoteModel> notes_;
    QList<Entry> entries_;
    qsizetype lowered_ = 0;
};

}  // namespace app
