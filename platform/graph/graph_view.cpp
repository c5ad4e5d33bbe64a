#include "platform/graph/graph_view.h"

#include <QImage>
#include <QLineF>
#include <QMouseEvent>
#include <QPaintDevice>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QWheelEvent>
#include <QtMath>
#include <algorithm>
#include <cmath>
#include <optional>

namespace norv::graph {

namespace {

// Room around the visible area for the parts of vertices and labels that reach into it.
constexpr double kLabelMargin = 80;
// A press that moves less than this is a tap, not a drag.
constexpr double kTapSlop = 4;
// How close to an edge the pointer must be to hover it.
constexpr double kEdgeReach = 4;
// Above this many painted lines or circles antialiasing costs more than it adds.
constexpr int kEdgeAntialiasLimit = 1500;
constexpr int kVertexAntialiasLimit = 3000;
// With more vertices than this on screen the labels cover each other into an unreadable mass and cost
// most of the frame: they are drawn once the user zooms in far enough to see fewer.
constexpr int kLabelLimit = 1500;

// The raster engine blends translucent lines far slower than it draws opaque ones: edges get the colour
// that white at 0.27 opacity would give over the background.
QColor edgeColor(QColor background) {
    const double alpha = 70.0 / 255.0;
    auto mix = [&](int channel) { return int(channel * (1 - alpha) + 255 * alpha + 0.5); };
    return QColor(mix(background.red()), mix(background.green()), mix(background.blue()));
}

double distanceToSegment(QPointF p, QPointF a, QPointF b) {
    const QPointF ab = b - a;
    const double lengthSquared = QPointF::dotProduct(ab, ab);
    const double t =
        lengthSquared > 0 ? std::clamp(QPointF::dotProduct(p - a, ab) / lengthSquared, 0.0, 1.0) : 0.0;
    return QLineF(p, a + ab * t).length();
}

// The background with many thin opaque lines on it, drawn straight into an opaque image a pixel at a
// time: the raster engine spends most of its time per pixel on span handling that a one-pixel line does
// not need, and an opaque image is copied without blending.
void drawManyLines(QPainter& painter, const QList<QLineF>& lines, QColor color, QColor background) {
    const qreal ratio = painter.device()->devicePixelRatioF();
    const int width = int(std::ceil(painter.device()->width() * ratio));
    const int height = int(std::ceil(painter.device()->height() * ratio));
    QImage layer(width, height, QImage::Format_RGB32);
    layer.fill(background);
    const QRgb rgb = color.rgb();
    auto* bits = reinterpret_cast<QRgb*>(layer.bits());
    const qsizetype stride = layer.bytesPerLine() / qsizetype(sizeof(QRgb));
    for (const QLineF& line : lines) {
        int x0 = int(std::lround(line.x1() * ratio)), y0 = int(std::lround(line.y1() * ratio));
        const int x1 = int(std::lround(line.x2() * ratio)), y1 = int(std::lround(line.y2() * ratio));
        const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
        const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
        int error = dx + dy;
        while (true) {
            if (x0 >= 0 && y0 >= 0 && x0 < width && y0 < height) bits[y0 * stride + x0] = rgb;
            if (x0 == x1 && y0 == y1) break;
            const int twice = 2 * error;
            if (twice >= dy) {
                error += dy;
                x0 += sx;
            }
            if (twice <= dx) {
                error += dx;
                y0 += sy;
            }
        }
    }
    layer.setDevicePixelRatio(ratio);
    painter.drawImage(QPointF(0, 0), layer);
}

}  // namespace

GraphView::GraphView(QWidget* parent) : QWidget(parent), layout_(std::make_shared<GraphLayout>()) {
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    frameTimer_.setInterval(16);
    connect(&frameTimer_, &QTimer::timeout, this, &GraphView::tick);
    frameTimer_.start();
}

GraphView::~GraphView() {
    layout_->remember(graph_, *positions_);
}

void GraphView::setGraphLayout(std::shared_ptr<GraphLayout> layout) {
    if (layout) layout_ = std::move(layout);
}

void GraphView::setGraph(GraphData graph, QHash<QString, QColor> tagColors) {
    refreshPositions();
    layout_->remember(graph_, *positions_);
    graph_ = std::move(graph);
    neighbours_ = graph_.adjacency();
    const QStringList allTags = graph_.allTags();
    colors_.clear();
    colors_.reserve(graph_.vertices().size());
    for (const GraphVertex& vertex : graph_.vertices())
        colors_.push_back(vertexColors(vertex.tags, tagColors, allTags));
    hover_ = {};
    auto simulation = layout_->makeSimulation(graph_, camera_.visibleArea(size()));
    positions_ = std::make_shared<const std::vector<QPointF>>(simulation->state().positions);
    worker_.setViewSize(size());
    generation_ = worker_.start(std::move(simulation));
    update();
}

bool GraphView::refreshPositions() {
    LayoutWorker::Positions latest;
    if (!worker_.takePositions(latest, generation_)) return false;
    // A publication always matches the graph last handed over, which the worker got before it published.
    if (latest->size() == graph_.vertices().size()) positions_ = std::move(latest);
    return true;
}

void GraphView::tick() {
    if (refreshPositions()) update();
}

double GraphView::opacityOf(int vertex) const {
    return vertexOpacity(vertex, hover_, neighbours_, graph_.edges());
}

int GraphView::vertexAt(QPointF point) const {
    const std::vector<QPointF>& positions = *positions_;
    const double reach = vertexRadius_ * camera_.zoom();
    int best = -1;
    double bestDistance = reach * reach;
    for (int i = 0; i < int(positions.size()); ++i) {
        const QPointF d = camera_.toScreen(positions[i]) - point;
        const double distance = QPointF::dotProduct(d, d);
        if (distance <= bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

int GraphView::edgeAt(QPointF point) const {
    const std::vector<QPointF>& positions = *positions_;
    int best = -1;
    double bestDistance = kEdgeReach;
    const auto& edges = graph_.edges();
    for (int i = 0; i < int(edges.size()); ++i) {
        if (edges[i].source >= int(positions.size()) || edges[i].target >= int(positions.size())) continue;
        const double distance = distanceToSegment(point, camera_.toScreen(positions[edges[i].source]),
                                                  camera_.toScreen(positions[edges[i].target]));
        if (distance <= bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

void GraphView::paintEvent(QPaintEvent*) {
    const std::vector<QPointF>& positions = *positions_;
    QPainter painter(this);
    const double zoom = camera_.zoom();
    const double margin = vertexRadius_ + kLabelMargin / zoom;
    const QRectF visible = camera_.visibleArea(size()).adjusted(-margin, -margin, margin, margin);
    const int n = int(std::min(positions.size(), graph_.vertices().size()));

    QList<QLineF> lines;
    for (const GraphEdge& edge : graph_.edges()) {
        if (edge.source >= n || edge.target >= n) continue;
        const QPointF a = positions[edge.source], b = positions[edge.target];
        if (std::max(a.x(), b.x()) < visible.left() || std::min(a.x(), b.x()) > visible.right() ||
            std::max(a.y(), b.y()) < visible.top() || std::min(a.y(), b.y()) > visible.bottom()) {
            continue;
        }
        lines.append(QLineF(camera_.toScreen(a), camera_.toScreen(b)));
    }
    if (lines.size() <= kEdgeAntialiasLimit) {
        painter.fillRect(rect(), background_);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(edgeColor(background_), 0));
        painter.drawLines(lines);
    } else {
        drawManyLines(painter, lines, edgeColor(background_), background_);
    }

    std::vector<int> shown;
    for (int i = 0; i < n; ++i) {
        if (visible.contains(positions[i])) shown.push_back(i);
    }
    painter.setRenderHint(QPainter::Antialiasing, int(shown.size()) <= kVertexAntialiasLimit);
    const double radius = vertexRadius_ * zoom;
    // Too many on screen: drawn as below the label zoom threshold.
    const std::optional<double> labelZoom =
        int(shown.size()) <= kLabelLimit ? std::optional<double>(zoom) : std::optional<double>(0.0);
    for (int i : shown) {
        const QPointF centre = camera_.toScreen(positions[i]);
        painter.setOpacity(opacityOf(i));
        shape_.render(painter, centre - QPointF(radius, radius), radius, colors_[i], graph_.vertices()[i].id,
                      labelZoom);
    }
    ++framesPainted_;
    emit framePainted();
}

void GraphView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    worker_.setViewSize(event->size());
}

void GraphView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    pressed_ = true;
    dragged_ = false;
    pressPoint_ = lastDragPoint_ = event->position();
}

void GraphView::mouseMoveEvent(QMouseEvent* event) {
    const QPointF point = event->position();
    if (pressed_) {
        if (!dragged_ && QLineF(point, pressPoint_).length() > kTapSlop) dragged_ = true;
        if (dragged_) {
            camera_.panBy(point - lastDragPoint_);
            lastDragPoint_ = point;
            update();
        }
        return;
    }
    const int vertex = vertexAt(point);
    setHover({vertex, vertex >= 0 ? -1 : edgeAt(point)});
}

void GraphView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_) return;
    pressed_ = false;
    if (dragged_) return;
    const int vertex = vertexAt(event->position());
    if (vertex >= 0) emit vertexTapped(vertex);
}

void GraphView::wheelEvent(QWheelEvent* event) {
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0) return;
    camera_.zoomBy(std::pow(1.1, steps), event->position());
    update();
}

void GraphView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    setHover({});
}

void GraphView::setHover(Hover hover) {
    if (hover.vertex == hover_.vertex && hover.edge == hover_.edge) return;
    hover_ = hover;
    update();
    emit hoverChanged(hover.vertex, hover.edge);
}

}  // namespace norv::graph
