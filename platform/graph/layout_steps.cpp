/*
 * Runs the layout chain for one vertex at a time: a step's sub-steps finish, in the order added,
 * before its own compute(), so a decorator works on the force they leave behind.
 */
#include "platform/graph/layout_steps.h"

#include <QLineF>

namespace norv::graph {

namespace {

double squaredLength(QPointF p) {
    return p.x() * p.x() + p.y() * p.y();
}

}  // namespace

void LayoutStep::run(int vertex, LayoutState& state) {
    for (const auto& step : subSteps_) step->run(vertex, state);
    compute(vertex, state);
}

void ForceDampingDecorator::compute(int vertex, LayoutState& state) {
    if (vertex < 0 || vertex >= int(state.forces.size())) return;
    QPointF& force = state.forces[vertex];
    // Squared lengths spare a root. With the defaults, a force of 1 that gets no further push is
    // 0.0135 after ten frames and zeroed on the eleventh.
    if (squaredLength(force) < restThreshold_ * restThreshold_) {
        force = {};
    } else {
        force *= damping_;
    }
}

void ClusterStabilizerDecorator::compute(int vertex, LayoutState& state) {
    if (state.viewSize.isEmpty()) return;
    if (vertex < 0 || vertex >= int(state.forces.size()) || vertex >= int(state.positions.size())) return;
    if (QLineF(state.positions[vertex], state.viewCentre()).length() > radius_) return;
    QPointF& force = state.forces[vertex];
    if (squaredLength(force) > forceThreshold_ * forceThreshold_) return;
    force = {};
}

double springRestLength(double base, int degree) {
    return degree > 1 ? base + 3.5 * degree : base * 0.65;
}

}  // namespace norv::graph
