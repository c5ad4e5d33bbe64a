/*
 * Works out which links between scenario nodes are drawn and what shape they have, where nodes
 * without a stored position go, and whether a new link would close a cycle. The node table keeps
 * ids in tree-walk order; drawnConnections joins it with the position map, and paint turns each
 * resulting pair of corners into a curve and an arrow head through connectionGeometry. Placement
 * skips the node with id "root", and drawing skips the links that leave it. The functions keep
 * nothing between calls: the caller's table and position map carry the state.
 */
#include "app/features/automation/views/script_tree/connection_painter.h"

#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QtMath>
#include <algorithm>

#include "app/common/theme.h"

namespace app {

void ScriptNodeTable::insert(const ScriptNodePtr& node) {
    if (!byId_.contains(node->id)) order_.append(node->id);
    byId_.insert(node->id, node);
}

QList<ScriptNodePtr> ScriptNodeTable::nodes() const {
    QList<ScriptNodePtr> nodes;
    nodes.reserve(order_.size());
    for (const QString& id : order_) nodes.append(byId_.value(id));
    return nodes;
}

// The root must not be null, since its id is read at once.
ScriptNodeTable ScriptNodeTable::fromRoot(const ScriptNodePtr& root) {
    ScriptNodeTable table;
    QList<ScriptNodePtr> stack{root};
    while (!stack.isEmpty()) {
        const ScriptNodePtr node = stack.takeLast();
        table.insert(node);
        // Children go on the stack last to first, so the first child comes off next: a root with A
        // and B, and C under A, gives root, A, C, B.
        for (qsizetype i = node->children.size() - 1; i >= 0; --i) stack.append(node->children[i]);
    }
    return table;
}

QPointF normalized(QPointF offset) {
    const double length = std::hypot(offset.x(), offset.y());
    return length == 0 ? QPointF() : offset / length;
}

ConnectionGeometry connectionGeometry(QPointF source, QPointF target) {
    using namespace canvas;
    const QPointF a = source + kCentre;
    const QPointF b = target + kCentre;
    const QPointF u = normalized(b - a);
    ConnectionGeometry g;
    g.start = a + kPullBack * u;
    g.end = b - kPullBack * u;
    g.control1 = {g.start.x() + kControl, g.start.y()};
    g.control2 = {g.end.x() - kControl, g.end.y()};
    // control2 lies 100 to the left of end at the same height, so this direction is (1, 0) and the
    // head points right even when the target lies to the left. For corners (0, 0) and (300, 0) the
    // end is (300, 40), the tip (305, 40) and the wings (293, 47.2) and (293, 32.8).
    g.tip = g.end + kArrowBeyond * normalized(g.end - g.control2);
    const QPointF v = normalized(g.tip - g.control2);
    const QPointF n{-v.y(), v.x()};
    g.wing1 = g.tip - kArrowLength * v + kArrowHalfWidth * n;
    g.wing2 = g.tip - kArrowLength * v - kArrowHalfWidth * n;
    return g;
}

QRectF connectionDeleteButton(QPointF source, QPointF target) {
    using namespace canvas;
    const QPointF middle = (source + kCentre + target + kCentre) / 2;
    return {middle.x() - kDeleteButton / 2, middle.y() - kDeleteButton / 2, kDeleteButton, kDeleteButton};
}

QPointF findAvailablePositionWithIndex(QSizeF size, int k, double cx, double cy) {
    using namespace canvas;
    if (k == 0) return {cx, cy - kGridFirstOffset};
    // Cell 0 of the grid stays free because k = 0 has returned above; k = 4 gives column 1, row 1,
    // which is the centre itself.
    const int column = k % 3;
    const int row = k / 3;
    // The upper bound wins on a view too small for both margins.
    const auto clampTo = [](double value, double high) {
        // std::clamp needs low <= high, which a side under 160 would break; a width of 100 gives
        // high = 20 and so x = 20.
        return std::min(std::max(value, kGridMargin), high);
    };
    return {clampTo(cx - kGridSpacing + kGridSpacing * column, size.width() - kGridMargin),
            clampTo(cy - kGridSpacing + kGridSpacing * row, size.height() - kGridMargin)};
}

int initializeIndependentNodes(const ScriptNodeTable& table, NodePositions& positions, QSizeF size) {
    int k = 0;
    for (const ScriptNodePtr& node : table.nodes()) {
        if (node->id == QLatin1String("root") || positions.contains(node->id)) continue;
        positions.insert(node->id,
                         findAvailablePositionWithIndex(size, k++, size.width() / 2, size.height() / 2));
    }
    return k;
}

QList<DrawnConnection> drawnConnections(const ScriptNodeTable& table, const NodePositions& positions) {
    QList<DrawnConnection> links;
    for (const ScriptNodePtr& node : table.nodes()) {
        if (node->id == QLatin1String("root")) continue;
        // Looked up with constFind, as value() would turn a missing position into (0, 0) and a
        // link would be drawn there.
        const auto source = positions.constFind(node->id);
        if (source == positions.constEnd()) continue;
        for (const QString& next : node->nextNodeIds) {
            const auto target = positions.constFind(next);
            if (target != positions.constEnd()) links.append({node->id, next, *source, *target});
        }
    }
    return links;
}

void ConnectionPainter::paint(QPainter& painter) const {
    QColor line = theme::color::blue;
    line.setAlphaF(0.7);
    const QPen linePen(line, 3);
    const QPen arrowOutline(theme::color::white, 1);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const DrawnConnection& link : drawnConnections(allNodes_, nodePositions_)) {
        const ConnectionGeometry g = connectionGeometry(link.source, link.target);
        QPainterPath curve(g.start);
        curve.cubicTo(g.control1, g.control2, g.end);
        // Set again for each link because the arrow head leaves its own pen and brush behind; a
        // brush here would fill the curve.
        painter.setPen(linePen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(curve);
        const QPointF head[] = {g.tip, g.wing1, g.wing2};
        painter.setPen(arrowOutline);
        painter.setBrush(theme::color::blue);
        painter.drawPolygon(head, 3);
    }
}

bool wouldCreateCycle(const ScriptNode& source, const ScriptNode& target, const ScriptNodeTable& table) {
    QSet<QString> path;
    QSet<QString> finished;
    // Iterative, so a long chain cannot exhaust the stack: each frame is an id and the next child to visit.
    struct Frame {
        QString id;
        QStringList next;
        qsizetype index = 0;
    };
    QList<Frame> stack;
    const auto enter = [&](const QString& id) -> bool {
        if (path.contains(id) || id == source.id) return true;
        // A finished id was walked to its end without meeting the source, so it needs no second
        // walk.
        if (finished.contains(id)) return false;
        path.insert(id);
        const ScriptNodePtr node = table.value(id);
        stack.append({id, node ? node->nextNodeIds : QStringList()});
        return false;
    };
    if (enter(target.id)) return true;
    while (!stack.isEmpty()) {
        Frame& top = stack.last();
        if (top.index < top.next.size()) {
            // Copied, because enter may append to the stack and move its frames, which would leave
            // top dangling.
            const QString next = top.next[top.index++];
            if (enter(next)) return true;
            continue;
        }
        path.remove(top.id);
        finished.insert(top.id);
        stack.removeLast();
    }
    return false;
}

}  // namespace app
