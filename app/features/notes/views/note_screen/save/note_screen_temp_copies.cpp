// Temporary copies of the open note in the preferences store, and offering them back.
#include <QJsonDocument>
#include <QJsonParseError>
#include <QPointer>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include "app/common/console.h"
#include "app/features/notes/models/note_content.h"
#include "app/features/notes/views/note_screen/menus/recovery_dialog.h"
#include "app/features/notes/views/note_screen/note_screen_state.h"
#include "app/features/notes/views/note_screen/note_screen_support.h"
#include "platform/async/background.h"
#include "platform/async/clock.h"
#include "platform/richtext/controller.h"
#include "platform/state/errors.h"
#include "platform/system/preferences.h"

namespace app {

namespace {

const QString kTempNotePrefix = QStringLiteral("temp_note_");
const QString kTimestampSuffix = QStringLiteral("_timestamp");
const QString kTitleSuffix = QStringLiteral("_title");
constexpr std::chrono::milliseconds kTempSaveDebounce{3000};
// Steady typing never pauses for the debounce: the copy is written at least this often while it changes.
constexpr std::chrono::milliseconds kTempSaveMaxWait{1000};

// A key holding something else than the copy's entries expect.
class TempCopyFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The entries of a note's copy as the store holds them (missing ones none); a value of the wrong type
// throws.
struct StoredCopy {
    std::optional<QString> content;
    std::optional<qint64> time;
    std::optional<QString> title;
};

StoredCopy readCopy(const norv::Preferences& preferences, const QString& noteId) {
    // Entries removed meanwhile (another check) are simply missing.
    const QString key = NoteScreenState::getTempNoteKey(noteId);
    const QString timeKey = NoteScreenState::getTempNoteTimestampKey(noteId);
    StoredCopy copy{preferences.getString(key), preferences.getInt(timeKey),
                    preferences.getString(NoteScreenState::getTempNoteTitleKey(noteId))};
    if (preferences.containsKey(key) && !copy.content)
        throw TempCopyFormatError("temporary copy is not text: " + key.toStdString());
    if (preferences.containsKey(timeKey) && !copy.time)
        throw TempCopyFormatError("temporary copy time is no integer: " + timeKey.toStdString());
    return copy;
}

}  // namespace

QString NoteScreenState::getTempNoteKey(const QString& noteId) {
    return kTempNotePrefix + noteId;
}

QString NoteScreenState::getTempNoteTimestampKey(const QString& noteId) {
    return kTempNotePrefix + noteId + kTimestampSuffix;
}

QString NoteScreenState::getTempNoteTitleKey(const QString& noteId) {
    return kTempNotePrefix + noteId + kTitleSuffix;
}

void NoteScreenState::setDialogHost(QWidget* host) {
    dialogHost_ = host;
}

void NoteScreenState::saveTempNoteDebounced() {
    if (selectedNoteIndex == -1) return;
    // Nothing changed since the document was last copied or found equal to what is stored.
    if (tempCopyVersion_ == documentVersion_) return;
    tempSaveTimer_ = norv::Timer::singleShot(kTempSaveDebounce, [this] { saveTempNoteImmediately(); });
    if (!tempSaveMaxWaitTimer_.isActive())
        tempSaveMaxWaitTimer_ =
            norv::Timer::singleShot(kTempSaveMaxWait, [this] { saveTempNoteImmediately(); });
}

QCoro::Task<void> NoteScreenState::saveTempNoteImmediately() {
    // Whatever was pending is in this write.
    tempSaveTimer_.cancel();
    tempSaveMaxWaitTimer_.cancel();
    const NoteModel* open = openNote();
    if (!open || !open->id) co_return;
    if (tempCopyVersion_ == documentVersion_) co_return;
    const QPointer<NoteScreenState> self(this);
    const QString noteId = *open->id;
    const QString title = open->title;
    const quint64 version = documentVersion_;
    const QString stored = lastSavedContent;
    // What is open now is what the copy holds, whatever opens while it is written. The snapshot is at
    // hand at once, as a rule; it is waited for only while a save's work still reads the one before it.
    auto taking = documentMirror_.snapshot(
        [this]() -> const norv::richtext::Document& { return controller_->document(); });
    std::shared_ptr<const norv::richtext::Document> snapshot = co_await taking;
    // Another document opened meanwhile: this one was saved before it.
    if (!self || !snapshot) co_return;
    auto writing = writeTempCopy(noteId, title, std::move(snapshot), stored);
    co_await writing;
    if (self && (!tempCopyVersion_ || *tempCopyVersion_ < version)) tempCopyVersion_ = version;
}

std::shared_ptr<norv::richtext::DocumentJsonText> NoteScreenState::tempCopyText() {
    if (!tempCopyText_) {
        // Slash hints are the editor's: a copy offered back later must not bring them in as text.
        tempCopyText_ = std::make_shared<norv::richtext::DocumentJsonText>(
            [](const norv::richtext::Delta& ops) { return note_content::withoutPlaceholders(ops); });
    }
    return tempCopyText_;
}

QCoro::Task<void> NoteScreenState::writeTempCopy(QString noteId, QString title,
                                                 std::shared_ptr<const norv::richtext::Document> document,
                                                 std::optional<QString> stored) {
    const QPointer<NoteScreenState> self(this);
    const quint64 write = ++tempCopyWrites_;
    // Should the state go meanwhile, what it knew at the start decides.
    const bool mayReplaceAtStart = mayReplaceCopy(noteId, !stored);
    const quint64 editor = editorsOpened_;
    latestTempCopy_.insert(noteId, write);
    try {
        const qint64 now = norv::clock().now().toMSecsSinceEpoch();
        // The document is a snapshot nobody changes, so it is encoded on a worker while the editor goes on.
        auto encoding =
            norv::runInBackground([encoder = tempCopyText(), snapshot = std::move(document)]() mutable {
                const QString text = QString::fromUtf8(encoder->write(*snapshot));
                // Let go of here: the last holder of a long note's document must not be the GUI thread.
                snapshot.reset();
                return text;
            });
        const QString text = co_await encoding;
        // A note deleted meanwhile gets no copy back (also not part of one); a state gone meanwhile still
        // leaves its copy.
        const auto gone = [self, noteId] { return self && self->deletedNoteIds_.contains(noteId); };
        const auto overtaken = [self, noteId, write] {
            return self && self->latestTempCopy_.value(noteId) != write;
        };
        if (gone() || overtaken()) co_return;
        auto opening = norv::Preferences::instance();
        // Held weakly: the store may be replaced between two writes (tests start a fresh one).
        const QPointer<norv::Preferences> preferences = co_await opening;
        if (gone() || overtaken() || !preferences) co_return;
        const QString key = getTempNoteKey(noteId);
        const bool copied = preferences->containsKey(key);
        // A copy the editor on screen wrote follows it. A failed save's snapshot replaces any copy written
        // here (the edits it refused are newer). Any other copy is a draft the user has not answered for: it
        // waits, untouched, for "복구" or "무시".
        const bool mayReplace = self ? self->mayReplaceCopy(noteId, !stored) : mayReplaceAtStart;
        if (copied && !mayReplace) co_return;
        if (stored) {
            // The store holds this text already, or the note's stored content does and no copy is there.
            if (copied && self && self->lastTempCopy_ == std::pair{noteId, text}) co_return;
            if (!copied && text == *stored) co_return;
        }
        if (self) {
            self->copiesWrittenHere_.insert(noteId);
            if (self->editorsOpened_ == editor && self->openNoteId() == noteId)
                self->editorCopies_.insert(noteId);
            self->lastTempCopy_ = {noteId, text};
        }
        // All three entries are set at once, so a later write's entries all come after these. The store
        // hands the text to its host off this thread.
        auto content = preferences->setString(key, text);
        auto time = preferences->setInt(getTempNoteTimestampKey(noteId), now);
        auto named = preferences->setString(getTempNoteTitleKey(noteId), title);
        co_await content;
        co_await time;
        co_await named;
        printLine(QStringLiteral("💾 임시 저장 완료: ") + title);
    } catch (...) {
        printFailure(QStringLiteral("⚠️ 임시 저장 실패: "), std::current_exception());
    }
}

QCoro::Task<void> NoteScreenState::clearTempSave(QString noteId) {
    if (lastTempCopy_ && lastTempCopy_->first == noteId) lastTempCopy_.reset();
    try {
        auto opening = norv::Preferences::instance();
        const QPointer<norv::Preferences> preferences = co_await opening;
        for (const QString& key :
             {getTempNoteKey(noteId), getTempNoteTimestampKey(noteId), getTempNoteTitleKey(noteId)}) {
            if (!preferences) co_return;
            auto removing = preferences->remove(key);
            co_await removing;
        }
        printLine(QStringLiteral("🗑️ 임시 저장 데이터 삭제: ") + noteId);
    } catch (...) {
        printFailure(QStringLiteral("⚠️ 임시 저장 데이터 삭제 실패: "),
                     std::current_exception());
    }
}

QCoro::Task<void> NoteScreenState::clearOwnTempSave(QString noteId) {
    const QPointer<NoteScreenState> self(this);
    try {
        auto opening = norv::Preferences::instance();
        const QPointer<norv::Preferences> preferences = co_await opening;
        if (!self || !preferences) co_return;
        if (preferences->containsKey(getTempNoteKey(noteId)) && !editorCopies_.contains(noteId)) co_return;
    } catch (...) {
        printFailure(QStringLiteral("⚠️ 임시 저장 데이터 삭제 실패: "),
                     std::current_exception());
        co_return;
    }
    auto clearing = clearTempSave(noteId);
    co_await clearing;
}

QCoro::Task<void> NoteScreenState::forgetDeletedNote(QString noteId) {
    deletedNoteIds_.insert(noteId);
    if (openNoteId() == noteId) {
        tempSaveTimer_.cancel();
        tempSaveMaxWaitTimer_.cancel();
    }
    auto clearing = clearTempSave(noteId);
    co_await clearing;
}

QCoro::Task<void> NoteScreenState::checkAndRecoverTempSave() {
    const QPointer<NoteScreenState> self(this);
    try {
        auto opening = norv::Preferences::instance();
        const QPointer<norv::Preferences> preferences = co_await opening;
        if (!self) co_return;
        const QStringList keys = preferences->getKeys();
        for (const QString& key : keys) {
            if (!preferences) co_return;
            if (!key.startsWith(kTempNotePrefix) || key.contains(kTimestampSuffix) ||
                key.contains(kTitleSuffix))
                continue;
            const QString noteId = key.mid(kTempNotePrefix.size());
            const auto [content, time, storedTitle] = readCopy(*preferences, noteId);
            if (!content || !time) continue;
            const qint64 index = noteIndexOf(noteId);
            // A copy of a note not among the user's own stays until that changes.
            if (index == -1) continue;
            if (*content == note_screen::contentJsonText(notes[index].content)) {
                auto clearing = clearTempSave(noteId);
                co_await clearing;
                if (!self) co_return;
                continue;
            }
            // The note on screen whose text is stored already or being stored: the save drops the copy
            // when it lands (a failed one keeps it).
            if (openNoteId() == noteId &&
                (*content == lastSavedContent ||
                 (beingSaved_ && beingSaved_->first == noteId && beingSaved_->second == *content)))
                continue;
            // Asked about already, on the opening of its note.
            if (recoveryAsked_.contains(noteId)) continue;
            auto asking = askAboutTempCopy(noteId, *content, *time, storedTitle);
            const bool answered = co_await asking;
            // Put aside: the rest wait too, rather than raising one question after another.
            if (!answered || !self) co_return;
        }
    } catch (...) {
        printFailure(QStringLiteral("⚠️ 임시 저장 복구 확인 실패: "), std::current_exception());
    }
}

QCoro::Task<void> NoteScreenState::offerTempCopy(QString noteId) {
    const QPointer<NoteScreenState> self(this);
    if (recoveryAsked_.contains(noteId) || editorCopies_.contains(noteId)) co_return;
    try {
        auto opening = norv::Preferences::instance();
        const QPointer<norv::Preferences> preferences = co_await opening;
        if (!self || !preferences) co_return;
        const auto [content, time, storedTitle] = readCopy(*preferences, noteId);
        if (!content || !time) co_return;
        // Written here meanwhile, asked about meanwhile, or another note opened meanwhile: not this
        // opening's.
        if (editorCopies_.contains(noteId) || recoveryAsked_.contains(noteId) || openNoteId() != noteId)
            co_return;
        const qint64 index = noteIndexOf(noteId);
        if (index == -1) co_return;
        if (*content == note_screen::contentJsonText(notes[index].content)) {
            auto clearing = clearTempSave(noteId);
            co_await clearing;
            co_return;
        }
        auto asking = askAboutTempCopy(noteId, *content, *time, storedTitle);
        co_await asking;
    } catch (...) {
        printFailure(QStringLiteral("⚠️ 임시 저장 복구 확인 실패: "), std::current_exception());
    }
}

QCoro::Task<bool> NoteScreenState::askAboutTempCopy(QString noteId, QString content, qint64 time,
                                                    std::optional<QString> storedTitle) {
    const QPointer<NoteScreenState> self(this);
    const qint64 index = noteIndexOf(noteId);
    if (index == -1) co_return true;
    const QString title = storedTitle.value_or(notes[index].title);
    recoveryAsked_.insert(noteId);
    auto asking = showRecoveryDialog(title, QDateTime::fromMSecsSinceEpoch(time));
    const std::optional<bool> answer = co_await asking;
    if (!self) {
        if (answer == true)
            throw std::runtime_error("the note screen went away before the copy was restored");
        co_return false;
    }
    recoveryAsked_.remove(noteId);
    // No answer: the draft waits, and is offered again when its note opens or at the next check. Until then
    // nothing replaces or drops it, this screen's edits of the note included (a copy of the editor on screen
    // goes on following it: the editor holds all it holds).
    if (!answer) co_return false;
    tempCopyVersion_.reset();
    if (*answer) {
        const qint64 at = noteIndexOf(noteId);
        if (at == -1) co_return true;
        QJsonParseError error{};
        const QJsonDocument decoded = QJsonDocument::fromJson(content.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !decoded.isArray())
            throw TempCopyFormatError("temporary copy is no operation list: " +
                                      error.errorString().toStdString());
        const QJsonArray restored = decoded.array();
        const NoteModel& note = notes[at];
        // A shared note takes edits only in fork mode: the restored content becomes its fork.
        if (note.shared) noteForkStates.update(noteId, true, restored);
        update(Selection | Editor, [&] {
            selectedNoteIndex = at;
            replaceController(restored, false);
        });
        // The editor holds what the copy holds, and the copy follows it from now on.
        editorCopies_.insert(noteId);
        lastTempCopy_ = {noteId, content};
        tempCopyVersion_ = documentVersion_;
        showMessage(QStringLiteral("노트가 복구되었습니다: ") + title);
        // The restored text is stored now; the save drops the copy once it has landed, and a failed save
        // keeps it.
        lastSavedContent = note_screen::contentJsonText(notes[at].content);
        auto saving = saveNoteQuietly();
        co_await saving;
        co_return static_cast<bool>(self);
    }
    auto clearing = clearTempSave(noteId);
    co_await clearing;
    if (!self) co_return false;
    // What was typed into the note while its draft waited gets its own copy now.
    if (openNoteId() == noteId) saveTempNoteDebounced();
    co_return true;
}

QCoro::Task<std::optional<bool>> NoteScreenState::showRecoveryDialog(QString title, QDateTime time) {
    // Nowhere to ask: no answer, so nothing is restored or dropped.
    if (!dialogHost_) co_return std::nullopt;
    auto asking = RecoveryDialog::ask(dialogHost_, title, time);
    co_return co_await asking;
}

}  // namespace app
