#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QFlags>
#include <QFuture>
#include <QHash>
#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "app/features/canvas/models/canvas_model.h"
#include "app/features/notes/models/folder_model.h"
#include "app/features/notes/models/note_fork_state.h"
#include "app/features/notes/models/note_model.h"
#include "app/features/notes/models/note_relation_model.h"
#include "app/features/notes/views/note_screen/save/document_mirror.h"
#include "platform/async/timer.h"
#include "platform/richtext/attribute.h"
#include "platform/richtext/delta.h"
#include "platform/richtext/document.h"
#include "platform/richtext/document_json_text.h"
#include "platform/system/app_lifecycle.h"

class QMimeData;
class QKeyEvent;
class QVariantAnimation;
class QTimer;
class QWidget;
template <typename T>
class QPromise;

namespace norv {
class Preferences;
class Router;
namespace backend {
class ChangeSubscription;
}
namespace richtext {
class RichTextController;
class EmbedBuilder;
struct EditorSettings;
enum class LinkMenuAction;
class RichTextEditor;
}  // namespace richtext
}  // namespace norv

namespace app {

class ExcalidrawScreen;
class NoteRepository;
class NoteSearchIndex;

// A run of slash-command placeholder text taken out of a document before it is stored: where it stood in
// the cleaned document, its text and its attributes (the placeholder mark included).
struct SlashPlaceholderInfo {
    qsizetype offset = 0;
    QString text;
    norv::richtext::Attributes attributes;
};

// What a save pass ended with. A failed pass has told the user and kept the temporary copy.
class NoteSaveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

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
        Search = 1u << 13,     // searchResults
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
    // The hits of one search arrive in pieces: how many leading hits the last Search change left in place
    // (0 when it replaced the list).
    qsizetype searchResultsKept = 0;
    // Whether searchResults hold every hit of their query (not while its scan still delivers).
    bool searchComplete = true;
    // The search field's text: kept while the panel is closed.
    QString searchQuery;
    // Fork mode per note id.
    NoteForkStates noteForkStates;

    // --- Save bookkeeping (the save pipeline) ---
    // JSON text of the content last saved or loaded for the open note (a fork: its fork content).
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
    int slashMenuIndex = 0;   // the highlighted row of the slash menu
    QPointF slashMenuOffset;  // the slash menu's anchor, in the screen's coordinates
    bool showItemDropdown = false;
    // Plain-text length at the change handler's last full run: a notification that keeps it (a caret move,
    // a format) ends the handler early.
    qsizetype lastTextLength = 0;

    // The open note's document and selection; replaced when another note opens.
    norv::richtext::RichTextController* controller() const { return controller_.get(); }

    const std::shared_ptr<NoteRepository>& noteRepo() const { return noteRepo_; }
    const QString& currentUserId() const { return currentUserId_; }
    // Positions, or -1.
    qint64 noteIndexOf(const QString& noteId) const;
    qint64 folderIndexOf(const QString& folderId) const;
    qint64 canvasIndexOf(const QString& canvasId) const;
    qint64 pdfIndexOf(const QString& pdfId) const;
    // The entry at a position, or null when the position is outside the list. Valid until the list changes.
    const NoteModel* noteAt(qint64 index) const;
    const CanvasModel* canvasAt(qint64 index) const;
    // The note open in the editor and the canvas open in the main area, or null.
    const NoteModel* openNote() const { return noteAt(selectedNoteIndex); }
    const CanvasModel* openCanvas() const { return canvasAt(selectedCanvasIndex); }
    // The id of the open note; none when no note is open or it has no id.
    std::optional<QString> openNoteId() const;
    // The own PDF row with the id, or null.
    const QVariantMap* pdfRow(const QString& pdfId) const;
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
    // Reads allAccessibleNotes again (also on every write to the notes table); ends when a read started after
    // the call has landed.
    QCoro::Task<void> loadAllAccessibleNotes();
    QCoro::Task<void> loadAllAccessibleCanvases();
    // After the own notes' first read: allAccessibleNotes, then the keyword search's texts, one at a time.
    QCoro::Task<void> readFullNoteLists();

    // --- Saving (note_screen_save.cpp) ---
    // Saves the open note: one pass at a time; a request during a pass forces one more pass, and callers
    // arriving meanwhile wait for the loop's end together. Throws NoteSaveError when a pass failed (the
    // user has been told, the temporary copy is kept), to the caller that started the loop and to every
    // caller that waited for it.
    QCoro::Task<void> saveNote();
    // For the router's exit and the route listener: saves, never throws.
    QCoro::Task<void> saveNoteWrapper();
    // One pass: writes the open note when its cleaned content differs from lastSavedContent.
    QCoro::Task<void> performSaveIfNeeded();
    // The light save before a link opens another note: writes the content as it is now, without waiting
    // for the pipeline, once `earlier` (a light save of the same note) has ended. Never throws.
    QCoro::Task<void> persistNoteIfDirty(std::optional<QCoro::Task<void>> earlier = std::nullopt);
    // Deletes the note's relations to items its document no longer links.
    // Deletes the note's relations to items `content` (the content just stored) no longer links.
    QCoro::Task<void> syncNoteRelations(QString noteId, QJsonArray content);
    // Linked item id -> "note", "canvas" or "pdf", from the link embeds of the open document.
    QMap<QString, QString> extractLinksFromDocument() const;
    QMap<QString, QString> extractLinksFromContent(const QJsonArray& content) const;
    QCoro::Task<QList<NoteRelationModel>> getExistingRelations(QString noteId);
    QCoro::Task<void> deleteNoteRelation(QString sourceId, QString targetId);
    // The delta without placeholder text and without the "placeholder" key; the runs taken out are
    // appended to `placeholders`.
    static norv::richtext::Delta sanitizeDeltaAndCollectPlaceholders(
        const norv::richtext::Delta& delta, QList<SlashPlaceholderInfo>& placeholders);
    // Local image files of the content uploaded and replaced by their addresses (note_screen_images.cpp):
    // only for a note of the signed-in user (`ownerId`), and only files inserted on this machine.
    QCoro::Task<QJsonArray> processImagesInContent(QJsonArray content, QString ownerId);
    // Puts placeholder runs taken out before a save back into the editor (note_screen_slash.cpp).
    void reinsertSlashPlaceholders(const QList<SlashPlaceholderInfo>& placeholders);

    // --- The editor's change handler and links (note_screen_links.cpp) ---
    // Runs on every notification of the editor controller.
    void onTextChanged();
    // The "@" item picker at `offset`; `fromSlashCommand` when the slash menu opened it.
    QCoro::Task<void> showItemSelectionDropdown(qint64 offset, bool fromSlashCommand);
    QCoro::Task<void> showInsertLinkDialog(qint64 offset);
    // A link embed to the note (canvas, PDF) `targetId` at `offset`, replacing the "@" before it unless the
    // slash command asked, then a blank; the relation is recorded in the background.
    void insertNoteLink(const QString& targetId, qint64 offset, bool fromSlashCommand = false);
    void insertCanvasLink(const QString& targetId, qint64 offset, bool fromSlashCommand = false);
    void insertPdfLink(const QString& targetId, qint64 offset, bool fromSlashCommand = false);
    // Records the link from `sourceId` to `targetId` (both must be uuids), then reloads the notes. Never
    // throws.
    QCoro::Task<void> createNoteRelation(QString sourceId, QString targetId);
    // Opens a web or mail link with the system; anything else, and any failure, is ignored silently.
    static void launchLink(const std::optional<QString>& url);
    // The editor's link hooks: a tap on a "link" run opens it at once; no menu of link actions.
    static std::function<void()> linkRecognizerBuilder(const QString& key, const QJsonValue& value,
                                                       const QString& text);
    static norv::richtext::LinkMenuAction linkActionPicker(const QString& url);
    // The note, canvas and PDF link views and the rule, reading this state's lists when they build.
    std::vector<std::shared_ptr<norv::richtext::EmbedBuilder>> linkEmbedBuilders();
    // Puts the link hooks above into the editor's settings.
    static void installLinkHandlers(norv::richtext::EditorSettings& settings);
    // Taps on link views: a note id (or legacy title), a canvas id (or title), a PDF file name.
    QCoro::Task<void> handleNoteLinkTap(QString text);
    QCoro::Task<void> handleCanvasLinkTap(QString text);
    QCoro::Task<void> handlePdfLinkTap(QString fileName);
    // The first accessible note whose title equals `title` ignoring case, fetched anew. Failures propagate.
    QCoro::Task<std::optional<NoteModel>> findNoteByTitle(QString title);

    // --- Slash commands and placeholders (note_screen_slash.cpp) ---
    // Guards of the placeholder check: the controller notifies inside every edit made here.
    bool isInsertingPlaceholder = false;
    bool isRemovingPlaceholder = false;
    bool skipNextPlaceholderCheck = false;
    // Starts of the lines that got a hint; not moved when text before them changes.
    QSet<qint64> placeholderLines;

    // Removes the hint the caret touches, or one that text now follows on its line.
    void handleSlashPlaceholderInteraction();
    static QList<SlashPlaceholderInfo> collectSlashPlaceholdersFromDelta(const norv::richtext::Delta& delta);
    // The hints of the open document, as collectSlashPlaceholdersFromDelta finds them in its operation list:
    // followed through every change, read from the whole document only after one that may touch a hint.
    const QList<SlashPlaceholderInfo>& slashPlaceholders();
    void removePlaceholderRange(const SlashPlaceholderInfo& placeholder);
    void applyPlaceholderLineAttributeForOffset(qint64 position);
    void clearPlaceholderLineAttributeForOffset(qint64 position);
    void cleanupPlaceholderLineAttributes(const QList<SlashPlaceholderInfo>& placeholders);
    // Opens the menu at the caret; `atLineStart` when the "/" opened it at the start of its line.
    void showSlashCommandMenu(bool atLineStart);
    // Anchors the menu at the caret's bottom-left corner, above it in the window's lower half.
    void calculateSlashCommandPosition();
    // Closes an open menu and gives the focus back to the editor; the "/" stays.
    void closeSlashMenu();
    // Arrows move the highlight, Enter applies, Escape closes; true when the key was one of those.
    bool handleSlashCommandKeyEvent(const QKeyEvent& event);
    // Runs a menu command ("h1", "bullet", "image", ...) for the "/" before the caret.
    QCoro::Task<void> applySlashCommand(QString command);
    // Puts the command's grey hint at `position`, caret before it; false when it has none.
    bool insertSlashPlaceholder(qint64 position, const QString& command);
    // The editor view whose caret anchors the slash menu (set by the editor frame).
    void setEditorView(norv::richtext::RichTextEditor* editor);
    // Start of the line holding `position` in `text`: just after the last line break before it.
    static qsizetype findLineStart(const QString& text, qsizetype position);

    // --- Inline tags (note_screen_tags.cpp) ---
    // Set while the marking formats the document (its formats reach the listeners at once).
    bool isApplyingTagStyles = false;
    // Marks the hashtags of the lines changed since the last marking; the result equals a marking of the
    // whole document. Of a long stretch of lines (a note just opened), the first 32,768 characters are
    // marked at once, the rest on the next turns of the event loop.
    void applyInlineTagStyles();
    // Marks the tags once the editor shows a document just put in place.
    void scheduleTagStyleRefresh();

    // --- Images (note_screen_images.cpp) ---
    QCoro::Task<void> pickAndInsertImage(qint64 position);
    // A drop of desktop files on the editor: true when it took the drop (an image inserted or refused).
    bool onDragDone(const QMimeData& data);
    // An image view wrote its new size into the document: a save follows, not awaited.
    void onImageResized();

    // --- Temporary copies and recovery (note_screen_temp_copies.cpp) ---
    // Every editor opened on a note is an editing session of its own, and keeps its own copy of the note,
    // under keys naming the session beside the note's id; none replaces another's. The keys without a
    // session are the copies earlier builds wrote (one per note), read as any other.
    static QString getTempNoteKey(const QString& noteId, const QString& session = {});
    // The entries of one copy as the store holds them (none when missing).
    struct StoredCopy {
        std::optional<QString> content;
        std::optional<qint64> time;
        std::optional<QString> title;
        std::optional<QString> base;    // fingerprint of the stored content the draft was edited from
        std::optional<qint64> savedAt;  // when another editor last stored the note after the draft
    };

    static QString getTempNoteTimestampKey(const QString& noteId, const QString& session = {});
    static QString getTempNoteTitleKey(const QString& noteId, const QString& session = {});
    // The content keys of the copies the store holds of the note, the oldest first.
    static QStringList tempNoteKeys(const norv::Preferences& preferences, const QString& noteId);
    // The questions put aside are asked again when their note opens or when the program starts again, not
    // at each return to the window: what a new process starts with.
    static void forgetQuestionsPutAside();
    // Writes the open note's copy 3 s after the last call, and at the latest 1 s after the first call not
    // yet written, so that steady typing is copied too.
    void saveTempNoteDebounced();
    bool tempSavePending() const { return tempSaveTimer_.isActive() || tempSaveMaxWaitTimer_.isActive(); }
    QCoro::Task<void> saveTempNoteImmediately();
    // Drops every copy of the note.
    QCoro::Task<void> clearTempSave(QString noteId);
    // A deleted note's copies go with it (and a copy pending for it is not written).
    QCoro::Task<void> forgetDeletedNote(QString noteId);
    // Offers back every copy that differs from its note's stored content, but the one of the editor on
    // screen and those whose question was put aside in this process. A question put aside without an answer
    // ends the round: its draft and those not yet asked about wait for their note's opening or the next
    // check.
    QCoro::Task<void> checkAndRecoverTempSave();
    // Offers back the drafts of the note just opened: every copy of the note its new editor did not write
    // (an earlier run's, another editor's, edits a save could not store, or one whose question was put
    // aside), the oldest first.
    QCoro::Task<void> offerTempCopy(QString noteId);
    // True to restore, false to ignore, none when dismissed or when there is no screen to ask on.
    QCoro::Task<std::optional<bool>> showRecoveryDialog(QString title, QDateTime time);
    // The same question about a draft older than the note's last save (at `noteSavedAt`, when known).
    QCoro::Task<std::optional<bool>> showRecoveryDialog(QString title, QDateTime time, bool savedAfter,
                                                        std::optional<QDateTime> noteSavedAt);
    // Where the recovery dialog opens; without one (the screen is not shown) nothing is asked, and the
    // drafts wait.
    void setDialogHost(QWidget* host);

    // --- Opening (note_screen_selection.cpp) ---
    QCoro::Task<void> selectNote(qint64 index);
    QCoro::Task<void> navigateToNote(QString noteId);
    QCoro::Task<void> selectCanvas(qint64 index);
    QCoro::Task<void> navigateToPdf(QVariantMap row);
    // A choice other than a note's opening (a PDF, a canvas, the graph, the open note again) is made: an
    // opening under way stops there, and the editor it had silenced publishes again.
    void cancelOpening();

    // Saves the open note, if any, before something else replaces it: false when the save failed (the
    // note then stays open, and the user has been told).
    QCoro::Task<bool> saveOpenNoteBeforeLeaving();
    // Before the window closes or the user signs out: writes the open note's copy, then saves the note.
    // Never throws.
    QCoro::Task<void> saveBeforeClosing();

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
    // Canvases the user deleted or is deleting: a drawing view that reports one of them late, while its
    // page is being put away, neither brings it back into the list nor writes its row again.
    QSet<QString> deletedCanvasIds;
    // Creates (no id) or updates the canvas row; a failure is shown, never thrown. False when the row
    // was not written (a version handed to an insert that runs already counts as written).
    QCoro::Task<bool> saveCanvas(CanvasModel canvas);
    // The id of the canvas drafted as `draftKey`: at once when known, after its insert while that runs;
    // none when it has no row (never inserted, or the insert failed) or this state went first.
    QCoro::Task<std::optional<QString>> canvasIdOf(QString draftKey);
    // The id its insert gave the canvas drafted as `draftKey`, or none yet.
    std::optional<QString> insertedCanvasId(const QString& draftKey) const;
    // Whether the canvas drafted as `draftKey` is being inserted.
    bool insertingCanvas(const QString& draftKey) const { return canvasInserts_.contains(draftKey); }
    // The draft is deleted while its insert runs: its row is deleted once it exists.
    void deleteCanvasDraft(const QString& draftKey);
    // Position of the canvas drafted as `draftKey` (with or without its id by now), or -1.
    qint64 canvasIndexOfDraft(const QString& draftKey) const;
    // Saves and releases the open canvas's page, shows no canvas for a moment, then opens
    // `pendingCanvasIndex`.
    QCoro::Task<void> cleanupBeforeCanvasSwitch();
    // Saves and releases the open canvas's page, then applies `change` (notified as `what`); with no
    // canvas open the change is applied at once.
    QCoro::Task<void> cleanupExcalidrawBeforeTransition(Changes what, std::function<void()> change);

    // --- Sidebar search (note_screen_search.cpp) ---
    // Opens or closes the search panel; the panel slides in while it opens.
    void toggleSearch();
    // The panel's search action: searchResults become the hits of `query` (none for an empty query). The
    // scan runs off the GUI thread and its hits are appended in pieces as it goes; the first piece replaces
    // the previous hits. A later search stops it. Ends when the hits are all in or a later search started.
    QCoro::Task<void> searchAction(QString query);
    // The accessible notes whose title or content text form contains `query`, ignoring case, in the list's
    // order. Searches the list held (kept current by the backend's change notices), off the GUI thread.
    QCoro::Task<QList<NoteModel>> searchNotes(QString query);
    // Notes scanned for one piece of a search action's hits: the first hits show long before the whole
    // list has been scanned, and the GUI thread takes in any piece within a frame.
    static constexpr qsizetype kSearchPieceNotes = 500;
    // Hits added to searchResults in one event at most: hits that came while the GUI thread was busy are
    // added a frame's worth at a time, never all at once.
    static constexpr qsizetype kSearchRowsPerEvent = 1000;
    // The panel's slide offset: -10 closed, 1 open, between while it moves (200 ms).
    double animationValue() const { return animationValue_; }
    QVariantAnimation* animationController() const { return animationController_; }

    // --- Sharing, likes, fork mode and merge requests (note_screen_community.cpp) ---
    // Read-only when shared and, in fork mode, not the user's own note; a private note is editable.
    bool readOnlyOnSelect(const NoteModel& note) const;
    // The owner's share toggle of the open note: saves first (a failed save toggles nothing), flips the
    // shared and forkable flags and the editor's read-only state, and stores the note. A failed store puts
    // the flags, the fork mode and the read-only state back and tells the user.
    QCoro::Task<void> toggleShare();
    // Likes or unlikes the open note, then puts its row read anew in place of the list entry. Failures are
    // printed only.
    QCoro::Task<void> handleLike();
    // Fork mode for the open note: an editable editor over the content it shows now.
    void enterForkMode();
    // Whether the open note is in fork mode with the content it began with.
    bool canCreateMergeRequest() const;
    // Stores the open note as it was stored and as the editor shows it as two fork copies, then a request
    // between them with the dialog's `title` and `description` (defaults only for a missing one), and
    // leaves fork mode. Every failure is shown.
    QCoro::Task<void> createMergeRequest(std::optional<QString> title, std::optional<QString> description);
    // What the open-requests list closed with: after an approval the lists are read again and the merged
    // note opens under the read-only rule. The id of the note opened, if any.
    QCoro::Task<std::optional<QString>> returnFromMergeRequests(QVariant result);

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
    // The insert of the canvas drafted as `draftKey` has returned, with or without a row.
    void canvasInsertFinished(QString draftKey);
    // The editor is to take the keyboard focus after the current frame.
    void editorFocusRequested();
    // The slash menu is to take the keyboard focus after the current frame.
    void slashMenuFocusRequested();
    // The floating toolbar is to hide and forget its pending delay.
    void inlineSelectionResetRequested();

private:
    void onLifecycle(norv::AppLifecycleState state);
    void onRouteChanged();
    // The change handler follows the editor on screen (again).
    void listenToEditor();
    // A fresh controller over an empty document, or over `content`, with the change handler attached.
    void replaceController();
    void replaceController(const QJsonArray& content, bool readOnly);
    // `copy`, when given, is a copy of `document` made aside for the saves' snapshots (see documentMirror_).
    void replaceController(norv::richtext::Document document, bool readOnly,
                           std::shared_ptr<const norv::richtext::Document> copy = nullptr);
    // What the editor shows of `note`: a forked note shows its fork's content.
    NoteContent shownContent(const NoteModel& note) const;
    // A note's content read into its document on a worker, with the copy the saves take their snapshots from
    // and, from `saved` (the stored content), the text they compare with; with `written`, the document's
    // operation list as well (freed on a pool thread).
    struct ReadNote {
        QString noteId;
        NoteContent content;
        NoteContent saved;
        norv::richtext::Document document;
        std::shared_ptr<const norv::richtext::Document> copy;
        QString savedText;
        std::shared_ptr<const QJsonArray> written;
    };
    static QCoro::Task<ReadNote> readNote(QString noteId, NoteContent content, NoteContent saved,
                                          bool written = false);
    // The editor over `content`, of the note `noteId` whose stored content is `saved`: from `read` while
    // the note and its contents are still those it was read from (then true).
    bool openRead(std::optional<ReadNote>& read, const QString& noteId, const NoteContent& content,
                  const NoteContent& saved, bool readOnly);
    // `fresh`, a list of notes just read, with the contents this state holds unchanged shared with it, so
    // that each note's content is held once however many lists name it.
    QCoro::Task<QList<NoteModel>> shareHeldContents(QList<NoteModel> fresh);
    // Follows the new controller's changes for the tag marking (note_screen_tags.cpp).
    void watchTagChanges();
    void noteTagChange(const norv::richtext::Delta& change);
    // Marks the lines left waiting on a next turn of the event loop (one turn queued at a time).
    void scheduleTagMarkingTurn();
    // Follows the new controller's changes for the hints it shows (note_screen_slash.cpp).
    void watchPlaceholderChanges();
    void notePlaceholderChange(const norv::richtext::Delta& change);
    // Writes the entries of the copy of `session`'s editor of a note: `document` as JSON text, now,
    // `title`, and what it was edited from (`base`, the stored content as JSON text). With `stored` (the
    // note's stored content as JSON text), a text that adds nothing to what is stored or already copied is
    // not written.
    QCoro::Task<void> writeTempCopy(QString noteId, QString session, QString title,
                                    std::shared_ptr<const norv::richtext::Document> document, QString base,
                                    std::optional<QString> stored = std::nullopt);
    // Drops one copy (its content key).
    QCoro::Task<void> clearTempCopy(QString key);
    // The note was stored by the editor whose copy is `ownKey`: its other copies are drafts older than
    // that save, which they are told.
    QCoro::Task<void> markDraftsSavedOver(QString noteId, QString ownKey);
    // The key of the copy the editor on screen writes; none when no note with an id is open.
    std::optional<QString> editorCopyKey() const;
    // Asks about the note's draft (the copy under `key`, read as `copy`) and carries the answer out; false
    // when it went unanswered or the state went meanwhile.
    QCoro::Task<bool> askAboutTempCopy(QString noteId, QString key, StoredCopy copy);
    // "복구" on a draft of a note saved after it: the draft goes under the note's text, so that neither is
    // lost.
    QCoro::Task<void> restoreBeside(QString noteId, QString key, QString content, QDateTime time);
    // Puts a link embed at `offset` (over the "@" before it unless the slash command asked), a blank after
    // it, and records the relation from the open note.
    void insertLinkEmbed(const norv::richtext::Embed& embed, const QString& targetId, qint64 offset,
                         bool fromSlashCommand);
    // A save that nobody awaits: its failure has been shown already.
    QCoro::Task<void> saveNoteQuietly();
    // The save loop's body; the pass that failed throws.
    QCoro::Task<void> runSaveLoop();
    // The links of `embeds`, the objects a content of `operationCount` operations inserts.
    QMap<QString, QString> extractLinksFromEmbeds(qsizetype operationCount,
                                                  const QList<QJsonObject>& embeds) const;

    norv::AppLifecycle* lifecycle_;
    norv::AppLifecycle::ObserverId lifecycleObserver_ = 0;
    std::shared_ptr<NoteRepository> noteRepo_;
    QString currentUserId_;
    std::unique_ptr<norv::richtext::RichTextController> controller_;
    // Follows the open document, so that a save or the live content takes its snapshot without copying
    // a long note on the window's thread.
    note_screen::DocumentMirror documentMirror_;
    quint64 controllerListener_ = 0;
    QPointer<norv::Router> router_;
    QMetaObject::Connection routeConnection_;
    bool wasOnNotesRoute_ = true;
    std::function<void(const QString&, bool)> messageSink_;
    // A canvas without id is inserted once: reports that arrive while its insert runs leave their newest
    // version here, written under the new id when the insert returns.
    struct CanvasInsert {
        std::optional<CanvasModel> newer;  // the newest version reported while the insert ran
        bool deleted = false;              // deleted while the insert ran: the row goes once it exists
    };
    QHash<QString, CanvasInsert> canvasInserts_;  // by draft key, while the canvas's insert runs
    QHash<QString, QString> insertedCanvasIds_;   // draft key -> the id its insert returned
    // Shared by the callers that arrive while a save loop runs.
    std::shared_ptr<QPromise<void>> saveCompleter_;
    // Counts replacements and edits of the open document, so a pass can tell whether the editor changed
    // while it awaited the backend.
    quint64 documentVersion_ = 0;
    // Counts the openings of notes, so a selection whose content was read on a worker opens only if no
    // newer opening began meanwhile.
    quint64 openRequest_ = 0;
    // Counts the reads of the own notes, and the one whose list is shown: a list read before another that
    // is shown already never takes its place.
    quint64 notesRead_ = 0;
    quint64 notesShown_ = 0;
    // The document version last published as live content; caret moves publish nothing new. Edits are
    // published once typing pauses: the operation list of a long note takes longer to build than a
    // keystroke may.
    std::optional<quint64> publishedVersion_;
    // The list last published, held so that the one a publication replaces is freed on a pool thread.
    std::shared_ptr<const QJsonArray> liveContent_;
    norv::Timer liveContentTimer_;
    void publishLiveContent(const QString& noteId);
    norv::Timer tempSaveTimer_;
    norv::Timer tempSaveMaxWaitTimer_;
    // Writes the open document's copies, keeping the text of the lines written last: a write while typing
    // goes on encodes the lines typed in since the one before. Made for each document opened.
    std::shared_ptr<norv::richtext::DocumentJsonText> tempCopyText_;
    std::shared_ptr<norv::richtext::DocumentJsonText> tempCopyText();
    // Notes deleted here: a copy write still under way for one of them stops.
    QSet<QString> deletedNoteIds_;
    // Copy writes by the order they started in, and the last one started for each copy: one whose text is
    // ready after a later one has started is dropped, so an older text never replaces a newer one.
    quint64 tempCopyWrites_ = 0;
    QHash<QString, quint64> latestTempCopy_;
    // The editing session of the editor on screen: new with each editor, and the one of the draft it was
    // restored from.
    QString editorSession_;
    // The copy key and the text its copy holds as last written here.
    std::optional<std::pair<QString, QString>> lastTempCopy_;
    // The document version last copied or found to need no copy: notifications that change nothing since
    // (a caret move) write nothing.
    std::optional<quint64> tempCopyVersion_;
    // Copies whose recovery question is on screen.
    QSet<QString> recoveryAsked_;
    QPointer<QWidget> dialogHost_;
    // Positions of the open document whose lines the next tag marking looks at; empty when from >= to.
    qsizetype tagDirtyFrom_ = 0;
    qsizetype tagDirtyTo_ = 0;
    QTimer* tagMarkingTurn_ = nullptr;
    // The hints of the open document while known; read again when slashPlaceholders() is next asked.
    QList<SlashPlaceholderInfo> placeholderRuns_;
    bool placeholderRunsKnown_ = false;
    QPointer<norv::richtext::RichTextEditor> editorView_;

    // --- Sidebar search ---
    // The panel's slide, and allAccessibleNotes read again after every write to the notes table.
    void setUpSearch();
    QCoro::Task<void> rebuildSearchIndex();
    // The index of allAccessibleNotes, once built (none when the state went meanwhile).
    QCoro::Task<std::shared_ptr<const NoteSearchIndex>> currentSearchIndex();
    // Scans `index` for `query` off the GUI thread, handing its hits to searchResults piece by piece.
    QCoro::Task<void> scanForHits(std::shared_ptr<const NoteSearchIndex> index, QString query);
    // The future keeps a copy of every piece: the hits sit behind a pointer both copies share, so that the
    // GUI thread takes the list over instead of copying each note.
    struct HitPiece {
        std::shared_ptr<QList<NoteModel>> hits;
        bool last = false;  // no hits follow
    };
    // Takes in the pieces the scan has delivered, whole (however many came meanwhile, a piece costs the
    // same); their hits reach searchResults in the events that follow.
    void takeHitPieces();
    // The scan is over: the last hits reach searchResults, then the search action ends.
    void finishHits();
    void queueHitFlush();
    // Moves at most kSearchRowsPerEvent waiting hits to searchResults, and queues the rest for later events.
    void flushHits();
    // Stops the scan under way: its pieces still on their way are dropped.
    void stopHitScan();
    // Has the repository read the texts of the keyword search (the answers' note search) in the background,
    // so that the first question asked in the notes finds them read.
    QCoro::Task<void> prepareKeywordSearch();
    QVariantAnimation* animationController_ = nullptr;
    double animationValue_ = -10;
    std::unique_ptr<norv::backend::ChangeSubscription> notesWatch_;
    // The reads of allAccessibleNotes under way: finished when the last of them has landed.
    std::shared_ptr<QPromise<void>> accessibleReads_;
    bool reloadAccessibleAgain_ = false;
    bool accessibleNotesRead_ = false;
    // Why allAccessibleNotes has never been read, while it has not.
    std::optional<QString> accessibleNotesFailure_;
    std::shared_ptr<const NoteSearchIndex> searchIndex_;
    bool buildingSearchIndex_ = false;
    // Finished when the build under way is done; searches that arrive meanwhile wait for it.
    std::shared_ptr<QPromise<void>> indexReady_;
    bool rebuildSearchIndexAgain_ = false;
    // Counts search actions, so that only the latest one writes its results.
    quint64 searchGeneration_ = 0;
    // The scan under way: its hits as they come, the object receiving them on the GUI thread, how many
    // pieces were taken in, and what the search action awaits. Counted, so that a flush queued for a scan
    // that was stopped does nothing.
    QFuture<HitPiece> hitScan_;
    QObject* hitScanWatcher_ = nullptr;
    int hitPiecesTaken_ = 0;
    std::shared_ptr<QPromise<void>> hitScanDone_;
    quint64 hitScanCount_ = 0;
    // Hits taken in and not yet in searchResults: the pieces of hitsWaiting_, the first of them from
    // hitsWaitingFrom_ on; hitsWaitingCount_ hits in all.
    std::deque<QList<NoteModel>> hitsWaiting_;
    qsizetype hitsWaitingFrom_ = 0;
    qsizetype hitsWaitingCount_ = 0;
    bool hitsEnded_ = false;        // the last piece is in
    bool hitScanFinished_ = false;  // and the scan has ended
    bool hitFlushQueued_ = false;
    bool hitScanDelivered_ = false;  // searchResults hold this scan's hits
    qsizetype hitScanNotes_ = 0;     // notes the scan looks at
};

}  // namespace app

Q_DECLARE_OPERATORS_FOR_FLAGS(app::NoteScreenState::Changes)
