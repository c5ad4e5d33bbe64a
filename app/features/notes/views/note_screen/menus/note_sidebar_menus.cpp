/*
 * Opens a context menu for a note, folder, canvas or PDF and the dialogs its entries lead to. An
 * entry carries the item's index (for a PDF, its whole row); once chosen, the index is looked up
 * in the read-only state and a copy of what the dialog needs goes into its button's lambda. Most
 * buttons start a member coroutine that awaits SidebarItemActions and closes the dialog according
 * to the result. Dialog and menus object may both be gone when such a wait ends, so they are held
 * through QPointer wherever they are used afterwards. Creating a folder and deleting a PDF instead
 * close the dialog first and do not wait.
 */
#include "app/features/notes/views/note_screen/menus/note_sidebar_menus.h"

#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRectF>
#include <QWidget>
#include <memory>

#include "app/common/console.h"
#include "app/common/icons.h"
#include "app/common/theme.h"
#include "app/common/widgets/dark_dialog.h"
#include "app/common/widgets/overlay_menu.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/canvas/views/create_canvas_dialog.h"
#include "app/features/notes/models/folder_model.h"
#include "app/features/notes/views/note_screen/note_screen_state.h"
#include "app/features/notes/views/note_screen/note_screen_support.h"
#include "app/features/notes/views/note_screen/sidebar_item_actions.h"

namespace app {

namespace {

// The name a new folder gets when its name field is left untouched.
const QString kNewFolderName = QStringLiteral("New Folder");
const QString kDeleteLabel = QStringLiteral("삭제하기");
const QString kRenameLabel = QStringLiteral("이름 바꾸기");
// Where a menu's panel stands from its anchor.
constexpr QPoint kNoteMenuOffset(80, 20);
constexpr QPoint kFolderMenuOffset(60, 30);
constexpr QPoint kCanvasMenuOffset(60, 30);
constexpr QPoint kPdfMenuOffset(60, 30);
// Used both as the field's limit and as the right-hand number of the counter, so the two cannot
// disagree.
constexpr int kCanvasNameMaxLength = 100;

// Wraps a title for a message: Map becomes "Map". An empty title still shows as a pair of quotes.
QString quoted(const QString& text) {
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Replaces the widget's whole own style sheet, so a second call, or any other style set on the
// same widget, does not add up with this one. Having no selector, the rule also reaches the
// widget's children.
void setTextColor(QWidget* widget, const QColor& color) {
    widget->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(color)));
}

// A waste bin: the lid is the line at y = 6 with its handle rising to y = 3, the can is a box from
// (6, 6) to (18, 21), and two strokes run down inside it.
QIcon sidebarDeleteIcon(const QColor& color) {
    return icons::drawn(color, [](QPainter& painter) {
        painter.drawLine(QPointF(4, 6), QPointF(20, 6));
        painter.drawLine(QPointF(9, 6), QPointF(10, 3));
        painter.drawLine(QPointF(10, 3), QPointF(14, 3));
        painter.drawLine(QPointF(14, 3), QPointF(15, 6));
        painter.drawRoundedRect(QRectF(6, 6, 12, 15), 2, 2);
        painter.drawLine(QPointF(10, 10), QPointF(10, 17));
        painter.drawLine(QPointF(14, 10), QPointF(14, 17));
    });
}

// A slanted pencil with its tip at (4, 20). The extra line crosses the shaft from edge to edge:
// (13, 7) lies on the side from (5, 15) to (16, 4), where x + y = 20, and (17, 11) on the side
// from (20, 8) to (9, 19), where x + y = 28. Moving a corner means moving this line too.
QIcon sidebarEditIcon(const QColor& color) {
    return icons::drawn(color, [](QPainter& painter) {
        const QPointF pencil[] = {{4, 20}, {5, 15}, {16, 4}, {20, 8}, {9, 19}};
        painter.drawPolygon(pencil, 5);
        painter.drawLine(QPointF(13, 7), QPointF(17, 11));
    });
}

// The entry at `index` when it is in the list and has been stored (has an id).
template <typename Item>
std::optional<Item> storedItemAt(const QList<Item>& items, qint64 index) {
    // The bounds are tested before the list is read, so a negative or outdated index gives none.
    // Callers may therefore dereference the id of what they get.
    if (index < 0 || index >= items.size() || !items[index].id) return std::nullopt;
    // A copy, so a dialog keeps its item when the state's list changes beneath it.
    return items[index];
}

}  // namespace

// Being a child of the screen, this object is destroyed with it at the latest; `state` and
// `actions` are held by reference and must outlive it.
NoteSidebarMenus::NoteSidebarMenus(const NoteScreenState& state, SidebarItemActions& actions, QWidget* screen)
    : QObject(screen), state_(state), actions_(actions), screen_(screen) {}

// The menu's layer belongs to the window, not to this object, and its entries call back into
// `this`. Left open, it could call a destroyed object.
NoteSidebarMenus::~NoteSidebarMenus() {
    removeOverlay();
}

// --- Context menus ---

void NoteSidebarMenus::openMenu(QPoint anchor, QPoint offset, const QList<OverlayMenuEntry>& entries) {
    // Closing the old menu comes first, so only one is open at a time, and it closes even when the
    // screen is gone and no new one can follow.
    removeOverlay();
    if (!screen_) return;
    contextMenuEntry_ = showOverlayMenu(screen_, anchor, offset, entries);
}

// A menu may have closed itself after a choice or a press outside. The QPointer is then null or
// about to be, and a repeated dismiss() does nothing. Clearing it here makes contextMenuEntry()
// answer null at once, although the layer is destroyed later.
void NoteSidebarMenus::removeOverlay() {
    if (contextMenuEntry_) contextMenuEntry_->dismiss();
    contextMenuEntry_ = nullptr;
}

// The entry holds only the index. deleteNote() looks it up when the entry is chosen, and does
// nothing if no stored note stands there by then.
void NoteSidebarMenus::showContextMenu(qint64 noteIndex, QPoint anchor) {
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

QCoro::Task<void> NoteSidebarMenus::deleteNote(qint64 noteIndex) {
    // Looked up once, here. The dialog then works on the copy, so the note named in the question
    // is the one handed on for deletion, whatever the index points to by that time.
    const std::optional<NoteModel> note = storedItemAt(state_.notes, noteIndex);
    if (!note) co_return;
    openDeleteDialog(
        QStringLiteral("노트 삭제"),
        QStringLiteral("정말로 \"") + note->title + QStringLiteral("\" 노트를 삭제하시겠습니까?"), {},
        [this, note = *note](QPointer<DarkDialog> dialog) { return confirmDeleteNote(dialog, note); });
    co_return;
}

// Shared by notes and folders; an empty `warning` leaves its line out. `confirm` gets the dialog
// as a QPointer because it waits for the deletion, during which the dialog may be closed and
// destroyed.
void NoteSidebarMenus::openDeleteDialog(const QString& title, const QString& question, const QString& warning,
                                        std::function<QCoro::Task<void>(QPointer<DarkDialog>)> confirm) {
    if (!screen_) return;
    auto* dialog = new DarkDialog(screen_, title);
    dialog->setObjectName(QStringLiteral("deleteDialog"));
    dialog->addText(question);
    if (!warning.isEmpty()) dialog->addText(warning, true);
    dialog->addCancelButton();
    // A plain lambda that returns the task, not a coroutine itself: the coroutine behind `confirm`
    // keeps its parameters by value and so does not depend on these captures while it waits.
    dialog->addActionButton(QStringLiteral("삭제"),
                            [dialog = QPointer<DarkDialog>(dialog), confirm] { return confirm(dialog); });
    dialog->present();
}

QCoro::Task<void> NoteSidebarMenus::confirmDeleteNote(QPointer<DarkDialog> dialog, NoteModel note) {
    // Taken before the wait, as `this` must not be touched afterwards without asking it. If the
    // dialog alone is gone, the menu is still removed.
    const QPointer<NoteSidebarMenus> self(this);
    auto deleting = actions_.deleteNote(note);
    // Not deleted: the dialog stays for another try.
    if (!co_await deleting || !self) co_return;
    if (dialog) dialog->accept();
    removeOverlay();
}

// --- Folders ---

void NoteSidebarMenus::showCreateFolderDialog(std::optional<QString> parentId) {
    if (!screen_) return;
    auto* dialog = new DarkDialog(screen_, QStringLiteral("Create New Folder"));
    dialog->setObjectName(QStringLiteral("createFolderDialog"));
    QLineEdit* field = dialog->addField({}, QStringLiteral("폴더 이름을 입력하세요"));
    // What is typed, as typed; an untouched field makes the default name.
    auto held = std::make_shared<QString>(kNewFolderName);
    // `held` is shared by this lambda and the button's. textChanged comes only with a real change:
    // pressing the button at once creates "New Folder", typing Work first creates "Work".
    connect(field, &QLineEdit::textChanged, dialog, [held](const QString& text) { *held = text; });
    dialog->addCancelButton();
    // `this` is the connection's context, so a click does nothing once this object is destroyed.
    connect(dialog->addButton(QStringLiteral("생성")), &QPushButton::clicked, this,
            [this, dialog, held, parentId] {
                // Closes before the folder is created and does not look at the outcome; unlike a
                // rename, there is no second try in this dialog.
                dialog->accept();
                actions_.createFolder(*held, parentId);
            });
    dialog->present();
}

void NoteSidebarMenus::renameFolder(qint64 folderIndex) {
    const std::optional<FolderModel> folder = storedItemAt(state_.folders, folderIndex);
    // An invalid index, a folder without an id and a missing screen all end here, before a dialog
    // is made.
    if (!folder || !screen_) return;
    auto* dialog = new DarkDialog(screen_, QStringLiteral("Rename Folder"));
    dialog->setObjectName(QStringLiteral("renameFolderDialog"));
    QLineEdit* field = dialog->addField(folder->name, QStringLiteral("이름을 입력하세요"));
    // Starts as the present name because no textChanged reports the initial text; saving without
    // an edit passes that name on.
    auto held = std::make_shared<QString>(folder->name);
    connect(field, &QLineEdit::textChanged, dialog, [held](const QString& text) { *held = text; });
    dialog->addCancelButton();
    // Only the id is taken along, so the rename reaches the same folder even if the list is
    // reordered while the dialog is open.
    dialog->addActionButton(QStringLiteral("저장"),
                            [this, dialog = QPointer<DarkDialog>(dialog), id = *folder->id, held] {
                                return saveFolderName(dialog, id, *held);
                            });
    dialog->present();
}

// Needs no guard for `this`: after the wait it uses only its own `dialog` parameter, which lives
// in the coroutine. Code added after the wait that reads a member would need the guard
// confirmDeleteFolder() has.
QCoro::Task<void> NoteSidebarMenus::saveFolderName(QPointer<DarkDialog> dialog, QString folderId,
                                                   QString name) {
    auto renaming = actions_.renameFolder(folderId, name);
    // Not stored: the dialog stays for another try.
    if (!co_await renaming) co_return;
    if (dialog) dialog->accept();
}

// Works as deleteNote() does, but hands on just the id and adds the warning about the notes
// inside.
QCoro::Task<void> NoteSidebarMenus::deleteFolder(qint64 folderIndex) {
    const std::optional<FolderModel> folder = storedItemAt(state_.folders, folderIndex);
    if (!folder) co_return;
    openDeleteDialog(
        QStringLiteral("폴더 삭제"),
        QStringLiteral("정말로 \"") + folder->name + QStringLiteral("\" 폴더를 삭제하시겠습니까?"),
        QStringLiteral("‼️ 폴더 안의 모든 노트도 함께 삭제됩니다."),
        [this, id = *folder->id](QPointer<DarkDialog> dialog) { return confirmDeleteFolder(dialog, id); });
    co_return;
}

QCoro::Task<void> NoteSidebarMenus::confirmDeleteFolder(QPointer<DarkDialog> dialog, QString folderId) {
    const QPointer<NoteSidebarMenus> self(this);
    auto deleting = actions_.deleteFolder(folderId);
    // A failed deletion leaves the dialog open for another try. The result is asked before `self`,
    // so the wait takes place in either case.
    if (!co_await deleting || !self) co_return;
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

void NoteSidebarMenus::showCreateCanvasDialog() {
    if (!screen_) return;
    // The dialog is a child of the screen, not of this object, and keeps the callback for as long
    // as it lives; the QPointer lets a late call do nothing.
    const QPointer<NoteSidebarMenus> self(this);
    auto* dialog = new CreateCanvasDialog(
        [self](const QString& title) {
            if (self) self->actions_.createCanvas(title);
        },
        screen_);
    // open() returns at once and no pointer is kept here, so the dialog has to free itself when it
    // closes.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

std::optional<CanvasModel> NoteSidebarMenus::canvasForDialog(qint64 canvasIndex,
                                                             const QString& purpose) const {
    // Points into the state, so it is copied before it leaves this method.
    const CanvasModel* canvas = state_.canvasAt(canvasIndex);
    if (!canvas) {
        printLine(QStringLiteral("Invalid canvas index for %1: %2").arg(purpose).arg(canvasIndex));
        return std::nullopt;
    }
    // A canvas returned from here also means the screen exists; renameCanvas() and deleteCanvas()
    // rely on that and do not test it again.
    if (!screen_) return std::nullopt;
    return *canvas;
}

void NoteSidebarMenus::renameCanvas(qint64 canvasIndex) {
    const std::optional<CanvasModel> found = canvasForDialog(canvasIndex, QStringLiteral("rename"));
    if (!found) return;
    const CanvasModel canvas = *found;
    auto* dialog = new DarkDialog(screen_, QStringLiteral("다이어그램 이름 변경"), false);
    dialog->setObjectName(QStringLiteral("renameCanvasDialog"));
    QLineEdit* field = dialog->addField(canvas.title, QStringLiteral("다이어그램 이름을 입력하세요"));
    // Set before textChanged is connected, so any cut it makes to the text does not reach `held`.
    field->setMaxLength(kCanvasNameMaxLength);
    QLabel* counter = dialog->addText({}, true);
    counter->setObjectName(QStringLiteral("canvasNameCounter"));
    counter->setAlignment(Qt::AlignRight);
    QLabel* error = dialog->addText(QStringLiteral("이름을 입력해주세요"), true);
    error->setObjectName(QStringLiteral("canvasNameError"));
    setTextColor(error, theme::color::red);
    // The name to save, without outer spaces, while the field keeps them. With three spaces typed,
    // the counter reads 3/100 and the error shows, because `held` is empty.
    auto held = std::make_shared<QString>(canvas.title.trimmed());
    const auto show = [field, counter, error, held] {
        counter->setText(QStringLiteral("%1/%2").arg(field->text().size()).arg(kCanvasNameMaxLength));
        error->setVisible(held->isEmpty());
    };
    // Called by hand once, since the initial text raises no signal the labels could follow.
    show();
    connect(field, &QLineEdit::textChanged, dialog, [held, show](const QString& text) {
        *held = text.trimmed();
        show();
    });
    dialog->addCancelButton();
    // The canvas is a copy from the time the dialog opened, and the index goes along as it was
    // then.
    dialog->addActionButton(QStringLiteral("저장"),
                            [this, dialog = QPointer<DarkDialog>(dialog), canvas, canvasIndex, held] {
                                return saveCanvasName(dialog, canvas, canvasIndex, *held);
                            });
    dialog->present();
}

// The outcome decides how the dialog ends: Kept leaves it open, Renamed accepts it, Gone rejects
// it, as there is nothing left to rename. After the wait only `dialog` is used, so `this` needs no
// guard.
QCoro::Task<void> NoteSidebarMenus::saveCanvasName(QPointer<DarkDialog> dialog, CanvasModel canvas,
                                                   qint64 hint, QString name) {
    auto renaming = actions_.renameCanvas(canvas, hint, name);
    switch (co_await renaming) {
        case SidebarItemActions::RenameOutcome::Kept:
            break;  // the dialog stays for another try
        case SidebarItemActions::RenameOutcome::Renamed:
            if (dialog) dialog->accept();
            break;
        case SidebarItemActions::RenameOutcome::Gone:
            if (dialog) dialog->reject();
            break;
    }
}

void NoteSidebarMenus::deleteCanvas(qint64 canvasIndex) {
    const std::optional<CanvasModel> found = canvasForDialog(canvasIndex, QStringLiteral("deletion"));
    if (!found) return;
    const CanvasModel canvas = *found;
    auto* dialog = new DarkDialog(screen_, QStringLiteral("다이어그램 삭제"), false);
    dialog->setObjectName(QStringLiteral("deleteCanvasDialog"));
    dialog->addText(QStringLiteral("정말로 ") + quoted(canvas.title) +
                    QStringLiteral(" 다이어그램을 삭제하시겠습니까?"));
    setTextColor(dialog->addText(QStringLiteral("⚠️ 이 작업은 되돌릴 수 없습니다."), true),
                 theme::color::red);
    dialog->addCancelButton();
    // The button stays disabled while a press runs: a second press cannot start a second deletion.
    QPushButton* confirm = dialog->addActionButton(
        QStringLiteral("삭제"), [this, dialog = QPointer<DarkDialog>(dialog), canvas, canvasIndex] {
            return confirmDeleteCanvas(dialog, canvas, canvasIndex);
        });
    setTextColor(confirm, theme::color::red);
    dialog->present();
}

QCoro::Task<void> NoteSidebarMenus::confirmDeleteCanvas(QPointer<DarkDialog> dialog, CanvasModel canvas,
                                                        qint64 hint) {
    const QPointer<NoteSidebarMenus> self(this);
    auto deleting = actions_.deleteCanvas(canvas, hint);
    const bool deleted = co_await deleting;
    if (!self) co_return;
    // Unlike a note or folder, a canvas that was not deleted closes the dialog, as rejected, and
    // the menu and message below are skipped.
    if (!deleted) {
        if (dialog) dialog->reject();
        co_return;
    }
    if (dialog) dialog->accept();
    removeOverlay();
    // The title comes from the copy in this coroutine, so it can still be shown after the canvas
    // has left the list.
    showSnackBar(
        screen_,
        QStringLiteral("다이어그램 ") + quoted(canvas.title) + QStringLiteral("이(가) 삭제되었습니다"),
        theme::color::green);
}

// --- PDFs ---

void NoteSidebarMenus::showSupabasePdfContextMenu(QVariantMap row, QPoint anchor) {
    openMenu(anchor, kPdfMenuOffset,
             {{kDeleteLabel, theme::color::red, sidebarDeleteIcon(theme::color::red),
               [this, row] { deleteSupabasePdf(row); }}});
}

void NoteSidebarMenus::deleteSupabasePdf(QVariantMap row) {
    if (!screen_) return;
    auto* dialog = new DarkDialog(screen_, QStringLiteral("PDF 문서 삭제"));
    dialog->setObjectName(QStringLiteral("deletePdfDialog"));
    // A row without "file_name" gives an empty text, and the question shows an empty pair of
    // quotes.
    dialog->addText(
        QStringLiteral("정말로 ") + quoted(row.value(QStringLiteral("file_name")).toString()) +
        QStringLiteral(" 문서를 삭제하시겠습니까?\n\n⚠️ Vector Store에서도 완전히 "
                       "삭제됩니다."));
    dialog->addCancelButton();
    connect(dialog->addButton(QStringLiteral("삭제")), &QPushButton::clicked, this, [this, dialog, row] {
        // Closes first and leaves the deletion to run on its own; its result does not come back to
        // this dialog.
        dialog->accept();
        actions_.deletePdf(row);
    });
    dialog->present();
}

}  // namespace app
