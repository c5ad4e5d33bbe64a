/*
 * Joins the screen state, the tree model and the tree view into one widget. State changes go to
 * the model's refresh; gestures from the view come back here and become menu signals, openings or
 * moves. Opening and moving are coroutines that may resume after the state or this widget has
 * gone, so they hold QPointers and check them before using either again.
 */
#include "app/features/notes/views/note_screen/tree/note_sidebar_tree.h"

#include <QPointer>
#include <QVBoxLayout>

#include "app/features/notes/views/note_screen/note_screen_state.h"
#include "app/features/notes/views/note_screen/tree/note_tree_model.h"
#include "app/features/notes/views/note_screen/tree/note_tree_moves.h"
#include "app/features/notes/views/note_screen/tree/note_tree_view.h"
#include "app/features/notes/views/pdf_list_item.h"

namespace app {

// The view is given the model, so model_ has to stay declared before view_ in the class: members
// are set up in order of declaration.
NoteSidebarTree::NoteSidebarTree(NoteScreenState& state, QWidget* parent)
    : QWidget(parent),
      state_(state),
      model_(new NoteTreeModel(state, this)),
      view_(new NoteTreeView(model_, this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);

    connect(&state_, &NoteScreenState::changed, model_, &NoteTreeModel::refresh);
    // The returned task is dropped; a QCoro task starts at once and runs to its end without being
    // held.
    connect(view_, &NoteTreeView::tapped, this, [this](const QModelIndex& index) { open(index); });
    connect(view_, &NoteTreeView::menuPressed, this, &NoteSidebarTree::askMenu);
    connect(view_, &NoteTreeView::folderMenuAsked, this, [this](const QModelIndex& folder, QPoint anchor) {
        Q_EMIT folderMenuRequested(folder.data(NoteTreeModel::ListIndexRole).toLongLong(), anchor);
    });
    connect(view_, &NoteTreeView::dropped, this, [this](std::optional<QString> folderId, QVariantMap data) {
        move(std::move(folderId), std::move(data));
    });
}

NoteSidebarTree::~NoteSidebarTree() = default;

void NoteSidebarTree::askMenu(const QModelIndex& index, QPoint anchor) {
    const NoteTreeModel::Node* node = model_->node(index);
    if (!node) return;
    switch (node->kind) {
        case NoteTreeModel::Kind::Folder:
            Q_EMIT folderMenuRequested(node->listIndex, anchor);
            break;
        case NoteTreeModel::Kind::Note:
            Q_EMIT noteMenuRequested(node->listIndex, anchor);
            break;
        case NoteTreeModel::Kind::Canvas:
            Q_EMIT canvasMenuRequested(node->listIndex, anchor);
            break;
        case NoteTreeModel::Kind::Pdf:
            // PDFs are announced by their row's data, not by a list index as the other kinds are.
            Q_EMIT pdfMenuRequested(state_.pdfDocuments.value(node->listIndex), anchor);
            break;
        case NoteTreeModel::Kind::EmptyFolder:
            break;
    }
}

QCoro::Task<void> NoteSidebarTree::open(QModelIndex index) {
    // The node lives in the model's list, which a rebuild during an await replaces, so what is
    // needed after one is copied out first.
    const NoteTreeModel::Node* node = model_->node(index);
    if (!node) co_return;
    QPointer<NoteScreenState> state(&state_);
    switch (node->kind) {
        case NoteTreeModel::Kind::Note: {
            const qint64 noteIndex = node->listIndex;
            if (model_->parent(index).isValid()) {
                auto selecting = state->selectNote(noteIndex);
                co_await selecting;
                co_return;
            }
            // A note of the top level: the open note is saved before another one opens.
            const QString noteId = node->id;
            auto saving = state->saveNote();
            co_await saving;
            if (!state) co_return;
            // Saving may have changed the order of the notes, so the note is looked up by id; one
            // without an id can only go by its old index. A negative result means there is nothing
            // to open.
            const qint64 now = noteId.isEmpty() ? noteIndex : state->noteIndexOf(noteId);
            if (now < 0) co_return;
            auto selecting = state->selectNote(now);
            co_await selecting;
            co_return;
        }
        case NoteTreeModel::Kind::Canvas: {
            auto selecting = state->selectCanvas(node->listIndex);
            co_await selecting;
            co_return;
        }
        case NoteTreeModel::Kind::Pdf: {
            const QVariantMap row = state->pdfDocuments.value(node->listIndex);
            if (!PdfListItem::canOpen(row)) co_return;
            auto navigating = state->navigateToPdf(row);
            co_await navigating;
            co_return;
        }
        case NoteTreeModel::Kind::Folder:
        case NoteTreeModel::Kind::EmptyFolder:
            co_return;
    }
}

// A folder id moves the item into that folder, no value moves it to the top level. The arguments
// are taken by value so that they live in the coroutine's frame through the await.
QCoro::Task<void> NoteSidebarTree::move(std::optional<QString> folderId, QVariantMap data) {
    QPointer<NoteSidebarTree> self(this);
    QPointer<NoteScreenState> state(&state_);
    ++movesRunning_;
    if (folderId) {
        auto moving = NoteTreeMoves::dropOnFolder(state, *folderId, std::move(data));
        co_await moving;
    } else {
        auto moving = NoteTreeMoves::dropOnRoot(state, std::move(data));
        co_await moving;
    }
    if (!self) co_return;
    // Counted down before the signal, so with two drops under way a slot of the first moveFinished
    // reads 1.
    --movesRunning_;
    Q_EMIT moveFinished();
}

}  // namespace app
