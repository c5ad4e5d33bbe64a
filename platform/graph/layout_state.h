#pragma once

#include <QPointF>
#include <QSizeF>
#include <vector>

namespace norv::graph {

// What the layout steps act on, per vertex: its position, its force (which persists from frame to frame
// and so works as a velocity) and the frames it has been stepped.
struct LayoutState {
    std::vector<QPointF> positions;
    std::vector<QPointF> forces;
    std::vector<long long> frames;
    // Size of the drawn component; empty until it is drawn.
    QSizeF viewSize;

    int vertexCount() const { return int(positions.size()); }
    QPointF viewCentre() const { return {viewSize.width() / 2, viewSize.height() / 2}; }
};

}  // namespace norv::graph
