#pragma once

#include <QHash>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include "app/features/automation/models/script_node.h"

class QPainter;

namespace app {

// The scenario's nodes by id in the order the tree walk met them (a later node with the same id takes
// the earlier one's place).
class ScriptNodeTable {
public:
    void insert(const ScriptNodePtr& node);
    ScriptNodePtr value(const QString& id) const { return byId_.value(id); }
    bool contains(const QString& id) const { return byId_.contains(id); }
    QList<ScriptNodePtr> nodes() const;
    qsizetype size() const { return order_.size(); }

    // Every node under `root` depth-first, root included.
    static ScriptNodeTable fromRoot(const ScriptNodePtr& root);

private:
    QStringList order_;
    QHash<QString, ScriptNodePtr> byId_;
};

// Top-left corners of the node views in canvas units, by node id.
using NodePositions = QHash<QString, QPointF>;

namespace canvas {
inline constexpr double kNodeWidth = 100;
inline constexpr double kCircle = 80;
inline constexpr double kNameGap = 4;
inline constexpr double kNodeHeight = 112;
// Links and delete buttons use the stored position + this as the node's centre.
inline constexpr QPointF kCentre{40, 40};
inline constexpr double kPullBack = 40;
inline constexpr double kControl = 100;
inline constexpr double kArrowBeyond = 5;
inline constexpr double kArrowLength = 12;
inline constexpr double kArrowHalfWidth = 7.2;
inline constexpr double kDeleteButton = 24;
inline constexpr double kRemoveButton = 24;
inline constexpr double kGridSpacing = 200;
inline constexpr double kGridFirstOffset = 100;
inline constexpr double kGridMargin = 80;
}  // namespace canvas

// The offset divided by its length; (0, 0) for a zero offset.
QPointF normalized(QPointF offset);

// The drawn shape of one link between stored positions S and T.
struct ConnectionGeometry {
    QPointF start;     // a' : S's centre pulled 40 towards T
    QPointF end;       // b' : T's centre pulled 40 towards S
    QPointF control1;  // (a'.x + 100, a'.y)
    QPointF control2;  // (b'.x - 100, b'.y)
    QPointF tip;       // 5 beyond b', away from control2
    QPointF wing1;
    QPointF wing2;
};
ConnectionGeometry connectionGeometry(QPointF source, QPointF target);

// The link's delete button: 24 × 24 centred on the midpoint of the two node centres (the straight line).
QRectF connectionDeleteButton(QPointF source, QPointF target);

// Where the k-th node placed in one pass goes on a view of `size` around (cx, cy): k = 0 just above the
// centre, unclamped; the others on a 3-wide grid held 80 inside the edges.
QPointF findAvailablePositionWithIndex(QSizeF size, int k, double cx, double cy);

// Gives every node of `table` (but the root) that has no position one, in table order; answers how many.
int initializeIndependentNodes(const ScriptNodeTable& table, NodePositions& positions, QSizeF size);

// One link to draw: source id, target id and their stored positions.
struct DrawnConnection {
    QString sourceId;
    QString targetId;
    QPointF source;
    QPointF target;
};
// The links in drawing order: nodes in table order (not the root) with a position, each next id with a
// position (targets are looked up among the positions only).
QList<DrawnConnection> drawnConnections(const ScriptNodeTable& table, const NodePositions& positions);

// Draws the links beneath the nodes: blue curves and arrow heads pointing +x.
class ConnectionPainter {
public:
    ConnectionPainter(const NodePositions& nodePositions, const ScriptNodeTable& allNodes)
        : nodePositions_(nodePositions), allNodes_(allNodes) {}

    void paint(QPainter& painter) const;

private:
    const NodePositions& nodePositions_;
    const ScriptNodeTable& allNodes_;
};

// Whether linking `source` to `target` would close a cycle (or links a node to itself, or reaches a cycle
// already there): a depth-first walk from the target over next ids. Each id is explored once, so diamonds
// do not make the walk exponential.
bool wouldCreateCycle(const ScriptNode& source, const ScriptNode& target, const ScriptNodeTable& table);

}  // namespace app
