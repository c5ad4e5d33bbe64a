#include "app/features/notes/views/note_screen/sidebar_item_actions.h"

#include <QDebug>
#include <QDialog>
#include <QFileInfo>
#include <QJsonObject>
#include <QStringList>
#include <QUuid>
#include <QWidget>
#include <chrono>
#include <exception>
#include <memory>

#include "app/common/backend_time.h"
#include "app/common/console.h"
#include "app/common/theme.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/canvas/view_models/canvas_view_model.h"
#include "app/features/notes/models/folder_model.h"
#include "app/features/notes/repo/note_repository.h"
#include "app/features/notes/services/note_images.h"
#include "app/features/notes/views/note_screen/note_screen_state.h"
#include "app/features/notes/views/note_screen/note_screen_support.h"
#include "app/features/notes/views/note_screen/tree/note_tree_moves.h"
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

const QString kNewNoteTitle = QStringLiteral("Undefined");
const QString kNewCanvasType = QStringLiteral("excalidraw");
// The drawing view of an open canvas is gone from the screen before its row is deleted.
constexpr auto kCanvasCloseGap = 100ms;
const QString kCanvasDuplicateMessage = QStringLiteral("같은 레벨에 동일한 다이어그램 제목이 있습니다.");

// The pipeline's state with `status` error and `message` as its error.
void failPdfPipeline(const QString& message) {
    const PdfProcessingState now = norv::container().read(pdfViewModelProvider);
    norv::container()
        .notifier(pdfViewModelProvider)
        .setProcessingState(now.copyWith(PdfProcessingStatus::error, std::nullopt, std::nullopt, message));
}

// Removes the entry at `index`; `selected` keeps naming the open entry, or -1 when that was the one removed.
template <typename Item>
void removeKeepingSelection(QList<Item>& items, qint64& selected, qint64 index) {
    items.removeAt(index);
    if (selected == index)
        selected = -1;
    else if (index < selected)
        --selected;
}

// The document of a new note: its title as a level-1 heading.
QJsonArray newNoteContent(const QString& title) {
    return norv::richtext::Delta()
        .insert(title)
        .insert(QStringLiteral("\n"), norv::richtext::Attributes{{norv::richtext::keys::header, 1}})
        .toJson();
}

}  // namespace

SidebarItemActions::SidebarItemActions(NoteScreenState& state, QWidget* screen)
    : QObject(screen), state_(state), screen_(screen) {}

SidebarItemActions::~SidebarItemActions() = default;

// --- Notes ---

QCoro::Task<void> SidebarItemActions::createNote() {
    const QPointer<SidebarItemActions> self(this);
    if (state_.selectedNoteIndex != -1) {
        auto saving = state_.saveNote();
        co_await saving;
        if (!self) co_return;
    }
    NoteModel note;
    // The next free title at the top level, also as the heading: a save reads the title from there.
    note.title = NoteTreeMoves::uniqueTitleForMoveNote(state_, std::nullopt, kNewNoteTitle);
    note.content = newNoteContent(note.title);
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

QCoro::Task<bool> SidebarItemActions::deleteNote(NoteModel note) {
    const QPointer<SidebarItemActions> self(this);
    const std::shared_ptr<NoteRepository> repo = state_.noteRepo();
    const QString userId = state_.currentUserId();
    const norv::backend::StorageClient storage = repo->client().storage();
    // Read while the note exists: forks of it are readable only then.
    auto readingUsage = NoteImageUsage::read(repo->client(), {note}, userId, storage);
    NoteImageUsage usage = co_await readingUsage;
    if (!self) co_return false;
    addOpenEditorTo(usage);
    const QStringList images = usage.releaseNote(note, userId, storage);
    try {
        auto deleting = repo->deleteNote(*note.id, userId);
        co_await deleting;
    } catch (...) {
        co_return false;  // the lists are as they were
    }
    if (self) state_.forgetDeletedNote(*note.id);
    for (const QString& url : images) {
        auto removing = deleteImageFromSupabase(url, storage, userId);
        co_await removing;
    }
    if (!self) co_return false;
    // Found again by id: the list may have changed while the row was being deleted.
    const qint64 index = state_.noteIndexOf(*note.id);
    if (index >= 0) {
        state_.update(NoteScreenState::Notes | NoteScreenState::Selection,
                      [&] { removeKeepingSelection(state_.notes, state_.selectedNoteIndex, index); });
    }
    co_return true;
}

void SidebarItemActions::addOpenEditorTo(NoteImageUsage& usage) const {
    if (!state_.openNote() || !state_.controller()) return;
    usage.addContent(state_.openNoteId().value_or(QString()), state_.controller()->document().toJson());
}

QCoro::Task<void> SidebarItemActions::createFolder(QString name, std::optional<QString> parentId) {
    const QPointer<SidebarItemActions> self(this);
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
        co_return;  // nothing was added
    }
    if (!id || !self) co_return;
    folder.id = id;
    state_.update(NoteScreenState::Folders, [&] { state_.folders.append(folder); });
}

QCoro::Task<bool> SidebarItemActions::renameFolder(QString folderId, QString name) {
    const QPointer<SidebarItemActions> self(this);
    const qint64 index = state_.folderIndexOf(folderId);
    if (index < 0) co_return false;
    FolderModel renamed = state_.folders[index];
    renamed.creator = state_.currentUserId();
    renamed.name = name;
    // The creation time stays the folder's own: the list is ordered by it, so the folder keeps its place.
    try {
        auto updating = state_.noteRepo()->updateFolder(renamed, state_.currentUserId());
        co_await updating;
        if (!self) co_return false;
        auto reloading = state_.loadFolders();
        co_await reloading;
    } catch (...) {
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> SidebarItemActions::deleteFolder(QString folderId) {
    const QPointer<SidebarItemActions> self(this);
    const std::shared_ptr<NoteRepository> repo = state_.noteRepo();
    const QString userId = state_.currentUserId();
    const norv::backend::StorageClient storage = repo->client().storage();
    QList<NoteModel> inside;
    for (const NoteModel& note : state_.notes)
        if (note.folder == folderId && note.id) inside.append(note);
    auto readingUsage = NoteImageUsage::read(repo->client(), inside, userId, storage);
    NoteImageUsage usage = co_await readingUsage;
    if (!self) co_return false;
    addOpenEditorTo(usage);
    // Strictly one after another, so a failure leaves a clear cut: what was deleted before it stays deleted.
    try {
        for (const NoteModel& note : inside) {
            // An image goes only with the last note of the folder that shows it.
            const QStringList images = usage.releaseNote(note, userId, storage);
            auto deleting = repo->deleteNote(*note.id, userId);
            co_await deleting;
            if (self) state_.forgetDeletedNote(*note.id);
            for (const QString& url : images) {
                auto removing = deleteImageFromSupabase(url, storage, userId);
                co_await removing;
            }
        }
        auto deleting = repo->deleteFolder(folderId, userId);
        co_await deleting;
    } catch (...) {
        printFailure(QStringLiteral("Error deleting folder and its notes: "), std::current_exception());
        if (!self) co_return false;
        state_.showMessage(QStringLiteral("폴더 삭제 중 오류가 발생했습니다"), true);
        co_return false;
    }
    if (!self) co_return false;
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
    co_return true;
}

qint64 SidebarItemActions::canvasIndexNow(const CanvasModel& canvas, qint64 hint) const {
    if (canvas.id) return state_.canvasIndexOf(*canvas.id);
    // Made here: its draft names it, whether its insert has given it an id meanwhile or not.
    if (!canvas.draftKey.isEmpty()) return state_.canvasIndexOfDraft(canvas.draftKey);
    // Otherwise only its place tells it apart.
    const CanvasModel* there = state_.canvasAt(hint);
    return there && there->title == canvas.title && there->createdAt == canvas.createdAt ? hint : -1;
}

QCoro::Task<void> SidebarItemActions::createCanvas(QString title) {
    const QPointer<SidebarItemActions> self(this);
    if (state_.hasDuplicateCanvasTitle(std::nullopt, title)) {
        state_.showMessage(kCanvasDuplicateMessage, true);
        co_return;
    }
    // The new canvas takes the open note's place: the note is stored first, and stays open if it cannot be.
    auto saving = state_.saveOpenNoteBeforeLeaving();
    if (!co_await saving || !self) co_return;
    if (state_.hasDuplicateCanvasTitle(std::nullopt, title)) {
        state_.showMessage(kCanvasDuplicateMessage, true);
        co_return;
    }
    CanvasModel canvas(title, state_.currentUserId(), kNewCanvasType);
    canvas.draftKey = QUuid::createUuid().toString(QUuid::WithoutBraces);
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

QCoro::Task<SidebarItemActions::RenameOutcome> SidebarItemActions::renameCanvas(CanvasModel canvas,
                                                                                qint64 hint, QString name) {
    const QPointer<SidebarItemActions> self(this);
    const QString title = name.trimmed();
    if (title.isEmpty()) {
        state_.showMessage(QStringLiteral("다이어그램 이름을 입력해주세요"));
        co_return RenameOutcome::Kept;
    }
    const qint64 index = canvasIndexNow(canvas, hint);
    // Gone from the list meanwhile: there is nothing left to rename.
    if (index < 0) co_return RenameOutcome::Gone;
    const CanvasModel current = state_.canvases[index];
    // Its own title first: a canvas never clashes with itself, stored or not.
    if (title == current.title) co_return RenameOutcome::Renamed;
    if (state_.hasDuplicateCanvasTitle(current.folderId, title, current.id)) {
        state_.showMessage(kCanvasDuplicateMessage, true);
        co_return RenameOutcome::Kept;
    }
    const CanvasModel renamed = current.copyWith({.title = title});
    state_.update(NoteScreenState::Canvases | NoteScreenState::Accessible, [&] {
        state_.canvases[index] = renamed;
        if (!renamed.id) return;
        for (CanvasModel& shared : state_.allAccessibleCanvases)
            if (shared.id == renamed.id) shared = renamed;
    });
    auto saving = state_.saveCanvas(renamed);
    const bool saved = co_await saving;
    // A failed save has told the user already.
    if (!saved || !self) co_return RenameOutcome::Kept;
    state_.showMessage(QStringLiteral("다이어그램 이름이 \"") + title +
                       QStringLiteral("\"로 변경되었습니다"));
    co_return RenameOutcome::Renamed;
}

QCoro::Task<bool> SidebarItemActions::deleteCanvas(CanvasModel canvas, qint64 hint) {
    const QPointer<SidebarItemActions> self(this);
    try {
        const qint64 index = canvasIndexNow(canvas, hint);
        if (index >= 0 && index == state_.selectedCanvasIndex) {
            state_.update(NoteScreenState::Selection | NoteScreenState::MainArea,
                          [&] { state_.selectedCanvasIndex = -1; });
            auto waiting = norv::delay(kCanvasCloseGap);
            co_await waiting;
            if (!self) co_return false;
        }
        // A draft whose insert has returned meanwhile is deleted by its id; one whose insert still runs has
        // its row deleted once it exists; one never stored only leaves the list.
        if (!canvas.id) canvas.id = state_.insertedCanvasId(canvas.draftKey);
        if (!canvas.id && state_.insertingCanvas(canvas.draftKey)) state_.deleteCanvasDraft(canvas.draftKey);
        if (canvas.id) {
            // From here on a late report of its closed drawing view cannot write the row again.
            state_.deletedCanvasIds.insert(*canvas.id);
            auto deleting = norv::container().notifier(canvasProvider).deleteCanvas(*canvas.id);
            co_await deleting;
        }
    } catch (...) {
        const QString error = norv::describeError(std::current_exception());
        printLine(QStringLiteral("캔버스 삭제 중 오류: ") + error);
        if (!self) co_return false;
        if (canvas.id) state_.deletedCanvasIds.remove(*canvas.id);
        state_.showMessage(QStringLiteral("다이어그램 삭제 중 오류가 발생했습니다: ") + error, true);
        co_return false;
    }
    if (!self) co_return false;
    // Found again: the list may have changed while the row was being deleted.
    const qint64 index = canvasIndexNow(canvas, hint);
    if (index >= 0) {
        state_.update(NoteScreenState::Canvases | NoteScreenState::Selection | NoteScreenState::MainArea,
                      [&] { removeKeepingSelection(state_.canvases, state_.selectedCanvasIndex, index); });
    }
    co_return true;
}

QCoro::Task<void> SidebarItemActions::deletePdf(QVariantMap row) {
    const QPointer<SidebarItemActions> self(this);
    const QString id = row.value(QStringLiteral("id")).toString();
    const QString fileName = row.value(QStringLiteral("file_name")).toString();
    try {
        auto deleting = norv::container().notifier(pdfViewModelProvider).deletePdf(id);
        // False: the failure has been printed; the lists stay as they are.
        if (!co_await deleting || !self) co_return;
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

QCoro::Task<void> SidebarItemActions::addPdf() {
    const QPointer<SidebarItemActions> self(this);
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
        file.name = QFileInfo(*path).fileName();
        // Read off the event loop once, for its size and for the upload.
        auto reading = readPickedFile(file);
        file.bytes = co_await reading;
        if (!self) co_return;
        printLine(QStringLiteral("📄 선택된 파일: ") + file.name);
        printLine(QStringLiteral("📏 파일 크기: %1 bytes").arg(file.bytes->size()));
        printLine(QStringLiteral("📂 파일 경로: ") + *file.path);
        norv::container().notifier(pdfViewModelProvider).resetState();
        if (screen_) {
            auto shown = std::make_shared<QPointer<PdfProcessingProgressDialog>>();
            auto* dialog = new PdfProcessingProgressDialog(
                file.name,
                [self, shown, name = file.name] {
                    if (self) self->finishPdfAdding(*shown, name);
                },
                [self, shown] {
                    if (*shown) {
                        (*shown)->done(QDialog::Rejected);
                        (*shown)->deleteLater();
                    }
                    if (!self) return;
                    // The pipeline's reason, as the console has it: a missing key or an unreachable service.
                    const std::optional<QString> reason =
                        norv::container().read(pdfViewModelProvider).errorMessage;
                    self->state_.showMessage(
                        QStringLiteral("PDF 처리 중 오류가 발생했습니다") +
                            (reason && !reason->isEmpty() ? QStringLiteral(": ") + *reason : QString()),
                        true);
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

QCoro::Task<void> SidebarItemActions::processPickedPdf(PickedFile file) {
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

QCoro::Task<void> SidebarItemActions::finishPdfAdding(QPointer<PdfProcessingProgressDialog> dialog,
                                                      QString fileName) {
    const QPointer<SidebarItemActions> self(this);
    if (dialog) {
        dialog->done(QDialog::Accepted);
        dialog->deleteLater();
    }
    auto reloading = state_.loadPdfDocuments();
    co_await reloading;
    if (!self) co_return;
    const std::optional<QString> pdfId = norv::container().read(pdfViewModelProvider).pdfId;
    if (!pdfId) co_return;
    QVariantMap row{{QStringLiteral("id"), *pdfId}, {QStringLiteral("file_name"), fileName}};
    if (const QVariantMap* listed = state_.pdfRow(*pdfId)) row = *listed;
    // Opened as any PDF is: the open note is saved and an open canvas hands over its scene first.
    auto opening = state_.navigateToPdf(row);
    co_await opening;
    if (!self) co_return;
    state_.showMessage(QStringLiteral("PDF 파일이 추가되었습니다: ") + fileName);
}

}  // namespace app
