#pragma once

#include <QHash>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <memory>
#include <random>
#include <vector>

#include "platform/graph/force_simulation.h"
#include "platform/graph/graph_data.h"
#include "platform/graph/layout_steps.h"

namespace norv::graph {

// The layout a view keeps for its whole life: the parameters of the chain, its own motion sub-steps, and
// the last position of every vertex by id, so that a vertex keeps its place across new data and comes back
// to it after being filtered out. Used on the GUI thread; the worker steps a copy.
class GraphLayout {
public:
    explicit GraphLayout(LayoutParameters parameters = {});

    const LayoutParameters& parameters() const { return parameters_; }
    void addMotionSubStep(std::shared_ptr<LayoutStep> step) { motionSubSteps_.push_back(std::move(step)); }
    const std::vector<std::shared_ptr<LayoutStep>>& motionSubSteps() const { return motionSubSteps_; }

    // A remembered position for each vertex, else a random point of `visibleArea`.
    std::vector<QPointF> place(const GraphData& graph, const QRectF& visibleArea);
    void remember(const GraphData& graph, const std::vector<QPointF>& positions);
    bool remembers(const QString& id) const { return memory_.contains(id); }

    // A simulation over `graph` placed as `place` says, with this layout's sub-steps.
    std::unique_ptr<ForceSimulation> makeSimulation(const GraphData& graph, const QRectF& visibleArea);

private:
    LayoutParameters parameters_;
    std::vector<std::shared_ptr<LayoutStep>> motionSubSteps_;
    QHash<QString, QPointF> memory_;
    std::mt19937 random_{20240601};
};

// The layout of the note graph: the chain's parameters with damping and the cluster stabiliser.
std::shared_ptr<GraphLayout> makeNoteGraphLayout();

}  // namespace norv::graph
