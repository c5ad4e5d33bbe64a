#pragma once

#include <QModelIndex>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTreeView>
#include <QVariantMap>
#include <optional>
#include <utility>

#include "app/features/notes/views/note_screen/tree/note_tree_model.h"

class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;
class QMouseEvent;
class QPainter;

namespace app {

// The tree's view: painted rows (no widget per row), taps, menu presses, secondary clicks, drags and the
// nested drop targets. It decides where things happen; NoteSidebarTree decides what they do.
class NoteTreeView : public QTreeView {
    Q_OBJECT

public:
    static constexpr int kIndentation = 16;
    static constexpr int kMenuButtonWidth = 28;
    // Menus open this far left and up of the press.
    static constexpr QPoint kMenuOffset{160, 10};

    explicit NoteTreeView(NoteTreeModel* model, QWidget* parent = nullptr);

    NoteTreeModel* treeModel() const { return model_; }
    // The menu button at the row's end, in viewport coordinates.
    QRect menuButtonRect(const QModelIndex& index) const;
    // The raised chip that follows the pointer while the row is dragged.
    QPixmap dragChip(const QModelIndex& index) const;
    // Ids of the folders shown expanded.
    const QSet<QString>& expandedFolders() const { return expandedFolders_; }

Q_SIGNALS:
    void tapped(const QModelIndex& index);
    // A press on a row's menu button; `anchor` is the press in window coordinates less kMenuOffset.
    void menuPressed(const QModelIndex& index, QPoint anchor);
    // A secondary click inside a folder's entry; `anchor` is the entry's top-left corner in the window.
    void folderMenuAsked(const QModelIndex& folder, QPoint anchor);
    // Data dropped on a folder (its id) or on the top level (none).
    void dropped(std::optional<QString> folderId, QVariantMap data);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;

private:
    void restoreExpansion();
    void startEntryDrag(const QModelIndex& index, QPoint grabbedAt);
    // The folders whose entries hold `pos`, innermost first.
    QStringList foldersAt(QPoint pos) const;
    // Asks the targets under `pos`, innermost first, when they changed: the first folder that accepts
    // `type` takes the drop, else the top level does.
    void resolveDropTarget(QPoint pos, const QString& type);
    // Accepts a drag of tree data and resolves its target; none (the event ignored) for other data.
    std::optional<QVariantMap> answerDrag(QDropEvent* event);
    QPoint toWindow(QPoint viewportPos) const;
    // The row pressed, found again in the tree as it is now; invalid when it left the tree.
    QModelIndex pressedIndex() const;

    NoteTreeModel* model_;
    QSet<QString> expandedFolders_;
    // The entry pressed, by kind and id: the lists are read again while the button is down (each load and
    // each change of a list rebuilds the rows), and the press holds on to what it was made on.
    std::optional<std::pair<NoteTreeModel::Kind, QString>> pressed_;
    QPoint pressPos_;
    bool pressing_ = false;
    std::optional<QStringList> askedTargets_;
    std::optional<QString> dropTarget_;
};

}  // namespace app
