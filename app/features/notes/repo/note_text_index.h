#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QPromise>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/features/notes/repo/note_search.h"
#include "platform/backend/transport.h"

namespace app {

// A text's ilike form (the engine's case-folded UTF-8; none for NULL). It is mostly the start of the lowered
// text it goes with, and then only its length is kept.
class LikeForm {
public:
    LikeForm() = default;
    LikeForm(std::string folded, const note_search::PackedText& within);

    bool isNull() const { return null_; }
    // `within` is the text given when it was made.
    std::string_view view(const note_search::PackedText& within) const;
    qsizetype heapBytes() const;

private:
    std::string own_;
    qsizetype prefix_ = -1;  // the length of the start of `within`; -1: own_
    bool null_ = true;
};

// One version of a note row as the keyword search reads it, derived once and kept compact.
struct NoteText {
    QString id;
    QString creatorId;
    bool shared = false;
    // Title a text and content a list: the row reads as a note.
    bool readable = true;
    // Title and extractContent(content) for the relevance test and the scores. Scores are taken on the
    // compact forms: the similarity lowers its texts itself, and lowering leaves whitespace as it is. The
    // two share their signatures (a title's own would take more than the title).
    note_search::PackedText title;
    note_search::PackedText content;
    // Title and `content->0->>insert` as the engine's ilike compares them, within `title` and `content`.
    LikeForm likeTitle;
    LikeForm likeFirstText;

    // What the text takes in memory, its own size included.
    qsizetype memoryBytes() const;
};

// The texts of one user's own and shared notes, by id, in the order the backend gave them (new ones
// last), kept fresh by the backend's row notices: a row written since it was read is read again, and a
// notice that cannot say which rows changed drops everything. Without row notices (a transport that
// cannot give them in time) nothing is kept between searches.
class NoteTextIndex {
public:
    // What put() reads of a row.
    static const QString kSelect;
    // What setFirstText() reads.
    static const QString kFirstTextSelect;

    struct Pending {
        QSet<QString> keys;
        bool deleted = false;
        bool everything = false;
    };

    NoteTextIndex() = default;
    NoteTextIndex(const NoteTextIndex&) = delete;
    NoteTextIndex& operator=(const NoteTextIndex&) = delete;

    // One search at a time reads and changes the texts: another one would see them half brought up to date
    // (and the pointers of ordered() would move under it). Every acquire() is followed by one release().
    QCoro::Task<void> acquire();
    void release();

    // Subscribes to the notes' row notices once; true when the transport gives them.
    bool track(norv::backend::Transport& transport);
    // What changed since the last call; thread-safe.
    Pending takePending();

    // The user whose notes are held; none before the first read and after clear().
    const std::optional<QString>& user() const { return user_; }
    void setUser(const QString& userId) { user_ = userId; }
    void clear();
    // Adds the row, or replaces the one of the same id in its place. True when its first text must be
    // read from the backend (setFirstText).
    bool put(const QJsonObject& row);
    // The texts of many rows, as put() would hold them; read on any thread, so that a large read keeps the
    // GUI thread free.
    struct Batch {
        QHash<QString, NoteText> texts;
        QStringList order;
        // The rows whose first text must be read from the backend.
        QStringList engineFirstTexts;
    };
    static Batch readAll(const QJsonArray& rows);
    // Holds exactly the batch's texts.
    void replace(Batch batch);
    void setFirstText(const QJsonObject& row);
    void remove(const QString& id);
    void keepOnly(const QSet<QString>& ids);
    bool contains(const QString& id) const { return texts_.contains(id); }
    // Every text, in order; valid until the next change.
    const QList<const NoteText*>& ordered();
    // What the texts and their tables take in memory.
    qsizetype memoryBytes() const;

private:
    static NoteText read(const QJsonObject& row, bool& needsEngine);
    void noteChanges(const norv::backend::RowChanges& changes);

    bool busy_ = false;
    QList<std::shared_ptr<QPromise<void>>> waiting_;
    QMutex mutex_;
    Pending pending_;
    QHash<QString, NoteText> texts_;
    QStringList order_;
    QList<const NoteText*> ordered_;
    bool orderedValid_ = false;
    std::optional<QString> user_;
    bool tracked_ = false;
    bool subscribed_ = false;
    // Last: ends the notices before the state they write goes.
    std::unique_ptr<norv::backend::ChangeSubscription> subscription_;
};

}  // namespace app
