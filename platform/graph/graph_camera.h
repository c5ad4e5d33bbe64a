#pragma once

#include <QPointF>
#include <QRectF>

namespace norv::graph {

// Maps graph coordinates to the widget: screen = graph × zoom + pan. The zoom stays within its bounds.
class GraphCamera {
public:
    GraphCamera(double minZoom = 0.5, double maxZoom = 5.5) : minZoom_(minZoom), maxZoom_(maxZoom) {}

    double zoom() const { return zoom_; }
    QPointF pan() const { return pan_; }
    double minZoom() const { return minZoom_; }
    double maxZoom() const { return maxZoom_; }

    QPointF toScreen(QPointF graph) const { return graph * zoom_ + pan_; }
    QPointF toGraph(QPointF screen) const { return (screen - pan_) / zoom_; }
    // The part of the graph that a widget of `size` shows.
    QRectF visibleArea(QSizeF size) const;

    void panBy(QPointF screenDelta) { pan_ += screenDelta; }
    // Multiplies the zoom by `factor` (clamped), keeping the graph point under `screenAnchor` in place.
    void zoomBy(double factor, QPointF screenAnchor);
    void setZoom(double zoom, QPointF screenAnchor) { zoomBy(zoom / zoom_, screenAnchor); }

private:
    double minZoom_;
    double maxZoom_;
    double zoom_ = 1.0;
    QPointF pan_;
};

}  // namespace norv::graph
