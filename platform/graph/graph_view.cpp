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
#include <array>
#include <cmath>
#include <optional>
#include <utility>

namespace norv::graph {

namespace {

// Room around the visible area for the parts of vertices and labels that reach into it.
constexpr double kLabelMargin = 80;
// Room kept around the first layout when it is fitted into the view, for labels.
constexpr double kFitPadding = 28;
// A press that moves less than this is a tap, not a drag.
constexpr double kTapSlop = 4;
// How close to an edge the pointer must be to hover it.
constexpr double kEdgeReach = 4;
// Above this many painted lines antialiasing costs more than it adds.
constexpr int kEdgeAntialiasLimit = 1500;
// With more vertices than this on screen the labels cover each other into an unreadable mass and cost
// most of the frame: they are drawn once the user zooms in far enough to see fewer.
constexpr int kLabelLimit = 1500;
// Edges are drawn up to this many times the pixels of the view; more only cover it again.
constexpr double kEdgePixelBudget = 1.0;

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

// Cuts the segment a-b to `area` (Liang–Barsky); false when none of it lies inside.
bool clipSegment(QPointF& a, QPointF& b, const QRectF& area) {
    if (!std::isfinite(a.x()) || !std::isfinite(a.y()) || !std::isfinite(b.x()) || !std::isfinite(b.y()))
        return false;
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    double enter = 0, leave = 1;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x() - area.left(), area.right() - a.x(), a.y() - area.top(),
                         area.bottom() - a.y()};
    for (int k = 0; k < 4; ++k) {
        if (p[k] == 0) {
            if (q[k] < 0) return false;
            continue;
        }
        const double t = q[k] / p[k];
        if (p[k] < 0) {
            if (t > leave) return false;
            enter = std::max(enter, t);
        } else {
            if (t < enter) return false;
            leave = std::min(leave, t);
        }
    }
    const QPointF start = a;
    a = start + QPointF(dx, dy) * enter;
    b = start + QPointF(dx, dy) * leave;
    return true;
}

// Every channel of a premultiplied pixel times `factor` / 255.
QRgb multiplyPixel(QRgb pixel, int factor) {
    auto channel = [&](int shift) {
        const uint value = ((pixel >> shift) & 0xFF) * uint(factor) + 128;
        return ((value + (value >> 8)) >> 8) << shift;
    };
    return channel(24) | channel(16) | channel(8) | channel(0);
}

// Keeps the shortest lines whose lengths add up to at most `budget`: past it the lines cover the view
// several times over, and the long ones, which cross it from far away, tell the least.
void keepShortest(QList<QLineF>& lines, double budget) {
    constexpr int kBuckets = 256;
    std::vector<float> lengths(lines.size());
    double longest = 0, total = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const double dx = lines[i].dx(), dy = lines[i].dy();
        lengths[i] = float(std::sqrt(dx * dx + dy * dy));
        longest = std::max(longest, double(lengths[i]));
        total += lengths[i];
    }
    if (total <= budget || longest <= 0) return;
    std::vector<unsigned char> buckets(lines.size());
    std::array<double, kBuckets> sums{};
    for (qsizetype i = 0; i < lines.size(); ++i) {
        buckets[i] = static_cast<unsigned char>(std::min(kBuckets - 1, int(lengths[i] / longest * kBuckets)));
        sums[buckets[i]] += lengths[i];
    }
    int cut = 0;
    for (double sum = 0; cut < kBuckets && sum + sums[cut] <= budget; ++cut) sum += sums[cut];
    qsizetype kept = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (buckets[i] < cut) lines[kept++] = lines[i];
    }
    lines.resize(kept);
}

}  // namespace

// The edge layer: an opaque image of the view, kept from frame to frame, into which many edges and
// vertices are drawn directly and which is then copied without blending. Prepares the part of it under
// `dirty` (the background) and returns that part in device pixels.
QRect GraphView::beginLayer(const QRect& dirty, qreal ratio) {
    const QSize size(int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio)));
    const QRect area = QRect(int(std::floor(dirty.left() * ratio)), int(std::floor(dirty.top() * ratio)),
                             int(std::ceil(dirty.width() * ratio)), int(std::ceil(dirty.height() * ratio)))
                           .intersected(QRect(QPoint(0, 0), size));
    if (area.isEmpty()) return area;
    if (edgeLayer_.size() != size) edgeLayer_ = QImage(size, QImage::Format_RGB32);
    const QRgb fill = background_.rgb();
    auto* bits = reinterpret_cast<QRgb*>(edgeLayer_.bits());
    const qsizetype stride = edgeLayer_.bytesPerLine() / qsizetype(sizeof(QRgb));
    for (int y = area.top(); y <= area.bottom(); ++y)
        std::fill_n(bits + y * stride + area.left(), area.width(), fill);
    return area;
}

// Many thin opaque lines, a pixel at a time: the raster engine spends most of its time per pixel on span
// handling that a one-pixel line does not need. Each line is first cut to `area`, so that a long edge
// costs only the pixels it shows.
void GraphView::drawManyLines(const QList<QLineF>& lines, QColor color, const QRect& area, qreal ratio) {
    const QRgb rgb = color.rgb();
    auto* bits = reinterpret_cast<QRgb*>(edgeLayer_.bits());
    const qsizetype stride = edgeLayer_.bytesPerLine() / qsizetype(sizeof(QRgb));
    // Ends are rounded to whole pixels after clipping, so half a pixel of margin keeps them inside.
    const QRectF inside = QRectF(area).adjusted(0, 0, -1, -1).adjusted(-0.49, -0.49, 0.49, 0.49);
    for (const QLineF& line : lines) {
        QPointF a = line.p1() * ratio, b = line.p2() * ratio;
        if (!clipSegment(a, b, inside)) continue;
        // A fixed-point walk along the longer axis: one pixel per step and no branches per pixel.
        const int x0 = int(std::lround(a.x())), y0 = int(std::lround(a.y()));
        const int dx = int(std::lround(b.x())) - x0, dy = int(std::lround(b.y())) - y0;
        const int steps = std::max(std::abs(dx), std::abs(dy));
        const qint64 stepX = steps > 0 ? (qint64(dx) << 16) / steps : 0;
        const qint64 stepY = steps > 0 ? (qint64(dy) << 16) / steps : 0;
        qint64 x = (qint64(x0) << 16) + 0x8000, y = (qint64(y0) << 16) + 0x8000;
        for (int i = 0; i <= steps; ++i) {
            bits[(y >> 16) * stride + (x >> 16)] = rgb;
            x += stepX;
            y += stepY;
        }
    }
}

// Thousands of small circles blended straight into the layer: a painter call per circle costs far more
// than its few hundred pixels.
void GraphView::blendVertices(const std::vector<int>& shown, const QRect& area, qreal ratio) {
    const std::vector<QPointF>& positions = *positions_;
    const double radius = vertexRadius_ * camera_.zoom();
    auto* bits = reinterpret_cast<QRgb*>(edgeLayer_.bits());
    const qsizetype stride = edgeLayer_.bytesPerLine() / qsizetype(sizeof(QRgb));
    for (int i : shown) {
        const QImage& sprite = shape_.sprite(colors_[i], radius, ratio);
        const QPointF topLeft = (camera_.toScreen(positions[i]) - QPointF(radius + 1, radius + 1)) * ratio;
        const QRect target =
            QRect(QPoint(int(std::lround(topLeft.x())), int(std::lround(topLeft.y()))), sprite.size())
                .intersected(area);
        if (target.isEmpty()) continue;
        const int alpha = int(std::lround(opacityOf(i) * 255));
        const QPoint offset =
            target.topLeft() - QPoint(int(std::lround(topLeft.x())), int(std::lround(topLeft.y())));
        for (int y = 0; y < target.height(); ++y) {
            const auto* from =
                reinterpret_cast<const QRgb*>(sprite.constScanLine(offset.y() + y)) + offset.x();
            QRgb* to = bits + (target.top() + y) * stride + target.left();
            for (int x = 0; x < target.width(); ++x) {
                QRgb source = from[x];
                if (source == 0) continue;
                if (alpha < 255) source = multiplyPixel(source, alpha);
                to[x] = 0xFF000000u | (source + multiplyPixel(to[x], 255 - qAlpha(source)));
            }
        }
    }
}

GraphView::GraphView(QWidget* parent) : QWidget(parent), layout_(std::make_shared<GraphLayout>()) {
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    frameTimer_.setInterval(16);
    connect(&frameTimer_, &QTimer::timeout, this, &GraphView::tick);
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
    pressedVertex_ = -1;
    if (!fitArmed_ && !graph_.vertices().empty()) {
        fitArmed_ = true;
        fitting_ = std::none_of(graph_.vertices().begin(), graph_.vertices().end(),
                                [&](const GraphVertex& vertex) { return layout_->remembers(vertex.id); });
    }
    auto simulation = layout_->makeSimulation(graph_, camera_.visibleArea(size()));
    positions_ = std::make_shared<const std::vector<QPointF>>(simulation->state().positions);
    worker_.setViewSize(size());
    generation_ = worker_.start(std::move(simulation));
    followLayout();
    if (fitting_) fitToLayout();
    update();
}

bool GraphView::refreshPositions() {
    LayoutWorker::Positions latest;
    if (!worker_.takePositions(latest, generation_)) return false;
    // A publication always matches the graph last handed over, which the worker got before it published.
    if (latest->size() == graph_.vertices().size()) positions_ = std::move(latest);
    return true;
}

void GraphView::followLayout() {
    if (!frameTimer_.isActive()) frameTimer_.start();
}

void GraphView::tick() {
    const bool atRest = worker_.atRest();
    if (refreshPositions()) {
        if (fitting_) fitToLayout();
        update();
    }
    // The layout is done once its last positions are in: the first layout's fit ends, and until new data
    // or a new size there is nothing more to take.
    if (atRest && generation_ == worker_.generation()) {
        fitting_ = false;
        frameTimer_.stop();
        emit layoutRested();
    }
}

void GraphView::fitToLayout() {
    const std::vector<QPointF>& positions = *positions_;
    if (positions.empty() || width() <= 0 || height() <= 0) return;
    double left = positions.front().x(), right = left, top = positions.front().y(), bottom = top;
    for (const QPointF& p : positions) {
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    // Room for the circles and the labels below them; never magnified past the natural size.
    const double padding = vertexRadius_ + kFitPadding;
    const double roomX = std::max(1.0, width() - 2 * padding), roomY = std::max(1.0, height() - 2 * padding);
    double zoom = 1.0;
    if (right > left) zoom = std::min(zoom, roomX / (right - left));
    if (bottom > top) zoom = std::min(zoom, roomY / (bottom - top));
    camera_.setZoom(zoom, QPointF());
    const QPointF centre((left + right) / 2, (top + bottom) / 2);
    camera_.panBy(QPointF(width() / 2.0, height() / 2.0) - camera_.toScreen(centre));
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

void GraphView::paintEvent(QPaintEvent* event) {
    const std::vector<QPointF>& positions = *positions_;
    QPainter painter(this);
    // What to draw is decided over the whole view, so that a partial repaint (under an overlay, say)
    // matches the rest; only what reaches the dirty rectangle is drawn.
    const QRect dirty = event->rect();
    painter.setClipRect(dirty);
    const double zoom = camera_.zoom();
    const double margin = vertexRadius_ + kLabelMargin / zoom;
    const QRectF visible = camera_.visibleArea(size()).adjusted(-margin, -margin, margin, margin);
    const int n = int(std::min(positions.size(), graph_.vertices().size()));

    const QRectF view = QRectF(rect()).adjusted(-2, -2, 2, 2);
    QList<QLineF> lines;
    lines.reserve(qsizetype(graph_.edges().size()));
    for (const GraphEdge& edge : graph_.edges()) {
        if (edge.source >= n || edge.target >= n) continue;
        const QPointF a = positions[edge.source], b = positions[edge.target];
        if (std::max(a.x(), b.x()) < visible.left() || std::min(a.x(), b.x()) > visible.right() ||
            std::max(a.y(), b.y()) < visible.top() || std::min(a.y(), b.y()) > visible.bottom()) {
            continue;
        }
        QPointF from = camera_.toScreen(a), to = camera_.toScreen(b);
        if (clipSegment(from, to, view)) lines.append(QLineF(from, to));
    }
    const qreal ratio = devicePixelRatioF();
    keepShortest(lines, kEdgePixelBudget * width() * height() * ratio);
    const QRectF reach = QRectF(dirty).adjusted(-margin * zoom, -margin * zoom, margin * zoom, margin * zoom);
    std::vector<int> shown;
    int visibleCount = 0;
    for (int i = 0; i < n; ++i) {
        if (!visible.contains(positions[i])) continue;
        ++visibleCount;
        if (reach.contains(camera_.toScreen(positions[i]))) shown.push_back(i);
    }
    // Too many vertices on screen for labels: the circles go into the edge layer with the edges.
    const bool crowded = visibleCount > kLabelLimit;

    const QRectF dirtyArea = QRectF(dirty).adjusted(-2, -2, 2, 2);
    const bool fewLines = lines.size() <= kEdgeAntialiasLimit;
    if (fewLines) {
        lines.removeIf([&](const QLineF& line) {
            QPointF a = line.p1(), b = line.p2();
            return !clipSegment(a, b, dirtyArea);
        });
    }
    if (fewLines && !crowded) {
        painter.fillRect(dirty, background_);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(edgeColor(background_), 0));
        painter.drawLines(lines);
    } else {
        const QRect area = beginLayer(dirty, ratio);
        if (area.isEmpty()) {
            // Nothing of the view to repaint.
        } else if (fewLines) {
            QPainter layer(&edgeLayer_);
            layer.setClipRect(area);
            layer.scale(ratio, ratio);
            layer.setRenderHint(QPainter::Antialiasing);
            layer.setPen(QPen(edgeColor(background_), 0));
            layer.drawLines(lines);
        } else {
            drawManyLines(lines, edgeColor(background_), area, ratio);
        }
        if (!area.isEmpty()) {
            if (crowded) blendVertices(shown, area, ratio);
            painter.drawImage(QRectF(QPointF(area.topLeft()) / ratio, QSizeF(area.size()) / ratio),
                              edgeLayer_, QRectF(area));
        }
    }

    if (!crowded) {
        painter.setRenderHint(QPainter::Antialiasing);
        const double radius = vertexRadius_ * zoom;
        for (int i : shown) {
            const QPointF centre = camera_.toScreen(positions[i]);
            painter.setOpacity(opacityOf(i));
            shape_.render(painter, centre - QPointF(radius, radius), radius, colors_[i],
                          graph_.vertices()[i].id, zoom);
        }
    }
    ++framesPainted_;
    emit framePainted();
}

void GraphView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    worker_.setViewSize(event->size());
    followLayout();
    if (fitting_) fitToLayout();
}

void GraphView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    fitting_ = false;
    pressed_ = true;
    dragged_ = false;
    pressPoint_ = lastDragPoint_ = event->position();
    pressedVertex_ = vertexAt(pressPoint_);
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
    const int vertex = std::exchange(pressedVertex_, -1);
    if (dragged_) return;
    if (vertex >= 0) emit vertexTapped(vertex);
}

void GraphView::wheelEvent(QWheelEvent* event) {
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0) return;
    fitting_ = false;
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
