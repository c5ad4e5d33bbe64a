#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <optional>

#include "app/features/notes/models/note_comment_model.h"
#include "platform/state/state.h"

namespace app {

// The comments of a note (the key), oldest first, as the realtime stream of `note_comments` gives them.
extern const norv::StreamProviderFamily<QList<NoteCommentModel>, QString> noteCommentStreamProvider;

// Writes the comments of one note. Its state is the note's comments newest first from a stream of its own,
// or the error of the last failed write.
class NoteCommentNotifier : public norv::Notifier<norv::AsyncValue<QList<NoteCommentModel>>> {
public:
    explicit NoteCommentNotifier(QString noteId);

    norv::AsyncValue<QList<NoteCommentModel>> build() override;

    // A new comment by `authorId`, stamped now on the local clock, never anonymous. A failure is printed,
    // becomes the state and reaches the caller, which shows it.
    QCoro::Task<void> addComment(QString content, QString authorId, std::optional<QString> parentId);
    // Deletes the comment; its replies at every depth go with it (the backend cascades). A failure is
    // printed, becomes the state and reaches the caller.
    QCoro::Task<void> deleteComment(QString commentId);

private:
    void _init();

    QString _noteId;
    norv::StreamSubscription _commentStream;
};

extern const norv::NotifierProviderFamily<NoteCommentNotifier, QString> noteCommentProvider;

}  // namespace app
