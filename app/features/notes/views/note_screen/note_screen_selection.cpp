// Switching what the main area shows: a note, a canvas or a PDF.
#include <QJsonArray>
#include <QPointer>
#include <QVariant>
#include <QVariantMap>
#include <memory>
#include <optional>

#include "app/common/console.h"
#include "app/features/notes/repo/note_repository.h"
#include "app/features/notes/views/note_screen/note_screen_state.h"
#include "app/features/notes/views/note_screen/note_screen_support.h"
#include "platform/async/background.h"
#include "platform/richtext/controller.h"
#include "platform/richtext/document.h"
#include "platform/state/errors.h"
#include "platform/state/state.h"

namespace app {

using note_screen::contentJsonText;
using note_screen::requireSignedInUserId;

QCoro::Task<void> NoteScreenState::selectNote(qint64 index) {
    const QPointer<NoteScreenState> self(this);
    if (selectedNoteIndex != -1 && selectedNoteIndex != index) {
        auto saving = saveNote();
        co_await saving;
        if (!self) co_return;
    }
    requireSignedInUserId();
    // The open note chosen again keeps its editor as it is: rebuilt from the stored content it would lose
    // what was typed since the last save.
    if (index == selectedNoteIndex && openNote() && selectedCanvasIndex == -1) {
        cancelOpening();
        update(Selection | MainArea, [this] {
            showGraphView = false;
            showPdfViewer = false;
        });
        co_return;
    }
    // The note's content is read into its document on a worker: on the GUI thread the parse of a long note
    // would hold the window, and the many small pieces it frees there would be taken again, scattered, by
    // the layouts of the editor's lines, which Qt walks below the caret on every keystroke. The copy of the
    // document the saves take their snapshots from is made there too and, on another worker, the text they
    // compare with is written out: for a long note either holds the window for a frame or more. A newer
    // selection made meanwhile is the one that opens.
    const quint64 request = ++openRequest_;
    std::optional<ReadNote> read;
    if (const NoteModel* target = noteAt(index); target && target->id) {
        auto reading = readNote(*target->id, shownContent(*target), target->content);
        ReadNote done = co_await reading;
        if (!self || request != openRequest_) co_return;
        read = std::move(done);
    }
    // The selected PDF keeps its id. A reload may have shrunk the list meanwhile (also during the pause
    // after an open canvas is put away): then nothing opens.
    const auto open = [this, index, &read] {
        const NoteModel* target = noteAt(index);
        const bool opens = target && target->id;
        selectedNoteIndex = opens ? index : -1;
        selectedCanvasIndex = -1;
        showGraphView = false;
        showPdfViewer = false;
        if (!opens) {
            replaceController();
            return;
        }
        const NoteModel& note = *target;
        openRead(read, *note.id, shownContent(note), note.content, readOnlyOnSelect(note));
    };
    if (selectedCanvasIndex == -1) {
        update(Selection | MainArea | Editor, open);
    } else {
        // An open canvas is saved through its page and put away first.
        auto leaving = cleanupExcalidrawBeforeTransition(Selection | MainArea | Editor, open);
        co_await leaving;
        if (!self) co_return;
    }
    scheduleTagStyleRefresh();
    // A draft of the note that waits for an answer is offered now; the opening does not wait for it.
    if (read && openNoteId() == read->noteId) offerTempCopy(read->noteId);
}

QCoro::Task<NoteScreenState::ReadNote> NoteScreenState::readNote(QString noteId, NoteContent content,
                                                                 NoteContent saved, bool written) {
    auto reading = norv::runInBackground([noteId, content, saved, written] {
        ReadNote read{noteId, content, saved, note_screen::documentOf(content.toArray()), {}, {}, {}};
        // The starts of its lines are worked out here as well (the editor asks for some at once, and the
        // first ask would make room for all of them), before the copy, which takes them along.
        read.document.lineStart(read.document.lineCount() - 1);
        read.copy = note_screen::sharedDocument(read.document);
        if (written) read.written = note_screen::sharedOnPool(read.document.toJson());
        return read;
    });
    auto writing = norv::runInBackground([saved] { return contentJsonText(saved); });
    ReadNote read = co_await reading;
    read.savedText = co_await writing;
    co_return read;
}

NoteContent NoteScreenState::shownContent(const NoteModel& note) const {
    const NoteForkState fork = note.id ? noteForkStates.stateOf(*note.id) : NoteForkState{};
    return fork.forked && fork.tempContent ? NoteContent(*fork.tempContent) : note.content;
}

bool NoteScreenState::openRead(std::optional<ReadNote>& read, const QString& noteId,
                               const NoteContent& content, const NoteContent& saved, bool readOnly) {
    const bool sameNote = read && read->noteId == noteId;
    const bool fromRead = sameNote && read->content == content;
    if (fromRead)
        replaceController(std::move(read->document), readOnly, std::move(read->copy));
    else
        replaceController(content.toArray(), readOnly);
    lastSavedContent = sameNote && read->saved == saved ? std::move(read->savedText) : contentJsonText(saved);
    return fromRead;
}

void NoteScreenState::cancelOpening() {
    ++openRequest_;
    listenToEditor();
}

void NoteScreenState::listenToEditor() {
    if (!controller_) return;
    controller_->removeListener(controllerListener_);
    controllerListener_ = controller_->addListener([this] { onTextChanged(); });
}

QCoro::Task<void> NoteScreenState::navigateToNote(QString noteId) {
    const QPointer<NoteScreenState> self(this);
    // The open note reached through a link (a note linking to itself) keeps its editor as it is: read again
    // from its row, it would lose what its save is still writing there and what was typed since.
    if (const NoteModel* open = openNote(); open && openNoteId() == noteId && selectedCanvasIndex == -1) {
        cancelOpening();
        // A link's rule: a forked note is editable whoever made it.
        if (controller_) controller_->setReadOnly(open->shared && !noteForkStates.stateOf(noteId).forked);
        update(Selection | MainArea, [this] {
            showGraphView = false;
            showPdfViewer = false;
            selectedPdfId.reset();
        });
        co_return;
    }
    // A selection whose content is still being read gives way to this, and this to any made after it.
    const quint64 request = ++openRequest_;
    const auto current = [&self, this, request] { return self && request == openRequest_; };
    // The light save takes its snapshot of the editor before this goes on. The editor left still takes
    // keys until the target replaces it: what is typed meanwhile is stored by a second light save then.
    const quint64 versionSaved = documentVersion_;
    std::optional<QCoro::Task<void>> saving;
    if (selectedNoteIndex != -1) saving.emplace(persistNoteIfDirty());
    // The open editor stops publishing at once; it stays in place (read by the views) until the next one
    // replaces it, whether or not the target is found.
    if (controller_) controller_->removeListener(controllerListener_);
    // What the editor left holds now is stored after what the first light save stores.
    const auto storeLaterKeys = [&] {
        if (openNote() && controller_ && documentVersion_ != versionSaved)
            persistNoteIfDirty(std::move(saving));
    };
    // The note stays named open for as long as its editor is in place (the target's pictures may be
    // uploaded meanwhile): a save or a copy made then stores the editor's document into the note it was
    // read from, never into the target.
    const auto leave = [this] {
        showGraphView = false;
        showPdfViewer = false;
        selectedPdfId.reset();
        selectedCanvasIndex = -1;
    };
    if (selectedCanvasIndex == -1) {
        update(Selection | MainArea, leave);
    } else {
        // An open canvas is saved through its page and put away first.
        auto leaving = cleanupExcalidrawBeforeTransition(Selection | MainArea, leave);
        co_await leaving;
        if (!current()) co_return;
    }
    const qint64 position = noteIndexOf(noteId);
    std::optional<NoteModel> found;
    if (position == -1) {
        const std::shared_ptr<NoteRepository> repo = noteRepo_;
        auto fetching = repo->fetchAllAccessibleNotes(requireSignedInUserId());
        const QList<NoteModel> accessible = co_await fetching;
        if (!current()) co_return;
        for (const NoteModel& note : accessible)
            if (note.id == noteId) found = note;
        if (!found) {
            printLine(QStringLiteral("Note not found: ") + noteId);
            // The note open before stays open, in a fresh editor over what its editor holds (typed while
            // the note was looked for, too).
            update(Selection | Editor, [&] {
                if (const NoteModel* open = openNote(); open && controller_) {
                    replaceController(controller_->document(), controller_->readOnly());
                } else {
                    selectedNoteIndex = -1;
                    replaceController();
                }
            });
            co_return;
        }
    }
    // A long note's operations take the window many milliseconds to take out of their stored form, and to
    // free: that is done on workers, where the note is read into its document meanwhile (with the list a
    // link publishes for it).
    const NoteModel& reached = found ? *found : notes[position];
    const NoteContent stored = reached.content;
    const QString creator = reached.creator;
    auto reading = readNote(noteId, shownContent(reached), stored, true);
    auto unpacking = norv::runInBackground([stored] { return note_screen::sharedOnPool(stored.toArray()); });
    const std::shared_ptr<const QJsonArray> content = co_await unpacking;
    if (!current()) co_return;
    auto processing = processImagesInContent(*content, creator);
    QJsonArray processed = co_await processing;
    // Only a note whose pictures were uploaded takes the list with their addresses; any other keeps the form
    // it was held in (the list is the one handed over when nothing changed: the comparison costs nothing).
    const bool uploaded = !(processed == *content);
    if (found) {
        if (!current()) co_return;
        if (uploaded) found->content = std::move(processed);
        // Fetched anew: a reload may have brought it into the list meanwhile.
        if (noteIndexOf(noteId) == -1) update(Notes, [&] { notes.append(*found); });
    } else {
        if (!self) co_return;
        const qint64 at = noteIndexOf(noteId);
        if (at != -1 && uploaded) notes[at].content = std::move(processed);
        if (!current()) co_return;
    }
    // What was read serves if the note still holds what it was read from when it opens; a reload may have
    // moved the note, or taken it away: then the note open before stays.
    std::optional<ReadNote> read = co_await reading;
    if (!current()) co_return;
    const qint64 at = noteIndexOf(noteId);
    if (at == -1) {
        // The note left stays open with its editor.
        listenToEditor();
        co_return;
    }
    storeLaterKeys();
    const NoteModel& note = notes[at];
    const NoteForkState fork = noteForkStates.stateOf(noteId);
    // The note is named open together with the editor that holds it.
    bool fromRead = false;
    update(Selection | Editor, [&] {
        selectedNoteIndex = at;
        // A forked note is editable whoever made it.
        fromRead = openRead(read, noteId, shownContent(note), note.content, note.shared && !fork.forked);
    });
    scheduleTagStyleRefresh();
    try {
        if (fromRead) {
            norv::container().notifier(noteLiveContentProvider(noteId)).setState(*read->written);
            liveContent_ = read->written;
        } else {
            norv::container()
                .notifier(noteLiveContentProvider(noteId))
                .setState(controller_->document().toJson());
        }
    } catch (...) {
        // the live content is a convenience for other views
    }
    // The quote count is read anew for the note now shown.
    norv::container().invalidate(noteQuotesProvider(noteId));
    offerTempCopy(noteId);
}

QCoro::Task<bool> NoteScreenState::saveOpenNoteBeforeLeaving() {
    if (selectedNoteIndex == -1) co_return true;
    try {
        auto saving = saveNote();
        co_await saving;
    } catch (const NoteSaveError&) {
        // The note stays open; the user has been told.
        co_return false;
    }
    co_return true;
}

QCoro::Task<void> NoteScreenState::navigateToPdf(QVariantMap row) {
    const QPointer<NoteScreenState> self(this);
    cancelOpening();
    try {
        auto saving = saveOpenNoteBeforeLeaving();
        if (!co_await saving || !self) co_return;
        const QVariant idValue = row.value(QStringLiteral("id"));
        const std::optional<QString> id = idValue.isNull() || !idValue.isValid()
                                              ? std::nullopt
                                              : std::optional<QString>(idValue.toString());
        const QString name = row.value(QStringLiteral("file_name")).toString();
        const auto shown = [](const std::optional<QString>& text) {
            return text.value_or(QStringLiteral("null"));
        };
        const auto flag = [](bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); };
        printLine(QStringLiteral("🔄 PDF 선택 시작: %1 (ID: %2)").arg(name, shown(id)));
        printLine(QStringLiteral("📋 이전 상태: _selectedPdfId=%1, _showPdfViewer=%2")
                      .arg(shown(selectedPdfId), flag(showPdfViewer)));
        const auto show = [&] {
            selectedPdfId = id;
            selectedNoteIndex = -1;
            selectedCanvasIndex = -1;
            showGraphView = false;
            showPdfViewer = true;
        };
        if (selectedCanvasIndex == -1) {
            update(Selection | MainArea, show);
        } else {
            // An open canvas is saved through its page and put away first, so no drawing is lost.
            auto leaving = cleanupExcalidrawBeforeTransition(Selection | MainArea, show);
            co_await leaving;
            if (!self) co_return;
        }
        printLine(QStringLiteral("📋 새로운 상태: _selectedPdfId=%1, _showPdfViewer=%2")
                      .arg(shown(selectedPdfId), flag(showPdfViewer)));
        printLine(QStringLiteral("✅ PDF 선택 완료: ") + name);
    } catch (...) {
        const QString error = norv::describeError(std::current_exception());
        printLine(QStringLiteral("❌ PDF 선택 중 오류: ") + error);
        if (self) showMessage(QStringLiteral("PDF 선택 중 오류가 발생했습니다: ") + error, true);
    }
}

}  // namespace app
