#pragma once

#include <QCoro/QCoroAsyncGenerator>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <stdexcept>

#include "app/common/models/chat_response_with_notes.h"
#include "app/features/authentication/models/unit.h"
#include "app/features/notes/models/merge_request_model.h"
#include "app/features/notes/models/note_model.h"
#include "platform/state/state.h"

namespace norv::llm {
class ChatModel;
class ConversationBufferMemory;
}  // namespace norv::llm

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

    // Fetches the model's key and makes its chat model the current one. A missing key or a name that is
    // not offered propagates.
    QCoro::Task<void> initializeChat(QString modelName);
    // The current chat model of initializeChat; none before.
    std::shared_ptr<norv::llm::ChatModel> chatModel() const { return chatModel_; }

    // An answer from the user's notes (and every shared note with `includeShared`), one step per streamed
    // piece: the whole answer so far and the notes it draws on. The model picks keywords, the notes found
    // for them are ranked by the model, and the best (score 3 or more, at most 5) go into the prompt after
    // the memory's history. The finished exchange is saved into `memory`; a failure ends the stream with
    // one step "응답 생성 중 오류가 발생했습니다: <error>" and no notes, saving nothing; destroying the
    // stream stops it, saving nothing. Each stream builds and keeps its own chat model, so streams for
    // different models never use each other's.
    QCoro::AsyncGenerator<ChatResponseWithNotes> generateNoteBasedResponseStream(
        QString question, QString userId, QString modelName,
        std::shared_ptr<norv::llm::ConversationBufferMemory> memory, bool includeShared,
        std::optional<QString> webContext = std::nullopt);

private:
    std::shared_ptr<NoteRepository> repository();
    QCoro::Task<void> mergeInto(MergeRequestModel request, QString userId);

    static QCoro::Task<std::shared_ptr<norv::llm::ChatModel>> buildChatModel(QString modelName);

    std::shared_ptr<NoteRepository> repository_;
    std::shared_ptr<norv::llm::ChatModel> chatModel_;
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
