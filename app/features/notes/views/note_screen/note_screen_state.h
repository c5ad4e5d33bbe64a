#pragma once

#include <QCoro/QCoroTask>
#include <QFlags>
#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

#include "app/features/canvas/models/canvas_model.h"
#include "app/features/notes/models/folder_model.h"
#include "app/features/notes/models/note_model.h"
#include "platform/async/timer.h"
#include "platform/system/app_lifecycle.h"

namespace norv {
class Router;
namespace richtext {
class RichTextController;
}
}  // namespace norv

namespace app {

class ExcalidrawScreen;
class NoteRepository;

// Everything the notes workspace shows at a time: the user's notes, folders, canvases and PDF rows,
// what is open, the main area's switches and the save bookkeeping. The screen's collaborators (the
// layout, the sidebar tree, the menus) read the fields directly and change them only through `update`,
// which tells every view what changed in one notification, so no view sees a half-replaced list.
//
// Lives as long as the note screen; made when /notes is entered and gone when it is left.
class NoteScreenState : public QObject {
    Q_OBJECT

public:
    enum Change : unsigned {
        Notes = 1u << 0,       // notes (and the open note's position)
        Folders = 1u << 1,     // folders
        Canvases = 1u << 2,    // canvases
        Pdfs = 1u << 3,        // pdfDocuments (the tree drops its PDF entry caches)
        Selection = 1u << 4,   // selectedNoteIndex, selectedCanvasIndex, selectedPdfId
        MainArea = 1u << 5,    // showGraphView, showPdfViewer, showSearch, showChatPanel, graphViewKey
        Widths = 1u << 6,      // sidebarWidth, chatPanelWidth
        Accessible = 1u << 7,  // allAccessibleNotes, allAccessibleCanvases
        Editor = 1u << 8,      // controller replaced
        Toolbar = 1u << 12,    // the floating selection toolbar and the editor's menus
    };
    Q_DECLARE_FLAGS(Changes, Change)

    // Width bounds of the two resizable panes.
    static constexpr double kSidebarMin = 250, kSidebarMax = 400;
    static constexpr double kChatPanelMin = 300, kChatPanelMax = 700;

    // Start-up: observes the lifecycle, reads the repository and the signed-in user, makes the editor
    // controller, fills the process-wide save hook, and starts the loads (not awaited). `lifecycle`
    // defaults to the process-wide follower.
    explicit NoteScreenState(norv::AppLifecycle* lifecycle = nullptr, QObject* parent = nullptr);
    // Releases in the order of the screen's disposal; saves nothing (the router awaited the save).
    ~NoteScreenState() override;

    // --- Lists and selection ---
    QList<NoteModel> notes;  // own notes, oldest first
    // Position in `notes` of the note open in the editor, -1 when none. A reload of `notes` keeps the
    // open note by its id (its position may change) and closes it when it is gone.
    qint64 selectedNoteIndex = -1;
    QList<FolderModel> folders;
    QList<NoteModel> allAccessibleNotes;
    QList<CanvasModel> allAccessibleCanvases;
    QList<CanvasModel> canvases;  // own canvases, newest first
    qint64 selectedCanvasIndex = -1;
    qint64 pendingCanvasIndex = -1;
    QList<QVariantMap> pdfDocuments;  // own `pdf_documents` rows, newest first
    std::optional<QString> selectedPdfId;
    QList<NoteModel> searchResults;

    // --- Save bookkeeping (the save pipeline) ---
    QString lastSavedContent;
    bool isSaving = false;
    bool saveRequested = false;

    // --- Main area ---
    bool showGraphView = false;
    bool showPdfViewer = false;
    bool showSearch = false;
    bool showChatPanel = false;
    quint64 graphViewKey = 0;  // changed to rebuild the graph view
    double sidebarWidth = kSidebarMin;
    double chatPanelWidth = 450;

    // --- The editor's floating toolbar and menus (changed with Toolbar) ---
    bool showSelectionToolbar = false;
    bool selectionInProgress = false;  // a selection is being made, the mouse button not yet released
    QPointF selectionToolbarOffset;    // the toolbar's anchor, in window coordinates
    norv::Timer selectionTimer;        // the pending delay before the toolbar shows or hides
    bool showSlashMenu = false;
    bool slashMenuAbove = false;
    bool slashAtLineStart = false;
    bool showItemDropdown = false;

    // The open note's document and selection; replaced when another note opens.
    norv::richtext::RichTextController* controller() const { return controller_.get(); }

    const std::shared_ptr<NoteRepository>& noteRepo() const { return noteRepo_; }
    const QString& currentUserId() const { return currentUserId_; }
    // Positions, or -1.
    qint64 noteIndexOf(const QString& noteId) const;
    qint64 folderIndexOf(const QString& folderId) const;
    // Whether a note (canvas) of the user's list other than `excludeId` has exactly `title` in that
    // folder (none: the top level).
    bool hasDuplicateNoteTitle(const std::optional<QString>& folderId, const QString& title,
                               const std::optional<QString>& excludeId = std::nullopt) const;
    bool hasDuplicateCanvasTitle(const std::optional<QString>& folderId, const QString& title,
                                 const std::optional<QString>& excludeId = std::nullopt) const;

    // Changes fields inside `change`, then notifies `changed(what)` once.
    void update(Changes what, const std::function<void()>& change);

    // --- Loads ---
    QCoro::Task<void> initializeScreen();
    QCoro::Task<void> loadNotes();
    QCoro::Task<void> loadFolders();
    QCoro::Task<void> loadCanvases();
    QCoro::Task<void> loadPdfDocuments();
    QCoro::Task<void> loadAllAccessibleNotes();
    QCoro::Task<void> loadAllAccessibleCanvases();

    // --- Saving and opening ---
    // Saves the open note; completes normally in every case.
    QCoro::Task<void> saveNote();
    QCoro::Task<void> saveNoteWrapper();
    QCoro::Task<void> selectNote(qint64 index);
    QCoro::Task<void> navigateToNote(QString noteId);
    QCoro::Task<void> selectCanvas(qint64 index);
    QCoro::Task<void> navigateToPdf(QVariantMap row);

    // --- Canvases: the drawing views and the rows they report ---
    // Drawing views by canvas key (`canvasKey`); the screen registers each view it builds. A view gone
    // leaves a null entry; keys are never removed.
    QHash<QString, QPointer<ExcalidrawScreen>> excalidrawKeys;
    // The canvas's id, or "canvas-" + its position while it has none.
    QString canvasKey(qint64 index) const;
    // The live drawing view of the open canvas, or null.
    ExcalidrawScreen* getExcalidrawKey() const;
    // A drawing view reports a new version of its canvas: it replaces the list entry and is stored.
    void updateCanvas(CanvasModel canvas);
    // Creates (no id) or updates the canvas row; a failure is shown, never thrown.
    QCoro::Task<void> saveCanvas(CanvasModel canvas);
    // Saves and releases the open canvas's page, shows no canvas for a moment, then opens
    // `pendingCanvasIndex`.
    QCoro::Task<void> cleanupBeforeCanvasSwitch();
    // Saves and releases the open canvas's page, then applies `change` (notified as `what`); with no
    // canvas open the change is applied at once.
    QCoro::Task<void> cleanupExcalidrawBeforeTransition(Changes what, std::function<void()> change);

    // --- Router watch ---
    // Follows `router` (the one above the screen): leaving /notes starts a save.
    void watchRouter(norv::Router* router);
    QString currentRouterLocation() const;

    // Shows a transient message on the screen (red when `error`), only while the screen is shown.
    void showMessage(const QString& text, bool error = false);
    // Where messages go; set by the screen.
    void setMessageSink(std::function<void(const QString&, bool)> sink) { messageSink_ = std::move(sink); }

Q_SIGNALS:
    void changed(NoteScreenState::Changes what);

private:
    void onLifecycle(norv::AppLifecycleState state);
    void onRouteChanged();
    // A fresh controller over an empty document, or over `content`, with the change handler attached.
    void replaceController();
    void replaceController(const QJsonArray& content, bool readOnly);

    norv::AppLifecycle* lifecycle_;
    norv::AppLifecycle::ObserverId lifecycleObserver_ = 0;
    std::shared_ptr<NoteRepository> noteRepo_;
    QString currentUserId_;
    std::unique_ptr<norv::richtext::RichTextController> controller_;
    quint64 controllerListener_ = 0;
    QPointer<norv::Router> router_;
    QMetaObject::Connection routeConnection_;
    bool wasOnNotesRoute_ = true;
    std::function<void(const QString&, bool)> messageSink_;
    // A canvas without id is inserted once: reports that arrive while its insert runs leave their newest
    // version here, written under the new id when the insert returns.
    bool creatingCanvas_ = false;
    std::optional<CanvasModel> canvasAfterCreate_;
};

}  // namespace app

Q_DECLARE_OPERATORS_FOR_FLAGS(app::NoteScreenState::Changes)
