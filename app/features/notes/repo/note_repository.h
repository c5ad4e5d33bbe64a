#pragma once

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include "app/features/notes/models/folder_model.h"
#include "app/features/notes/models/note_model.h"
#include "app/features/notes/models/note_relation_model.h"
#include "platform/backend/backend_client.h"
#include "platform/state/state.h"

namespace norv {
class TextSimilarity;
}

namespace app {

class MergeRequestModel;
class NoteTextIndex;

// The one data-access class of the notes workspace: notes, folders, relations, likes, keyword search,
// forks and merge requests, each one request (or one row stream) over the backend client. Holds no
// state of its own beyond the client, the similarity checker and the search's copy of the note texts.
//
// Updates and deletes of notes, folders and relations filter on `creator_id` = the given user: a
// request that matches no row changes nothing and is no error.
class NoteRepository {
public:
    explicit NoteRepository(norv::backend::BackendClient client);
    ~NoteRepository();
    NoteRepository(const NoteRepository&) = delete;
    NoteRepository& operator=(const NoteRepository&) = delete;

    // --- Notes (note_repository.cpp) ---
    // The user's notes, oldest first, with likes counted from `note_likes`. Failures propagate.
    QCoro::Task<QList<NoteModel>> fetchMyNotes(QString userId);
    // The user's notes and everybody's shared notes, oldest first, likes counted. Failures propagate.
    QCoro::Task<QList<NoteModel>> fetchAllAccessibleNotes(QString userId);
    // One note with its stored `likes_count`; fails when no row (readable to the caller) exists.
    QCoro::Task<NoteModel> getNote(QString noteId);
    // The notes of `noteIds` that exist and the caller may read, in one request, in no set order (an id
    // that names nothing readable is left out). No ids: no request. Failures propagate.
    QCoro::Task<QList<NoteModel>> getNotes(QStringList noteIds);
    // The new row's id. Failures propagate.
    QCoro::Task<std::optional<QString>> insertNote(NoteModel note);
    // Writes the note into its row when `userId` owns it. Yields whether a row was written: false for a
    // note without an id (printed, no request) or a row of somebody else. Failures are printed and
    // rethrown.
    QCoro::Task<bool> updateNote(NoteModel note, QString userId);
    QCoro::Task<void> deleteNote(QString noteId, QString userId);

    // --- Folders (note_repository.cpp) ---
    QCoro::Task<QList<FolderModel>> fetchMyFolders(QString userId);
    QCoro::Task<std::optional<QString>> insertFolder(FolderModel folder);
    // The folder must have an id (std::invalid_argument otherwise).
    QCoro::Task<void> updateFolder(FolderModel folder, QString userId);
    // None moves the folder to the top level.
    QCoro::Task<void> updateFolderParent(QString folderId, std::optional<QString> parentId, QString userId);
    QCoro::Task<void> deleteFolder(QString folderId, QString userId);

    // --- Relations and quotes (note_repository.cpp) ---
    // Never throws: a failure is printed.
    QCoro::Task<void> createNoteRelation(NoteRelationModel relation);
    QCoro::Task<void> deleteNoteRelation(QString userId, QString sourceId, QString targetId);
    // The user's links from and to the note.
    QCoro::Task<QList<NoteRelationModel>> getRelationsNote(QString noteId, QString userId);
    // Every relation the user made, in one request (the graph's batch read).
    QCoro::Task<QList<NoteRelationModel>> getUserRelations(QString userId);
    // Every relation of the user, again after each change.
    norv::Stream<QList<NoteRelationModel>> fetchNoteRelations(QString userId) const;
    // How many links point at the note; 0 on failure (printed).
    QCoro::Task<qint64> getQuotesCount(QString noteId);

    // --- Likes (note_repository.cpp) ---
    QCoro::Task<bool> hasUserLikedNote(QString noteId, QString userId);
    // Whether the user likes the note afterwards. Failures are printed and rethrown.
    QCoro::Task<bool> toggleNoteLike(QString noteId, QString userId);

    // --- Single note as a stream (note_repository.cpp) ---
    // Each emission is the note's current row; no row gives the stream error "Note not found".
    norv::Stream<NoteModel> streamNote(QString noteId) const;

    // --- Keyword search (note_repository_search.cpp) ---
    // At most 10 notes, best first; never fails (an empty list instead).
    QCoro::Task<QList<NoteModel>> searchNotes(QString keyword, QString question, QString userId,
                                              bool includeShared);
    // Reads the texts the search keeps of the notes `userId` may see ahead of the first search (the reading
    // itself off the GUI thread); a search that arrives meanwhile waits for it and reads them no second
    // time. Never fails: after a failure the next search reads them. Nothing to do without row notices.
    QCoro::Task<void> prepareSearch(QString userId);
    // What the search's copy of the note texts takes in memory.
    qsizetype searchTextsBytes() const;

    // --- Forks and merge requests (note_repository_forks.cpp) ---
    QCoro::Task<std::optional<QString>> createFork(NoteModel note, QString userId, QString originalNoteId);
    QCoro::Task<NoteModel> getForkNote(QString forkId);
    norv::Stream<NoteModel> streamForkNote(QString forkId) const;
    QCoro::Task<void> createMergeRequest(QString creatorId, QString description, QString forkId,
                                         QString originalNoteId, QString previousVersionForkId,
                                         QString title);
    QCoro::Task<MergeRequestModel> getMergeRequest(QString requestId);
    QCoro::Task<void> updateMergeRequestStatus(QString requestId, QString status);
    norv::Stream<QList<MergeRequestModel>> streamMergeRequests(QString noteId) const;
    norv::Stream<QList<MergeRequestModel>> streamUserMergeRequests(QString userId) const;
    QCoro::Task<void> deleteMergeRequestAndFork(QString requestId);

    const norv::backend::BackendClient& client() const { return client_; }
    norv::TextSimilarity& similarity() const { return *similarity_; }

private:
    norv::backend::BackendClient client_;
    std::unique_ptr<norv::TextSimilarity> similarity_;
    std::unique_ptr<NoteTextIndex> texts_;
};

// The one repository over the process-wide backend client.
extern const norv::Provider<std::shared_ptr<NoteRepository>> noteRepository;
// fetchNoteRelations by user id.
extern const norv::StreamProviderFamily<QList<NoteRelationModel>, QString> noteRelationsProvider;
// getQuotesCount by note id.
extern const norv::FutureProviderFamily<qint64, QString> noteQuotesProvider;
// streamNote by note id.
extern const norv::StreamProviderFamily<NoteModel, QString> selectedNoteProvider;
// The editor's current content of a note (none until the note screen writes it), by note id.
extern const norv::StateProviderFamily<std::optional<QJsonArray>, QString> noteLiveContentProvider;

}  // namespace app
