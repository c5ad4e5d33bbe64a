/*
 * Passes fork and merge-request calls on to the note repository and builds the accept sequence on
 * top of it. Accepting reads the request, checks that it is open, loads the fork and the original,
 * checks the owner, overwrites the original, reads it back and marks the request merged last.
 * These are separate calls, so `mergeInto` keeps the original it read and writes it back when a
 * step after the overwrite fails. The providers at the end go to the repository directly and do
 * not pass through the view model.
 */
#include "app/features/notes/view_models/note_view_model.h"

#include <QtDebug>
#include <exception>

#include "app/common/console.h"
#include "app/features/notes/repo/note_repository.h"

namespace app {

namespace {

[[noreturn]] void fail(const QString& message) {
    throw MergeRequestError(message.toStdString());
}

}  // namespace

QCoro::Task<Unit> NoteViewModel::build() {
    repository();
    co_return Unit{};
}

std::shared_ptr<NoteRepository> NoteViewModel::repository() {
    // Taken once: the repository lives for the process.
    if (!repository_) repository_ = ref().read(noteRepository);
    return repository_;
}

QCoro::Task<std::optional<QString>> NoteViewModel::createFork(QString userId, NoteModel note,
                                                              QString originalNoteId) {
    const auto repo = repository();
    auto creating = repo->createFork(std::move(note), userId, originalNoteId);
    co_return co_await creating;
}

QCoro::Task<void> NoteViewModel::createMergeRequest(QString creatorId, QString description, QString forkId,
                                                    QString originalNoteId, QString previousVersionForkId,
                                                    QString title) {
    const auto repo = repository();
    auto creating = repo->createMergeRequest(creatorId, description, forkId, originalNoteId,
                                             previousVersionForkId, title);
    co_await creating;
}

QCoro::Task<void> NoteViewModel::rejectMergeRequest(QString requestId) {
    const auto repo = repository();
    auto updating = repo->updateMergeRequestStatus(requestId, QStringLiteral("rejected"));
    co_await updating;
}

// Errors from the reads, the checks and the merge itself are gathered by one handler and leave as
// a single MergeRequestError. Its text is the fixed prefix followed by what `describeError` makes
// of the inner error.
QCoro::Task<void> NoteViewModel::acceptMergeRequest(QString requestId, QString userId) {
    const auto repo = repository();
    std::exception_ptr failure;
    try {
        auto reading = repo->getMergeRequest(requestId);
        const MergeRequestModel request = co_await reading;
        // Checked on the request as just read, not on what the caller's screen shows: a request
        // that meanwhile became "merged" or "rejected" stops here, before any write.
        if (request.status != QStringLiteral("open"))
            fail(QStringLiteral("Cannot accept merge request that is not open"));
        auto merging = mergeInto(request, userId);
        co_await merging;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const QString text = norv::describeError(failure);
        printLine(QStringLiteral("Merge request failed: ") + text);
        fail(QStringLiteral("Failed to accept merge request: ") + text);
    }
}

// Everything before `updateNote` only reads and checks, so an error there needs no undoing and
// goes straight to `acceptMergeRequest`.
QCoro::Task<void> NoteViewModel::mergeInto(MergeRequestModel request, QString userId) {
    const auto repo = repository();
    auto readingFork = repo->getForkNote(request.forkedNoteId);
    const NoteModel fork = co_await readingFork;
    if (!request.originalNoteId) fail(QStringLiteral("Merge request has no original note"));
    const QString noteId = *request.originalNoteId;
    auto readingNote = repo->getNote(noteId);
    const NoteModel original = co_await readingNote;
    // Shared notes are readable by everyone, but only their owner decides on a merge.
    if (original.creator != userId)
        fail(QStringLiteral("Only the owner of the note can accept a merge request"));

    // Built from an empty model: a field not assigned here reaches `updateNote` with its default,
    // not with the original's value. A field added to NoteModel therefore needs a decision here.
    // `shared` and `forkable` become true whatever the original held.
    NoteModel merged;
    merged.id = noteId;
    merged.title = fork.title;
    merged.content = fork.content;
    merged.creator = userId;
    merged.folder = original.folder;
    merged.createdAt = original.createdAt;
    merged.shared = true;
    merged.forkable = true;
    // A merge changes the text, not how many people liked the note.
    merged.likesCount = original.likesCount;

    // Tells the two kinds of failure apart. While it is false the error is simply passed on; once
    // it is true the original has to be written back first. An update that throws or reports no
    // changed note leaves it false.
    bool written = false;
    std::exception_ptr failure;
    try {
        auto updating = repo->updateNote(merged, userId);
        if (!co_await updating) fail(QStringLiteral("Note update changed no note"));
        written = true;
        auto verifying = repo->getNote(noteId);
        const NoteModel stored = co_await verifying;
        // An empty title in what comes back counts as a failed write and leads to the rollback.
        if (stored.title.isEmpty() || stored.id != noteId)
            fail(QStringLiteral("Note update verification failed: Updated note not found or invalid"));
        // Last on purpose: if this throws, the note is restored. Marking first could leave a
        // request "merged" over a note that still has its old text.
        auto marking = repo->updateMergeRequestStatus(request.id, QStringLiteral("merged"));
        co_await marking;
    } catch (...) {
        // Only stored here, because C++ does not allow `co_await` inside a catch handler and the
        // rollback has to await.
        failure = std::current_exception();
    }
    if (!failure) co_return;
    printFailure(QStringLiteral("Error during merge transaction: "), failure);
    if (!written) std::rethrow_exception(failure);
    std::exception_ptr rollbackFailure;
    try {
        auto restoring = repo->updateNote(original, userId);
        // A write that reaches no row restored nothing.
        if (!co_await restoring) fail(QStringLiteral("Note rollback changed no note"));
    } catch (...) {
        rollbackFailure = std::current_exception();
    }
    if (rollbackFailure) {
        printFailure(QStringLiteral("Rollback failed: "), rollbackFailure);
        fail(QStringLiteral("Critical: Merge failed and rollback failed"));
    }
    printLine(QStringLiteral("Successfully rolled back to original note state"));
    // After a successful rollback the caller still gets the error that stopped the merge. When the
    // rollback fails too, it gets the "Critical" message instead, and the first error is found
    // only in the printed output.
    std::rethrow_exception(failure);
}

const norv::AsyncNotifierProvider<NoteViewModel> noteProvider{{.name = "noteProvider"}};

const norv::StreamProviderFamily<QList<MergeRequestModel>, QString> mergeRequestsProvider{
    [](norv::Ref& ref, const QString& noteId) {
        return ref.read(noteRepository)->streamMergeRequests(noteId);
    },
    {.name = "mergeRequestsProvider"}};

const norv::StreamProviderFamily<QList<MergeRequestModel>, QString> userMergeRequestsProvider{
    [](norv::Ref& ref, const QString& userId) {
        return ref.read(noteRepository)->streamUserMergeRequests(userId);
    },
    {.name = "userMergeRequestsProvider"}};

const norv::StreamProviderFamily<NoteModel, QString> selectedForkProvider{
    [](norv::Ref& ref, const QString& forkId) { return ref.read(noteRepository)->streamForkNote(forkId); },
    {.name = "selectedForkProvider"}};

const norv::FutureProviderFamily<MergeRequestModel, QString> selectedMergeRequestProvider{
    [](norv::Ref& ref, const QString& requestId) -> QCoro::Task<MergeRequestModel> {
        // Held in the coroutine's frame so the repository outlives the await. `ref` is only a
        // reference, so it is used before the coroutine can suspend.
        const auto repo = ref.read(noteRepository);
        auto reading = repo->getMergeRequest(requestId);
        co_return co_await reading;
    },
    {.name = "selectedMergeRequestProvider"}};

}  // namespace app
