#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

#include "app/features/notes/models/note_model.h"
#include "app/features/notes/views/note_screen/overlay_menu.h"

class QWidget;

namespace app {

class NoteImageUsage;
class NoteScreenState;
class SidebarDialog;

// The sidebar's context menus of notes and folders (one open at a time, in a layer over the window),
// the dialogs that create, rename and delete, and what each writes to the backend and changes in the
// screen state.
class NoteSidebarMenus : public QObject {
    Q_OBJECT

public:
    // `screen`: the note screen, over whose window the menus and dialogs open.
    NoteSidebarMenus(NoteScreenState& state, QWidget* screen);
    ~NoteSidebarMenus() override;

    // Anchors are window coordinates.
    void showContextMenu(qint64 noteIndex, QPoint anchor);
    void showFolderContextMenu(qint64 folderIndex, QPoint anchor);
    // Removes the open menu, if any.
    void removeOverlay();
    // The open menu's layer, or null.
    OverlayLayer* contextMenuEntry() const { return contextMenuEntry_; }

    // Both complete once their confirmation dialog is open.
    QCoro::Task<void> deleteNote(qint64 noteIndex);
    QCoro::Task<void> deleteFolder(qint64 folderIndex);
    void renameFolder(qint64 folderIndex);
    void showCreateFolderDialog(std::optional<QString> parentId = std::nullopt);
    // Completes when the new note is open (or when nothing was made).
    QCoro::Task<void> createNewNote();

private:
    void openMenu(QPoint anchor, QPoint offset, const QList<OverlayMenuEntry>& entries);
    // "취소" and "삭제"; `confirm` runs on "삭제" and closes the dialog when it succeeds.
    void openDeleteDialog(const QString& title, const QString& question, const QString& warning,
                          std::function<QCoro::Task<void>(QPointer<SidebarDialog>)> confirm);
    QCoro::Task<void> createFolder(QString name, std::optional<QString> parentId);
    QCoro::Task<void> saveFolderName(QPointer<SidebarDialog> dialog, QString folderId, QString name);
    QCoro::Task<void> confirmDeleteNote(QPointer<SidebarDialog> dialog, NoteModel note);
    // The open editor's images count as used by its note, saved or not.
    void addOpenEditorTo(NoteImageUsage& usage) const;
    QCoro::Task<void> confirmDeleteFolder(QPointer<SidebarDialog> dialog, QString folderId);

    NoteScreenState& state_;
    QPointer<QWidget> screen_;
    QPointer<OverlayLayer> contextMenuEntry_;
};

}  // namespace app
