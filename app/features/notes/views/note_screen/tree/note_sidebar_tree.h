#pragma once

#include <QCoro/QCoroTask>
#include <QModelIndex>
#include <QPoint>
#include <QString>
#include <QVariantMap>
#include <QWidget>
#include <optional>

namespace app {

class NoteScreenState;
class NoteTreeModel;
class NoteTreeView;

// The sidebar's tree of the user's folders with their notes, canvases and PDF rows, drawn from the
// screen state's lists; entries open on a tap, offer their menus and move by drag and drop (into a
// folder, or onto the free part of the tree for the top level).
class NoteSidebarTree : public QWidget {
    Q_OBJECT

public:
    explicit NoteSidebarTree(NoteScreenState& state, QWidget* parent = nullptr);
    ~NoteSidebarTree() override;

    NoteTreeView* view() const { return view_; }
    NoteTreeModel* model() const { return model_; }
    // Drops whose move has not finished yet.
    int movesRunning() const { return movesRunning_; }

Q_SIGNALS:
    // Menu requests at an anchor in window coordinates (press position less (160, 10), or a folder
    // entry's top-left corner for a secondary click).
    void noteMenuRequested(qint64 noteIndex, QPoint anchor);
    void folderMenuRequested(qint64 folderIndex, QPoint anchor);
    void canvasMenuRequested(qint64 canvasIndex, QPoint anchor);
    void pdfMenuRequested(QVariantMap row, QPoint anchor);
    // A dropped item's move has finished (written, refused or failed).
    void moveFinished();

private:
    QCoro::Task<void> open(QModelIndex index);
    QCoro::Task<void> move(std::optional<QString> folderId, QVariantMap data);
    void askMenu(const QModelIndex& index, QPoint anchor);

    NoteScreenState& state_;
    NoteTreeModel* model_;
    NoteTreeView* view_;
    int movesRunning_ = 0;
};

}  // namespace app
