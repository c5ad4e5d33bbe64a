#include "app/features/notes/views/note_screen/note_sidebar_menus.h"

#include <QDebug>
#include <QIcon>
#include <QJsonObject>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRectF>
#include <QStringList>
#include <QWidget>
#include <exception>
#include <memory>

#include "app/common/backend_time.h"
#include "app/common/drawn_icon.h"
#include "app/common/theme.h"
#include "app/features/notes/models/folder_model.h"
#include "app/features/notes/repo/note_repository.h"
#include "app/features/notes/services/note_images.h"
#include "app/features/notes/views/note_screen/note_screen_state.h"
#include "app/features/notes/views/note_screen/overlay_menu.h"
#include "app/features/notes/views/note_screen/sidebar_dialog.h"
#include "platform/richtext/attribute.h"
#include "platform/richtext/controller.h"
#include "platform/richtext/delta.h"
#include "platform/state/errors.h"

namespace app {

namespace {

const QString kNewNoteTitle = QStringLiteral("Undefined");
const QString kNewFolderName = QStringLiteral("New Folder");
const QString kDeleteLabel = QStringLiteral("삭제하기");
const QString kRenameLabel = QStringLiteral("이름 바꾸기");
// Where a menu's panel stands from its anchor.
constexpr QPoint kNoteMenuOffset(80, 20);
constexpr QPoint kFolderMenuOffset(60, 30);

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
    if (index < 0 || index >= items.size() || !items[index].id) return std::nullopt;
    return items[index];
}

// The document of a new note: its title as a level-1 heading.
QJsonArray newNoteContent() {
    return norv::richtext::Delta()
        .insert(kNewNoteTitle)
        .insert(QStringLiteral("\n"), norv::richtext::Attributes{{norv::richtext::keys::header, 1}})
        .toJson();
}

}  // namespace

NoteSidebarMenus::NoteSidebarMenus(NoteScreenState& state, QWidget* screen)
    : QObject(screen), state_(state), screen_(screen) {}

NoteSidebarMenus::~NoteSidebarMenus() {
    removeOverlay();
}

// --- Context menus ---

void NoteSidebarMenus::openMenu(QPoint anchor, QPoint offset, const QList<OverlayMenuEntry>& entries) {
    removeOverlay();
    if (!screen_) return;
    contextMenuEntry_ = showOverlayMenu(screen_, anchor, offset, entries);
}

void NoteSidebarMenus::removeOverlay() {
    if (contextMenuEntry_) contextMenuEntry_->dismiss();
    contextMenuEntry_ = nullptr;
}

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

QCoro::Task<void> NoteSidebarMenus::createNewNote() {
    const QPointer<NoteSidebarMenus> self(this);
    if (state_.selectedNoteIndex != -1) {
        auto saving = state_.saveNote();
        co_await saving;
        if (!self) co_return;
    }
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
    if (!id || !self) co_return;
    note.id = id;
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
    openDeleteDialog(
        QStringLiteral("노트 삭제"),
        QStringLiteral("정말로 \"") + note->title + QStringLiteral("\" 노트를 삭제하시겠습니까?"), {},
        [this, note = *note](QPointer<SidebarDialog> dialog) { return confirmDeleteNote(dialog, note); });
    co_return;
}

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
    const std::shared_ptr<NoteRepository> repo = state_.noteRepo();
    const QString userId = state_.currentUserId();
    const norv::backend::StorageClient storage = repo->client().storage();
    // Read while the note exists: forks of it are readable only then.
    auto readingUsage = NoteImageUsage::read(repo->client());
    NoteImageUsage usage = co_await readingUsage;
    if (!self) co_return;
    addOpenEditorTo(usage);
    const QStringList images = usage.releaseNote(note, userId, storage);
    try {
        auto deleting = repo->deleteNote(*note.id, userId);
        co_await deleting;
    } catch (...) {
        co_return;  // the dialog stays for another try; the lists are as they were
    }
    for (const QString& url : images) {
        auto removing = deleteImageFromSupabase(url, storage, userId);
        co_await removing;
    }
    if (!self) co_return;
    // Found again by id: the list may have changed while the row was being deleted.
    const qint64 index = state_.noteIndexOf(*note.id);
    if (index >= 0) {
        state_.update(NoteScreenState::Notes | NoteScreenState::Selection, [&] {
            state_.notes.removeAt(index);
            if (state_.selectedNoteIndex == index)
                state_.selectedNoteIndex = -1;
            else if (index < state_.selectedNoteIndex)
                --state_.selectedNoteIndex;
        });
    }
    if (dialog) dialog->accept();
    removeOverlay();
}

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
    connect(dialog->addButton(QStringLiteral("생성")), &QPushButton::clicked, this,
            [this, dialog, held, parentId] {
                dialog->accept();
                createFolder(*held, parentId);
            });
    dialog->present();
}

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
    FolderModel renamed = state_.folders[index];
    renamed.creator = state_.currentUserId();
    renamed.name = name;
    // The creation time stays the folder's own: the list is ordered by it, so the folder keeps its place.
    try {
        auto updating = state_.noteRepo()->updateFolder(renamed, state_.currentUserId());
        co_await updating;
        if (!self) co_return;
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
        auto deleting = repo->deleteFolder(folderId, userId);
        co_await deleting;
    } catch (...) {
        qInfo().noquote() << QStringLiteral("Error deleting folder and its notes: ") +
                                 norv::describeError(std::current_exception());
        if (!self) co_return;
        state_.showMessage(QStringLiteral("폴더 삭제 중 오류가 발생했습니다"), true);
        co_return;
    }
    if (!self) co_return;
    state_.update(NoteScreenState::Notes | NoteScreenState::Folders | NoteScreenState::Selection, [&] {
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

}  // namespace app
