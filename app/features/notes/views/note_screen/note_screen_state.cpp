#include "app/features/notes/views/note_screen/note_screen_state.h"

#include <malloc.h>

#include <QCoro/QCoroFuture>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPromise>
#include <QSet>
#include <QUuid>
#include <atomic>
#include <exception>
#include <stdexcept>
#include <utility>

#include "app/common/console.h"
#include "app/common/not_signed_in_error.h"
#include "app/features/authentication/repo/authentication_repository.h"
#include "app/features/canvas/repo/canvas_repository.h"
#include "app/features/command/repo/pdf_vector_repository.h"
#include "app/features/notes/repo/note_repository.h"
#include "app/features/notes/views/note_screen/note_screen_support.h"
#include "app/router.h"
#include "platform/async/background.h"
#include "platform/richtext/controller.h"
#include "platform/routing/router.h"
#include "platform/state/errors.h"
#include "platform/state/state.h"

namespace app {

using note_screen::requireSignedInUserId;

namespace {

const QString kNotesRoutePrefix = QStringLiteral("/notes");

// `fresh` with the content, id, title and creator of every note that `held` or `alsoHeld` holds unchanged
// (same id, same value) taken from there, and each creator's id held once. The screen reads the user's
// notes twice (own, accessible) and reads the accessible list again after each write: without this each
// note's parsed content, several times its text in size, would be held once per list, and the same few
// creator ids once per note. Runs on the pool: comparing ten thousand contents takes tens of milliseconds.
QList<NoteModel> withHeldContents(QList<NoteModel> fresh, const QList<NoteModel>& held,
                                  const QList<NoteModel>& alsoHeld) {
    QHash<QString, const NoteModel*> byId;
    byId.reserve(held.size() + alsoHeld.size());
    for (const QList<NoteModel>* list : {&alsoHeld, &held})
        for (const NoteModel& note : *list)
            if (note.id) byId.insert(*note.id, &note);
    QSet<QString> creators;
    for (NoteModel& note : fresh) {
        note.creator = *creators.insert(note.creator);
        if (!note.id) continue;
        const NoteModel* known = byId.value(*note.id);
        if (!known) continue;
        note.id = known->id;
        if (known->title == note.title) note.title = known->title;
        if (known->content == note.content) note.content = known->content;
    }
    return fresh;
}

// The hook the router's exit rule awaits. It names its state, so that a state going away empties the slot
// only while the slot still holds its own hook (a newer screen may have filled it meanwhile).
struct NoteSaveHook {
    QPointer<NoteScreenState> state;

    QCoro::Task<void> operator()() const {
        // A state gone since the slot was read has nothing left to save.
        if (!state) co_return;
        auto saving = state->saveNoteWrapper();
        co_await saving;
    }
};

// Position of the entry with `id` in a list of notes, folders or canvases, or -1.
template <typename Item>
qint64 positionOfId(const QList<Item>& items, const QString& id) {
    for (qsizetype i = 0; i < items.size(); ++i)
        if (items[i].id == id) return i;
    return -1;
}

// The hook closing awaits: the open note's copy first, then its save.
struct NoteCloseHook {
    QPointer<NoteScreenState> state;

    QCoro::Task<void> operator()() const {
        if (!state) co_return;
        auto saving = state->saveBeforeClosing();
        co_await saving;
    }
};

}  // namespace

namespace note_screen {

// Each load reads the signed-in user anew: the screen may outlive a sign-out by a moment.
QString requireSignedInUserId() {
    const std::optional<AuthUser> user = norv::container().read(autRepo)->user();
    if (!user) throw NotSignedInError();
    return user->id;
}

norv::richtext::Document documentOf(const QJsonArray& content) {
    if (content.isEmpty()) return {};
    try {
        return norv::richtext::Document::fromJson(content);
    } catch (...) {
        printFailure(QStringLiteral("Unreadable note content: "), std::current_exception());
        return {};
    }
}

QString contentJsonText(const QJsonArray& content) {
    return QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact));
}

QString contentJsonText(const NoteContent& content) {
    return QString::fromUtf8(content.toJsonText());
}

// The allocator keeps freed memory for later use, and a list of thousands of notes (the rows it was read
// from, parsed, several times its text) leaves tens of megabytes behind it. One trim at a time; a request
// that comes while one runs has it run once more, so that what was freed meanwhile goes back too.
void trimFreedMemory() {
    static std::atomic_int requests{0};
    if (requests.fetch_add(1) != 0) return;
    norv::runInBackground([] {
        for (;;) {
            const int seen = requests.load();
            malloc_trim(0);
            if (requests.fetch_sub(seen) == seen) break;
        }
    });
}

std::shared_ptr<const norv::richtext::Document> sharedDocument(norv::richtext::Document document) {
    return {new norv::richtext::Document(std::move(document)),
            [](const norv::richtext::Document* held) { norv::startInBackground([held] { delete held; }); }};
}

}  // namespace note_screen

NoteScreenState::NoteScreenState(norv::AppLifecycle* lifecycle, QObject* parent)
    : QObject(parent), lifecycle_(lifecycle ? lifecycle : &norv::AppLifecycle::instance()) {
    lifecycleObserver_ =
        lifecycle_->addObserver([this](norv::AppLifecycleState state) { onLifecycle(state); });
    noteRepo_ = norv::container().read(noteRepository);
    const std::optional<AuthUser> user = norv::container().read(autRepo)->user();
    if (!user) throw NotSignedInError();
    currentUserId_ = user->id;
    replaceController();
    globalNoteSaveCallback = NoteSaveHook{this};
    globalNoteCloseCallback = NoteCloseHook{this};
    setUpSearch();
    // Two chains run interleaved; neither is awaited here. The screen's chain goes on to the notes the user
    // may read once the own ones are in (readFullNoteLists).
    loadAllAccessibleCanvases();
    initializeScreen();
}

NoteScreenState::~NoteScreenState() {
    lifecycle_->removeObserver(lifecycleObserver_);
    if (const NoteSaveHook* hook = globalNoteSaveCallback.target<NoteSaveHook>(); hook && hook->state == this)
        globalNoteSaveCallback = nullptr;
    if (const NoteCloseHook* hook = globalNoteCloseCallback.target<NoteCloseHook>();
        hook && hook->state == this)
        globalNoteCloseCallback = nullptr;
    if (controller_) controller_->removeListener(controllerListener_);
    QObject::disconnect(routeConnection_);
    controller_.reset();
    // A copy not yet written stays unwritten: the router has awaited the save before the screen went.
    tempSaveTimer_.cancel();
    tempSaveMaxWaitTimer_.cancel();
    // A scan under way stops at its next piece.
    hitScan_.cancel();
}

qint64 NoteScreenState::noteIndexOf(const QString& noteId) const {
    return positionOfId(notes, noteId);
}

qint64 NoteScreenState::folderIndexOf(const QString& folderId) const {
    return positionOfId(folders, folderId);
}

qint64 NoteScreenState::canvasIndexOf(const QString& canvasId) const {
    return positionOfId(canvases, canvasId);
}

qint64 NoteScreenState::pdfIndexOf(const QString& pdfId) const {
    for (qsizetype i = 0; i < pdfDocuments.size(); ++i)
        if (pdfDocuments[i].value(QStringLiteral("id")).toString() == pdfId) return i;
    return -1;
}

const NoteModel* NoteScreenState::noteAt(qint64 index) const {
    return index >= 0 && index < notes.size() ? &notes[index] : nullptr;
}

const CanvasModel* NoteScreenState::canvasAt(qint64 index) const {
    return index >= 0 && index < canvases.size() ? &canvases[index] : nullptr;
}

std::optional<QString> NoteScreenState::openNoteId() const {
    const NoteModel* note = openNote();
    return note ? note->id : std::nullopt;
}

const QVariantMap* NoteScreenState::pdfRow(const QString& pdfId) const {
    const qint64 index = pdfIndexOf(pdfId);
    return index >= 0 ? &pdfDocuments[index] : nullptr;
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

void NoteScreenState::replaceController() {
    replaceController(QJsonArray(), false);
}

void NoteScreenState::replaceController(const QJsonArray& content, bool readOnly) {
    replaceController(note_screen::documentOf(content), readOnly);
}

void NoteScreenState::replaceController(norv::richtext::Document document, bool readOnly,
                                        std::shared_ptr<const norv::richtext::Document> copy) {
    // The views still hold the old controller until they hear of the change, so it goes later.
    if (controller_) {
        controller_->removeListener(controllerListener_);
        QObject::disconnect(controller_.get(), nullptr, this, nullptr);
        controller_.release()->deleteLater();
    }
    ++documentVersion_;
    // A new editing session: its copy is its own, beside the copies of the editors before it.
    editorSession_ = QUuid::createUuid().toString(QUuid::Id128);
    // The texts of the lines of the document gone are of no more use.
    norv::releaseInBackground(std::exchange(tempCopyText_, nullptr));
    controller_ = std::make_unique<norv::richtext::RichTextController>(std::move(document));
    controller_->setReadOnly(readOnly);
    documentMirror_.lose();
    connect(controller_.get(), &norv::richtext::RichTextController::documentChanged, this,
            [this](const norv::richtext::Delta& change) {
                ++documentVersion_;
                documentMirror_.record(change);
            });
    connect(controller_.get(), &norv::richtext::RichTextController::documentReplaced, this, [this] {
        ++documentVersion_;
        documentMirror_.lose();
    });
    watchTagChanges();
    watchPlaceholderChanges();
    controllerListener_ = controller_->addListener([this] { onTextChanged(); });
    // A copy of the editor's document costs a pointer per line, which the two share until either changes
    // one: the mirror need not build its own from the list once typing starts. For a long note even that is
    // felt, and the copy is best made where the document was read.
    if (copy) {
        // The editor builds the view of a long note from it too.
        controller_->offerSnapshot(copy);
        documentMirror_.reset(std::move(copy));
    } else {
        documentMirror_.reset(note_screen::sharedDocument(controller_->document()));
    }
}

void NoteScreenState::update(Changes what, const std::function<void()>& change) {
    change();
    Q_EMIT changed(what);
}

void NoteScreenState::showMessage(const QString& text, bool error) {
    if (messageSink_) messageSink_(text, error);
}

// --- Loads ---

QCoro::Task<void> NoteScreenState::initializeScreen() {
    const QPointer<NoteScreenState> self(this);
    std::exception_ptr notesFailure;
    try {
        auto notesLoading = loadNotes();
        co_await notesLoading;
    } catch (...) {
        notesFailure = std::current_exception();
    }
    if (!self) co_return;
    // The other full lists are read whether or not the own one could be.
    readFullNoteLists();
    if (notesFailure) std::rethrow_exception(notesFailure);
    auto foldersLoading = loadFolders();
    co_await foldersLoading;
    if (!self) co_return;
    auto canvasesLoading = loadCanvases();
    co_await canvasesLoading;
    if (!self) co_return;
    auto pdfsLoading = loadPdfDocuments();
    co_await pdfsLoading;
    if (!self) co_return;
    // Recovery sees the freshly loaded notes.
    auto recovering = checkAndRecoverTempSave();
    co_await recovering;
}

QCoro::Task<void> NoteScreenState::readFullNoteLists() {
    // Every note the user may read, then the keyword search's texts of them, each once the list before it
    // has been converted and its rows freed: a list of thousands of notes parsed into rows takes several
    // times its text, and the three read at once made the start's heap peak at three lists' rows, part of
    // which the allocator then kept.
    const QPointer<NoteScreenState> self(this);
    auto accessibleLoading = loadAllAccessibleNotes();
    co_await accessibleLoading;
    if (!self) co_return;
    prepareKeywordSearch();
}

QCoro::Task<void> NoteScreenState::loadNotes() {
    const QPointer<NoteScreenState> self(this);
    const std::shared_ptr<NoteRepository> repo = noteRepo_;
    // Reads overlap (the screen's first, one after a write, one after a change elsewhere) and may land in
    // any order: an older list landing last would drop a note added since, and close it with what was typed.
    const quint64 read = ++notesRead_;
    auto fetching = repo->fetchMyNotes(requireSignedInUserId());
    QList<NoteModel> mine = co_await fetching;
    if (!self || read < notesShown_) co_return;
    auto sharing = shareHeldContents(std::move(mine));
    QList<NoteModel> fetched = co_await sharing;
    if (!self || read < notesShown_) co_return;
    notesShown_ = read;
    // The open note is followed by its id: a note removed or added before it moves its position, and
    // only its own removal closes it.
    qint64 reopened = -1;
    if (const std::optional<QString> openId = openNoteId()) {
        for (qsizetype i = 0; i < fetched.size() && reopened == -1; ++i)
            if (fetched[i].id == openId) reopened = i;
    }
    const bool closing = selectedNoteIndex != -1 && reopened == -1;
    update(closing ? Notes | Selection | Editor : Notes | Selection, [&] {
        notes = std::move(fetched);
        selectedNoteIndex = reopened;
        if (closing) replaceController();
    });
    note_screen::trimFreedMemory();
}

QCoro::Task<QList<NoteModel>> NoteScreenState::shareHeldContents(QList<NoteModel> fresh) {
    const QPointer<NoteScreenState> self(this);
    // The own and the accessible notes are read together: when the other list lands while this one is
    // compared, compare again with what is held then, so the two share their contents whichever lands first.
    for (;;) {
        const QList<NoteModel> held = notes;
        const QList<NoteModel> alsoHeld = allAccessibleNotes;
        auto sharing = norv::runInBackground([fresh = std::move(fresh), held, alsoHeld]() mutable {
            return withHeldContents(std::exchange(fresh, {}), held, alsoHeld);
        });
        fresh = co_await sharing;
        if (!self ||
            (notes.constData() == held.constData() && allAccessibleNotes.constData() == alsoHeld.constData()))
            co_return fresh;
    }
}

QCoro::Task<void> NoteScreenState::loadFolders() {
    const QPointer<NoteScreenState> self(this);
    const std::shared_ptr<NoteRepository> repo = noteRepo_;
    auto fetching = repo->fetchMyFolders(requireSignedInUserId());
    QList<FolderModel> fetched = co_await fetching;
    if (!self) co_return;
    update(Folders, [&] { folders = std::move(fetched); });
}

QCoro::Task<void> NoteScreenState::loadCanvases() {
    const QPointer<NoteScreenState> self(this);
    try {
        const auto repo = norv::container().read(canvasRepositoryProvider);
        auto fetching = repo->fetchMyCanvases(requireSignedInUserId());
        QList<CanvasModel> fetched = co_await fetching;
        if (!self) co_return;
        update(Canvases, [&] {
            canvases.clear();
            canvases.append(fetched);
        });
        printLine(QStringLiteral("캔버스 %1개 로드 완료").arg(fetched.size()));
    } catch (...) {
        printFailure(QStringLiteral("캔버스 로드 오류: "), std::current_exception());
    }
}

QCoro::Task<void> NoteScreenState::loadPdfDocuments() {
    const QPointer<NoteScreenState> self(this);
    try {
        const auto repo = norv::container().read(pdfVectorRepositoryProvider);
        auto fetching = repo->getUserPdfs(requireSignedInUserId());
        QList<QVariantMap> fetched = co_await fetching;
        if (!self) co_return;
        const qsizetype count = fetched.size();
        // The tree's PDF entry caches go with the Pdfs change.
        update(Pdfs, [&] { pdfDocuments = std::move(fetched); });
        printLine(QStringLiteral("📄 Supabase PDF 문서 %1개 로드 완료").arg(count));
    } catch (...) {
        printFailure(QStringLiteral("❌ PDF 문서 로드 오류: "), std::current_exception());
    }
}

QCoro::Task<void> NoteScreenState::loadAllAccessibleNotes() {
    // One read at a time: a read started before a write could otherwise land after one started behind the
    // write, and put the list from before the write back. Asking during a read asks for one more read after
    // it (not one each), and ends with that.
    if (accessibleReads_) {
        reloadAccessibleAgain_ = true;
        QFuture<void> done = accessibleReads_->future();
        co_await done;
        co_return;
    }
    const auto reads = std::make_shared<QPromise<void>>();
    reads->start();
    accessibleReads_ = reads;
    const QPointer<NoteScreenState> self(this);
    const std::shared_ptr<NoteRepository> repo = noteRepo_;
    do {
        reloadAccessibleAgain_ = false;
        try {
            auto fetching = repo->fetchAllAccessibleNotes(requireSignedInUserId());
            QList<NoteModel> read = co_await fetching;
            if (!self) break;
            auto sharing = shareHeldContents(std::move(read));
            QList<NoteModel> fetched = co_await sharing;
            if (!self) break;
            accessibleNotesFailure_.reset();
            accessibleNotesRead_ = true;
            update(Accessible, [&] { allAccessibleNotes = std::move(fetched); });
        } catch (...) {
            printFailure(QStringLiteral("Error loading all accessible notes: "), std::current_exception());
            if (!self) break;
            // A list read once is kept: it was right until this change. One never read stays unread, and the
            // newest reason is kept for the search: its next keystroke reads the list again.
            if (!accessibleNotesRead_) {
                const bool first = !accessibleNotesFailure_;
                accessibleNotesFailure_ = norv::describeError(std::current_exception());
                if (first) update(Accessible, [&] { allAccessibleNotes.clear(); });
            }
        }
        note_screen::trimFreedMemory();
    } while (reloadAccessibleAgain_);
    if (self) accessibleReads_.reset();
    reads->finish();
}

QCoro::Task<void> NoteScreenState::loadAllAccessibleCanvases() {
    const QPointer<NoteScreenState> self(this);
    QList<CanvasModel> fetched;
    try {
        const auto repo = norv::container().read(canvasRepositoryProvider);
        auto fetching = repo->fetchAllAccessibleCanvases(requireSignedInUserId());
        fetched = co_await fetching;
    } catch (...) {
        printFailure(QStringLiteral("Error loading all accessible canvases: "), std::current_exception());
    }
    if (!self) co_return;
    update(Accessible, [&] { allAccessibleCanvases = std::move(fetched); });
}

// --- Router watch ---

void NoteScreenState::watchRouter(norv::Router* router) {
    if (router == router_) return;
    QObject::disconnect(routeConnection_);
    router_ = router;
    if (router)
        routeConnection_ =
            connect(router, &norv::Router::locationChanged, this, [this] { onRouteChanged(); });
    wasOnNotesRoute_ = currentRouterLocation().startsWith(kNotesRoutePrefix);
}

QString NoteScreenState::currentRouterLocation() const {
    return router_ ? router_->location() : QString();
}

void NoteScreenState::onRouteChanged() {
    const bool onNotes = currentRouterLocation().startsWith(kNotesRoutePrefix);
    if (wasOnNotesRoute_ && !onNotes) saveNoteWrapper();
    wasOnNotesRoute_ = onNotes;
}

// --- Lifecycle ---

void NoteScreenState::onLifecycle(norv::AppLifecycleState state) {
    switch (state) {
        case norv::AppLifecycleState::Inactive:
        case norv::AppLifecycleState::Paused:
            if (selectedNoteIndex != -1) {
                saveTempNoteImmediately();
                saveNoteQuietly();
            }
            break;
        case norv::AppLifecycleState::Resumed:
            checkAndRecoverTempSave();
            break;
        case norv::AppLifecycleState::Hidden:
        case norv::AppLifecycleState::Detached:
            break;
    }
}

}  // namespace app
