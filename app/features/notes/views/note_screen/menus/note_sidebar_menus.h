#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

#include "app/common/widgets/overlay_menu.h"
#include "app/features/canvas/models/canvas_model.h"
#include "app/features/notes/models/note_model.h"

class QWidget;

namespace app {

class NoteScreenState;
class DarkDialog;
class SidebarItemActions;

// The sidebar's context menus of notes, folders, canvases and PDFs (one open at a time, in a layer over
// the window) and the dialogs that create, rename and delete; what a choice writes and changes is left
// to SidebarItemActions.
class NoteSidebarMenus : public QObject {
    Q_OBJECT

public:
    // `state` is only read (the entries a menu or dialog names); `screen`: the note screen, over whose
    // window the menus and dialogs open.
    NoteSidebarMenus(const NoteScreenState& state, SidebarItemActions& actions, QWidget* screen);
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

    // --- Canvases and PDFs ---
    void showCanvasContextMenu(qint64 canvasIndex, QPoint anchor);
    void showSupabasePdfContextMenu(QVariantMap row, QPoint anchor);
    void renameCanvas(qint64 canvasIndex);
    void deleteCanvas(qint64 canvasIndex);
    // Opens the confirmation; a yes deletes the PDF's file, vectors and row.
    void deleteSupabasePdf(QVariantMap row);
    void showCreateCanvasDialog();

private:
    void openMenu(QPoint anchor, QPoint offset, const QList<OverlayMenuEntry>& entries);
    // "취소" and "삭제"; `confirm` runs on "삭제" and closes the dialog when it succeeds.
    void openDeleteDialog(const QString& title, const QString& question, const QString& warning,
                          std::function<QCoro::Task<void>(QPointer<DarkDialog>)> confirm);
    QCoro::Task<void> saveFolderName(QPointer<DarkDialog> dialog, QString folderId, QString name);
    QCoro::Task<void> confirmDeleteNote(QPointer<DarkDialog> dialog, NoteModel note);
    QCoro::Task<void> confirmDeleteFolder(QPointer<DarkDialog> dialog, QString folderId);
    // The canvas at `canvasIndex` for a dialog; none when the screen is gone or (printed as "Invalid canvas
    // index for " + `purpose`) the index is outside the list.
    std::optional<CanvasModel> canvasForDialog(qint64 canvasIndex, const QString& purpose) const;
    QCoro::Task<void> saveCanvasName(QPointer<DarkDialog> dialog, CanvasModel canvas, qint64 hint,
                                     QString name);
    QCoro::Task<void> confirmDeleteCanvas(QPointer<DarkDialog> dialog, CanvasModel canvas, qint64 hint);

    const NoteScreenState& state_;
    SidebarItemActions& actions_;
    QPointer<QWidget> screen_;
    QPointer<OverlayLayer> contextMenuEntry_;
};

}  // namespace app
