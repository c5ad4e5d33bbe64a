// The save pipeline of the open note: one serialised entry point, its passes, the light save before a link
// opens another note, and the clean-up of relations to items the note no longer links.
#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QPointer>
#include <QPromise>
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include "app/common/console.h"
#include "app/features/notes/models/note_content.h"
#include "app/features/notes/repo/note_repository.h"
#include "app/features/notes/views/note_screen/editor/note_links.h"
#include "app/features/notes/views/note_screen/note_screen_state.h"
#include "app/features/notes/views/note_screen/note_screen_support.h"
#include "platform/async/await.h"
#include "platform/async/background.h"
#include "platform/richtext/controller.h"
#include "platform/richtext/document.h"
#include "platform/state/errors.h"
#include "platform/state/state.h"

namespace app {

using norv::richtext::Delta;
using norv::richtext::Document;
using note_screen::contentJsonText;
using note_screen::requireSignedInUserId;

namespace {

const QString kUntitled = QStringLiteral("Untitled");
const QString kDuplicateTitleMessage =
    QStringLiteral("같은 레벨에 동일한 노트 제목이 있습니다. 제목 변경이 취소됩니다.");
const QString kSaveFailedMessage = QStringLiteral("노트 저장 중 오류가 발생했습니다: ");

// The open document as a pass stores it, worked out away from the window: the document's size makes
// cleaning and encoding too slow for the event loop.
struct CleanedNote {
    QJsonArray content;  // cleaned operation list
    QString text;        // its JSON text
    QString firstLine;   // the first line as shown (placeholder text included), untrimmed
    QList<SlashPlaceholderInfo> placeholders;
};

CleanedNote cleanNote(const Document& document) {
    CleanedNote cleaned;
    const Delta delta =
        NoteScreenState::sanitizeDeltaAndCollectPlaceholders(document.toDelta(), cleaned.placeholders);
    cleaned.content = delta.toJson();
    cleaned.text = contentJsonText(cleaned.content);
    cleaned.firstLine = document.lineCount() > 0 ? document.line(0).plainText() : QString();
    return cleaned;
}

QString titleFrom(const QString& firstLine) {
    const QString title = firstLine.trimmed();
    return title.isEmpty() ? kUntitled : title;
}

// What a stored content becomes in the editor, and its text form. The document is kept only when it differs
// from the one the pass started with (what storing changed goes back into the editor).
struct StoredNote {
    std::shared_ptr<const Document> document;
    QString text;
};

QString describeLinks(const QMap<QString, QString>& links) {
    QStringList entries;
    for (auto it = links.begin(); it != links.end(); ++it)
        entries.append(it.key() + QStringLiteral(": ") + it.value());
    return QStringLiteral("{") + entries.join(QStringLiteral(", ")) + QStringLiteral("}");
}

// An older link embed holds only its item's title: the first item with exactly that title is the target.
template <typename Items>
void recordByTitle(const Items& items, const QString& title, const QString& kind,
                   QMap<QString, QString>& links) {
    const auto found =
        std::find_if(items.begin(), items.end(), [&](const auto& item) { return item.title == title; });
    if (found != items.end() && found->id) {
        printLine(QStringLiteral("DEBUG: Matched %1 ID: ").arg(kind) + *found->id);
        links.insert(*found->id, kind);
    } else {
        printLine(QStringLiteral("DEBUG: No matching %1 found for: ").arg(kind) + title);
    }
}

// The objects the content inserts (link views among them), in order.
QList<QJsonObject> embedsOf(const QJsonArray& content) {
    QList<QJsonObject> embeds;
    for (const QJsonValue& value : content) {
        const QJsonValue data = value.toObject().value(QStringLiteral("insert"));
        if (data.isObject()) embeds.append(data.toObject());
    }
    return embeds;
}

QString describeSet(const QStringList& ids) {
    return QStringLiteral("{") + ids.join(QStringLiteral(", ")) + QStringLiteral("}");
}

}  // namespace

// --- Serialisation ---

QCoro::Task<void> NoteScreenState::saveNote() {
    saveRequested = true;
    if (isSaving) {
        if (!saveCompleter_) {
            saveCompleter_ = std::make_shared<QPromise<void>>();
            saveCompleter_->start();
        }
        // Rethrows the loop's failure; a state gone meanwhile cancels the future, which ends the wait.
        QFuture<void> waiting = saveCompleter_->future();
        co_await waiting;
        co_return;
    }
    auto looping = runSaveLoop();
    co_await looping;
}

QCoro::Task<void> NoteScreenState::runSaveLoop() {
    const QPointer<NoteScreenState> self(this);
    isSaving = true;
    std::exception_ptr failure;
    try {
        for (;;) {
            saveRequested = false;
            auto pass = performSaveIfNeeded();
            co_await pass;
            if (!self) co_return;
            if (saveRequested) continue;
            // Requests made right after a pass are still caught by the loop.
            auto turning = norv::nextEventLoopTurn();
            co_await turning;
            if (!self) co_return;
            if (!saveRequested) break;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    isSaving = false;
    if (const std::shared_ptr<QPromise<void>> waiting = std::exchange(saveCompleter_, nullptr)) {
        if (failure) waiting->setException(failure);
        waiting->finish();
    }
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> NoteScreenState::saveNoteWrapper() {
    if (selectedNoteIndex == -1) co_return;
    try {
        auto saving = saveNote();
        co_await saving;
        printLine(QStringLiteral("Note saved via global callback"));
    } catch (...) {
        printFailure(QStringLiteral("Error saving note via global callback: "), std::current_exception());
    }
}

QCoro::Task<void> NoteScreenState::saveBeforeClosing() {
    const QPointer<NoteScreenState> self(this);
    if (selectedNoteIndex == -1) co_return;
    // The copy holds the text on screen until the save has landed (the pass drops it then), so a save that
    // does not land before the program ends leaves it offered back.
    auto copying = saveTempNoteImmediately();
    co_await copying;
    if (!self) co_return;
    auto saving = saveNoteQuietly();
    co_await saving;
}

QCoro::Task<void> NoteScreenState::saveNoteQuietly() {
    try {
        auto saving = saveNote();
        co_await saving;
    } catch (...) {
        // shown to the user by the pass that failed
    }
}

// --- One pass ---

QCoro::Task<void> NoteScreenState::performSaveIfNeeded() {
    const QPointer<NoteScreenState> self(this);
    if (!openNote()) co_return;
    // Shared with the background work, and taken without copying the document here.
    auto taking = documentMirror_.snapshot([this]() -> const Document& { return controller_->document(); });
    const std::shared_ptr<const Document> snapshot = co_await taking;
    // Another document was opened meanwhile: its own passes store it.
    if (!self || !snapshot || !openNote()) co_return;
    // The pass belongs to the note and the editor it starts with: whatever opens meanwhile is left alone.
    const std::optional<QString> noteId = openNoteId();
    const QPointer<norv::richtext::RichTextController> editor(controller_.get());
    const quint64 versionAtStart = documentVersion_;
    const QString savedAtStart = lastSavedContent;
    // The copy of the editor the pass starts with: the one it drops once stored, and the one a failure
    // writes.
    const QString session = editorSession_;
    const auto stillOpen = [this, noteId] { return openNote() && openNoteId() == noteId; };

    auto cleaning = norv::runInBackground([snapshot] { return cleanNote(*snapshot); });
    const CleanedNote cleaned = co_await cleaning;
    if (!self) co_return;
    if (cleaned.text == savedAtStart) co_return;
    if (!noteId) {
        printLine(QStringLiteral("Error: Cannot save note with null ID"));
        co_return;
    }
    const qint64 index = noteIndexOf(*noteId);
    // A reload took the note away meanwhile: there is no row left to write.
    if (index == -1) co_return;
    NoteModel note = notes[index];
    // The content stored is the cleaned one: the copy does not keep the old one alive.
    note.content = QJsonArray();
    const NoteForkState fork = noteForkStates.stateOf(*noteId);
    // A shared note is only changed through a merge request.
    if (note.shared && !fork.forked) co_return;
    if (fork.forked) {
        // A fork's edits stay in its fork state and its temporary copy; the note's row and its list entry
        // are the merge base and are left as they are.
        noteForkStates.update(*noteId, true, cleaned.content);
        if (stillOpen()) lastSavedContent = cleaned.text;
        co_return;
    }

    std::optional<QString> failure;
    try {
        const QString userId = requireSignedInUserId();
        const QString title = titleFrom(cleaned.firstLine);
        const bool duplicate = hasDuplicateNoteTitle(note.folder, title, note.id);
        if (duplicate) showMessage(kDuplicateTitleMessage, true);

        auto processing = processImagesInContent(cleaned.content, note.creator);
        const QJsonArray stored = co_await processing;
        if (!self) co_return;
        NoteModel toStore = note;
        toStore.content = stored;
        if (!duplicate) toStore.title = title;
        const std::shared_ptr<NoteRepository> repo = norv::container().read(noteRepository);
        auto writing = repo->updateNote(toStore, userId);
        const bool written = co_await writing;
        if (!self) co_return;
        // An own note whose row is gone (deleted elsewhere) has not been saved.
        if (!written) throw NoteSaveError("the note's row was not written");

        update(Notes, [&] {
            const qint64 at = noteIndexOf(*noteId);
            if (at == -1) return;
            note_screen::releaseOnPool(std::exchange(notes[at].content, stored));
            notes[at].title = toStore.title;
        });

        auto reading = norv::runInBackground([stored, snapshot] {
            Document document = note_screen::documentOf(stored);
            const bool same = document == *snapshot;
            return StoredNote{same ? nullptr : note_screen::sharedDocument(std::move(document)),
                              contentJsonText(stored)};
        });
        const StoredNote storedNote = co_await reading;
        if (!self) co_return;
        const bool sameEditor = editor && editor == controller_.get() && stillOpen();
        if (sameEditor && documentVersion_ == versionAtStart) {
            // Only what storing changed is put back (placeholders taken out, images uploaded).
            if (storedNote.document) {
                const norv::richtext::TextSelection selection = controller_->selection();
                controller_->setDocument(*storedNote.document);
                documentMirror_.reset(storedNote.document);
                reinsertSlashPlaceholders(cleaned.placeholders);
                const qsizetype length = controller_->document().length();
                controller_->updateSelection({std::clamp<qsizetype>(selection.baseOffset, 0, length),
                                              std::clamp<qsizetype>(selection.extentOffset, 0, length)});
                scheduleTagStyleRefresh();
            }
        } else if (stillOpen()) {
            // Edits made while the backend answered (or another editor on the same note) are stored by
            // one more pass instead of being replaced.
            saveRequested = true;
        }
        if (stillOpen()) lastSavedContent = storedNote.text;
        // The drafts of the note's other editors are older than what was stored now.
        auto marking = markDraftsSavedOver(*noteId, getTempNoteKey(*noteId, session));
        co_await marking;
        if (!self) co_return;

        printLine(QStringLiteral("DEBUG: Starting link relation sync for note: ") + *noteId);
        auto syncing = syncNoteRelations(*noteId, stored);
        co_await syncing;
        if (!self) co_return;
        // The editor's copy goes only when it holds nothing newer than what was stored; the drafts of other
        // editors wait for their answer.
        if (sameEditor && documentVersion_ == versionAtStart) {
            auto clearing = clearTempCopy(getTempNoteKey(*noteId, session));
            co_await clearing;
        }
    } catch (...) {
        failure = norv::describeError(std::current_exception());
    }
    if (!failure) co_return;
    printLine(QStringLiteral("Error saving note: ") + *failure);
    if (self) {
        showMessage(kSaveFailedMessage + *failure, true);
        // Written now, so the edits the backend refused are offered back even when the debounce had not
        // fired yet.
        auto copying = writeTempCopy(*noteId, session, note.title, snapshot, savedAtStart);
        co_await copying;
    }
    throw NoteSaveError(failure->toStdString());
}

// --- Light save ---

QCoro::Task<void> NoteScreenState::persistNoteIfDirty(std::optional<QCoro::Task<void>> earlier) {
    const QPointer<NoteScreenState> self(this);
    if (!openNote()) co_return;
    const NoteModel note = *openNote();
    if (!note.id) co_return;
    const NoteForkState fork = noteForkStates.stateOf(*note.id);
    if (note.shared && !fork.forked) co_return;
    // Taken at once: the caller releases the editor right after this returns.
    const std::shared_ptr<const Document> snapshot = note_screen::sharedDocument(controller_->document());
    const QString savedAtStart = lastSavedContent;
    const QString noteId = *note.id;
    const QString session = editorSession_;
    const auto stillOpen = [this, noteId] { return openNoteId() == noteId; };
    // An older text of the note never lands after this one.
    if (earlier) {
        co_await *earlier;
        if (!self) co_return;
    }
    std::optional<QString> failure;
    try {
        auto cleaning = norv::runInBackground([snapshot] { return cleanNote(*snapshot); });
        const CleanedNote cleaned = co_await cleaning;
        if (!self) co_return;
        if (cleaned.text == savedAtStart) co_return;
        if (fork.forked) {
            // The fork's text is kept; fork mode may have ended meanwhile (a link tap ends it) and stays so.
            noteForkStates.update(noteId, noteForkStates.stateOf(noteId).forked, cleaned.content);
            if (stillOpen()) lastSavedContent = cleaned.text;
            co_return;
        }
        auto processing = processImagesInContent(cleaned.content, note.creator);
        const QJsonArray stored = co_await processing;
        if (!self) co_return;
        const QString title = titleFrom(cleaned.firstLine);
        const bool duplicate = hasDuplicateNoteTitle(note.folder, title, note.id);
        if (duplicate) showMessage(kDuplicateTitleMessage, true);
        NoteModel toStore = note;
        toStore.content = stored;
        if (!duplicate) toStore.title = title;
        const std::shared_ptr<NoteRepository> repo = noteRepo_;
        auto writing = repo->updateNote(toStore, currentUserId_);
        const bool written = co_await writing;
        if (!self) co_return;
        if (!written) throw NoteSaveError("the note's row was not written");
        update(Notes, [&] {
            const qint64 at = noteIndexOf(noteId);
            if (at == -1) return;
            notes[at].content = stored;
            notes[at].title = toStore.title;
        });
        // Another note is open by now, as a rule: its own remembered content stays.
        if (stillOpen()) lastSavedContent = contentJsonText(stored);
        auto marking = markDraftsSavedOver(noteId, getTempNoteKey(noteId, session));
        co_await marking;
    } catch (...) {
        failure = norv::describeError(std::current_exception());
    }
    if (!failure) co_return;
    printLine(QStringLiteral("Error saving note: ") + *failure);
    if (!self) co_return;
    showMessage(kSaveFailedMessage + *failure, true);
    auto copying = writeTempCopy(noteId, session, note.title, snapshot, savedAtStart);
    co_await copying;
}

// --- Cleaning ---

Delta NoteScreenState::sanitizeDeltaAndCollectPlaceholders(const Delta& delta,
                                                           QList<SlashPlaceholderInfo>& placeholders) {
    QList<note_content::PlaceholderRun> taken;
    Delta cleaned = note_content::withoutPlaceholders(delta, &taken);
    for (const note_content::PlaceholderRun& run : std::as_const(taken))
        placeholders.append({run.position, run.text, run.attributes});
    return cleaned;
}

// --- Relations ---

QMap<QString, QString> NoteScreenState::extractLinksFromDocument() const {
    return extractLinksFromContent(controller_->document().toJson());
}

QMap<QString, QString> NoteScreenState::extractLinksFromContent(const QJsonArray& content) const {
    return extractLinksFromEmbeds(content.size(), embedsOf(content));
}

QMap<QString, QString> NoteScreenState::extractLinksFromEmbeds(qsizetype operationCount,
                                                               const QList<QJsonObject>& embeds) const {
    QMap<QString, QString> links;
    printLine(QStringLiteral("DEBUG: _extractLinksFromDocument called"));
    printLine(QStringLiteral("DEBUG: Delta operations count: %1").arg(operationCount));
    try {
        for (const QJsonObject& embed : embeds) {
            printLine(QStringLiteral("DEBUG: Found map data: ") +
                      QString::fromUtf8(QJsonDocument(embed).toJson(QJsonDocument::Compact)));
            const auto textOf = [](const QJsonValue& v) {
                if (!v.isString()) throw std::invalid_argument("link embed value is not text");
                return v.toString();
            };
            const auto decoded = [](const QString& text) -> std::optional<QJsonObject> {
                QJsonParseError error{};
                const QJsonDocument parsed = QJsonDocument::fromJson(text.toUtf8(), &error);
                if (error.error != QJsonParseError::NoError || !parsed.isObject()) return std::nullopt;
                return parsed.object();
            };
            if (embed.contains(QStringLiteral("noteLink"))) {
                const QString link = textOf(embed.value(QStringLiteral("noteLink")));
                printLine(QStringLiteral("DEBUG: Found noteLink: ") + link);
                if (const std::optional<QJsonObject> object = decoded(link)) {
                    const QJsonValue id = object->value(QStringLiteral("id"));
                    if (id.isString()) {
                        printLine(QStringLiteral("DEBUG: Extracted note ID: ") + id.toString());
                        links.insert(id.toString(), QStringLiteral("note"));
                    } else {
                        printLine(QStringLiteral("DEBUG: No ID found in noteLink data"));
                    }
                } else {
                    printLine(QStringLiteral("DEBUG: Legacy noteLink format, searching by title: ") + link);
                    recordByTitle(notes, link, QStringLiteral("note"), links);
                }
            } else if (embed.contains(QStringLiteral("canvasLink"))) {
                const QString link = textOf(embed.value(QStringLiteral("canvasLink")));
                printLine(QStringLiteral("DEBUG: Found canvasLink: ") + link);
                if (const std::optional<QJsonObject> object = decoded(link)) {
                    const QString id = object->value(QStringLiteral("id")).toString();
                    if (!id.isEmpty()) {
                        printLine(QStringLiteral("DEBUG: Extracted canvas ID: ") + id);
                        links.insert(id, QStringLiteral("canvas"));
                    } else {
                        printLine(QStringLiteral("DEBUG: No ID found in canvasLink data"));
                    }
                } else {
                    recordByTitle(canvases, link, QStringLiteral("canvas"), links);
                }
            } else if (embed.contains(QStringLiteral("pdfLink"))) {
                const QString name = textOf(embed.value(QStringLiteral("pdfLink")));
                for (const QVariantMap& row : std::as_const(pdfDocuments)) {
                    if (row.value(QStringLiteral("file_name")).toString() != name) continue;
                    const QVariant id = row.value(QStringLiteral("id"));
                    if (id.isValid() && !id.isNull()) links.insert(id.toString(), QStringLiteral("pdf"));
                    break;
                }
            }
        }
    } catch (...) {
        printFailure(QStringLiteral("Error extracting links: "), std::current_exception());
    }
    return links;
}

QCoro::Task<QList<NoteRelationModel>> NoteScreenState::getExistingRelations(QString noteId) {
    const std::shared_ptr<NoteRepository> repo = norv::container().read(noteRepository);
    auto reading = repo->getRelationsNote(noteId, requireSignedInUserId());
    co_return co_await reading;
}

QCoro::Task<void> NoteScreenState::deleteNoteRelation(QString sourceId, QString targetId) {
    try {
        const std::shared_ptr<NoteRepository> repo = norv::container().read(noteRepository);
        auto deleting = repo->deleteNoteRelation(requireSignedInUserId(), sourceId, targetId);
        co_await deleting;
    } catch (...) {
        printFailure(QStringLiteral("Error deleting relation: "), std::current_exception());
    }
}

QCoro::Task<void> NoteScreenState::syncNoteRelations(QString noteId, QJsonArray content) {
    const QPointer<NoteScreenState> self(this);
    printLine(QStringLiteral("DEBUG: _syncNoteRelations called for sourceNoteId: ") + noteId);
    try {
        // The walk over a long note's operations is done on a pool thread; the links are told apart here.
        auto collecting = norv::runInBackground([content] { return embedsOf(content); });
        const QList<QJsonObject> embeds = co_await collecting;
        if (!self) co_return;
        const QMap<QString, QString> all = extractLinksFromEmbeds(content.size(), embeds);
        printLine(QStringLiteral("DEBUG: All links extracted: ") + describeLinks(all));
        QMap<QString, QString> valid;
        for (auto it = all.begin(); it != all.end(); ++it)
            if (isValidUuid(it.key())) valid.insert(it.key(), it.value());
        printLine(QStringLiteral("DEBUG: Valid UUID links: ") + describeLinks(valid));
        const QStringList current = valid.keys();

        auto reading = getExistingRelations(noteId);
        const QList<NoteRelationModel> existing = co_await reading;
        if (!self) co_return;
        QStringList described;
        QStringList existingTargets;
        for (const NoteRelationModel& relation : existing) {
            described.append(relation.source + QStringLiteral(" -> ") + relation.target);
            if (relation.source == noteId && !existingTargets.contains(relation.target))
                existingTargets.append(relation.target);
        }
        printLine(QStringLiteral("DEBUG: Existing relations: [") + described.join(QStringLiteral(", ")) +
                  QStringLiteral("]"));
        printLine(QStringLiteral("DEBUG: Current target IDs: ") + describeSet(current));
        printLine(QStringLiteral("DEBUG: Existing target IDs: ") + describeSet(existingTargets));
        QStringList stale;
        for (const QString& target : existingTargets)
            if (!current.contains(target)) stale.append(target);
        printLine(QStringLiteral("DEBUG: Relations to delete: ") + describeSet(stale));
        for (const QString& target : stale) {
            printLine(QStringLiteral("DEBUG: Deleting relation: ") + noteId + QStringLiteral(" -> ") +
                      target);
            auto deleting = deleteNoteRelation(noteId, target);
            co_await deleting;
            if (!self) co_return;
        }
        printLine(QStringLiteral("DEBUG: Note relations synced successfully - deleted %1 relations")
                      .arg(stale.size()));
        if (stale.isEmpty()) co_return;
        printLine(QStringLiteral("DEBUG: Refreshing notes data after relation deletion"));
        auto loading = loadNotes();
        co_await loading;
        if (!self) co_return;
        printLine(QStringLiteral("DEBUG: Invalidating noteRelationsProvider to force GraphView refresh"));
        norv::container().invalidate(noteRelationsProvider(requireSignedInUserId()));
        printLine(QStringLiteral("DEBUG: Updating GraphView key for future refresh"));
        update(MainArea, [&] { ++graphViewKey; });
    } catch (...) {
        printFailure(QStringLiteral("ERROR: syncing note relations: "), std::current_exception());
    }
}

}  // namespace app
