#pragma once

#include <QColor>
#include <QHash>
#include <QImage>
#include <QLineF>
#include <QList>
#include <QPointF>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graph/graph_camera.h"
#include "platform/graph/graph_data.h"
#include "platform/graph/graph_layout.h"
#include "platform/graph/layout_worker.h"
#include "platform/graph/vertex_style.h"

namespace norv::graph {

// Draws a graph laid out by a force simulation that runs on a worker thread: pan by dragging, zoom with
// the wheel around the pointer, hover fading, taps. Only what lies in the widget is painted.
class GraphView : public QWidget {
    Q_OBJECT

public:
    explicit GraphView(QWidget* parent = nullptr);
    ~GraphView() override;

    // The layout keeps positions across setGraph calls; the view's own is used until one is given.
    void setGraphLayout(std::shared_ptr<GraphLayout> layout);
    const std::shared_ptr<GraphLayout>& graphLayout() const { return layout_; }
    // New data: vertices seen before keep their place, the others start at random in the visible area.
    void setGraph(GraphData graph, QHash<QString, QColor> tagColors = {});
    const GraphData& graph() const { return graph_; }

    GraphCamera& camera() { return camera_; }
    const GraphCamera& camera() const { return camera_; }
    void setVertexRadius(double radius) { vertexRadius_ = radius; }
    double vertexRadius() const { return vertexRadius_; }
    void setBackground(QColor color) { background_ = color; }

    // Positions as last published by the layout (graph coordinates).
    const std::vector<QPointF>& positions() const { return *positions_; }
    // Takes the latest positions now instead of at the next frame tick; true when they were new.
    bool refreshPositions();
    bool layoutAtRest() const { return worker_.atRest(); }
    // Frames the worker has completed for the current and earlier layouts.
    std::uint64_t layoutSteps() const { return worker_.stepsTaken(); }
    // Whether the view checks for new positions every frame interval: from new data or a new size until
    // the layout's last positions are in.
    bool followingLayout() const { return frameTimer_.isActive(); }

    // While true, the camera follows the first layout so that all of it shows: from the first graph whose
    // vertices the layout remembers none of, until that layout comes to rest or the user takes the camera
    // (a press or the wheel).
    bool fitting() const { return fitting_; }

    // The vertex or edge under a widget point, -1 for none; a vertex wins over an edge.
    int vertexAt(QPointF point) const;
    int edgeAt(QPointF point) const;
    const Hover& hover() const { return hover_; }
    double opacityOf(int vertex) const;
    const QList<QColor>& colorsOf(int vertex) const { return colors_[vertex]; }

    std::uint64_t framesPainted() const { return framesPainted_; }

signals:
    void vertexTapped(int vertex);
    void hoverChanged(int vertex, int edge);
    void framePainted();
    // The layout has come to rest and its last positions are in: the view stops checking for new ones.
    void layoutRested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setHover(Hover hover);
    void followLayout();
    void tick();
    void fitToLayout();
    QRect beginLayer(const QRect& dirty, qreal ratio);
    void drawManyLines(const QList<QLineF>& lines, QColor color, const QRect& area, qreal ratio);
    void blendVertices(const std::vector<int>& shown, const QRect& area, qreal ratio);

    std::shared_ptr<GraphLayout> layout_;
    GraphData graph_;
    std::vector<std::vector<int>> neighbours_;
    std::vector<QList<QColor>> colors_;
    LayoutWorker::Positions positions_ = std::make_shared<const std::vector<QPointF>>();
    std::uint64_t generation_ = 0;
    LayoutWorker worker_;
    GraphCamera camera_;
    NoteVertexShape shape_;
    QImage edgeLayer_;
    Hover hover_;
    QTimer frameTimer_;
    double vertexRadius_ = 10;
    QColor background_{0x1E, 0x1E, 0x1E};
    std::uint64_t framesPainted_ = 0;
    bool fitArmed_ = false;
    bool fitting_ = false;
    // The vertex under the pointer when the button went down: a tap selects it, wherever it moved since.
    int pressedVertex_ = -1;
    QPointF pressPoint_;
    QPointF lastDragPoint_;
    bool pressed_ = false;
    bool dragged_ = false;
};

}  // namespace norv::graph
