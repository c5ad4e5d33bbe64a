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
        // An opening under way gives way to this choice, and the editor that one had silenced publishes
        // again.
        ++openRequest_;
        if (controller_) {
            controller_->removeListener(controllerListener_);
            controllerListener_ = controller_->addListener([this] { onTextChanged(); });
        }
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
    struct Read {
        norv::richtext::Document document;
        std::shared_ptr<const norv::richtext::Document> copy;
    };
    struct Prepared {
        QString noteId;
        NoteContent content;
        NoteContent saved;
        Read read;
        QString savedText;
    };
    std::optional<Prepared> prepared;
    if (const NoteModel* target = noteAt(index); target && target->id) {
        const NoteForkState fork = noteForkStates.stateOf(*target->id);
        const NoteContent content =
            fork.forked && fork.tempContent ? NoteContent(*fork.tempContent) : target->content;
        const NoteContent saved = target->content;
        const QString noteId = *target->id;
        auto reading = norv::runInBackground([content] {
            norv::richtext::Document document = note_screen::documentOf(content.toArray());
            // The starts of its lines are worked out here as well (the editor asks for some at once, and the
            // first ask would make room for all of them), before the copy, which takes them along.
            document.lineStart(document.lineCount() - 1);
            std::shared_ptr<const norv::richtext::Document> copy = note_screen::sharedDocument(document);
            return Read{std::move(document), std::move(copy)};
        });
        auto writing = norv::runInBackground([saved] { return contentJsonText(saved); });
        Read read = co_await reading;
        QString savedText = co_await writing;
        if (!self || request != openRequest_) co_return;
        prepared = Prepared{noteId, content, saved, std::move(read), std::move(savedText)};
    }
    // The selected PDF keeps its id. A reload may have shrunk the list meanwhile (also during the pause
    // after an open canvas is put away): then nothing opens.
    const auto open = [this, index, &prepared] {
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
        // A forked note shows its fork's content, as when opened through a link.
        const NoteForkState fork = noteForkStates.stateOf(*note.id);
        const NoteContent content =
            fork.forked && fork.tempContent ? NoteContent(*fork.tempContent) : note.content;
        // What was read on the workers serves while the note and its contents are still those it was read
        // from.
        const bool sameNote = prepared && prepared->noteId == *note.id;
        if (sameNote && prepared->content == content)
            replaceController(std::move(prepared->read.document), readOnlyOnSelect(note),
                              std::move(prepared->read.copy));
        else
            replaceController(content.toArray(), readOnlyOnSelect(note));
        lastSavedContent = sameNote && prepared->saved == note.content ? std::move(prepared->savedText)
                                                                       : contentJsonText(note.content);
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
    if (prepared && openNoteId() == prepared->noteId) offerTempCopy(prepared->noteId);
}

QCoro::Task<void> NoteScreenState::navigateToNote(QString noteId) {
    const QPointer<NoteScreenState> self(this);
    // A selection whose content is still being read gives way to this, and this to any made after it.
    const quint64 request = ++openRequest_;
    const auto current = [&self, this, request] { return self && request == openRequest_; };
    // The light save takes its snapshot of the editor before this goes on.
    if (selectedNoteIndex != -1) persistNoteIfDirty();
    // The open editor stops publishing at once; it stays in place (read by the views) until the next one
    // replaces it, whether or not the target is found.
    if (controller_) controller_->removeListener(controllerListener_);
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
    if (position == -1) {
        const std::shared_ptr<NoteRepository> repo = noteRepo_;
        auto fetching = repo->fetchAllAccessibleNotes(requireSignedInUserId());
        const QList<NoteModel> accessible = co_await fetching;
        if (!current()) co_return;
        std::optional<NoteModel> found;
        for (const NoteModel& note : accessible)
            if (note.id == noteId) found = note;
        if (!found) {
            printLine(QStringLiteral("Note not found: ") + noteId);
            // The note open before stays open, in a fresh editor over the content held for it.
            update(Selection | Editor, [&] {
                if (const NoteModel* open = openNote()) {
                    replaceController(open->content, readOnlyOnSelect(*open));
                } else {
                    selectedNoteIndex = -1;
                    replaceController();
                }
            });
            co_return;
        }
        auto processing = processImagesInContent(found->content, found->creator);
        found->content = co_await processing;
        if (!current()) co_return;
        // Fetched anew: a reload may have brought it into the list meanwhile.
        if (noteIndexOf(noteId) == -1) update(Notes, [&] { notes.append(*found); });
    } else {
        auto processing = processImagesInContent(notes[position].content, notes[position].creator);
        QJsonArray processed = co_await processing;
        if (!self) co_return;
        const qint64 at = noteIndexOf(noteId);
        if (at != -1) notes[at].content = std::move(processed);
        if (!current()) co_return;
    }
    // A reload may have moved the note, or taken it away: then the note open before stays.
    const qint64 at = noteIndexOf(noteId);
    if (at == -1) co_return;
    const NoteModel& note = notes[at];
    const NoteForkState fork = note.id ? noteForkStates.stateOf(*note.id) : NoteForkState{};
    // The note is named open together with the editor that holds it.
    update(Selection | Editor, [&] {
        selectedNoteIndex = at;
        // A forked note is editable whoever made it, and shows its fork's content.
        const QJsonArray shown = fork.forked && fork.tempContent ? *fork.tempContent : note.content.toArray();
        replaceController(shown, note.shared && !fork.forked);
        lastSavedContent = contentJsonText(note.content);
    });
    scheduleTagStyleRefresh();
    try {
        norv::container()
            .notifier(noteLiveContentProvider(noteId))
            .setState(controller_->document().toJson());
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
