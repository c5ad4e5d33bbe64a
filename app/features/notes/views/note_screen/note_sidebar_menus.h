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

#include "app/common/models/picked_file.h"
#include "app/features/canvas/models/canvas_model.h"
#include "app/features/notes/models/note_model.h"
#include "app/features/notes/views/note_screen/overlay_menu.h"
#include "platform/system/file_selector.h"

class QWidget;

namespace app {

class NoteImageUsage;
class NoteScreenState;
class PdfProcessingProgressDialog;
class DarkDialog;

// The sidebar's context menus of notes, folders, canvases and PDFs (one open at a time, in a layer over
// the window), the dialogs that create, rename and delete, adding a PDF through the PDF pipeline, and what
// each writes to the backend and changes in the screen state.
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

    // --- Canvases and PDFs ---
    void showCanvasContextMenu(qint64 canvasIndex, QPoint anchor);
    void showSupabasePdfContextMenu(QVariantMap row, QPoint anchor);
    void renameCanvas(qint64 canvasIndex);
    void deleteCanvas(qint64 canvasIndex);
    // Opens the confirmation; a yes deletes the PDF's file, vectors and row.
    void deleteSupabasePdf(QVariantMap row);
    void showCreateCanvasDialog();
    // Completes when the new canvas is open (its row is inserted in the background), or refused.
    QCoro::Task<void> createNewCanvas(QString title);
    // Asks for a PDF file and runs it through the pipeline; completes when the pipeline has run (the
    // progress dialog then reports its outcome).
    QCoro::Task<void> selectPdfFile();

private:
    void openMenu(QPoint anchor, QPoint offset, const QList<OverlayMenuEntry>& entries);
    // "취소" and "삭제"; `confirm` runs on "삭제" and closes the dialog when it succeeds.
    void openDeleteDialog(const QString& title, const QString& question, const QString& warning,
                          std::function<QCoro::Task<void>(QPointer<DarkDialog>)> confirm);
    QCoro::Task<void> createFolder(QString name, std::optional<QString> parentId);
    QCoro::Task<void> saveFolderName(QPointer<DarkDialog> dialog, QString folderId, QString name);
    QCoro::Task<void> confirmDeleteNote(QPointer<DarkDialog> dialog, NoteModel note);
    // The open editor's images count as used by its note, saved or not.
    void addOpenEditorTo(NoteImageUsage& usage) const;
    QCoro::Task<void> confirmDeleteFolder(QPointer<DarkDialog> dialog, QString folderId);
    // The canvas at `canvasIndex` for a dialog; none when the screen is gone or (printed as "Invalid canvas
    // index for " + `purpose`) the index is outside the list.
    std::optional<CanvasModel> canvasForDialog(qint64 canvasIndex, const QString& purpose) const;
    // Where `canvas` stands in the list now: by its id, or at `hint` while it has none; -1 when gone.
    qint64 canvasIndexNow(const CanvasModel& canvas, qint64 hint) const;
    QCoro::Task<void> saveCanvasName(QPointer<DarkDialog> dialog, CanvasModel canvas, qint64 hint,
                                     QString name);
    QCoro::Task<void> confirmDeleteCanvas(QPointer<DarkDialog> dialog, CanvasModel canvas, qint64 hint);
    QCoro::Task<void> confirmDeleteSupabasePdf(QVariantMap row);
    // Parses the picked file, extracts its text and hands it to the pipeline; every failure ends in the
    // pipeline's error state.
    static QCoro::Task<void> processPickedPdf(PickedFile file);
    QCoro::Task<void> finishPdfAdding(QPointer<PdfProcessingProgressDialog> dialog, QString fileName);

    NoteScreenState& state_;
    QPointer<QWidget> screen_;
    QPointer<OverlayLayer> contextMenuEntry_;
    norv::FileSelector files_;
};

}  // namespace app
