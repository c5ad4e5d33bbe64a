/*
 * Carries a dropped sidebar row into a folder or to the top level, where an empty target stands
 * for the top level. Both drop handlers go through one dispatcher, which reads "type" from the
 * drag data and awaits the coroutine of that kind. Notes, PDF rows and canvases bound for a folder
 * change in the screen state before their new folder is written; folders, and canvases bound for
 * the top level, are written first and then reloaded. A note or canvas whose write fails is found
 * again by id and put back. A title already used in the target gets a number, and the user is told
 * the new name.
 */
#include "app/features/notes/views/note_screen/tree/note_tree_moves.h"

#include <QDebug>
#include <QSet>
#include <exception>
#include <functional>
#include <stdexcept>

#include "app/common/console.h"
#include "app/features/canvas/view_models/canvas_view_model.h"
#include "app/features/notes/repo/note_repository.h"
#include "app/features/notes/views/note_screen/note_screen_state.h"
#include "app/features/notes/views/note_screen/tree/note_tree_model.h"
#include "app/features/pdfviewer/view_models/pdf_view_model.h"
#include "platform/state/errors.h"
#include "platform/state/state.h"

namespace app {

namespace {

using Change = NoteScreenState::Change;

// The first of title, title + " 1", title + " 2", ... that `taken` does not hold.
QString firstFreeTitle(const QString& title, const std::function<bool(const QString&)>& taken) {
    if (!taken(title)) return title;
    // Counts up without a limit until a candidate is free. With "Plan" and "Plan 1" taken, "Plan"
    // becomes "Plan 2". The number is added to the whole title, so a taken "Plan 1" becomes "Plan
    // 1 1".
    for (qint64 n = 1;; ++n) {
        const QString candidate = title + QLatin1Char(' ') + QString::number(n);
        if (!taken(candidate)) return candidate;
    }
}

}  // namespace

bool NoteTreeMoves::isFolderAncestor(const NoteScreenState& state, const QString& folderId,
                                     const std::optional<QString>& parentId) {
    QSet<QString> seen;
    std::optional<QString> current = parentId;
    // Walks up from the target. Moving A under C, where C lies in B and B in A, visits C, B and
    // then A, and answers true. The comparison comes before the lookup, so a folder dropped on
    // itself is caught in the first round.
    while (current) {
        if (*current == folderId) return true;
        if (seen.contains(*current)) return false;
        seen.insert(*current);
        const qint64 i = state.folderIndexOf(*current);
        // A parent id with no folder in the list ends the walk as the top level does.
        if (i < 0) return false;
        current = state.folders[i].parent;
    }
    return false;
}

QString NoteTreeMoves::uniqueTitleForMoveNote(const NoteScreenState& state,
                                              const std::optional<QString>& folderId, const QString& title) {
    return firstFreeTitle(title, [&](const QString& t) { return state.hasDuplicateNoteTitle(folderId, t); });
}

QString NoteTreeMoves::uniqueTitleForMoveCanvas(const NoteScreenState& state,
                                                const std::optional<QString>& folderId,
                                                const QString& title) {
    return firstFreeTitle(title,
                          [&](const QString& t) { return state.hasDuplicateCanvasTitle(folderId, t); });
}

QString NoteTreeMoves::uniqueTitleForMovePdf(const NoteScreenState& state,
                                             const std::optional<QString>& folderId,
                                             const QString& fileName) {
    return firstFreeTitle(fileName,
                          [&](const QString& t) { return hasDuplicatePdfTitle(state, folderId, t); });
}

bool NoteTreeMoves::hasDuplicatePdfTitle(const NoteScreenState& state, const std::optional<QString>& folderId,
                                         const QString& fileName) {
    // The row being moved is not left out, so asking about its own folder finds the row itself;
    // movePdf therefore asks only when the folder changes. pdfRowFolder gives none for a missing,
    // null or empty "folder_id", which equals an empty `folderId`, so top-level rows are compared
    // too.
    for (const QVariantMap& row : state.pdfDocuments)
        if (row.value(QStringLiteral("file_name")).toString() == fileName && pdfRowFolder(row) == folderId)
            return true;
    return false;
}

QString NoteTreeMoves::renameMessage(const QString& oldTitle, const QString& newTitle) {
    return QStringLiteral("동일 제목이 있어 \"") + oldTitle + QStringLiteral("\" → \"") + newTitle +
           QStringLiteral("\"로 변경되었습니다.");
}

// The parameters are taken by value because a coroutine keeps its own copies of them: the id and
// the drag data stay valid across each suspension, even after the caller's objects are gone. The
// QPointer turns null when the state is destroyed.
QCoro::Task<void> NoteTreeMoves::dropOnFolder(QPointer<NoteScreenState> state, QString folderId,
                                              QVariantMap data) {
    auto moving = dispatch(state, std::move(data), std::move(folderId));
    co_await moving;
}

QCoro::Task<void> NoteTreeMoves::dropOnRoot(QPointer<NoteScreenState> state, QVariantMap data) {
    auto moving = dispatch(state, std::move(data), std::nullopt);
    co_await moving;
}

QCoro::Task<void> NoteTreeMoves::dispatch(QPointer<NoteScreenState> state, QVariantMap data,
                                          std::optional<QString> target) {
    // A QCoro task starts running as soon as it is called, so nothing suspends between this check
    // and the first use of `state` in the moves below. They rely on that and check again only
    // after their own awaits.
    if (!state) co_return;
    // A missing or unknown type matches no branch, and the drop then changes nothing.
    const QString type = data.value(QStringLiteral("type")).toString();
    if (type == QStringLiteral("folder")) {
        auto moving = moveFolder(state, data.value(QStringLiteral("id")).toString(), target);
        co_await moving;
    } else if (type == QStringLiteral("note")) {
        auto moving = moveNote(state, data, target);
        co_await moving;
    } else if (type == QStringLiteral("canvas")) {
        auto moving = moveCanvas(state, data, target);
        co_await moving;
    } else if (type == QStringLiteral("pdf")) {
        auto moving = movePdf(state, data.value(QStringLiteral("id")).toString(), target);
        co_await moving;
    }
}

QCoro::Task<void> NoteTreeMoves::moveFolder(QPointer<NoteScreenState> state, QString folderId,
                                            std::optional<QString> target) {
    // Into itself or below itself would cut the folder off the tree in a loop of parent links.
    if (target && isFolderAncestor(*state, folderId, target)) co_return;
    try {
        auto writing = state->noteRepo()->updateFolderParent(folderId, target, state->currentUserId());
        co_await writing;
        if (!state) co_return;
        // The folder list is read back rather than edited here, so a failed write leaves nothing
        // to undo.
        auto reloading = state->loadFolders();
        co_await reloading;
    } catch (...) {
        // The error can arrive after a suspension, when the screen may be gone and there is
        // nowhere to show it.
        if (state)
            state->showMessage(QStringLiteral("폴더 이동 중 오류가 발생했습니다: ") +
                                   norv::describeError(std::current_exception()),
                               true);
    }
}

QCoro::Task<void> NoteTreeMoves::moveNote(QPointer<NoteScreenState> state, QVariantMap data,
                                          std::optional<QString> target) {
    // The drag carries the note's position and id; the notes may have been reloaded since it began, so
    // the id names the note and a note that is gone is not moved.
    const QString noteId = data.value(QStringLiteral("id")).toString();
    qint64 i = state->noteIndexOf(noteId);
    if (i < 0) co_return;
    // The open note is saved before it is copied for the move. The save suspends, so the note's
    // position is looked up again afterwards: the list may have changed, and the note may have
    // left it.
    if (i == state->selectedNoteIndex) {
        auto saving = state->saveNote();
        co_await saving;
        if (!state) co_return;
        i = state->noteIndexOf(noteId);
        if (i < 0) co_return;
    }
    const NoteModel before = state->notes[i];
    // The title is checked only when the folder changes. The check gets just a folder and a title,
    // so within its own folder the note could be taken for its own duplicate and be renamed for
    // nothing.
    const QString newTitle =
        before.folder == target ? before.title : uniqueTitleForMoveNote(*state, target, before.title);
    // Folder and title change within one update, so neither is announced without the other.
    state->update(Change::Notes, [&] {
        NoteModel& note = state->notes[i];
        note.folder = target;
        note.title = newTitle;
    });
    // A copy, since the list may be reloaded while the write is suspended, and a reference into it
    // could then dangle.
    const NoteModel moved = state->notes[i];
    const QString userId = state->currentUserId();

    // The outcome is kept outside the try because co_await is not allowed inside a catch handler,
    // and the undo below may have to await a reload. It also brings an exception and a write that
    // found no note onto the same path.
    std::optional<QString> failure;
    bool gone = false;
    try {
        auto writing = state->noteRepo()->updateNote(moved, userId);
        const bool written = co_await writing;
        if (!written) {
            gone = true;
            failure = QStringLiteral("the note no longer exists");
        }
    } catch (...) {
        failure = norv::describeError(std::current_exception());
    }
    if (!state) co_return;
    if (failure) {
        state->showMessage(QStringLiteral("노트 이동 중 오류가 발생했습니다: ") + *failure, true);
        // The row was not written: the note stands where it was, unless it is gone altogether.
        const qint64 now = state->noteIndexOf(noteId);
        // Only folder and title are put back, on the entry as it stands now, so other changes made
        // to the note during the write are kept.
        if (now >= 0)
            state->update(Change::Notes, [&] {
                NoteModel& note = state->notes[now];
                note.folder = before.folder;
                note.title = before.title;
            });
        // A note that no longer exists means the list is out of date, so it is reloaded. If that
        // fails too it is only logged, as the user has already been told of the failed move.
        if (gone) {
            try {
                auto reloading = state->loadNotes();
                co_await reloading;
            } catch (...) {
                qWarning().noquote() << QStringLiteral("Reloading the notes after a failed move: ") +
                                            norv::describeError(std::current_exception());
            }
        }
        co_return;
    }
    if (newTitle != before.title) state->showMessage(renameMessage(before.title, newTitle));
}

QCoro::Task<void> NoteTreeMoves::moveCanvas(QPointer<NoteScreenState> state, QVariantMap data,
                                            std::optional<QString> target) {
    qint64 i = data.value(QStringLiteral("index"), -1).toLongLong();
    if (!state->canvasAt(i)) co_return;
    // A reload since the drag began may have shifted the positions; the id, when the canvas has one,
    // still names it.
    const QString canvasId = data.value(QStringLiteral("id")).toString();
    // When the drag carries no id, the position alone names the canvas.
    if (!canvasId.isEmpty() && state->canvases[i].id != canvasId) {
        i = state->canvasIndexOf(canvasId);
        if (i < 0) co_return;
    }
    if (!state->canvases[i].id) {
        // Its insert still runs: the move waits for the row, and would otherwise insert a second one.
        const QString draft = state->canvases[i].draftKey;
        auto waiting = state->canvasIdOf(draft);
        const std::optional<QString> id = co_await waiting;
        // Without an id there is no row to move. With one, the position is looked up afresh, as
        // the list may have changed during the wait.
        if (!state || !id) co_return;
        i = state->canvasIndexOf(*id);
        if (i < 0) co_return;
    }
    const CanvasModel canvas = state->canvases[i];
    const QString newTitle =
        canvas.folderId == target ? canvas.title : uniqueTitleForMoveCanvas(*state, target, canvas.title);
    // The outer optional says that a folder is being set, the inner one which folder. For the top
    // level the outer one holds an empty inner one, which differs from leaving the folder out of
    // the copy.
    const CanvasModel copy =
        canvas.copyWith({.title = newTitle, .folderId = std::optional<std::optional<QString>>(target)});
    std::optional<QString> failure;
    try {
        // Only a canvas bound for a folder changes in the list at once. One bound for the top
        // level keeps its entry until loadCanvases runs after the write.
        if (target) state->update(Change::Canvases, [&] { state->canvases[i] = copy; });
        auto storing = norv::container().notifier(canvasProvider).updateCanvas(copy);
        // None: the row was not written (the repository has printed why).
        if (!co_await storing) failure = QStringLiteral("the canvas was not saved");
    } catch (...) {
        failure = norv::describeError(std::current_exception());
    }
    if (!state) co_return;
    if (failure) {
        printLine(QStringLiteral("캔버스 이동 중 오류: ") + *failure);
        state->showMessage(QStringLiteral("캔버스 이동 중 오류가 발생했습니다: ") + *failure, true);
        // The canvas stands where it was, under the title it had.
        const qint64 now = canvas.id ? state->canvasIndexOf(*canvas.id) : -1;
        if (now >= 0)
            state->update(Change::Canvases, [&] {
                CanvasModel& entry = state->canvases[now];
                entry = entry.copyWith({.title = canvas.title,
                                        .folderId = std::optional<std::optional<QString>>(canvas.folderId)});
            });
        co_return;
    }
    // The row has been written by now, so an error from here on is reported but the move is not
    // undone.
    try {
        if (!target) {
            auto reloading = state->loadCanvases();
            co_await reloading;
            if (!state) co_return;
        }
        if (newTitle != canvas.title) state->showMessage(renameMessage(canvas.title, newTitle));
    } catch (...) {
        const QString error = norv::describeError(std::current_exception());
        printLine(QStringLiteral("캔버스 이동 중 오류: ") + error);
        if (state) state->showMessage(QStringLiteral("캔버스 이동 중 오류가 발생했습니다: ") + error, true);
    }
}

QCoro::Task<void> NoteTreeMoves::movePdf(QPointer<NoteScreenState> state, QString pdfId,
                                         std::optional<QString> target) {
    qsizetype row = state->pdfIndexOf(pdfId);
    if (row < 0) co_return;
    const QString oldName = state->pdfDocuments[row].value(QStringLiteral("file_name")).toString();
    const QString newName = pdfRowFolder(state->pdfDocuments[row]) == target
                                ? oldName
                                : uniqueTitleForMovePdf(*state, target, oldName);
    try {
        // The name is stored by a call of its own, ahead of the folder. That call suspends, so the
        // row is looked up again before the list is edited.
        if (newName != oldName) {
            auto renaming = norv::container().notifier(pdfViewModelProvider).renamePdf(newName, pdfId);
            const bool renamed = co_await renaming;
            if (!state) co_return;
            if (!renamed) state->showMessage(QStringLiteral("PDF 이름 변경 중 오류가 발생했습니다"), true);
            row = state->pdfIndexOf(pdfId);
            if (row < 0) co_return;
        }
        // The tree drops its PDF entry caches on this change.
        state->update(Change::Pdfs, [&] {
            QVariantMap& pdf = state->pdfDocuments[row];
            // A null value marks the top level; pdfRowFolder reads it back as none.
            pdf.insert(QStringLiteral("folder_id"), target ? QVariant(*target) : QVariant());
            pdf.insert(QStringLiteral("file_name"), newName);
        });
        if (target)
            printLine(QStringLiteral("📥 UI 업데이트 완료: PDF ") + pdfId + QStringLiteral("의 folder_id를 ") +
                      *target + QStringLiteral("로 변경, 이름: ") + newName);
        else
            printLine(QStringLiteral("📥 UI 업데이트 완료: PDF ") + pdfId +
                      QStringLiteral("를 루트로 이동, 이름: ") + newName);
        auto moving = movePdfToFolder(state, pdfId, target);
        co_await moving;
        printLine((target ? QStringLiteral("📥 서버 업데이트 완료")
                          : QStringLiteral("📥 서버 업데이트 완료 (루트)")));
        if (state && newName != oldName) state->showMessage(renameMessage(oldName, newName));
    } catch (...) {
        printFailure(
            (target ? QStringLiteral("❌ PDF 이동 오류: ") : QStringLiteral("❌ PDF 루트 이동 오류: ")),
            std::current_exception());
    }
}

QCoro::Task<void> NoteTreeMoves::movePdfToFolder(QPointer<NoteScreenState> state, QString pdfId,
                                                 std::optional<QString> folderId) {
    try {
        auto moving = norv::container().notifier(pdfViewModelProvider).movePdfToFolder(folderId, pdfId);
        const bool moved = co_await moving;
        if (!moved || !state) co_return;
        // The reload comes before the message, so the success text appears only once the rows have
        // been read again.
        auto reloading = state->loadPdfDocuments();
        co_await reloading;
        if (!state) co_return;
        state->showMessage(folderId ? QStringLiteral("PDF가 폴더로 이동되었습니다.")
                                    : QStringLiteral("PDF가 루트로 이동되었습니다."));
    } catch (...) {
        const QString error = norv::describeError(std::current_exception());
        printLine(QStringLiteral("❌ PDF 폴더 이동 오류: ") + error);
        // The console gets the error in either case, the user only while the screen still lives.
        if (state) state->showMessage(QStringLiteral("PDF 이동 중 오류가 발생했습니다: ") + error, true);
    }
}

}  // namespace app
