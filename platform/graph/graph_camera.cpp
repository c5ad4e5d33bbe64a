/*
 * Derives the visible graph rectangle and anchored zooming from the camera's one pan and zoom
 * mapping.
 */
#include "platform/graph/graph_camera.h"

#include <QSizeF>
#include <algorithm>
#include <cmath>

namespace norv::graph {

QRectF GraphCamera::visibleArea(QSizeF size) const {
    return QRectF(toGraph(QPointF(0, 0)), size / zoom_);
}

void GraphCamera::zoomBy(double factor, QPointF screenAnchor) {
    if (!std::isfinite(factor) || factor <= 0) return;
    // Must be read before zoom_ changes, or the anchor would drift.
    const QPointF anchored = toGraph(screenAnchor);
    zoom_ = std::clamp(zoom_ * factor, minZoom_, maxZoom_);
    pan_ = screenAnchor - anchored * zoom_;
}

}  // namespace norv::graph
