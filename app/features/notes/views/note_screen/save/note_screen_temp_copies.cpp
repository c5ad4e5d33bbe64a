// Temporary copies of the open note in the preferences store, and offering them back.
#include <QCryptographicHash>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <algorithm>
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
const QString kBaseSuffix = QStringLiteral("_base");
const QString kSavedSuffix = QStringLiteral("_saved");
// Between the note's id and the editing session in a copy's keys; note ids never hold it.
const QChar kSessionMark = u'@';
constexpr std::chrono::milliseconds kTempSaveDebounce{3000};
// Steady typing never pauses for the debounce: the copy is written at least this often while it changes.
constexpr std::chrono::milliseconds kTempSaveMaxWait{1000};

// A key holding something else than the copy's entries expect.
class TempCopyFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Copies whose question the user put aside in this process: not asked again at a return to the window, only
// when their note opens (or after the next start).
QSet<QString>& questionsPutAside() {
    static QSet<QString> keys;
    return keys;
}

QString timeFormat() {
    // Date and time to the second, 24-hour, zero-padded.
    return QStringLiteral("yyyy-MM-dd HH:mm:ss");
}

// The note whose copy's content key `key` is; none for the other entries and for other keys.
std::optional<QString> noteOfCopyKey(const QString& key) {
    if (!key.startsWith(kTempNotePrefix) || key.contains(kTimestampSuffix) || key.contains(kTitleSuffix) ||
        key.endsWith(kBaseSuffix) || key.endsWith(kSavedSuffix))
        return std::nullopt;
    const QString rest = key.mid(kTempNotePrefix.size());
    const qsizetype mark = rest.indexOf(kSessionMark);
    return mark == -1 ? rest : rest.left(mark);
}

// The editing session a copy's content key names; empty for a copy of an earlier build.
QString sessionOfCopyKey(const QString& key) {
    const qsizetype mark = key.indexOf(kSessionMark, kTempNotePrefix.size());
    return mark == -1 ? QString() : key.mid(mark + 1);
}

// Whether `key` is one of the entries of a copy of the note.
bool isEntryOfNote(const QString& key, const QString& noteId) {
    const QString start = kTempNotePrefix + noteId;
    if (!key.startsWith(start)) return false;
    if (key.size() == start.size()) return true;
    const QChar next = key.at(start.size());
    return next == kSessionMark || next == u'_';
}

QStringList entriesOfCopy(const QString& key) {
    return {key, key + kTimestampSuffix, key + kTitleSuffix, key + kBaseSuffix, key + kSavedSuffix};
}

QString fingerprint(const QString& text) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex());
}

// The entries of a copy as the store holds them (missing ones none); a value of the wrong type throws.
NoteScreenState::StoredCopy readCopy(const norv::Preferences& preferences, const QString& key) {
    // Entries removed meanwhile (another check) are simply missing.
    const QString timeKey = key + kTimestampSuffix;
    NoteScreenState::StoredCopy copy{
        preferences.getString(key), preferences.getInt(timeKey), preferences.getString(key + kTitleSuffix),
        preferences.getString(key + kBaseSuffix), preferences.getInt(key + kSavedSuffix)};
    if (preferences.containsKey(key) && !copy.content)
        throw TempCopyFormatError("temporary copy is not text: " + key.toStdString());
    if (preferences.containsKey(timeKey) && !copy.time)
        throw TempCopyFormatError("temporary copy time is no integer: " + timeKey.toStdString());
    return copy;
}

// The copies among `keys`, each note's copies together (the notes in the order their first copy comes)
// and the oldest of a note first.
QStringList copiesInOrder(const norv::Preferences& preferences, const QStringList& keys) {
    QStringList notesInOrder;
    QHash<QString, QList<std::pair<qint64, QString>>> byNote;
    for (const QString& key : keys) {
        const std::optional<QString> noteId = noteOfCopyKey(key);
        if (!noteId) continue;
        if (!byNote.contains(*noteId)) notesInOrder.append(*noteId);
        byNote[*noteId].append({preferences.getInt(key + kTimestampSuffix).value_or(0), key});
    }
    QStringList ordered;
    for (const QString& noteId : std::as_const(notesInOrder)) {
        QList<std::pair<qint64, QString>>& copies = byNote[noteId];
        std::stable_sort(copies.begin(), copies.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [time, key] : std::as_const(copies)) ordered.append(key);
    }
    return ordered;
}

}  // namespace

QString NoteScreenState::getTempNoteKey(const QString& noteId, const QString& session) {
    return session.isEmpty() ? kTempNotePrefix + noteId : kTempNotePrefix + noteId + kSessionMark + session;
}

QString NoteScreenState::getTempNoteTimestampKey(const QString& noteId, const QString& session) {
    return getTempNoteKey(noteId, session) + kTimestampSuffix;
}

QString NoteScreenState::getTempNoteTitleKey(const QString& noteId, const QString& session) {
    return getTempNoteKey(noteId, session) + kTitleSuffix;
}

QStringList NoteScreenState::tempNoteKeys(const norv::Preferences& preferences, const QString& noteId) {
    QStringList keys;
    for (const QString& key : preferences.getKeys())
        if (noteOfCopyKey(key) == noteId) keys.append(key);
    return copiesInOrder(preferences, keys);
}

void NoteScreenState::forgetQuestionsPutAside() {
    questionsPutAside().clear();
}

std::optional<QString> NoteScreenState::editorCopyKey() const {
    const std::optional<QString> noteId = openNoteId();
    if (!noteId) return std::nullopt;
    return getTempNoteKey(*noteId, editorSession_);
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
    const QString session = editorSession_;
    const quint64 version = documentVersion_;
    const QString stored = lastSavedContent;
    // What is open now is what the copy holds, whatever opens while it is written. The snapshot is at
    // hand at once, as a rule; it is waited for only while a save's work still reads the one before it.
    auto taking = documentMirror_.snapshot(
        [this]() -> const norv::richtext::Document& { return controller_->document(); });
    std::shared_ptr<const norv::richtext::Document> snapshot = co_await taking;
    // Another document opened meanwhile: this one was saved before it.
    if (!self || !snapshot) co_return;
    auto writing = writeTempCopy(noteId, session, title, std::move(snapshot), stored, stored);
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

QCoro::Task<void> NoteScreenState::writeTempCopy(QString noteId, QString session, QString title,
                                                 std::shared_ptr<const norv::richtext::Document> document,
                                                 QString base, std::optional<QString> stored) {
    const QPointer<NoteScreenState> self(this);
    const QString key = getTempNoteKey(noteId, session);
    const quint64 write = ++tempCopyWrites_;
    latestTempCopy_.insert(key, write);
    try {
        const qint64 now = norv::clock().now().toMSecsSinceEpoch();
        // The document is a snapshot nobody changes, so it is encoded on a worker while the editor goes on.
        auto encoding = norv::runInBackground(
            [encoder = tempCopyText(), snapshot = std::move(document), base = std::move(base)]() mutable {
                const QString text = QString::fromUtf8(encoder->write(*snapshot));
                // Let go of here: the last holder of a long note's document must not be the GUI thread.
                snapshot.reset();
                return std::pair{text, fingerprint(base)};
            });
        const auto [text, baseFingerprint] = co_await encoding;
        // A note deleted meanwhile gets no copy back (also not part of one); a state gone meanwhile still
        // leaves its copy.
        const auto gone = [self, noteId] { return self && self->deletedNoteIds_.contains(noteId); };
        const auto overtaken = [self, key, write] {
            return self && self->latestTempCopy_.value(key) != write;
        };
        if (gone() || overtaken()) co_return;
        auto opening = norv::Preferences::instance();
        // Held weakly: the store may be replaced between two writes (tests start a fresh one).
        const QPointer<norv::Preferences> preferences = co_await opening;
        if (gone() || overtaken() || !preferences) co_return;
        // Each editor writes its own copy only: the drafts of other editors, answered for or not, stay as
        // they are beside it.
        const bool copied = preferences->containsKey(key);
        if (stored) {
            // The store holds this text already, or the note's stored content does and no copy is there.
            if (copied && self && self->lastTempCopy_ == std::pair{key, text}) co_return;
            if (!copied && text == *stored) co_return;
        }
        if (self) self->lastTempCopy_ = {key, text};
        // All entries are set at once, so a later write's entries all come after these. The store hands the
        // text to its host off this thread.
        auto content = preferences->setString(key, text);
        auto time = preferences->setInt(key + kTimestampSuffix, now);
        auto named = preferences->setString(key + kTitleSuffix, title);
        auto based = preferences->setString(key + kBaseSuffix, baseFingerprint);
        co_await content;
        co_await time;
        co_await named;
        co_await based;
        printLine(QStringLiteral("💾 임시 저장 완료: ") + title);
    } catch (...) {
        printFailure(QStringLiteral("⚠️ 임시 저장 실패: "), std::current_exception());
    }
}

QCoro::Task<void> NoteScreenState::clearTempCopy(QString key) {
    if (lastTempCopy_ && lastTempCopy_->first == key) lastTempCopy_.reset();
    questionsPutAside().remove(key);
    try {
        auto opening = norv::Preferences::instance();
        const QPointer<norv::Preferences> preferences = co_await opening;
        for (const QString& entry : entriesOfCopy(key)) {
            if (!preferences) co_return;
            if (!preferences->containsKey(entry)) continue;
            auto removing = preferences->remove(entry);
            co_await removing;
        }
        printLine(QStringLiteral("🗑️ 임시 저장 데이터 삭제: ") +
                  noteOfCopyKey(key).value_or(key));
    } catch (...) {
        printFailure(QStringLiteral("⚠️ 임시 저장 데이터 삭제 실패: "),
                     std::current_exception());
    }
}

QCoro::Task<void> NoteScreenState::clearTempSave(QString noteId) {
    if (lastTempCopy_ && noteOfCopyKey(lastTempCopy_->first) == noteId) lastTempCopy_.reset();
    try {
        auto opening = norv::Preferences::instance();
        const QPointer<norv::Preferences> preferences = co_await opening;
        if (!preferences) co_return;
        QStringList entries;
        for (const QString& key : preferences->getKeys())
            if (isEntryOfNote(key, noteId)) entries.append(key);
        for (const QString& entry : std::as_const(entries)) {
            if (!preferences) co_return;
            questionsPutAside().remove(entry);
            auto removing = preferences->remove(entry);
            co_await removing;
        }
        printLine(QStringLiteral("🗑️ 임시 저장 데이터 삭제: ") + noteId);
    } catch (...) {
        printFailure(QStringLiteral("⚠️ 임시 저장 데이터 삭제 실패: "),
                     std::current_exception());
    }
}

QCoro::Task<void> NoteScreenState::markDraftsSavedOver(QString noteId, QString ownKey) {
    try {
        const qint64 now = norv::clock().now().toMSecsSinceEpoch();
        auto opening = norv::Preferences::instance();
        const QPointer<norv::Preferences> preferences = co_await opening;
        if (!preferences) co_return;
        for (const QString& key : tempNoteKeys(*preferences, noteId)) {
            if (key == ownKey) continue;
            if (!preferences) co_return;
            auto marking = preferences->setInt(key + kSavedSuffix, now);
            co_await marking;
        }
    } catch (...) {
        printFailure(QStringLiteral("⚠️ 임시 저장 실패: "), std::current_exception());
    }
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
        const QStringList copies = copiesInOrder(*preferences, preferences->getKeys());
        for (const QString& key : copies) {
            if (!preferences) co_return;
            const QString noteId = *noteOfCopyKey(key);
            const StoredCopy copy = readCopy(*preferences, key);
            if (!copy.content || !copy.time) continue;
            const qint64 index = noteIndexOf(noteId);
            // A copy of a note not among the user's own stays until that changes.
            if (index == -1) continue;
            if (*copy.content == note_screen::contentJsonText(notes[index].content)) {
                auto clearing = clearTempCopy(key);
                co_await clearing;
                if (!self) co_return;
                continue;
            }
            // The copy of the editor on screen: the editor holds all it holds, and its save drops it.
            if (editorCopyKey() == key) continue;
            // Asked about now, or put aside: the note's opening asks again, not a return to the window.
            if (recoveryAsked_.contains(key) || questionsPutAside().contains(key)) continue;
            auto asking = askAboutTempCopy(noteId, key, copy);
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
    try {
        auto opening = norv::Preferences::instance();
        const QPointer<norv::Preferences> preferences = co_await opening;
        if (!self || !preferences) co_return;
        for (const QString& key : tempNoteKeys(*preferences, noteId)) {
            // Another note opened meanwhile: not this opening's.
            if (!self || !preferences || openNoteId() != noteId) co_return;
            if (editorCopyKey() == key || recoveryAsked_.contains(key)) continue;
            const StoredCopy copy = readCopy(*preferences, key);
            if (!copy.content || !copy.time) continue;
            const qint64 index = noteIndexOf(noteId);
            if (index == -1) co_return;
            if (*copy.content == note_screen::contentJsonText(notes[index].content)) {
                auto clearing = clearTempCopy(key);
                co_await clearing;
                continue;
            }
            auto asking = askAboutTempCopy(noteId, key, copy);
            const bool answered = co_await asking;
            if (!answered) co_return;
        }
    } catch (...) {
        printFailure(QStringLiteral("⚠️ 임시 저장 복구 확인 실패: "), std::current_exception());
    }
}

QCoro::Task<bool> NoteScreenState::askAboutTempCopy(QString noteId, QString key, StoredCopy copy) {
    const QPointer<NoteScreenState> self(this);
    const qint64 index = noteIndexOf(noteId);
    if (index == -1) co_return true;
    const QString content = *copy.content;
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(*copy.time);
    const QString title = copy.title.value_or(notes[index].title);
    // Stored after the draft was edited from it: the stored text holds what the draft lacks. (A shared note
    // takes a restored draft as its fork, leaving the stored text as it is.) A copy of an earlier build
    // names no base: only a save made here after it tells.
    bool savedAfter = false;
    if (!notes[index].shared) {
        savedAfter = copy.base ? *copy.base != fingerprint(note_screen::contentJsonText(notes[index].content))
                               : copy.savedAt.has_value();
    }
    std::optional<QDateTime> noteSavedAt;
    if (savedAfter && copy.savedAt) noteSavedAt = QDateTime::fromMSecsSinceEpoch(*copy.savedAt);
    recoveryAsked_.insert(key);
    const bool shown = dialogHost_;
    auto asking = showRecoveryDialog(title, time, savedAfter, noteSavedAt);
    const std::optional<bool> answer = co_await asking;
    if (!self) {
        if (answer == true)
            throw std::runtime_error("the note screen went away before the copy was restored");
        co_return false;
    }
    recoveryAsked_.remove(key);
    // No answer: the draft waits, and is offered again when its note opens or at the next start. Until then
    // nothing replaces or drops it; the editors of the note keep copies of their own beside it.
    if (!answer) {
        if (shown) questionsPutAside().insert(key);
        co_return false;
    }
    questionsPutAside().remove(key);
    if (!*answer) {
        auto clearing = clearTempCopy(key);
        co_await clearing;
        co_return static_cast<bool>(self);
    }
    if (noteIndexOf(noteId) == -1) co_return true;
    // What the editor on screen holds and has not copied yet is copied before it goes.
    if (openNoteId() == noteId) {
        auto copying = saveTempNoteImmediately();
        co_await copying;
        if (!self) co_return false;
    }
    if (savedAfter) {
        auto restoring = restoreBeside(noteId, key, content, time);
        co_await restoring;
        co_return static_cast<bool>(self);
    }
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
    editorSession_ = sessionOfCopyKey(key);
    lastTempCopy_ = {key, content};
    tempCopyVersion_ = documentVersion_;
    showMessage(QStringLiteral("노트가 복구되었습니다: ") + title);
    // The restored text is stored now; the save drops the copy once it has landed, and a failed save
    // keeps it.
    lastSavedContent = note_screen::contentJsonText(notes[at].content);
    auto saving = saveNoteQuietly();
    co_await saving;
    co_return static_cast<bool>(self);
}

QCoro::Task<void> NoteScreenState::restoreBeside(QString noteId, QString key, QString content,
                                                 QDateTime time) {
    const QPointer<NoteScreenState> self(this);
    const qint64 at = noteIndexOf(noteId);
    if (at == -1) co_return;
    QJsonParseError error{};
    const QJsonDocument decoded = QJsonDocument::fromJson(content.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !decoded.isArray())
        throw TempCopyFormatError("temporary copy is no operation list: " +
                                  error.errorString().toStdString());
    const std::optional<QString> replacedKey = openNoteId() == noteId ? editorCopyKey() : std::nullopt;
    // The note's text as the editor on screen holds it (stored or copied by now), else as stored; then a
    // line naming the draft's time, then the draft.
    QJsonArray combined = replacedKey ? controller_->document().toJson() : notes[at].content.toArray();
    combined.append(
        QJsonObject{{QStringLiteral("insert"),
                     QStringLiteral("임시 저장된 내용 (%1)\n").arg(time.toString(timeFormat()))}});
    for (const QJsonValue& op : decoded.array()) combined.append(op);
    const QString title = notes[at].title;
    update(Selection | Editor, [&] {
        selectedNoteIndex = at;
        replaceController(combined, false);
    });
    // The draft's copy follows the editor from now on, holding both texts until they are stored.
    editorSession_ = sessionOfCopyKey(key);
    lastTempCopy_.reset();
    tempCopyVersion_.reset();
    lastSavedContent = note_screen::contentJsonText(notes[at].content);
    auto copying = saveTempNoteImmediately();
    co_await copying;
    if (!self) co_return;
    // The editor replaced held nothing the new one lacks.
    if (replacedKey && *replacedKey != key) {
        auto clearing = clearTempCopy(*replacedKey);
        co_await clearing;
        if (!self) co_return;
    }
    showMessage(QStringLiteral("노트가 복구되었습니다: ") + title);
    auto saving = saveNoteQuietly();
    co_await saving;
}

QCoro::Task<std::optional<bool>> NoteScreenState::showRecoveryDialog(QString title, QDateTime time) {
    auto asking = showRecoveryDialog(std::move(title), std::move(time), false, std::nullopt);
    co_return co_await asking;
}

QCoro::Task<std::optional<bool>> NoteScreenState::showRecoveryDialog(QString title, QDateTime time,
                                                                     bool savedAfter,
                                                                     std::optional<QDateTime> noteSavedAt) {
    // Nowhere to ask: no answer, so nothing is restored or dropped.
    if (!dialogHost_) co_return std::nullopt;
    auto asking = RecoveryDialog::ask(dialogHost_, title, time, savedAfter, noteSavedAt);
    co_return co_await asking;
}

}  // namespace app
