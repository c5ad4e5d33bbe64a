/*
 * Loads what the conversation is about and keeps it as the first exchange of the memory. On
 * start-up the profile, the context and the chat model are awaited in that order, because the
 * model's fresh memory is opened with the context text. Later changes come in through
 * setContext(), which raises contextSerial_ and then runs load and memory update again. Loaders
 * note that serial before they wait and compare it afterwards, so results for a context already
 * left are dropped. After any wait the panel itself may be gone as well, hence the QPointer tests.
 */
#include <QHash>
#include <stdexcept>

#include "app/common/console.h"
#include "app/common/services/chat_initialization_service.h"
#include "app/common/services/llm_model_service.h"
#include "app/common/services/model_dropdown.h"
#include "app/features/authentication/repo/authentication_repository.h"
#include "app/features/canvas/repo/canvas_repository.h"
#include "app/features/command/repo/pdf_vector_repository.h"
#include "app/features/command/view_models/llm_chat_room_view_model.h"
#include "app/features/notes/repo/note_repository.h"
#include "app/features/notes/views/note_chat/note_chat_panel.h"
#include "app/features/users/view_models/user_view_model.h"
#include "platform/async/background.h"
#include "platform/llm/chat_model.h"
#include "platform/llm/conversation_buffer_memory.h"
#include "platform/state/errors.h"

namespace app {

using note_chat::ContextType;

// The outer optional is empty while the provider has no value, the inner one when nobody is signed
// in; callers see nullopt for both.
std::optional<AuthUser> NoteChatPanel::signedInUser() const {
    const std::optional<std::optional<AuthUser>> auth =
        norv::container().read(authStateProvider).valueOrNull();
    return auth ? *auth : std::nullopt;
}

void NoteChatPanel::setContext(std::optional<QString> noteId, std::optional<QString> pdfId) {
    // Both ids are worked out before the fields are overwritten and the arguments moved from.
    const QString before = note_chat::contextId(noteId_, pdfId_);
    const QString after = note_chat::contextId(noteId, pdfId);
    noteId_ = std::move(noteId);
    pdfId_ = std::move(pdfId);
    if (before == after) return;
    printLine(QStringLiteral("Context changed from ") + before + QStringLiteral(" to ") + after);
    // Loads and rebuilds of the context before this one write nothing from now on.
    ++contextSerial_;
    // Has to precede refreshInput(), because the name and the PDF flag shown in the bar are chosen
    // by _contextType.
    _contextType = note_chat::contextTypeOf(noteId_, pdfId_);
    refreshInput();
    if (!started_) return;  // the start-up chain loads whatever context is current when it runs
    auto changing = _handleContextChanged();
    Q_UNUSED(changing);
}

QCoro::Task<void> NoteChatPanel::start() {
    QPointer<NoteChatPanel> self(this);
    // As the chat screen does, the chat waits for the profile rather than finding it still loading.
    if (const std::optional<AuthUser> user = signedInUser()) {
        // initializeChatFor() gives up when the profile has no value yet, so going ahead without
        // this wait could leave the panel without a model.
        auto settling = settledProfile(user->id);
        co_await settling;
        if (!self) co_return;
    }
    auto loading = _loadCurrentContext();
    co_await loading;
    if (!self) co_return;
    // A failed model start is only logged. The panel still counts as started, so later context
    // changes are handled and contextSettled() is emitted.
    try {
        auto initializing = _initializeChat();
        co_await initializing;
    } catch (...) {
        printFailure(QStringLiteral("Chat initialization error: "), std::current_exception());
    }
    if (!self) co_return;
    started_ = true;
    refresh();
    emit contextSettled();
}

QString NoteChatPanel::_getContextDisplayName() const {
    switch (_contextType) {
        case ContextType::none:
            return QStringLiteral("No Context");
        case ContextType::note:
            return _currentNote ? _currentNote->title : QStringLiteral("Loading...");
        case ContextType::pdf: {
            const QString name =
                _currentPdf ? _currentPdf->value(QStringLiteral("file_name")).toString() : QString();
            // A PDF row without a file name reads the same as one that has not arrived.
            return name.isEmpty() ? QStringLiteral("Loading...") : name;
        }
    }
    return {};
}

bool NoteChatPanel::_isPdfContext() const {
    return _contextType == ContextType::pdf && pdfId_ && !pdfId_->isEmpty();
}

QCoro::Task<void> NoteChatPanel::_loadCurrentContext() {
    QPointer<NoteChatPanel> self(this);
    // Taken before the first wait and handed down, so the loader judges itself against the context
    // it was started for.
    const quint64 serial = contextSerial_;
    try {
        if (_contextType == ContextType::note && noteId_) {
            auto loading = loadNoteContext(serial);
            co_await loading;
        } else if (_contextType == ContextType::pdf && pdfId_) {
            auto loading = loadPdfContext(serial);
            co_await loading;
        }
    } catch (...) {
        // Load errors end here, so start() and _handleContextChanged() carry on after a failed
        // load.
        printFailure(QStringLiteral("❌ Error loading current context: "), std::current_exception());
    }
}

QCoro::Task<void> NoteChatPanel::loadNoteContext(quint64 serial) {
    QPointer<NoteChatPanel> self(this);
    // Copied because noteId_ may be replaced while the note is being read.
    const QString id = *noteId_;
    const std::shared_ptr<NoteRepository> notes = norv::container().read(noteRepository);
    auto reading = notes->getNote(id);
    NoteModel note = co_await reading;
    if (!self || superseded(serial)) co_return;
    _currentNote = note;
    _currentPdf.reset();
    // Must be set before the links are loaded: linkSource() prefers this content to the stored
    // note.
    _liveNoteContent = norv::container().read(noteLiveContentProvider(id));
    refreshInput();
    printLine(QStringLiteral("🔄 Loaded note: ") + note.title);
    auto canvases = _loadLinkedCanvasesFromCurrentNote();
    co_await canvases;
    // Each link loader reads contextSerial_ afresh when it starts. Without this test, work for an
    // old context would begin with the new serial and pass as current.
    if (!self || superseded(serial)) co_return;
    auto linked = _loadLinkedNotesFromCurrentNote();
    co_await linked;
}

QCoro::Task<void> NoteChatPanel::loadPdfContext(quint64 serial) {
    QPointer<NoteChatPanel> self(this);
    const std::optional<AuthUser> user = signedInUser();
    if (!user) co_return;
    const QString id = *pdfId_;
    const std::shared_ptr<PdfVectorRepository> pdfs = norv::container().read(pdfVectorRepositoryProvider);
    auto listing = pdfs->getUserPdfs(user->id);
    const QList<QVariantMap> rows = co_await listing;
    if (!self || superseded(serial)) co_return;
    QVariantMap row;
    // The user's whole list is read and searched for the id; ids are compared as strings, whatever
    // type the row holds.
    for (const QVariantMap& candidate : rows) {
        if (candidate.value(QStringLiteral("id")).toString() == id) {
            row = candidate;
            break;
        }
    }
    if (!row.isEmpty()) {
        _currentPdf = row;
        _currentNote.reset();
        refreshInput();
    }
    const QString name = row.value(QStringLiteral("file_name")).toString();
    printLine(QStringLiteral("🔄 Loaded PDF: ") +
              (row.contains(QStringLiteral("file_name")) ? name : QStringLiteral("Unknown")));
}

namespace {

// Live content wins even when it is an empty array: a note whose text was just deleted in the
// editor has no links, although its stored version may still have some. With neither source the
// result is empty, which the loaders take as no links.
QJsonArray linkSource(const std::optional<QJsonArray>& live, const std::optional<NoteModel>& note) {
    if (live) return *live;
    return note ? note->content.toArray() : QJsonArray();
}

}  // namespace

QCoro::Task<void> NoteChatPanel::_loadLinkedNotesFromCurrentNote() {
    if (!_currentNote) co_return;
    QPointer<NoteChatPanel> self(this);
    const quint64 serial = contextSerial_;
    const QStringList ids = note_chat::noteLinkIds(linkSource(_liveNoteContent, _currentNote));
    // No links means no request, but the list still has to be cleared or the previous links would
    // stay on show.
    if (ids.isEmpty()) {
        _linkedNotes.clear();
        refresh();
        co_return;
    }
    try {
        const std::shared_ptr<NoteRepository> notes = norv::container().read(noteRepository);
        // One request for all; the notes keep the order of their links, unreadable ones left out.
        auto reading = notes->getNotes(ids);
        const QList<NoteModel> read = co_await reading;
        if (!self || superseded(serial)) co_return;
        // The reply is indexed by id so that the order can be taken from ids: for links A, B, C
        // and a reply of C, A the result is A, C.
        QHash<QString, NoteModel> byId;
        for (const NoteModel& note : read)
            if (note.id) byId.insert(*note.id, note);
        QList<NoteModel> linked;
        for (const QString& id : ids)
            if (byId.contains(id)) linked.append(byId.value(id));
        // Replaced in one step after the check, so a failed or superseded read leaves the earlier
        // list whole.
        _linkedNotes = linked;
        refresh();
    } catch (...) {
        printFailure(QStringLiteral("Error loading linked notes: "), std::current_exception());
    }
}

QCoro::Task<void> NoteChatPanel::_loadLinkedCanvasesFromCurrentNote() {
    if (!_currentNote) co_return;
    QPointer<NoteChatPanel> self(this);
    const quint64 serial = contextSerial_;
    const QStringList ids = note_chat::canvasLinkIds(linkSource(_liveNoteContent, _currentNote));
    if (ids.isEmpty()) {
        _linkedCanvases.clear();
        linkedSummaries_.clear();
        refresh();
        co_return;
    }
    try {
        const std::shared_ptr<CanvasRepository> canvases = norv::container().read(canvasRepositoryProvider);
        auto reading = canvases->getCanvases(ids);
        const QList<CanvasModel> read = co_await reading;
        if (!self || superseded(serial)) co_return;
        // Large drawings take longer than a frame to summarise: that is done on the pool.
        auto summarising = norv::runInBackground([read] {
            // Runs away from the panel's thread on its own copy of the list and must not touch
            // panel fields, since the panel may change or be destroyed meanwhile.
            QStringList summaries;
            for (const CanvasModel& canvas : read) summaries.append(note_chat::summarizeExcalidraw(canvas));
            return summaries;
        });
        const QStringList summaries = co_await summarising;
        if (!self || superseded(serial)) co_return;
        // Both lists are set with no wait between them, because basicContextText() pairs a canvas
        // with its summary by index.
        _linkedCanvases = read;
        linkedSummaries_ = summaries;
        refresh();
    } catch (...) {
        printFailure(QStringLiteral("Error loading linked canvases: "), std::current_exception());
    }
}

QCoro::Task<void> NoteChatPanel::_initializeChat() {
    auto initializing = initializeChatFor(_selectedModel);
    co_await initializing;
}

// Prepares the model completely before any field changes: until the key has arrived and the model
// is made, the former model and memory stay in use. Without a signed-in user or a loaded profile
// it returns early and changes nothing.
QCoro::Task<void> NoteChatPanel::initializeChatFor(QString modelName) {
    QPointer<NoteChatPanel> self(this);
    const std::optional<AuthUser> user = signedInUser();
    if (!user) {
        printLine(QStringLiteral("User is not logged in"));
        co_return;
    }
    if (!norv::container().read(usersProvider(user->id)).hasValue()) {
        printLine(QStringLiteral("User profile not found"));
        co_return;
    }
    auto fetching = LLMModelService::getApiKey(modelName);
    const QString key = co_await fetching;
    std::shared_ptr<norv::llm::ChatModel> chat(LLMModelService::createChatModel(key, modelName));
    if (!self) co_return;
    // A later choice of model is underway: it decides which model answers.
    if (modelChoice_.supersedes(modelName)) co_return;
    // From here to the loading of the rooms nothing waits, so model, name and memory change
    // together and no other code sees a mixture.
    _chat = std::move(chat);
    _selectedModel = modelName;
    // A new object rather than a cleared one: whoever still holds the old pointer keeps the old
    // conversation. The exchanges so far are not carried into it.
    _memory =
        std::make_shared<norv::llm::ConversationBufferMemory>(ChatInitializationService::initializeMemory());
    // Needs the new _memory, and comes before anything else is saved so that the context is the
    // first exchange.
    _setBasicContext();
    // Comes last, so an error while reading the rooms leaves the new model and memory in place.
    auto loadingRooms = norv::container().notifier(llmChatRoomProvider).loadChatRooms(user->id);
    co_await loadingRooms;
}

QCoro::Task<void> NoteChatPanel::_changeModel(QString modelName) {
    QPointer<NoteChatPanel> self(this);
    // The liveness test goes through self because the other two callbacks use the bare panel
    // pointer.
    auto changing = modelChoice_.change(
        modelName, [this](QString name) { return initializeChatFor(std::move(name)); },
        [self] { return !self.isNull(); },
        [this, modelName](const QString& error) {
            // The dropdown already shows the failed choice. _selectedModel is assigned only once a
            // model has been made, so it still names the one that answers.
            if (modelDropdown_) modelDropdown_->setCurrentText(_selectedModel);
            showMessage(ModelChoice::failureText(modelName, _selectedModel, error), true);
        });
    co_await changing;
}

QString NoteChatPanel::_extractPlainTextFromNote() const {
    if (!_currentNote) return {};
    const std::optional<QString> text = note_chat::plainText(linkSource(_liveNoteContent, _currentNote));
    // No value means the content could not be read as a document; the note then enters the context
    // with its title and an empty body.
    if (!text) {
        printLine(QStringLiteral("Error extracting plain text: an operation is not a map"));
        return {};
    }
    return *text;
}

// An empty result means there is nothing to say about the context yet, and _setBasicContext() then
// saves no exchange.
QString NoteChatPanel::basicContextText() const {
    switch (_contextType) {
        case ContextType::none:
            return note_chat::generalContextText();
        case ContextType::pdf:
            return _currentPdf
                       ? note_chat::pdfContextText(_currentPdf->value(QStringLiteral("file_name")).toString())
                       : QString();
        case ContextType::note: {
            if (!_currentNote) return {};
            QList<note_chat::LinkedItem> notes, diagrams;
            for (const NoteModel& note : _linkedNotes)
                notes.append({note.title, note_chat::plainTextOrEmpty(note.content)});
            // value(i) gives an empty summary when the index is out of range, where operator[]
            // would be undefined.
            for (qsizetype i = 0; i < _linkedCanvases.size(); ++i)
                diagrams.append({_linkedCanvases[i].title, linkedSummaries_.value(i)});
            return note_chat::noteContextText(_currentNote->title, _extractPlainTextFromNote(), notes,
                                              diagrams);
        }
    }
    return {};
}

void NoteChatPanel::_setBasicContext() {
    // Callers must have a memory first: initializeChatFor() makes one just before, and
    // _updateContextInMemory() returns early without one.
    if (!_memory) throw std::runtime_error("The conversation memory is not ready");
    const QString text = basicContextText();
    if (!text.isEmpty()) _memory->saveContext(note_chat::kContextPairInput, text);
}

QCoro::Task<void> NoteChatPanel::_handleContextChanged() {
    QPointer<NoteChatPanel> self(this);
    const quint64 serial = contextSerial_;
    try {
        auto loading = _loadCurrentContext();
        co_await loading;
        // If a newer change has come in, its own run rebuilds the memory; going on here would
        // write for a context already left.
        if (!self || superseded(serial)) co_return;
        auto updating = _updateContextInMemory();
        co_await updating;
        if (!self) co_return;
        refresh();
        printLine(QStringLiteral("Context updated for: ") + _getContextDisplayName());
    } catch (...) {
        printFailure(QStringLiteral("Error handling context change: "), std::current_exception());
    }
    // Of several overlapping changes only the latest reports: switching to A and quickly on to B
    // gives one signal, from B's run. It is sent after a logged failure too, so a listener is not
    // left waiting.
    if (self && !superseded(serial)) emit contextSettled();
}

QCoro::Task<void> NoteChatPanel::_updateContextInMemory() {
    // Without a memory yet, the chat's start writes the context pair of whatever context is current.
    if (_contextType == ContextType::none || !_memory) co_return;
    // Has to be read before clear() empties the memory.
    const QList<note_chat::Pair> kept = note_chat::carriedOver(_memory->messages());
    _memory->clear();
    _setBasicContext();
    // Saved after the new context, in their old order: context A, question 1, question 2 becomes
    // context B, question 1, question 2 when both questions are kept.
    for (const note_chat::Pair& pair : kept) _memory->saveContext(pair.input, pair.output);
    printLine(QStringLiteral("Memory updated with new context: ") + _getContextDisplayName());
    // Nothing in this body waits, so the half-filled memory is never visible to other code on this
    // thread; co_return alone makes it a coroutine.
    co_return;
}

}  // namespace app
