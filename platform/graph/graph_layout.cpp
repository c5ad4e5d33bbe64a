/*
 * Starts each simulation from positions kept by vertex id, so a rebuilt graph resumes where it
 * was. makeSimulation hands over the sub-steps, adjacency, numbered tags and the starting points
 * from place. Positions enter the memory only when a caller passes them to remember.
 */
#include "platform/graph/graph_layout.h"

#include <QMap>

namespace norv::graph {

GraphLayout::GraphLayout(LayoutParameters parameters) : parameters_(parameters) {}

std::vector<QPointF> GraphLayout::place(const GraphData& graph, const QRectF& visibleArea) {
    std::vector<QPointF> positions;
    positions.reserve(graph.vertices().size());
    // An empty area would stack new vertices on a line or point, and an inverted one would break
    // the distributions, which need low ≤ high.
    const QRectF area = visibleArea.isEmpty() ? QRectF(0, 0, 800, 600) : visibleArea;
    std::uniform_real_distribution<double> x(area.left(), area.right());
    std::uniform_real_distribution<double> y(area.top(), area.bottom());
    for (const GraphVertex& vertex : graph.vertices()) {
        const auto found = memory_.constFind(vertex.id);
        // Random numbers are drawn only for unknown ids, and the drawn point is not remembered
        // here.
        positions.push_back(found != memory_.constEnd() ? found.value() : QPointF(x(random_), y(random_)));
    }
    return positions;
}

void GraphLayout::remember(const GraphData& graph, const std::vector<QPointF>& positions) {
    const size_t n = std::min(graph.vertices().size(), positions.size());
    for (size_t i = 0; i < n; ++i) memory_.insert(graph.vertices()[i].id, positions[i]);
}

std::unique_ptr<ForceSimulation> GraphLayout::makeSimulation(const GraphData& graph,
                                                             const QRectF& visibleArea) {
    auto simulation = std::make_unique<ForceSimulation>(parameters_);
    // The step objects are shared, not cloned, so all simulations from one layout use the same
    // instances.
    for (const auto& step : motionSubSteps_) simulation->addMotionSubStep(step);
    QMap<QString, int> tagNumbers;
    std::vector<std::vector<int>> tags(graph.vertices().size());
    for (size_t i = 0; i < tags.size(); ++i) {
        for (const QString& tag : graph.vertices()[i].tags) {
            auto found = tagNumbers.find(tag);
            // Numbers follow first appearance: a vertex tagged b, a, b gets 0, 1, 0, sorted below
            // to 0, 0, 1.
            if (found == tagNumbers.end()) found = tagNumbers.insert(tag, int(tagNumbers.size()));
            tags[i].push_back(found.value());
        }
        std::sort(tags[i].begin(), tags[i].end());
    }
    simulation->setGraph(graph.adjacency(), std::move(tags), place(graph, visibleArea));
    return simulation;
}

std::shared_ptr<GraphLayout> makeNoteGraphLayout() {
    auto layout = std::make_shared<GraphLayout>();
    // Added first, so damping runs before the stabiliser.
    layout->addMotionSubStep(std::make_shared<ForceDampingDecorator>(0.65, 0.02));
    layout->addMotionSubStep(std::make_shared<ClusterStabilizerDecorator>(155, 0.015));
    return layout;
}

}  // namespace norv::graph
