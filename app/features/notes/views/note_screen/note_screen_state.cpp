#include "app/features/notes/views/note_screen/note_screen_state.h"

#include <stdexcept>

#include "app/features/authentication/repo/authentication_repository.h"
#include "app/features/notes/repo/note_repository.h"
#include "platform/richtext/controller.h"
#include "platform/state/state.h"

namespace app {

NoteScreenState::NoteScreenState(norv::AppLifecycle* lifecycle, QObject* parent)
    : QObject(parent), lifecycle_(lifecycle ? lifecycle : &norv::AppLifecycle::instance()) {
    noteRepo_ = norv::container().read(noteRepository);
    const std::optional<AuthUser> user = norv::container().read(autRepo)->user();
    if (!user) throw std::logic_error("the note screen needs a signed-in user");
    currentUserId_ = user->id;
    controller_ = std::make_unique<norv::richtext::RichTextController>();
}

NoteScreenState::~NoteScreenState() = default;

qint64 NoteScreenState::noteIndexOf(const QString& noteId) const {
    for (qsizetype i = 0; i < notes.size(); ++i)
        if (notes[i].id == noteId) return i;
    return -1;
}

qint64 NoteScreenState::folderIndexOf(const QString& folderId) const {
    for (qsizetype i = 0; i < folders.size(); ++i)
        if (folders[i].id == folderId) return i;
    return -1;
}

bool NoteScreenState::hasDuplicateNoteTitle(const std::optional<QString>& folderId, const QString& title,
                                            const std::optional<QString>& excludeId) const {
    for (const NoteModel& note : notes)
        if (note.title == title && note.folder == folderId && (!excludeId || note.id != excludeId))
            return true;
    return false;
}

bool NoteScreenState::hasDuplicateCanvasTitle(const std::optional<QString>& folderId, const QString& title,
                                              const std::optional<QString>& excludeId) const {
    for (const CanvasModel& canvas : canvases)
        if (canvas.title == title && canvas.folderId == folderId && (!excludeId || canvas.id != excludeId))
            return true;
    return false;
}

void NoteScreenState::update(Changes what, const std::function<void()>& change) {
    change();
    Q_EMIT changed(what);
}

void NoteScreenState::showMessage(const QString& text, bool error) {
    if (messageSink_) messageSink_(text, error);
}

// The rest arrives with the screen's loading and lifecycle.
QCoro::Task<void> NoteScreenState::initializeScreen() {
    co_return;
}
QCoro::Task<void> NoteScreenState::loadNotes() {
    co_return;
}
QCoro::Task<void> NoteScreenState::loadFolders() {
    co_return;
}
QCoro::Task<void> NoteScreenState::loadCanvases() {
    co_return;
}
QCoro::Task<void> NoteScreenState::loadPdfDocuments() {
    co_return;
}
QCoro::Task<void> NoteScreenState::loadAllAccessibleNotes() {
    co_return;
}
QCoro::Task<void> NoteScreenState::loadAllAccessibleCanvases() {
    co_return;
}
QCoro::Task<void> NoteScreenState::saveNote() {
    co_return;
}
QCoro::Task<void> NoteScreenState::saveNoteWrapper() {
    co_return;
}
QCoro::Task<void> NoteScreenState::selectNote(qint64) {
    co_return;
}
QCoro::Task<void> NoteScreenState::navigateToNote(QString) {
    co_return;
}
QCoro::Task<void> NoteScreenState::selectCanvas(qint64) {
    co_return;
}
QCoro::Task<void> NoteScreenState::navigateToPdf(QVariantMap) {
    co_return;
}
void NoteScreenState::watchRouter(norv::Router*) {}
QString NoteScreenState::currentRouterLocation() const {
    return {};
}
void NoteScreenState::onLifecycle(norv::AppLifecycleState) {}
void NoteScreenState::onRouteChanged() {}
void NoteScreenState::replaceController() {}

}  // namespace app
