/*
 * Reads and writes the `note_comments` rows of one note. Both read paths share one query helper
 * and differ only in sort direction: the stream provider asks for oldest first, the notifier for
 * newest first. A successful insert or delete leaves the notifier's state alone, so the list
 * changes only when its stream next delivers. A failed write replaces the list with the error,
 * which stays until the stream or another failure sets the state again.
 */
#include "app/features/notes/view_models/note_comment_view_model.h"

#include <utility>

#include "app/common/console.h"
#include "app/common/row_reader.h"
#include "app/common/row_stream.h"
#include "platform/backend/backend_client.h"

namespace app {

namespace {

const QString kNoteCommentRows = QStringLiteral("note_comments");
const QString kNoteCommentId = QStringLiteral("id");
const QString kNoteCommentNoteId = QStringLiteral("note_id");
const QString kNoteCommentCreatedAt = QStringLiteral("created_at");

norv::Stream<QList<NoteCommentModel>> noteCommentRows(const QString& noteId, bool ascending) {
    return convertRows<QList<NoteCommentModel>>(norv::backend::BackendClient::instance()
                                                    .from(kNoteCommentRows)
                                                    .stream({kNoteCommentId})
                                                    .eq(kNoteCommentNoteId, noteId)
                                                    .order(kNoteCommentCreatedAt, ascending)
                                                    .asStream(),
                                                rowsToModels<NoteCommentModel>);
}

}  // namespace

const norv::StreamProviderFamily<QList<NoteCommentModel>, QString> noteCommentStreamProvider{
    [](norv::Ref&, const QString& noteId) { return noteCommentRows(noteId, true); },
    {.name = "noteCommentStreamProvider"}};

NoteCommentNotifier::NoteCommentNotifier(QString noteId) : _noteId(std::move(noteId)) {}

norv::AsyncValue<QList<NoteCommentModel>> NoteCommentNotifier::build() {
    _init();
    return norv::AsyncValue<QList<NoteCommentModel>>::loading();
}

void NoteCommentNotifier::_init() {
    // `shared_from_this()` needs the notifier to be owned by a shared pointer already, so this
    // runs from `build()` and not from the constructor. The callbacks hold it weakly because the
    // subscription is a member: a strong capture could let the notifier keep itself alive.
    const std::weak_ptr<NoteCommentNotifier> weak =
        std::static_pointer_cast<NoteCommentNotifier>(shared_from_this());
    _commentStream =
        noteCommentRows(_noteId, false)
            .listen(
                [weak](const QList<NoteCommentModel>& comments) {
                    // An event that arrives after the notifier is gone is dropped here.
                    if (const auto self = weak.lock())
                        self->setState(norv::AsyncValue<QList<NoteCommentModel>>::data(comments));
                },
                [weak](std::exception_ptr error) {
                    if (const auto self = weak.lock())
                        self->setState(norv::AsyncValue<QList<NoteCommentModel>>::error(error));
                });
}

QCoro::Task<void> NoteCommentNotifier::addComment(QString content, QString authorId,
                                                  std::optional<QString> parentId) {
    // Keeps the notifier alive across the await, so `setState` in the handler still has an object
    // to work on. The parameters are taken by value for the same reason: they live in the
    // coroutine's frame, not in the caller's.
    const auto self = shared_from_this();
    NoteCommentModel comment;
    comment.noteId = _noteId;
    comment.creatorId = std::move(authorId);
    comment.content = std::move(content);
    comment.createdAt = localNow();
    comment.parentId = std::move(parentId);
    try {
        auto inserting = norv::backend::BackendClient::instance()
                             .from(kNoteCommentRows)
                             .insert(comment.toJson())
                             .execute();
        co_await inserting;
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        printFailure(QStringLiteral("Error adding comment: "), failure);
        // Watchers see the error through the state, while the rethrow below reaches whoever awaits
        // the task. Both are needed, since a caller may not be watching.
        setState(norv::AsyncValue<QList<NoteCommentModel>>::error(failure));
        std::rethrow_exception(failure);
    }
}

QCoro::Task<void> NoteCommentNotifier::deleteComment(QString commentId) {
    const auto self = shared_from_this();
    try {
        // The `eq` filter is what narrows the removal to one comment.
        auto deleting = norv::backend::BackendClient::instance()
                            .from(kNoteCommentRows)
                            .remove()
                            .eq(kNoteCommentId, commentId)
                            .execute();
        co_await deleting;
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        printFailure(QStringLiteral("Error deleting comment: "), failure);
        setState(norv::AsyncValue<QList<NoteCommentModel>>::error(failure));
        std::rethrow_exception(failure);
    }
}

const norv::NotifierProviderFamily<NoteCommentNotifier, QString> noteCommentProvider{
    {.name = "noteCommentProvider"}};

}  // namespace app
