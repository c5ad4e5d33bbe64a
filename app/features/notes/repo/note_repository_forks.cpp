/*
 * Stores copies of notes in `note_forks` and the proposals built on them in `merge_requests`. A
 * copy is inserted from a note and read back, once or as a stream, as a NoteModel through
 * forkFromRow. A merge request names the original note and two rows of `note_forks`, which is why
 * deleting one also removes both copies. Status changes and request deletions ask for the touched
 * rows back, since a write that matches nothing is otherwise no error. createFork reports failure
 * as an empty result; the other methods let it reach the caller.
 */
#include <QJsonArray>
#include <QtDebug>
#include <exception>

#include "app/common/console.h"
#include "app/common/row_reader.h"
#include "app/common/row_stream.h"
#include "app/features/notes/models/merge_request_model.h"
#include "app/features/notes/models/note_content.h"
#include "app/features/notes/repo/note_repository.h"
#include "platform/state/errors.h"

namespace app {

namespace {

const QString kForks = QStringLiteral("note_forks");
const QString kRequests = QStringLiteral("merge_requests");

// A fork copy read as a note: never shared, never forkable, no likes; original_note_id and
// updated_at stay behind.
NoteModel forkFromRow(const QJsonObject& json) {
    // `folder_id` is the only column read as optional. The others go through the required readers,
    // with NoteFormatError as the error type.
    const RowReader row(json, "note_forks", throwAs<NoteFormatError>);
    // Fields not assigned below keep NoteModel's defaults, so a field added to the model needs a
    // line here if the copy should carry it.
    NoteModel fork;
    fork.id = row.text("id");
    fork.title = row.text("title");
    fork.content = row.list("content");
    fork.creator = row.text("creator_id");
    fork.folder = row.optionalText("folder_id");
    fork.createdAt = row.time("created_at");
    return fork;
}

}  // namespace

QCoro::Task<std::optional<QString>> NoteRepository::createFork(NoteModel note, QString userId,
                                                               QString originalNoteId) {
    // The failure is carried out of the try block, so it is printed and turned into a result after
    // the block's row and request are gone.
    std::exception_ptr failure;
    std::optional<QString> forkId;
    try {
        // Taken once, so a new copy has equal `created_at` and `updated_at`.
        const QString now = formatBackendTime(localNow());
        QJsonObject row;
        row.insert(QStringLiteral("title"), note.title);
        // Slash hints are the editor's, never the copy's.
        row.insert(QStringLiteral("content"), note_content::withoutPlaceholders(note.content));
        // The copy belongs to the user who forks, not to `note.creator`.
        row.insert(QStringLiteral("creator_id"), userId);
        row.insert(QStringLiteral("original_note_id"), originalNoteId);
        row.insert(QStringLiteral("folder_id"), orNull(note.folder));
        row.insert(QStringLiteral("created_at"), now);
        row.insert(QStringLiteral("updated_at"), now);
        auto inserting = client_.from(kForks).insert(row).select().single().execute();
        const QJsonValue inserted = co_await inserting;
        // An answer without a usable id throws here and ends in the catch below, so the caller
        // gets none although the insert request itself succeeded.
        forkId = RowReader(inserted.toObject(), "note_forks", throwAs<NoteFormatError>).text("id");
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        printFailure(QStringLiteral("Error creating fork: "), failure);
        // None is all the caller learns; the reason is only printed.
        co_return std::nullopt;
    }
    co_return forkId;
}

QCoro::Task<NoteModel> NoteRepository::getForkNote(QString forkId) {
    auto reading = client_.from(kForks).select().eq(QStringLiteral("id"), forkId).single().execute();
    const QJsonValue row = co_await reading;
    co_return forkFromRow(row.toObject());
}

norv::Stream<NoteModel> NoteRepository::streamForkNote(QString forkId) const {
    return convertRows<NoteModel>(
        client_.from(kForks).stream({QStringLiteral("id")}).eq(QStringLiteral("id"), forkId).asStream(),
        [](const QJsonArray& rows) {
            // Thrown in the converter for a set of rows without the fork. Without the check,
            // forkFromRow would get an empty object and complain about a column instead.
            if (rows.isEmpty()) throw norv::MessageError(QStringLiteral("Fork not found"));
            return forkFromRow(rows.first().toObject());
        });
}

// All six parameters are QString, so swapped arguments still compile. Note that `forkId` comes
// before `originalNoteId`, while the row below is filled in another order.
QCoro::Task<void> NoteRepository::createMergeRequest(QString creatorId, QString description, QString forkId,
                                                     QString originalNoteId, QString previousVersionForkId,
                                                     QString title) {
    QJsonObject row;
    row.insert(QStringLiteral("original_note_id"), originalNoteId);
    // Despite the column's name, this holds the id of a `note_forks` row, as does
    // `forked_note_id`; deleteMergeRequestAndFork uses both to remove rows from that table.
    row.insert(QStringLiteral("previous_version_note_id"), previousVersionForkId);
    row.insert(QStringLiteral("forked_note_id"), forkId);
    row.insert(QStringLiteral("title"), title);
    row.insert(QStringLiteral("description"), description);
    row.insert(QStringLiteral("creator_id"), creatorId);
    row.insert(QStringLiteral("status"), QStringLiteral("open"));
    row.insert(QStringLiteral("created_at"), formatBackendTime(localNow()));
    // The new row is not asked for, so the caller does not learn the request's id from this call.
    auto inserting = client_.from(kRequests).insert(row).execute();
    co_await inserting;
}

QCoro::Task<MergeRequestModel> NoteRepository::getMergeRequest(QString requestId) {
    auto reading = client_.from(kRequests).select().eq(QStringLiteral("id"), requestId).single().execute();
    const QJsonValue row = co_await reading;
    co_return MergeRequestModel::fromJson(row.toObject());
}

QCoro::Task<void> NoteRepository::updateMergeRequestStatus(QString requestId, QString status) {
    QJsonObject values;
    // Written as given: this method does not check the text against a set of known statuses.
    // createMergeRequest starts a request as `open`.
    values.insert(QStringLiteral("status"), status);
    // The written rows come back so that a request the caller may not decide on (only the note's owner
    // may) is reported instead of passing as done.
    auto updating = client_.from(kRequests)
                        .update(values)
                        .eq(QStringLiteral("id"), requestId)
                        .select(QStringLiteral("id"))
                        .execute();
    const QJsonValue written = co_await updating;
    if (written.toArray().isEmpty())
        throw norv::MessageError(
            QStringLiteral("Merge request not updated: not found or not the note's owner"));
}

// Sets no order, unlike the stream by user below, so callers should not rely on the sequence.
norv::Stream<QList<MergeRequestModel>> NoteRepository::streamMergeRequests(QString noteId) const {
    return convertRows<QList<MergeRequestModel>>(client_.from(kRequests)
                                                     .stream({QStringLiteral("id")})
                                                     .eq(QStringLiteral("original_note_id"), noteId)
                                                     .asStream(),
                                                 rowsToModels<MergeRequestModel>);
}

norv::Stream<QList<MergeRequestModel>> NoteRepository::streamUserMergeRequests(QString userId) const {
    // The `false` turns the default ascending order around: newest requests first.
    return convertRows<QList<MergeRequestModel>>(client_.from(kRequests)
                                                     .stream({QStringLiteral("id")})
                                                     .eq(QStringLiteral("creator_id"), userId)
                                                     .order(QStringLiteral("created_at"), false)
                                                     .asStream(),
                                                 rowsToModels<MergeRequestModel>);
}

QCoro::Task<void> NoteRepository::deleteMergeRequestAndFork(QString requestId) {
    std::exception_ptr failure;
    try {
        // Read before anything is removed, because the two fork ids are stored only in the
        // request's row and could not be looked up once it is deleted.
        auto reading = getMergeRequest(requestId);
        const MergeRequestModel request = co_await reading;
        // The removed rows come back: a request the caller may read but not delete (only its author may)
        // is reported instead of passing as deleted, and its forks are left alone.
        auto removingRequest = client_.from(kRequests)
                                   .remove()
                                   .eq(QStringLiteral("id"), requestId)
                                   .select(QStringLiteral("id"))
                                   .execute();
        const QJsonValue removed = co_await removingRequest;
        if (removed.toArray().isEmpty())
            throw norv::MessageError(
                QStringLiteral("Merge request not deleted: not found or not its author"));
        // Reached only after the request's row is confirmed gone. The steps run one after another,
        // so an exception in one skips those after it. These two removals do not ask for rows
        // back, so a copy that no longer exists is passed over without an error.
        auto removingFork =
            client_.from(kForks).remove().eq(QStringLiteral("id"), request.forkedNoteId).execute();
        co_await removingFork;
        auto removingPrevious =
            client_.from(kForks).remove().eq(QStringLiteral("id"), request.previousVersionNoteId).execute();
        co_await removingPrevious;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        printFailure(QStringLiteral("Error deleting merge request and fork: "), failure);
        // Unlike createFork, the failure is passed on after printing, so a normal completion means
        // that the request's row was deleted and both removals of copies ran without error.
        std::rethrow_exception(failure);
    }
}

}  // namespace app
