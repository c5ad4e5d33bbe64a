#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <stdexcept>

#include "app/features/authentication/models/unit.h"
#include "app/features/notes/models/merge_request_model.h"
#include "app/features/notes/models/note_model.h"
#include "platform/state/state.h"

namespace app {

class NoteRepository;

// A merge request could not be accepted; the message says why.
class MergeRequestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The notes workspace's process-wide view model; its state carries no value (loading, done or error).
// Holds the repository and offers the fork and merge-request operations the note and merge screens call.
class NoteViewModel : public norv::AsyncNotifier<Unit> {
public:
    QCoro::Task<Unit> build() override;

    // The new fork copy's id; none when it could not be stored (printed by the repository).
    QCoro::Task<std::optional<QString>> createFork(QString userId, NoteModel note, QString originalNoteId);
    QCoro::Task<void> createMergeRequest(QString creatorId, QString description, QString forkId,
                                         QString originalNoteId, QString previousVersionForkId,
                                         QString title);
    // Copies the fork's title and content over the original note and marks the request merged. Only the
    // note's owner (`userId`) can: anything else, a request that is not open, a write that reached no row
    // or a failed verification throws MergeRequestError "Failed to accept merge request: ...", with the
    // note written back when it had already been overwritten. The note keeps its likes count.
    QCoro::Task<void> acceptMergeRequest(QString requestId, QString userId);
    // Marks the request rejected whatever its status; only the note's owner can. Errors propagate.
    QCoro::Task<void> rejectMergeRequest(QString requestId);

private:
    std::shared_ptr<NoteRepository> repository();
    QCoro::Task<void> mergeInto(MergeRequestModel request, QString userId);

    std::shared_ptr<NoteRepository> repository_;
};

// The one NoteViewModel of the process.
extern const norv::AsyncNotifierProvider<NoteViewModel> noteProvider;
// Every merge request on a note (any status), by original note id.
extern const norv::StreamProviderFamily<QList<MergeRequestModel>, QString> mergeRequestsProvider;
// A user's own merge requests, newest first, by user id.
extern const norv::StreamProviderFamily<QList<MergeRequestModel>, QString> userMergeRequestsProvider;
// One fork copy as a note, by fork id; "Fork not found" once it is gone.
extern const norv::StreamProviderFamily<NoteModel, QString> selectedForkProvider;
// One merge request, by request id.
extern const norv::FutureProviderFamily<MergeRequestModel, QString> selectedMergeRequestProvider;

}  // namespace app
