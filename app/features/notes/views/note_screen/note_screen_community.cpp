// Sharing a note, liking it, fork mode and the merge requests sent from it.
#include <QJsonArray>
#include <QPointer>
#include <QVariantMap>
#include <optional>
#include <stdexcept>

#include "app/common/console.h"
#include "app/features/notes/repo/note_repository.h"
#include "app/features/notes/view_models/note_view_model.h"
#include "app/features/notes/views/note_screen/note_screen_state.h"
#include "app/features/notes/views/note_screen/note_screen_support.h"
#include "platform/async/clock.h"
#include "platform/richtext/controller.h"
#include "platform/state/errors.h"
#include "platform/state/state.h"

namespace app {

using note_screen::contentJsonText;
using note_screen::requireSignedInUserId;

namespace {

const QString kSharedHint =
    QStringLiteral("노트가 공개모드로 변경되었습니다. 노트를 수정하려면 Fork를 생성해주세요.");
const QString kForkModeHint =
    QStringLiteral("수정 모드로 전환되었습니다. Merge Request를 통해 변경사항을 제출할 수 있습니다.");

// A fork copy as the request stores it: the user's own, in no folder, private, made now.
NoteModel forkCopy(QString title, QJsonArray content, const QString& userId) {
    NoteModel copy;
    copy.title = std::move(title);
    copy.content = std::move(content);
    copy.creator = userId;
    copy.shared = false;
    copy.forkable = false;
    copy.likesCount = 0;
    copy.createdAt = norv::clock().now();
    return copy;
}

}  // namespace

// A shared note opens writable only if it has an id, is in fork mode and was created by the
// signed-in user; without fork mode even its creator gets it read-only. An unshared note returns
// before the user is looked up.
bool NoteScreenState::readOnlyOnSelect(const NoteModel& note) const {
    if (!note.shared) return false;
    if (!note.id || !noteForkStates.stateOf(*note.id).forked) return true;
    return note.creator != requireSignedInUserId();
}

// Saves the editor's text, flips the two flags in the list and the editor's read-only state at
// once, then writes the row. The values from before are kept so that a failed write can put them
// back.
QCoro::Task<void> NoteScreenState::toggleShare() {
    if (!openNote()) co_return;
    const QPointer<NoteScreenState> self(this);
    try {
        auto saving = saveNote();
        co_await saving;
    } catch (const NoteSaveError&) {
        // The save has told the user; sharing what was not stored would publish an older text.
        co_return;
    }
    // The save suspended this coroutine: the screen may be gone, or another note may be open. The
    // note is therefore fetched again rather than kept from the check at the top.
    if (!self) co_return;
    const NoteModel* open = openNote();
    if (!open || !open->id) co_return;
    const QString noteId = *open->id;
    const NoteForkState forkBefore = noteForkStates.stateOf(noteId);
    const bool hadRecord = noteForkStates.contains(noteId);
    const bool sharedBefore = open->shared;
    const bool forkableBefore = open->forkable;
    const bool readOnlyBefore = controller_ && controller_->readOnly();
    // Follows the controller open now. If it is destroyed while the row is being written, this
    // turns null and the restore leaves the editor alone.
    const QPointer<norv::richtext::RichTextController> editor(controller_.get());
    NoteModel stored;
    try {
        const QString userId = requireSignedInUserId();
        update(Notes, [&] {
            NoteModel& note = notes[selectedNoteIndex];
            if (sharedBefore) {
                note.shared = false;
                note.forkable = false;
                if (editor) editor->setReadOnly(false);
                // Making the note private also ends fork mode, so canCreateMergeRequest() turns
                // false for it.
                noteForkStates.update(noteId, false);
            } else {
                note.shared = true;
                note.forkable = true;
                // Same rule as readOnlyOnSelect() for a shared note: forked and created by this
                // user gives setReadOnly(false), anything else gives setReadOnly(true).
                if (editor) editor->setReadOnly(!(forkBefore.forked && note.creator == userId));
            }
            // Copied after the flags have flipped, so the write carries the new values whatever
            // happens to the list while it runs.
            stored = note;
        });
        // This reference keeps the repository alive through the wait, even if the screen is
        // destroyed.
        const std::shared_ptr<NoteRepository> repo = noteRepo_;
        auto storing = repo->updateNote(stored, userId);
        co_await storing;
        if (!self) co_return;
        if (!sharedBefore) showMessage(kSharedHint);
    } catch (...) {
        const QString error = norv::describeError(std::current_exception());
        printLine(QStringLiteral("Error toggling share status: ") + error);
        if (!self) co_return;
        // What the screen shows goes back to what is stored.
        update(Notes, [&] {
            // The position is looked up by id again, since the list may have been replaced during
            // the write; a note no longer in it is skipped.
            if (const qint64 at = noteIndexOf(noteId); at != -1) {
                notes[at].shared = sharedBefore;
                notes[at].forkable = forkableBefore;
            }
            if (hadRecord) noteForkStates.update(noteId, forkBefore.forked, forkBefore.tempContent);
            if (editor) editor->setReadOnly(readOnlyBefore);
        });
        showMessage(QStringLiteral("공유 상태 변경 중 오류가 발생했습니다: ") + error, true);
    }
}

// Toggles the like, then reads the whole note back, so the entry shows the stored state instead of
// a count worked out here. A failure is only printed and the entry stays as it was.
QCoro::Task<void> NoteScreenState::handleLike() {
    const NoteModel* open = openNote();
    if (!open || !open->id) co_return;
    const QPointer<NoteScreenState> self(this);
    const QString noteId = *open->id;
    const std::shared_ptr<NoteRepository> repo = noteRepo_;
    try {
        auto toggling = repo->toggleNoteLike(noteId, requireSignedInUserId());
        co_await toggling;
        auto reading = repo->getNote(noteId);
        NoteModel fresh = co_await reading;
        if (!self) co_return;
        // Looked up after the last wait, so the index still holds when the entry is replaced.
        const qint64 at = noteIndexOf(noteId);
        if (at == -1) co_return;
        update(Notes, [&] { notes[at] = std::move(fresh); });
    } catch (...) {
        printLine(QStringLiteral("Error handling like: ") + norv::describeError(std::current_exception()));
    }
}

void NoteScreenState::enterForkMode() {
    const NoteModel* open = openNote();
    if (!open || !open->id || !controller_) return;
    const QString noteId = *open->id;
    // Taken before the controller is replaced: the same content becomes the fork's starting text
    // and fills the new, writable editor.
    const QJsonArray content = controller_->document().toJson();
    update(Editor | Selection, [&] {
        noteForkStates.update(noteId, true, content);
        replaceController(content, false);
    });
    scheduleTagStyleRefresh();
    showMessage(kForkModeHint);
}

bool NoteScreenState::canCreateMergeRequest() const {
    const NoteModel* open = openNote();
    if (!open || !open->id) return false;
    const NoteForkState fork = noteForkStates.stateOf(*open->id);
    // The flag alone is not enough: the content recorded by enterForkMode() must be there too.
    return fork.forked && fork.tempContent.has_value();
}

// Stores two fork copies, the note as the list holds it and the text as edited, then sends a
// request naming both. Fork mode ends only after the request succeeds, so after a failure the
// edited text is still open and can be sent again.
QCoro::Task<void> NoteScreenState::createMergeRequest(std::optional<QString> title,
                                                      std::optional<QString> description) {
    if (!canCreateMergeRequest() || !controller_) co_return;
    const QPointer<NoteScreenState> self(this);
    // A copy, because the list may change during the waits below. The check above has established
    // that a note with an id is open.
    const NoteModel original = *openNote();
    const QString noteId = *original.id;
    // Read before the first wait, so typing done while the request is being sent does not get into
    // it.
    const QJsonArray edited = controller_->document().toJson();
    // The first line of the editor's text, possibly empty.
    const QString editedTitle = controller_->document().line(0).plainText();
    try {
        const QString userId = requireSignedInUserId();
        NoteViewModel& forks = norv::container().notifier(noteProvider);
        auto savingPrevious =
            forks.createFork(userId, forkCopy(original.title, original.content, userId), noteId);
        const std::optional<QString> previousId = co_await savingPrevious;
        // A missing id counts as a failure like an exception does: the request below needs the ids
        // of both copies.
        if (!previousId) throw std::runtime_error("Failed to save original version");
        if (!self) co_return;
        // Pictures inserted while forking live on this machine only: they go to the requester's own folder
        // of the images' bucket before the copy that shows them is stored.
        auto uploading = processImagesInContent(edited, userId);
        const QJsonArray uploaded = co_await uploading;
        if (!self) co_return;
        auto savingEdited = forks.createFork(userId, forkCopy(editedTitle, uploaded, userId), noteId);
        const std::optional<QString> editedId = co_await savingEdited;
        if (!editedId) throw std::runtime_error("Failed to save forked version");
        auto requesting = forks.createMergeRequest(
            userId, description.value_or(QStringLiteral("No description provided")), *editedId, noteId,
            *previousId, title.value_or(QStringLiteral("Untitled")));
        co_await requesting;
        if (!self) co_return;
        // Decides whether the editor is touched. With the note at 2 and the selection now at 5,
        // its fork mode ends but the editor keeps the other note.
        const qint64 at = noteIndexOf(noteId);
        update(Editor | Selection, [&] {
            noteForkStates.update(noteId, false);
            // The editor shows the note as stored again, when it is still the one open.
            if (at != -1 && at == selectedNoteIndex) {
                replaceController(notes[at].content, true);
                // Kept equal to what the editor was just given, so the comparison text belongs to
                // the stored note and not to the fork.
                lastSavedContent = contentJsonText(notes[at].content);
            }
        });
        scheduleTagStyleRefresh();
        showMessage(QStringLiteral("Merge Request가 생성되었습니다."));
    } catch (...) {
        if (!self) co_return;
        showMessage(QStringLiteral("Merge Request 생성 중 오류가 발생했습니다: ") +
                        norv::describeError(std::current_exception()),
                    true);
    }
}

// Reloads the list and opens the note named in an approved answer. Returns its id only if it was
// opened; a missing "approved" entry reads as false and changes nothing.
QCoro::Task<std::optional<QString>> NoteScreenState::returnFromMergeRequests(QVariant result) {
    const QVariantMap answer = result.toMap();
    if (!answer.value(QStringLiteral("approved")).toBool()) co_return std::nullopt;
    const QPointer<NoteScreenState> self(this);
    // Reloading comes first, so the lookup and the editor use the list as it is after the
    // approval.
    auto loading = loadNotes();
    co_await loading;
    if (!self) co_return std::nullopt;
    const QVariant id = answer.value(QStringLiteral("noteId"));
    // Checked by type because toString() would also turn a number into text.
    if (id.typeId() != QMetaType::QString) co_return std::nullopt;
    const QString noteId = id.toString();
    const qint64 at = noteIndexOf(noteId);
    if (at == -1) co_return std::nullopt;
    update(Selection | MainArea | Editor, [&] {
        const NoteModel& note = notes[at];
        selectedNoteIndex = at;
        replaceController(note.content, readOnlyOnSelect(note));
        lastSavedContent = contentJsonText(note.content);
    });
    scheduleTagStyleRefresh();
    co_return noteId;
}

}  // namespace app
