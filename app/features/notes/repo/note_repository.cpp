/*
 * Turns calls about notes, folders, relations and likes into backend queries, and the JSON answers
 * into models. Most methods are coroutines that build a query on `client_`, await it and convert
 * the rows; list reads and note writes hand the heavy conversion to a pool thread. Updates and
 * deletes of notes, folders and relations carry the owner as a filter condition, so a foreign row
 * is not matched rather than refused. Failures reach the awaiting caller, except in
 * createNoteRelation and getQuotesCount, which print and swallow them. The providers at the end
 * share one repository and key its streams and counts by id.
 */
#include "app/features/notes/repo/note_repository.h"

#include <stdexcept>
#include <utility>

#include "app/common/console.h"
#include "app/common/row_reader.h"
#include "app/common/row_stream.h"
#include "app/features/notes/models/merge_request_model.h"
#include "app/features/notes/models/note_content.h"
#include "app/features/notes/repo/note_text_index.h"
#include "platform/async/background.h"
#include "platform/state/errors.h"
#include "platform/text/text_similarity.h"

namespace app {

namespace {

const QString kNotes = QStringLiteral("notes");
const QString kFolders = QStringLiteral("folders");
const QString kRelations = QStringLiteral("note_relations");
const QString kLikes = QStringLiteral("note_likes");
const QString kId = QStringLiteral("id");
const QString kCreatorId = QStringLiteral("creator_id");
const QString kCreatedAt = QStringLiteral("created_at");
// List reads count the like rows of each note instead of trusting the stored column.
const QString kNotesWithLikes = QStringLiteral("*, note_likes: note_likes (count)");

// A listed row with `likes_count` taken from its embedded like count (0 when missing).
NoteModel noteWithCountedLikes(QJsonObject row) {
    // The embedded count arrives as an array holding one object: `[{"count": 4}]` gives 4, while a
    // missing key or an empty array leaves 0.
    qint64 likes = 0;
    const QJsonArray counted = row.value(QStringLiteral("note_likes")).toArray();
    if (!counted.isEmpty()) likes = counted.first().toObject().value(QStringLiteral("count")).toInteger(0);
    // Must come before fromJson: `*` in the select also brings the stored `likes_count`, and this
    // insert overwrites it.
    row.insert(QStringLiteral("likes_count"), likes);
    NoteModel note = NoteModel::fromJson(row);
    // Lists are held for long, and whole: their contents are held as text.
    note.content = NoteContent::compacted(note.content.toArray());
    return note;
}

// A value that is not an array gives an empty list. An exception from one row abandons the whole
// list; no row is skipped.
QList<NoteModel> notesWithCountedLikes(const QJsonValue& rows) {
    QList<NoteModel> notes;
    const QJsonArray list = rows.toArray();
    notes.reserve(list.size());
    for (const QJsonValue& row : list) notes.append(noteWithCountedLikes(row.toObject()));
    return notes;
}

// The notes of a list read, converted on a pool thread: a list of every note takes the window many frames
// to read. The request's own copies of the rows go first, so the rows are also freed on that thread.
QCoro::Task<QList<NoteModel>> notesWithCountedLikes(QCoro::Task<QJsonValue> request) {
    QJsonValue rows;
    {
        // Awaiting a named task leaves its result inside the task, so `rows` is only a second
        // reference to the same data. Moving the task into this scope destroys it at the closing
        // brace; left in the parameter, it would live as long as the coroutine and keep the rows
        // alive.
        QCoro::Task<QJsonValue> reading = std::move(request);
        rows = co_await reading;
    }
    // The lambda is mutable so that it can empty its own capture. The exchange moves the rows into
    // a local that dies when the lambda returns, on the pool thread; otherwise they would live
    // until the closure itself is destroyed, wherever that happens.
    auto converting = norv::runInBackground([rows = std::move(rows)]() mutable {
        const QJsonValue taken = std::exchange(rows, QJsonValue());
        return notesWithCountedLikes(taken);
    });
    co_return co_await converting;
}

// The row as stored: slash hints are the editor's, never the note's.
QJsonObject storedNoteRow(const NoteModel& note) {
    QJsonObject row = note.toJson();
    // Rebuilding a large note costs the window a frame or two; a content without the key is already clean.
    if (note_content::mentionsPlaceholder(note.content))
        row.insert(QStringLiteral("content"), note_content::withoutPlaceholders(note.content));
    return row;
}

// The same, built on a pool thread: a long note's content takes the window a frame or more to look through.
QCoro::Task<QJsonObject> storedNoteRowAway(NoteModel note) {
    // The closure owns the note, so the worker shares no variable with the coroutine waiting for
    // it.
    auto building = norv::runInBackground([note = std::move(note)] { return storedNoteRow(note); });
    co_return co_await building;
}

// None when the answer has no `id` or one that is not a string: `{"id": 7}` yields none, not "7".
// The insert itself has succeeded by then, so none does not mean that nothing was written.
std::optional<QString> insertedId(const QJsonValue& row) {
    const QJsonValue id = row.toObject().value(QStringLiteral("id"));
    return id.isString() ? std::optional<QString>(id.toString()) : std::nullopt;
}

}  // namespace

NoteRepository::NoteRepository(norv::backend::BackendClient client)
    : client_(std::move(client)),
      similarity_(std::make_unique<norv::TextSimilarity>()),
      texts_(std::make_unique<NoteTextIndex>()) {}

// Defined here because the header only forward-declares TextSimilarity and NoteTextIndex, and a
// unique_ptr needs the complete type to delete its object. Defaulting it in the header would not
// compile for files that see only the declarations.
NoteRepository::~NoteRepository() = default;

// --- Notes ---

QCoro::Task<QList<NoteModel>> NoteRepository::fetchMyNotes(QString userId) {
    auto request =
        client_.from(kNotes).select(kNotesWithLikes).eq(kCreatorId, userId).order(kCreatedAt).execute();
    // The request is handed over unawaited, so the helper owns the raw answer and can free it on
    // the pool thread. Awaiting it here would keep a copy in this frame.
    auto reading = notesWithCountedLikes(std::move(request));
    co_return co_await reading;
}

// For user `u1` the filter reads `creator_id.eq.u1,is_shared.eq.true`. Either condition is enough,
// and a note that meets both still comes back once.
QCoro::Task<QList<NoteModel>> NoteRepository::fetchAllAccessibleNotes(QString userId) {
    // The user id is a backend account id (a uuid), so it needs no quoting inside the or-filter.
    auto request =
        client_.from(kNotes)
            .select(kNotesWithLikes)
            .orFilter(QStringLiteral("creator_id.eq.") + userId + QStringLiteral(",is_shared.eq.true"))
            .order(kCreatedAt)
            .execute();
    auto reading = notesWithCountedLikes(std::move(request));
    co_return co_await reading;
}

// Reads the stored `likes_count` column, where the list reads count the like rows, so the two can
// differ for the same note. The content is not compacted here either.
QCoro::Task<NoteModel> NoteRepository::getNote(QString noteId) {
    auto request =
        client_.from(kNotes).select(QStringLiteral("*, likes_count")).eq(kId, noteId).single().execute();
    const QJsonValue row = co_await request;
    co_return NoteModel::fromJson(row.toObject());
}

QCoro::Task<QList<NoteModel>> NoteRepository::getNotes(QStringList noteIds) {
    // Duplicates go first, so ids a, b, a ask for a and b. The result can therefore be shorter
    // than the list passed in, and callers must match notes by id, not by position.
    noteIds.removeDuplicates();
    if (noteIds.isEmpty()) co_return {};
    QList<norv::backend::FilterValue> ids;
    for (const QString& id : noteIds) ids.append(id);
    auto request = client_.from(kNotes).select(QStringLiteral("*, likes_count")).inFilter(kId, ids).execute();
    const QJsonValue rows = co_await request;
    QList<NoteModel> notes;
    for (const QJsonValue& row : rows.toArray()) notes.append(NoteModel::fromJson(row.toObject()));
    co_return notes;
}

QCoro::Task<std::optional<QString>> NoteRepository::insertNote(NoteModel note) {
    auto building = storedNoteRowAway(std::move(note));
    QJsonObject stored = co_await building;
    // `select().single()` asks for the inserted row back as one object, which is where the new id
    // is read from.
    auto request = client_.from(kNotes).insert(std::move(stored)).select().single().execute();
    const QJsonValue row = co_await request;
    co_return insertedId(row);
}

QCoro::Task<bool> NoteRepository::updateNote(NoteModel note, QString userId) {
    if (!note.id) {
        printLine("Error: Cannot update note with null ID");
        co_return false;
    }
    try {
        // The written rows come back, so a caller can tell a write from a request that matched nothing.
        const QString id = *note.id;
        // `id` was copied out before this move: the note is given away here, and the filter below
        // still needs its id.
        auto building = storedNoteRowAway(std::move(note));
        QJsonObject stored = co_await building;
        auto request = client_.from(kNotes)
                           .update(std::move(stored))
                           .eq(kId, id)
                           .eq(kCreatorId, userId)
                           .select(kId)
                           .execute();
        const QJsonValue rows = co_await request;
        // The answer holds one `{"id": ...}` for each row written, so an empty array means that
        // the id and owner matched nothing.
        co_return !rows.toArray().isEmpty();
    } catch (...) {
        // Printed here and rethrown unchanged, so a caller sees false only for a missing id or an
        // unmatched row, never for a failed request.
        printFailure(QStringLiteral("Error in updateNote: "), std::current_exception());
        throw;
    }
}

// Asks for no rows back, so the caller cannot tell a deleted note from one that did not match.
// updateNote shows how to report that difference.
QCoro::Task<void> NoteRepository::deleteNote(QString noteId, QString userId) {
    auto request = client_.from(kNotes).remove().eq(kId, noteId).eq(kCreatorId, userId).execute();
    co_await request;
}

// --- Folders ---

QCoro::Task<QList<FolderModel>> NoteRepository::fetchMyFolders(QString userId) {
    auto request = client_.from(kFolders).select().eq(kCreatorId, userId).order(kCreatedAt).execute();
    const QJsonValue rows = co_await request;
    co_return rowsToModels<FolderModel>(rows.toArray());
}

QCoro::Task<std::optional<QString>> NoteRepository::insertFolder(FolderModel folder) {
    auto request = client_.from(kFolders).insert(folder.toJson()).select().single().execute();
    const QJsonValue row = co_await request;
    co_return insertedId(row);
}

QCoro::Task<void> NoteRepository::updateFolder(FolderModel folder, QString userId) {
    // Thrown inside a coroutine, so it surfaces when the returned task is awaited, not at the
    // call. No request has been sent by then.
    if (!folder.id) throw std::invalid_argument("updateFolder: the folder has no id");
    auto request =
        client_.from(kFolders).update(folder.toJson()).eq(kId, *folder.id).eq(kCreatorId, userId).execute();
    co_await request;
}

QCoro::Task<void> NoteRepository::updateFolderParent(QString folderId, std::optional<QString> parentId,
                                                     QString userId) {
    QJsonObject values;
    // An explicit JSON null is written for none. Leaving the key out would leave the old parent in
    // place, because an update changes only the columns it names; for the same reason the folder's
    // other columns stay untouched.
    values.insert(QStringLiteral("parent_id"), parentId ? QJsonValue(*parentId) : QJsonValue());
    auto request = client_.from(kFolders).update(values).eq(kId, folderId).eq(kCreatorId, userId).execute();
    co_await request;
}

// Removes the folder's own row; no request is sent here for the notes or subfolders in it.
QCoro::Task<void> NoteRepository::deleteFolder(QString folderId, QString userId) {
    auto request = client_.from(kFolders).remove().eq(kId, folderId).eq(kCreatorId, userId).execute();
    co_await request;
}

// --- Relations and quotes ---

QCoro::Task<void> NoteRepository::createNoteRelation(NoteRelationModel relation) {
    try {
        auto request = client_.from(kRelations).insert(relation.toJson()).execute();
        co_await request;
    } catch (...) {
        // The exception ends here, so the caller gets a normal completion whether or not the
        // relation was stored.
        printFailure(QStringLiteral("Error ... can't update.."), std::current_exception());
    }
}

QCoro::Task<void> NoteRepository::deleteNoteRelation(QString userId, QString sourceId, QString targetId) {
    // The link is directed: removing A to B leaves a link from B to A in place.
    auto request = client_.from(kRelations)
                       .remove()
                       .eq(kCreatorId, userId)
                       .eq(QStringLiteral("source_note_id"), sourceId)
                       .eq(QStringLiteral("target_note_id"), targetId)
                       .execute();
    co_await request;
}

// The creator condition is combined by "and" with the or-group, so a link counts when the user
// made it and the note is at either end. For note `n` the group reads
// `source_note_id.eq.n,target_note_id.eq.n`.
QCoro::Task<QList<NoteRelationModel>> NoteRepository::getRelationsNote(QString noteId, QString userId) {
    // Note ids are backend uuids: safe inside the or-filter without quoting.
    auto request = client_.from(kRelations)
                       .select()
                       .eq(kCreatorId, userId)
                       .orFilter(QStringLiteral("source_note_id.eq.") + noteId +
                                 QStringLiteral(",target_note_id.eq.") + noteId)
                       .execute();
    const QJsonValue rows = co_await request;
    co_return rowsToModels<NoteRelationModel>(rows.toArray());
}

QCoro::Task<QList<NoteRelationModel>> NoteRepository::getUserRelations(QString userId) {
    auto request = client_.from(kRelations).select().eq(kCreatorId, userId).execute();
    const QJsonValue rows = co_await request;
    co_return rowsToModels<NoteRelationModel>(rows.toArray());
}

// Sends the rows the stream emits through the same converter as getUserRelations, so both give
// equal models for equal rows.
norv::Stream<QList<NoteRelationModel>> NoteRepository::fetchNoteRelations(QString userId) const {
    return convertRows<QList<NoteRelationModel>>(
        client_.from(kRelations).stream({kId}).eq(kCreatorId, userId).asStream(),
        rowsToModels<NoteRelationModel>);
}

QCoro::Task<qint64> NoteRepository::getQuotesCount(QString noteId) {
    try {
        // There is no creator condition, so links made by other users count too, as far as the
        // backend returns them. Only ids are fetched, since the number of rows is the answer.
        auto request =
            client_.from(kRelations).select(kId).eq(QStringLiteral("target_note_id"), noteId).execute();
        const QJsonValue rows = co_await request;
        co_return rows.toArray().size();
    } catch (...) {
        printFailure(QStringLiteral("Error getting quotes count: "), std::current_exception());
        // A caller cannot tell this 0 from a note that nothing links to.
        co_return 0;
    }
}

// --- Likes ---

QCoro::Task<bool> NoteRepository::hasUserLikedNote(QString noteId, QString userId) {
    auto request = client_.from(kLikes)
                       .select()
                       .eq(QStringLiteral("note_id"), noteId)
                       .eq(QStringLiteral("user_id"), userId)
                       .execute();
    const QJsonValue rows = co_await request;
    co_return !rows.toArray().isEmpty();
}

QCoro::Task<bool> NoteRepository::toggleNoteLike(QString noteId, QString userId) {
    try {
        // The check runs inside the try, so its failure is printed and rethrown like that of the
        // write.
        auto check = hasUserLikedNote(noteId, userId);
        const bool liked = co_await check;
        if (liked) {
            auto request = client_.from(kLikes)
                               .remove()
                               .eq(QStringLiteral("note_id"), noteId)
                               .eq(QStringLiteral("user_id"), userId)
                               .execute();
            co_await request;
            // The result is the new state, not the success of the call: false means the like was
            // removed, true below that it was added.
            co_return false;
        }
        QJsonObject row;
        row.insert(QStringLiteral("note_id"), noteId);
        row.insert(QStringLiteral("user_id"), userId);
        auto request = client_.from(kLikes).insert(row).execute();
        co_await request;
        co_return true;
    } catch (...) {
        printFailure(QStringLiteral("Error toggling note like: "), std::current_exception());
        throw;
    }
}

// --- Single note as a stream ---

norv::Stream<NoteModel> NoteRepository::streamNote(QString noteId) const {
    return convertRows<NoteModel>(client_.from(kNotes).stream({kId}).eq(kId, noteId).asStream(),
                                  [](const QJsonArray& rows) {
                                      // Checked before `first()`, which yields an undefined value
                                      // on an empty array; fromJson would then be given an empty
                                      // object and the real cause would be lost.
                                      if (rows.isEmpty())
                                          throw norv::MessageError(QStringLiteral("Note not found"));
                                      return NoteModel::fromJson(rows.first().toObject());
                                  });
}

// --- Providers ---

const norv::Provider<std::shared_ptr<NoteRepository>> noteRepository{
    [](norv::Ref&) { return std::make_shared<NoteRepository>(norv::backend::BackendClient::instance()); },
    {.name = "noteRepository"}};

const norv::StreamProviderFamily<QList<NoteRelationModel>, QString> noteRelationsProvider{
    [](norv::Ref& ref, const QString& userId) {
        return ref.read(noteRepository)->fetchNoteRelations(userId);
    },
    {.name = "noteRelationsProvider"}};

// Because getQuotesCount swallows its failures, a failed request shows up here as the value 0 and
// not as an error state.
const norv::FutureProviderFamily<qint64, QString> noteQuotesProvider{
    [](norv::Ref& ref, const QString& noteId) { return ref.read(noteRepository)->getQuotesCount(noteId); },
    {.name = "noteQuotesProvider"}};

const norv::StreamProviderFamily<NoteModel, QString> selectedNoteProvider{
    [](norv::Ref& ref, const QString& noteId) { return ref.read(noteRepository)->streamNote(noteId); },
    {.name = "selectedNoteProvider"}};

// None and an empty array differ: none means that no live content has been set, an empty array
// that the content was set and has no elements.
const norv::StateProviderFamily<std::optional<QJsonArray>, QString> noteLiveContentProvider{
    [](norv::Ref&, const QString&) { return std::optional<QJsonArray>(); },
    {.name = "noteLiveContentProvider"}};

}  // namespace app
