#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <optional>

#include "app/common/models/picked_file.h"
#include "app/features/canvas/models/canvas_model.h"
#include "app/features/notes/models/note_model.h"
#include "platform/system/file_selector.h"

class QWidget;

namespace app {

class NoteImageUsage;
class NoteScreenState;
class PdfProcessingProgressDialog;

// What the sidebar's buttons, menus and dialogs do to the user's items: creating, renaming and deleting
// notes, folders and canvases, adding a PDF through the PDF pipeline and deleting one. Each writes the
// backend and changes the screen state; asking the user is left to the menus.
class SidebarItemActions : public QObject {
    Q_OBJECT

public:
    // `screen`: the note screen, over whose window the PDF progress dialog opens.
    SidebarItemActions(NoteScreenState& state, QWidget* screen);
    ~SidebarItemActions() override;

    // --- Notes and folders ---
    // Completes when the new note is open (or when nothing was made).
    QCoro::Task<void> createNote();
    // True when the note's row is gone (and its stored images that no other note shows); false leaves the
    // lists as they were.
    QCoro::Task<bool> deleteNote(NoteModel note);
    QCoro::Task<void> createFolder(QString name, std::optional<QString> parentId);
    // True when the folder's new name is stored and the folders read again.
    QCoro::Task<bool> renameFolder(QString folderId, QString name);
    // Deletes the folder's notes one after another, then the folder; true when all are gone (a failure
    // has been shown).
    QCoro::Task<bool> deleteFolder(QString folderId);

    // --- Canvases ---
    // Completes when the new canvas is open (its row is inserted in the background), or refused.
    QCoro::Task<void> createCanvas(QString title);
    // What a rename asked for in a dialog ends with.
    enum class RenameOutcome {
        Kept,     // refused or not stored (the user has been told): the dialog stays for another try
        Renamed,  // the title is as asked
        Gone,     // the canvas left the list meanwhile: nothing left to rename
    };
    // `hint`: where the canvas stood when the dialog opened (it tells a canvas without id apart).
    QCoro::Task<RenameOutcome> renameCanvas(CanvasModel canvas, qint64 hint, QString name);
    // True when the canvas is deleted and out of the list; false when the deletion failed (shown).
    QCoro::Task<bool> deleteCanvas(CanvasModel canvas, qint64 hint);
    // Where `canvas` stands in the list now: by its id, or at `hint` while it has none; -1 when gone.
    qint64 canvasIndexNow(const CanvasModel& canvas, qint64 hint) const;

    // --- PDFs ---
    // Asks for a PDF file and runs it through the pipeline; completes when the pipeline has run (the
    // progress dialog then reports its outcome).
    QCoro::Task<void> addPdf();
    // Deletes the PDF's file, vectors and row.
    QCoro::Task<void> deletePdf(QVariantMap row);

private:
    // The open editor's images count as used by its note, saved or not.
    void addOpenEditorTo(NoteImageUsage& usage) const;
    // Parses the picked file, extracts its text and hands it to the pipeline; every failure ends in the
    // pipeline's error state.
    static QCoro::Task<void> processPickedPdf(PickedFile file);
    QCoro::Task<void> finishPdfAdding(QPointer<PdfProcessingProgressDialog> dialog, QString fileName);

    NoteScreenState& state_;
    QPointer<QWidget> screen_;
    norv::FileSelector files_;
};

}  // namespace app
