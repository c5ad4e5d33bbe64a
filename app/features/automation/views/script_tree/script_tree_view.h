#pragma once

#include <QDialog>
#include <QFont>
#include <QHash>
#include <QPointF>
#include <QPointer>
#include <QStaticText>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/features/automation/views/script_tree/connection_painter.h"
#include "platform/graph/graph_camera.h"

class QPushButton;

namespace app {

// What the canvas hands back to the scenario screen.
struct ScriptTreeHandlers {
    using NodeHandler = std::function<void(const ScriptNodePtr&)>;
    NodeHandler onNodeTap;
    NodeHandler onNodeDoubleTap;
    // None while no cell editor can be opened: its entries are then not offered.
    NodeHandler onAddCustomScript;
    NodeHandler onShowCodePreview;
    NodeHandler onEditCustomScript;
    NodeHandler onRemoveNode;
    NodeHandler onAddServerScript;
    // The signed-in user, for the edit right; none when not given.
    std::function<std::optional<QString>()> currentUser;
    // Files dropped from the desktop onto the canvas.
    std::function<void(const QStringList& paths)> onFilesDropped;
};

// A node's actions: add a script after it, and for a script node view or edit its code.
class NodeActionDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMinimumWidth = 320;
    NodeActionDialog(const ScriptNodePtr& node, const ScriptTreeHandlers& handlers,
                     const std::optional<QString>& viewer, QWidget* parent);

    // The entry titled `title`, or null.
    QPushButton* entry(const QString& title) const;
    QStringList entryTitles() const;
};

// The scenario canvas: links painted beneath round node icons at their stored places, in a view that pans
// and zooms (0.1 to 4). Nodes are dragged in window units; a node without a place gets one after the first
// frame of a new tree key. In connect mode a tap picks nodes and each link shows its delete button.
class ScriptTreeView : public QWidget {
    Q_OBJECT
public:
    explicit ScriptTreeView(QWidget* parent = nullptr);

    // A new scene: after the next painted frame, nodes without a position are placed.
    void setTree(ScriptNodePtr root, NodePositions* positions, quint64 treeKey);
    // The same tree redrawn (connect mode switched, source chosen, node removed): nothing is placed.
    void setConnectionMode(bool on, std::optional<QString> selectedSourceId);
    void setHandlers(ScriptTreeHandlers handlers) { handlers_ = std::move(handlers); }
    // The drawing area: 3 W by 3 H of the window.
    void setTreeSize(QSizeF size) { treeSize_ = size; }
    QSizeF treeSize() const { return treeSize_; }
    // Translation by (-W / 1.5, -H / 1.5) and scale 0.8, W and H being this view's size.
    void centerContent();

    norv::graph::GraphCamera& camera() { return camera_; }
    const ScriptNodeTable& allNodes() const { return table_; }
    bool isPlacementPending() const { return placementPending_; }
    std::optional<QString> hoveredNodeId() const { return hovered_; }

    // Where a node's view and its parts lie in canvas units.
    QRectF nodeRect(const QString& id) const;
    QRectF removeButtonRect(const QString& id) const;
    QPointF toScreen(QPointF canvasPoint) const { return camera_.toScreen(canvasPoint); }

    // Removes the link both ways when both nodes are known.
    void removeConnection(const QString& sourceId, const QString& targetId);

    static constexpr double kMinZoom = 0.1;
    static constexpr double kMaxZoom = 4.0;

signals:
    // A frame was painted (benchmarks and tests wait on it).
    void framePainted();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // A node's two texts, laid out.
    struct NodeLabels {
        QString nameText;
        bool isCustomScript = false;
        QFont symbolFont;
        QFont nameFont;
        QStaticText symbol;
        QStaticText name;
    };
    NodeLabels layOutLabels(const ScriptNode& node) const;
    void paintNode(QPainter& painter, const ScriptNode& node, QPointF at) const;
    void initializeNodePositions();
    std::optional<QString> nodeAt(QPointF canvasPoint) const;
    std::optional<DrawnConnection> deleteButtonAt(QPointF canvasPoint) const;
    void showAddOptions(const ScriptNodePtr& node);

    ScriptNodePtr root_;
    NodePositions* positions_ = nullptr;
    NodePositions noPositions_;
    ScriptNodeTable table_;
    quint64 treeKey_ = 0;
    bool placementPending_ = false;
    bool connectionMode_ = false;
    std::optional<QString> selectedSource_;
    ScriptTreeHandlers handlers_;
    QSizeF treeSize_{3000, 2400};
    norv::graph::GraphCamera camera_{kMinZoom, kMaxZoom};

    enum class Press { None, Node, Pan, RemoveButton, DeleteLink };
    Press press_ = Press::None;
    std::optional<QString> pressedNode_;
    std::optional<DrawnConnection> pressedLink_;
    QPointF lastPanPosition_;
    QPointF pressPosition_;
    bool moved_ = false;
    std::optional<QString> hovered_;
    mutable QHash<QString, NodeLabels> labels_;
};

}  // namespace app
