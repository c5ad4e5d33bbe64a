/*
 * Runs the sidebar's menus and dialogs for notes, folders, canvases and PDFs, and carries out what
 * the user picks there. A menu entry carries a row's index or data, the dialog it opens keeps a
 * copy of the entry or its id, and the confirming coroutine works from that copy, finding the row
 * again where the list may have moved. The lists, the selection and the main area's flags are
 * shared through NoteScreenState and are changed here inside update(), together with the names of
 * the parts to refresh. Coroutines that use members hold a QPointer to this object and test it
 * after a wait, because the screen can close meanwhile. A deletion reaches the backend first, and
 * the row leaves the list after that has succeeded.
 */
#include "app/features/notes/views/note_screen/note_sidebar_menus.h"

#include <QFileInfo>
#include <QIcon>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRectF>
#include <QStringList>
#include <QWidget>
#include <chrono>
#include <exception>
#include <memory>

#include "app/common/backend_time.h"
#include "app/common/console.h"
#include "app/common/drawn_icon.h"
#include "app/common/theme.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/canvas/view_models/canvas_view_model.h"
#include "app/features/canvas/views/create_canvas_dialog.h"
#include "app/features/notes/models/folder_model.h"
#include "app/features/notes/repo/note_repository.h"
#include "app/features/notes/services/note_images.h"
#include "app/features/notes/views/note_screen/note_screen_state.h"
#include "app/features/notes/views/note_screen/note_screen_support.h"
#include "app/features/notes/views/note_screen/overlay_menu.h"
#include "app/features/notes/views/note_screen/sidebar_dialog.h"
#include "app/features/pdfviewer/models/pdf_processing_state.h"
#include "app/features/pdfviewer/utils/pdf_utils.h"
#include "app/features/pdfviewer/view_models/pdf_view_model.h"
#include "app/features/pdfviewer/views/pdf_processing_progress_dialog.h"
#include "platform/async/delay.h"
#include "platform/richtext/attribute.h"
#include "platform/richtext/controller.h"
#include "platform/richtext/delta.h"
#include "platform/state/errors.h"
#include "platform/state/state.h"

namespace app {

namespace {

using namespace std::chrono_literals;

// Serves as the stored title, as the heading text of the new document and as the title checked for
// duplicates, so the three agree.
const QString kNewNoteTitle = QStringLiteral("Undefined");
const QString kNewFolderName = QStringLiteral("New Folder");
const QString kDeleteLabel = QStringLiteral("삭제하기");
const QString kRenameLabel = QStringLiteral("이름 바꾸기");
// Where a menu's panel stands from its anchor.
constexpr QPoint kNoteMenuOffset(80, 20);
constexpr QPoint kFolderMenuOffset(60, 30);
constexpr QPoint kCanvasMenuOffset(60, 30);
constexpr QPoint kPdfMenuOffset(60, 30);
const QString kNewCanvasType = QStringLiteral("excalidraw");
// The field's limit and the counter both count UTF-16 units, so a character outside the basic
// plane, such as many emoji, uses up two of the 100.
constexpr int kCanvasNameMaxLength = 100;
// The drawing view of an open canvas is gone from the screen before its row is deleted.
constexpr auto kCanvasCloseGap = 100ms;
const QString kCanvasDuplicateMessage = QStringLiteral("같은 레벨에 동일한 다이어그램 제목이 있습니다.");

QString quoted(const QString& text) {
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Replaces the widget's own style sheet as a whole, so anything set on the widget that way before
// is dropped.
void setTextColor(QWidget* widget, const QColor& color) {
    widget->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(color)));
}

// The pipeline's state with `status` error and `message` as its error.
void failPdfPipeline(const QString& message) {
    // Goes through the process-wide container and needs no NoteSidebarMenus, so a failure can
    // still be recorded after the screen has closed.
    const PdfProcessingState now = norv::container().read(pdfViewModelProvider);
    norv::container()
        .notifier(pdfViewModelProvider)
        .setProcessingState(now.copyWith(PdfProcessingStatus::error, std::nullopt, std::nullopt, message));
}

// A bin whose strokes span x 4 to 20 and y 3 to 21: the lid line, three strokes for the handle,
// the body and two ribs.
QIcon sidebarDeleteIcon(const QColor& color) {
    return drawnIcon(color, [](QPainter& painter) {
        painter.drawLine(QPointF(4, 6), QPointF(20, 6));
        painter.drawLine(QPointF(9, 6), QPointF(10, 3));
        painter.drawLine(QPointF(10, 3), QPointF(14, 3));
        painter.drawLine(QPointF(14, 3), QPointF(15, 6));
        painter.drawRoundedRect(QRectF(6, 6, 12, 15), 2, 2);
        painter.drawLine(QPointF(10, 10), QPointF(10, 17));
        painter.drawLine(QPointF(14, 10), QPointF(14, 17));
    });
}

// A pencil: the polygon closes itself from (9, 19) back to the tip at (4, 20), and the extra line
// joins two points on its long edges to mark off the end.
QIcon sidebarEditIcon(const QColor& color) {
    return drawnIcon(color, [](QPainter& painter) {
        const QPointF pencil[] = {{4, 20}, {5, 15}, {16, 4}, {20, 8}, {9, 19}};
        painter.drawPolygon(pencil, 5);
        painter.drawLine(QPointF(13, 7), QPointF(17, 11));
    });
}

// The entry at `index` when it is in the list and has been stored (has an id).
template <typename Item>
std::optional<Item> storedItemAt(const QList<Item>& items, qint64 index) {
    // The index may come from a menu opened earlier, so the range is tested before the element is
    // touched; -1 and an index past the end both give nullopt. The copy returned stays valid when
    // the list changes later.
    if (index < 0 || index >= items.size() || !items[index].id) return std::nullopt;
    return items[index];
}

// Removes the entry at `index`; `selected` keeps naming the open entry, or -1 when that was the one removed.
template <typename Item>
void removeKeepingSelection(QList<Item>& items, qint64& selected, qint64 index) {
    // The index must be in range, which callers check first. With 4 selected, removing 2 makes it
    // 3, removing 4 makes it -1 and removing 6 leaves it at 4. A selection of -1 stays -1, since
    // no valid index is below it.
    items.removeAt(index);
    if (selected == index)
        selected = -1;
    else if (index < selected)
        --selected;
}

// The document of a new note: its title as a level-1 heading.
QJsonArray newNoteContent() {
    // The header attribute sits on the line break, not on the title text, because in a Delta the
    // format of a line belongs to the newline that ends it.
    return norv::richtext::Delta()
        .insert(kNewNoteTitle)
        .insert(QStringLiteral("\n"), norv::richtext::Attributes{{norv::richtext::keys::header, 1}})
        .toJson();
}

}  // namespace

// The screen becomes the QObject parent and so deletes this object with itself. The state is held
// by reference and has to outlive it.
NoteSidebarMenus::NoteSidebarMenus(NoteScreenState& state, QWidget* screen)
    : QObject(screen), state_(state), screen_(screen) {}

NoteSidebarMenus::~NoteSidebarMenus() {
    // The entries of an open menu capture this object, so the menu is dismissed before the object
    // goes.
    removeOverlay();
}

// --- Context menus ---

void NoteSidebarMenus::openMenu(QPoint anchor, QPoint offset, const QList<OverlayMenuEntry>& entries) {
    // The previous menu goes first, so this object has one menu open at a time; it goes even when
    // there is no screen left for a new one.
    removeOverlay();
    if (!screen_) return;
    contextMenuEntry_ = showOverlayMenu(screen_, anchor, offset, entries);
}

void NoteSidebarMenus::removeOverlay() {
    // Does nothing when no menu is open, so the deleting steps can call it without knowing how
    // they were started. Clearing the member keeps a second call from dismissing the same menu
    // again.
    if (contextMenuEntry_) contextMenuEntry_->dismiss();
    contextMenuEntry_ = nullptr;
}

void NoteSidebarMenus::showContextMenu(qint64 noteIndex, QPoint anchor) {
    // The entry carries the index, and deleteNote checks it against the list when clicked. The
    // returned task is dropped here: a QCoro task starts at once and runs on without its handle.
    openMenu(anchor, kNoteMenuOffset,
             {{kDeleteLabel, theme::color::red, sidebarDeleteIcon(theme::color::red),
               [this, noteIndex] { deleteNote(noteIndex); }}});
}

void NoteSidebarMenus::showFolderContextMenu(qint64 folderIndex, QPoint anchor) {
    openMenu(anchor, kFolderMenuOffset,
             {{kRenameLabel, theme::color::white, sidebarEditIcon(theme::color::white),
               [this, folderIndex] { renameFolder(folderIndex); }},
              {kDeleteLabel, theme::color::red, sidebarDeleteIcon(theme::color::red),
               [this, folderIndex] { deleteFolder(folderIndex); }}});
}

// --- Notes ---

QCoro::Task<void> NoteSidebarMenus::createNewNote() {
    // Closing the screen does not stop a suspended coroutine. This guard turns null when the
    // object is destroyed, and no member may be used after a wait until it has been tested.
    const QPointer<NoteSidebarMenus> self(this);
    if (state_.selectedNoteIndex != -1) {
        auto saving = state_.saveNote();
        co_await saving;
        if (!self) co_return;
    }
    // Compared without a folder, because the new note is given none. It comes after the save,
    // since the list may have changed during that wait.
    if (state_.hasDuplicateNoteTitle(std::nullopt, kNewNoteTitle)) {
        state_.showMessage(QStringLiteral("같은 레벨에 동일한 노트 제목이 있습니다."), true);
        co_return;
    }
    NoteModel note;
    note.title = kNewNoteTitle;
    note.content = newNoteContent();
    note.creator = state_.currentUserId();
    note.createdAt = localNow();
    std::optional<QString> id;
    try {
        auto inserting = state_.noteRepo()->insertNote(note);
        id = co_await inserting;
    } catch (...) {
        co_return;  // nothing was added; the open note was saved before
    }
    // A note without an id is not listed, because opening, finding and deleting it all go by id.
    // If the screen has closed meanwhile, the row stays stored and just this screen's list goes
    // without it.
    if (!id || !self) co_return;
    note.id = id;
    // The note is in the list before navigateToNote runs, as that call gets nothing but the id.
    // The graph, the PDF viewer and the canvas selection are cleared in the same update, so the
    // main area is free for the note.
    state_.update(NoteScreenState::Notes | NoteScreenState::Selection | NoteScreenState::MainArea, [&] {
        state_.notes.append(note);
        state_.showGraphView = false;
        state_.showPdfViewer = false;
        state_.selectedPdfId.reset();
        state_.selectedCanvasIndex = -1;
    });
    auto opening = state_.navigateToNote(*id);
    co_await opening;
}

QCoro::Task<void> NoteSidebarMenus::deleteNote(qint64 noteIndex) {
    const std::optional<NoteModel> note = storedItemAt(state_.notes, noteIndex);
    if (!note) co_return;
    // The confirm step holds the note itself rather than its index: if the list shifts while the
    // dialog is open, the note named in the question is still the one deleted.
    openDeleteDialog(
        QStringLiteral("노트 삭제"),
        QStringLiteral("정말로 \"") + note->title + QStringLiteral("\" 노트를 삭제하시겠습니까?"), {},
        [this, note = *note](QPointer<SidebarDialog> dialog) { return confirmDeleteNote(dialog, note); });
    co_return;
}

// Shared by notes and folders. Pressing the button does not close the dialog here; `confirm` gets
// a pointer to it and accepts it once the deletion has succeeded, so a failure can leave it open.
// The pointer turns null if the dialog is destroyed while the task runs.
void NoteSidebarMenus::openDeleteDialog(const QString& title, const QString& question, const QString& warning,
                                        std::function<QCoro::Task<void>(QPointer<SidebarDialog>)> confirm) {
    if (!screen_) return;
    auto* dialog = new SidebarDialog(screen_, title);
    dialog->setObjectName(QStringLiteral("deleteDialog"));
    dialog->addText(question);
    if (!warning.isEmpty()) dialog->addText(warning, true);
    dialog->addCancelButton();
    dialog->addActionButton(QStringLiteral("삭제"),
                            [dialog = QPointer<SidebarDialog>(dialog), confirm] { return confirm(dialog); });
    dialog->present();
}

QCoro::Task<void> NoteSidebarMenus::confirmDeleteNote(QPointer<SidebarDialog> dialog, NoteModel note) {
    const QPointer<NoteSidebarMenus> self(this);
    // Repository, user and storage are taken before the first wait. The whole deletion then works
    // for one user, and once the row is being deleted it can finish without this object.
    const std::shared_ptr<NoteRepository> repo = state_.noteRepo();
    const QString userId = state_.currentUserId();
    const norv::backend::StorageClient storage = repo->client().storage();
    // Read while the note exists: forks of it are readable only then.
    auto readingUsage = NoteImageUsage::read(repo->client());
    NoteImageUsage usage = co_await readingUsage;
    if (!self) co_return;
    // The editor's content is added before anything is released, so an image that stands in the
    // open note but not yet in its saved row still counts as used.
    addOpenEditorTo(usage);
    // The images to drop are worked out while the usage is complete, but their files are removed
    // after deleteNote has succeeded. If that throws, the note still has its pictures.
    const QStringList images = usage.releaseNote(note, userId, storage);
    try {
        auto deleting = repo->deleteNote(*note.id, userId);
        co_await deleting;
    } catch (...) {
        co_return;  // the dialog stays for another try; the lists are as they were
    }
    // Uses locals alone, so the files are removed even if the screen has closed since the row
    // went; the guard is tested after the loop.
    for (const QString& url : images) {
        auto removing = deleteImageFromSupabase(url, storage, userId);
        co_await removing;
    }
    if (!self) co_return;
    // Found again by id: the list may have changed while the row was being deleted.
    const qint64 index = state_.noteIndexOf(*note.id);
    // A note that has already left the list needs no update, and the dialog is closed all the
    // same. Selection is reported too, because removing a row above the open note moves its index.
    if (index >= 0) {
        state_.update(NoteScreenState::Notes | NoteScreenState::Selection,
                      [&] { removeKeepingSelection(state_.notes, state_.selectedNoteIndex, index); });
    }
    if (dialog) dialog->accept();
    removeOverlay();
}

// Adds the live document of the open note, which can be ahead of what is stored. With no note
// open, an index out of range or no controller, the usage stays as it was read.
void NoteSidebarMenus::addOpenEditorTo(NoteImageUsage& usage) const {
    const qint64 open = state_.selectedNoteIndex;
    if (open < 0 || open >= state_.notes.size() || !state_.controller()) return;
    usage.addContent(state_.notes[open].id.value_or(QString()), state_.controller()->document().toJson());
}

// --- Folders ---

void NoteSidebarMenus::showCreateFolderDialog(std::optional<QString> parentId) {
    if (!screen_) return;
    auto* dialog = new SidebarDialog(screen_, QStringLiteral("Create New Folder"));
    dialog->setObjectName(QStringLiteral("createFolderDialog"));
    QLineEdit* field = dialog->addField({}, QStringLiteral("폴더 이름을 입력하세요"));
    // What is typed, as typed; an untouched field makes the default name.
    auto held = std::make_shared<QString>(kNewFolderName);
    connect(field, &QLineEdit::textChanged, dialog, [held](const QString& text) { *held = text; });
    dialog->addCancelButton();
    // The dialog closes at once and the insert runs on by itself; a failure therefore leaves no
    // dialog to return to. With `this` as the context, the connection ends when this object is
    // destroyed.
    connect(dialog->addButton(QStringLiteral("생성")), &QPushButton::clicked, this,
            [this, dialog, held, parentId] {
                dialog->accept();
                createFolder(*held, parentId);
            });
    dialog->present();
}

// The parameters are taken by value so that the coroutine frame owns them: references into the
// button's handler would dangle once the dialog is deleted while the insert is waiting.
QCoro::Task<void> NoteSidebarMenus::createFolder(QString name, std::optional<QString> parentId) {
    const QPointer<NoteSidebarMenus> self(this);
    FolderModel folder;
    folder.creator = state_.currentUserId();
    folder.name = name;
    folder.createdAt = localNow();
    folder.parent = parentId;
    std::optional<QString> id;
    try {
        auto inserting = state_.noteRepo()->insertFolder(folder);
        id = co_await inserting;
    } catch (...) {
        co_return;  // the dialog is closed already; nothing was added
    }
    // The folder is listed after it has its id, unlike a new canvas, which is shown first and
    // stored in the background.
    if (!id || !self) co_return;
    folder.id = id;
    state_.update(NoteScreenState::Folders, [&] { state_.folders.append(folder); });
}

void NoteSidebarMenus::renameFolder(qint64 folderIndex) {
    const std::optional<FolderModel> folder = storedItemAt(state_.folders, folderIndex);
    if (!folder || !screen_) return;
    auto* dialog = new SidebarDialog(screen_, QStringLiteral("Rename Folder"));
    dialog->setObjectName(QStringLiteral("renameFolderDialog"));
    QLineEdit* field = dialog->addField(folder->name, QStringLiteral("이름을 입력하세요"));
    // The text slot and the save button share this string, so the button reads what was typed last
    // and not the name the dialog opened with.
    auto held = std::make_shared<QString>(folder->name);
    connect(field, &QLineEdit::textChanged, dialog, [held](const QString& text) { *held = text; });
    dialog->addCancelButton();
    dialog->addActionButton(QStringLiteral("저장"),
                            [this, dialog = QPointer<SidebarDialog>(dialog), id = *folder->id, held] {
                                return saveFolderName(dialog, id, *held);
                            });
    dialog->present();
}

QCoro::Task<void> NoteSidebarMenus::saveFolderName(QPointer<SidebarDialog> dialog, QString folderId,
                                                   QString name) {
    const QPointer<NoteSidebarMenus> self(this);
    const qint64 index = state_.folderIndexOf(folderId);
    if (index < 0) co_return;
    // Works on a copy and leaves the list alone. The new name reaches the list through
    // loadFolders, so after a failed update the old name is still the one shown.
    FolderModel renamed = state_.folders[index];
    renamed.creator = state_.currentUserId();
    renamed.name = name;
    // The creation time stays the folder's own: the list is ordered by it, so the folder keeps its place.
    try {
        auto updating = state_.noteRepo()->updateFolder(renamed, state_.currentUserId());
        co_await updating;
        if (!self) co_return;
        // Inside the same try as the update: if the reload throws, the dialog also stays open
        // although the row is renamed by then, and pressing again writes the same name once more.
        auto reloading = state_.loadFolders();
        co_await reloading;
    } catch (...) {
        co_return;  // the dialog stays for another try
    }
    if (dialog) dialog->accept();
}

QCoro::Task<void> NoteSidebarMenus::deleteFolder(qint64 folderIndex) {
    const std::optional<FolderModel> folder = storedItemAt(state_.folders, folderIndex);
    if (!folder) co_return;
    // The id alone is passed on. Which notes are inside is decided when the user confirms, so a
    // note put into the folder while the dialog was open is included.
    openDeleteDialog(
        QStringLiteral("폴더 삭제"),
        QStringLiteral("정말로 \"") + folder->name + QStringLiteral("\" 폴더를 삭제하시겠습니까?"),
        QStringLiteral("‼️ 폴더 안의 모든 노트도 함께 삭제됩니다."),
        [this, id = *folder->id](QPointer<SidebarDialog> dialog) { return confirmDeleteFolder(dialog, id); });
    co_return;
}

QCoro::Task<void> NoteSidebarMenus::confirmDeleteFolder(QPointer<SidebarDialog> dialog, QString folderId) {
    const QPointer<NoteSidebarMenus> self(this);
    const std::shared_ptr<NoteRepository> repo = state_.noteRepo();
    const QString userId = state_.currentUserId();
    const norv::backend::StorageClient storage = repo->client().storage();
    // Copies gathered before the first wait, because the list may change while the loop below is
    // suspended. A note without an id has no row to delete; it leaves the list at the end with the
    // others.
    QList<NoteModel> inside;
    for (const NoteModel& note : state_.notes)
        if (note.folder == folderId && note.id) inside.append(note);
    auto readingUsage = NoteImageUsage::read(repo->client());
    NoteImageUsage usage = co_await readingUsage;
    if (!self) co_return;
    addOpenEditorTo(usage);
    // Strictly one after another, so a failure leaves a clear cut: what was deleted before it stays deleted.
    try {
        for (const NoteModel& note : inside) {
            // An image goes only with the last note of the folder that shows it.
            const QStringList images = usage.releaseNote(note, userId, storage);
            auto deleting = repo->deleteNote(*note.id, userId);
            co_await deleting;
            for (const QString& url : images) {
                auto removing = deleteImageFromSupabase(url, storage, userId);
                co_await removing;
            }
        }
        // The folder's row goes last. If a note's deletion throws, the folder is still there for
        // the notes that remain.
        auto deleting = repo->deleteFolder(folderId, userId);
        co_await deleting;
    } catch (...) {
        // Printed before the guard is tested, so the failure is logged even when the screen has
        // gone and no message can be shown.
        printFailure(QStringLiteral("Error deleting folder and its notes: "), std::current_exception());
        if (!self) co_return;
        state_.showMessage(QStringLiteral("폴더 삭제 중 오류가 발생했습니다"), true);
        co_return;
    }
    if (!self) co_return;
    state_.update(NoteScreenState::Notes | NoteScreenState::Folders | NoteScreenState::Selection, [&] {
        // Walking from the end means a removal does not shift the rows still to be visited, so `i`
        // and `selected` both stay positions in the old list. If rows 0, 2 and 5 go while 4 is
        // selected, removedBefore is 2 and the selection becomes 2; if row 2 was selected, it
        // becomes -1.
        const qint64 selected = state_.selectedNoteIndex;
        bool selectedRemoved = false;
        qint64 removedBefore = 0;
        for (qint64 i = state_.notes.size() - 1; i >= 0; --i) {
            if (state_.notes[i].folder != folderId) continue;
            if (i == selected) selectedRemoved = true;
            if (i < selected) ++removedBefore;
            state_.notes.removeAt(i);
        }
        if (selected >= 0) state_.selectedNoteIndex = selectedRemoved ? -1 : selected - removedBefore;
        const qint64 index = state_.folderIndexOf(folderId);
        if (index >= 0) state_.folders.removeAt(index);
    });
    if (dialog) dialog->accept();
    removeOverlay();
}

// --- Canvases ---

void NoteSidebarMenus::showCanvasContextMenu(qint64 canvasIndex, QPoint anchor) {
    openMenu(anchor, kCanvasMenuOffset,
             {{kRenameLabel, theme::color::white, sidebarEditIcon(theme::color::white),
               [this, canvasIndex] { renameCanvas(canvasIndex); }},
              {kDeleteLabel, theme::color::red, sidebarDeleteIcon(theme::color::red),
               [this, canvasIndex] { deleteCanvas(canvasIndex); }}});
}

// Finds the canvas a dialog was opened for, or gives -1 when it has gone. One with an id is
// searched for and the hint is ignored: opened at 3 with an earlier row removed since, it is found
// at 2. One without an id is accepted at the hint alone, and there its title and creation time
// must still match.
qint64 NoteSidebarMenus::canvasIndexNow(const CanvasModel& canvas, qint64 hint) const {
    const QList<CanvasModel>& canvases = state_.canvases;
    if (canvas.id) {
        for (qsizetype i = 0; i < canvases.size(); ++i)
            if (canvases[i].id == canvas.id) return i;
        return -1;
    }
    // Not stored yet: only its place tells it apart, unless its insert has given it an id meanwhile.
    if (hint < 0 || hint >= canvases.size()) return -1;
    const CanvasModel& there = canvases[hint];
    return there.title == canvas.title && there.createdAt == canvas.createdAt ? hint : -1;
}

void NoteSidebarMenus::showCreateCanvasDialog() {
    if (!screen_) return;
    // The dialog belongs to the screen and not to this object, so its callback holds a guarded
    // pointer instead of `this`.
    const QPointer<NoteSidebarMenus> self(this);
    auto* dialog = new CreateCanvasDialog(
        [self](const QString& title) {
            if (self) self->createNewCanvas(title);
        },
        screen_);
    // open() returns at once and no pointer is kept here, so the dialog has to delete itself when
    // closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

QCoro::Task<void> NoteSidebarMenus::createNewCanvas(QString title) {
    const QPointer<NoteSidebarMenus> self(this);
    if (state_.hasDuplicateCanvasTitle(std::nullopt, title)) {
        state_.showMessage(kCanvasDuplicateMessage, true);
        co_return;
    }
    // The new canvas takes the open note's place: the note is stored first, and stays open if it cannot be.
    auto saving = state_.saveOpenNoteBeforeLeaving();
    if (!co_await saving || !self) co_return;
    // Checked again because another canvas may have taken the title while the note was being
    // saved. The first check avoids saving and leaving the note for a title that is taken already.
    if (state_.hasDuplicateCanvasTitle(std::nullopt, title)) {
        state_.showMessage(kCanvasDuplicateMessage, true);
        co_return;
    }
    const CanvasModel canvas(title, state_.currentUserId(), kNewCanvasType);
    // The change is handed to another coroutine, so it captures the state and a copy of the canvas
    // and does not depend on this object still being there when it runs.
    NoteScreenState* state = &state_;
    // An open canvas hands its page's scene over before the new one replaces it.
    auto opening = state_.cleanupExcalidrawBeforeTransition(
        NoteScreenState::Canvases | NoteScreenState::Selection | NoteScreenState::MainArea, [state, canvas] {
            state->canvases.append(canvas);
            state->selectedCanvasIndex = state->canvases.size() - 1;
            state->selectedNoteIndex = -1;
            state->showGraphView = false;
            state->showPdfViewer = false;
        });
    co_await opening;
    if (!self) co_return;
    // Inserted in the background while the canvas is open already; the entry gets its id when it returns.
    state_.saveCanvas(canvas);
}

// Unlike storedItemAt, this accepts a canvas without an id, since one whose insert is still
// running can be renamed or deleted too. `purpose` serves the log line alone. The result is a copy
// for the dialog to keep.
std::optional<CanvasModel> NoteSidebarMenus::canvasForDialog(qint64 canvasIndex,
                                                             const QString& purpose) const {
    if (canvasIndex < 0 || canvasIndex >= state_.canvases.size()) {
        printLine(QStringLiteral("Invalid canvas index for %1: %2").arg(purpose).arg(canvasIndex));
        return std::nullopt;
    }
    if (!screen_) return std::nullopt;
    return state_.canvases[canvasIndex];
}

void NoteSidebarMenus::renameCanvas(qint64 canvasIndex) {
    const std::optional<CanvasModel> found = canvasForDialog(canvasIndex, QStringLiteral("rename"));
    if (!found) return;
    const CanvasModel canvas = *found;
    auto* dialog = new SidebarDialog(screen_, QStringLiteral("다이어그램 이름 변경"), false);
    dialog->setObjectName(QStringLiteral("renameCanvasDialog"));
    QLineEdit* field = dialog->addField(canvas.title, QStringLiteral("다이어그램 이름을 입력하세요"));
    field->setMaxLength(kCanvasNameMaxLength);
    QLabel* counter = dialog->addText({}, true);
    counter->setObjectName(QStringLiteral("canvasNameCounter"));
    counter->setAlignment(Qt::AlignRight);
    QLabel* error = dialog->addText(QStringLiteral("이름을 입력해주세요"), true);
    error->setObjectName(QStringLiteral("canvasNameError"));
    setTextColor(error, theme::color::red);
    auto held = std::make_shared<QString>(canvas.title.trimmed());
    // The counter measures the text as typed while the error looks at the trimmed name: three
    // spaces show 3/100 and the error together.
    const auto show = [field, counter, error, held] {
        counter->setText(QStringLiteral("%1/%2").arg(field->text().size()).arg(kCanvasNameMaxLength));
        error->setVisible(held->isEmpty());
    };
    // textChanged fires on edits, so the first state has to be set by hand; otherwise the counter
    // would be empty and the error visible when the dialog opens.
    show();
    connect(field, &QLineEdit::textChanged, dialog, [held, show](const QString& text) {
        *held = text.trimmed();
        show();
    });
    dialog->addCancelButton();
    dialog->addActionButton(QStringLiteral("저장"),
                            [this, dialog = QPointer<SidebarDialog>(dialog), canvas, canvasIndex, held] {
                                return saveCanvasName(dialog, canvas, canvasIndex, *held);
                            });
    dialog->present();
}

QCoro::Task<void> NoteSidebarMenus::saveCanvasName(QPointer<SidebarDialog> dialog, CanvasModel canvas,
                                                   qint64 hint, QString name) {
    const QPointer<NoteSidebarMenus> self(this);
    const QString title = name.trimmed();
    if (title.isEmpty()) {
        state_.showMessage(QStringLiteral("다이어그램 이름을 입력해주세요"));
        co_return;
    }
    const qint64 index = canvasIndexNow(canvas, hint);
    if (index < 0) {
        // Gone from the list while the dialog was open: there is nothing left to rename.
        if (dialog) dialog->reject();
        co_return;
    }
    // The rename starts from what the list holds now, not from the dialog's copy: an insert that
    // finished meanwhile may have given the entry an id the copy lacks.
    const CanvasModel current = state_.canvases[index];
    // Its own title first: a canvas never clashes with itself, stored or not.
    if (title == current.title) {
        if (dialog) dialog->accept();
        co_return;
    }
    // The canvas's own folder and id go along, so the title is checked at its own level and
    // against the other canvases there.
    if (state_.hasDuplicateCanvasTitle(current.folderId, title, current.id)) {
        state_.showMessage(kCanvasDuplicateMessage, true);
        co_return;
    }
    const CanvasModel renamed = current.copyWith({.title = title});
    // `index` can still be used, because nothing has been awaited since it was looked up.
    state_.update(NoteScreenState::Canvases | NoteScreenState::Accessible, [&] {
        state_.canvases[index] = renamed;
        // Two missing ids compare equal, so without this return an unstored canvas would overwrite
        // each shared entry that has no id either.
        if (!renamed.id) return;
        for (CanvasModel& shared : state_.allAccessibleCanvases)
            if (shared.id == renamed.id) shared = renamed;
    });
    auto saving = state_.saveCanvas(renamed);
    const bool saved = co_await saving;
    // A failed save has told the user already; the dialog stays for another try.
    if (!saved || !self) co_return;
    if (dialog) dialog->accept();
    state_.showMessage(QStringLiteral("다이어그램 이름이 ") + quoted(title) +
                       QStringLiteral("로 변경되었습니다"));
}

void NoteSidebarMenus::deleteCanvas(qint64 canvasIndex) {
    const std::optional<CanvasModel> found = canvasForDialog(canvasIndex, QStringLiteral("deletion"));
    if (!found) return;
    const CanvasModel canvas = *found;
    auto* dialog = new SidebarDialog(screen_, QStringLiteral("다이어그램 삭제"), false);
    dialog->setObjectName(QStringLiteral("deleteCanvasDialog"));
    dialog->addText(QStringLiteral("정말로 ") + quoted(canvas.title) +
                    QStringLiteral(" 다이어그램을 삭제하시겠습니까?"));
    setTextColor(dialog->addText(QStringLiteral("⚠️ 이 작업은 되돌릴 수 없습니다."), true),
                 theme::color::red);
    dialog->addCancelButton();
    // The button stays disabled while a press runs: a second press cannot start a second deletion.
    QPushButton* confirm = dialog->addActionButton(
        QStringLiteral("삭제"), [this, dialog = QPointer<SidebarDialog>(dialog), canvas, canvasIndex] {
            return confirmDeleteCanvas(dialog, canvas, canvasIndex);
        });
    setTextColor(confirm, theme::color::red);
    dialog->present();
}

QCoro::Task<void> NoteSidebarMenus::confirmDeleteCanvas(QPointer<SidebarDialog> dialog, CanvasModel canvas,
                                                        qint64 hint) {
    const QPointer<NoteSidebarMenus> self(this);
    try {
        const qint64 index = canvasIndexNow(canvas, hint);
        // With no canvas open the selection is -1, and a canvas that has left the list is -1 as
        // well; the first test keeps those two from being taken for a match.
        if (index >= 0 && index == state_.selectedCanvasIndex) {
            state_.update(NoteScreenState::Selection | NoteScreenState::MainArea,
                          [&] { state_.selectedCanvasIndex = -1; });
            auto waiting = norv::delay(kCanvasCloseGap);
            co_await waiting;
            if (!self) co_return;
        }
        // A canvas without id was never stored: it only leaves the list.
        if (canvas.id) {
            // From here on a late report of its closed drawing view cannot write the row again.
            state_.deletedCanvasIds.insert(*canvas.id);
            auto deleting = norv::container().notifier(canvasProvider).deleteCanvas(*canvas.id);
            co_await deleting;
        }
    } catch (...) {
        const QString error = norv::describeError(std::current_exception());
        printLine(QStringLiteral("캔버스 삭제 중 오류: ") + error);
        if (!self) co_return;
        // The row is still there after a failure, so its id is taken out again and later saves of
        // this canvas are not held back. The dialog closes here, where the note and folder dialogs
        // stay open, and the message carries the error.
        if (canvas.id) state_.deletedCanvasIds.remove(*canvas.id);
        if (dialog) dialog->reject();
        state_.showMessage(QStringLiteral("다이어그램 삭제 중 오류가 발생했습니다: ") + error, true);
        co_return;
    }
    if (!self) co_return;
    // Found again: the list may have changed while the row was being deleted.
    const qint64 index = canvasIndexNow(canvas, hint);
    // If the deleted canvas was the open one, the selection is -1 already and stays so. Otherwise
    // it may have to move: with canvas 5 open, deleting 2 makes it 4.
    if (index >= 0) {
        state_.update(NoteScreenState::Canvases | NoteScreenState::Selection | NoteScreenState::MainArea,
                      [&] { removeKeepingSelection(state_.canvases, state_.selectedCanvasIndex, index); });
    }
    if (dialog) dialog->accept();
    removeOverlay();
    showSnackBar(
        screen_,
        QStringLiteral("다이어그램 ") + quoted(canvas.title) + QStringLiteral("이(가) 삭제되었습니다"),
        theme::color::green);
}

// --- PDFs ---

void NoteSidebarMenus::showSupabasePdfContextMenu(QVariantMap row, QPoint anchor) {
    // The entry carries the whole row instead of an index, so a reload of the PDF list while the
    // menu is open cannot point it at another document.
    openMenu(anchor, kPdfMenuOffset,
             {{kDeleteLabel, theme::color::red, sidebarDeleteIcon(theme::color::red),
               [this, row] { deleteSupabasePdf(row); }}});
}

void NoteSidebarMenus::deleteSupabasePdf(QVariantMap row) {
    if (!screen_) return;
    auto* dialog = new SidebarDialog(screen_, QStringLiteral("PDF 문서 삭제"));
    dialog->setObjectName(QStringLiteral("deletePdfDialog"));
    dialog->addText(
        QStringLiteral("정말로 ") + quoted(row.value(QStringLiteral("file_name")).toString()) +
        QStringLiteral(" 문서를 삭제하시겠습니까?\n\n⚠️ Vector Store에서도 완전히 "
                       "삭제됩니다."));
    dialog->addCancelButton();
    connect(dialog->addButton(QStringLiteral("삭제")), &QPushButton::clicked, this, [this, dialog, row] {
        // The dialog closes before the deletion starts, so the outcome is told by a message. The
        // plain pointer is enough, because the button that runs this lives inside the dialog.
        dialog->accept();
        confirmDeleteSupabasePdf(row);
    });
    dialog->present();
}

QCoro::Task<void> NoteSidebarMenus::confirmDeleteSupabasePdf(QVariantMap row) {
    const QPointer<NoteSidebarMenus> self(this);
    const QString id = row.value(QStringLiteral("id")).toString();
    const QString fileName = row.value(QStringLiteral("file_name")).toString();
    try {
        auto deleting = norv::container().notifier(pdfViewModelProvider).deletePdf(id);
        // False: the failure has been printed; the lists stay as they are.
        if (!co_await deleting || !self) co_return;
        // The viewer closes when it shows this very document, and does so before the reload, so it
        // is not left on a document that no longer exists. With no PDF selected the comparison is
        // false.
        if (state_.selectedPdfId == id) {
            state_.update(NoteScreenState::Selection | NoteScreenState::MainArea, [&] {
                state_.selectedPdfId.reset();
                state_.showPdfViewer = false;
            });
        }
        auto reloading = state_.loadPdfDocuments();
        co_await reloading;
        if (!self) co_return;
        state_.showMessage(fileName + QStringLiteral(" 문서가 삭제되었습니다."));
    } catch (...) {
        const QString error = norv::describeError(std::current_exception());
        printLine(QStringLiteral("❌ PDF 삭제 오류: ") + error);
        if (self) state_.showMessage(QStringLiteral("문서 삭제 중 오류가 발생했습니다: ") + error, true);
    }
}

QCoro::Task<void> NoteSidebarMenus::selectPdfFile() {
    const QPointer<NoteSidebarMenus> self(this);
    PickedFile file;
    try {
        printLine(QStringLiteral("📁 PDF 파일 선택 시작..."));
        norv::FileTypeGroup pdfs;
        pdfs.label = QStringLiteral("PDF");
        pdfs.extensions = {QStringLiteral("pdf")};
        auto picking = files_.openFile({pdfs});
        const std::optional<QString> path = co_await picking;
        // Cancelled, or nothing on disk to read: nothing to say.
        if (!path || path->isEmpty() || !self) co_return;
        file.path = *path;
        // The last part of the path: /docs/report.pdf gives report.pdf, which the dialog, the
        // upload and the final message all use.
        file.name = QFileInfo(*path).fileName();
        // Read off the event loop once, for its size and for the upload.
        auto reading = readPickedFile(file);
        file.bytes = co_await reading;
        // Up to here a closed screen ends the whole action, as nothing has been sent yet.
        if (!self) co_return;
        printLine(QStringLiteral("📄 선택된 파일: ") + file.name);
        printLine(QStringLiteral("📏 파일 크기: %1 bytes").arg(file.bytes->size()));
        printLine(QStringLiteral("📂 파일 경로: ") + *file.path);
        // Cleared before the dialog is built, so it does not start from the status of an earlier
        // PDF and finishPdfAdding does not pick up that one's id.
        norv::container().notifier(pdfViewModelProvider).resetState();
        if (screen_) {
            // The callbacks are constructor arguments and so exist before the dialog's pointer
            // does. They share this slot, which is filled right after construction and turns null
            // once the dialog is destroyed.
            auto shown = std::make_shared<QPointer<PdfProcessingProgressDialog>>();
            auto* dialog = new PdfProcessingProgressDialog(
                file.name,
                [self, shown, name = file.name] {
                    if (self) self->finishPdfAdding(*shown, name);
                },
                [self, shown] {
                    // The failure can be reported from the dialog's own code, so it is freed with
                    // deleteLater and not deleted in the middle of its own call.
                    if (*shown) {
                        (*shown)->done(QDialog::Rejected);
                        (*shown)->deleteLater();
                    }
                    if (self)
                        self->state_.showMessage(QStringLiteral("PDF 처리 중 오류가 발생했습니다"), true);
                },
                screen_);
            *shown = dialog;
            dialog->open();
        }
    } catch (...) {
        const QString error = norv::describeError(std::current_exception());
        printLine(QStringLiteral("❌ Error selecting PDF file: ") + error);
        if (self) state_.showMessage(QStringLiteral("PDF 파일 선택 중 오류가 발생했습니다: ") + error, true);
        co_return;
    }
    // The pipeline belongs to the process: it runs to its end even when the screen goes meanwhile.
    auto processing = processPickedPdf(std::move(file));
    co_await processing;
}

// Touches no member, which lets it run on after this object is gone. An empty result, a missing
// text and an exception all end in failPdfPipeline, so each failure shows up in the provider's
// state instead of reaching the caller.
QCoro::Task<void> NoteSidebarMenus::processPickedPdf(PickedFile file) {
    printLine(QStringLiteral("🔄 Upstage Document Parse 시작..."));
    try {
        auto parsing = PdfUtils::callUpstageDocumentParse(file);
        const QJsonObject result = co_await parsing;
        if (result.isEmpty()) {
            failPdfPipeline(QStringLiteral("PDF 분석에 실패했습니다."));
            co_return;
        }
        printLine(QStringLiteral("🎉 Upstage API 분석 완료!"));
        const std::optional<QString> text = PdfUtils::extractTextFromAnalysisResult(result);
        if (!text || text->isEmpty()) {
            printLine(QStringLiteral("⚠️ 텍스트를 추출할 수 없습니다."));
            failPdfPipeline(QStringLiteral("텍스트를 추출할 수 없습니다."));
            co_return;
        }
        printLine(QStringLiteral("📝 추출된 텍스트 길이: %1 글자").arg(text->size()));
        auto storing = norv::container()
                           .notifier(pdfViewModelProvider)
                           .processPdfToVectorStore(*text, file.name, file.path.value_or(QString()), file);
        co_await storing;
        printLine(QStringLiteral("✅ PDF 처리 완료"));
    } catch (...) {
        const QString error = norv::describeError(std::current_exception());
        printLine(QStringLiteral("❌ PDF 처리 중 오류: ") + error);
        failPdfPipeline(error);
    }
}

QCoro::Task<void> NoteSidebarMenus::finishPdfAdding(QPointer<PdfProcessingProgressDialog> dialog,
                                                    QString fileName) {
    const QPointer<NoteSidebarMenus> self(this);
    // Closed before the reload and the navigation, so the progress dialog does not stand over the
    // PDF when it opens.
    if (dialog) {
        dialog->done(QDialog::Accepted);
        dialog->deleteLater();
    }
    auto reloading = state_.loadPdfDocuments();
    co_await reloading;
    if (!self) co_return;
    // The id is read from the provider's state. Without one the dialog is closed and the list is
    // fresh, but no PDF is opened and no message is shown.
    const std::optional<QString> pdfId = norv::container().read(pdfViewModelProvider).pdfId;
    if (!pdfId) co_return;
    // A minimal row to fall back on: if the reloaded list has an entry with this id, its full row
    // is used, and otherwise the PDF is opened with id and file name alone.
    QVariantMap row{{QStringLiteral("id"), *pdfId}, {QStringLiteral("file_name"), fileName}};
    for (const QVariantMap& listed : state_.pdfDocuments)
        if (listed.value(QStringLiteral("id")).toString() == *pdfId) row = listed;
    // Opened as any PDF is: the open note is saved and an open canvas hands over its scene first.
    auto opening = state_.navigateToPdf(row);
    co_await opening;
    if (!self) co_return;
    state_.showMessage(QStringLiteral("PDF 파일이 추가되었습니다: ") + fileName);
}

}  // namespace app
