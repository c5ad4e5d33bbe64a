#pragma once

#include <memory>
#include <vector>

#include "platform/graph/layout_state.h"

namespace norv::graph {

// One step of the layout chain, run once per vertex and frame; its sub-steps run first, in order.
class LayoutStep {
public:
    virtual ~LayoutStep() = default;
    void run(int vertex, LayoutState& state);
    void addSubStep(std::shared_ptr<LayoutStep> step) { subSteps_.push_back(std::move(step)); }

protected:
    virtual void compute(int vertex, LayoutState& state) = 0;

private:
    std::vector<std::shared_ptr<LayoutStep>> subSteps_;
};

// Slows every vertex down a little each frame and stops a force too short to matter.
class ForceDampingDecorator : public LayoutStep {
public:
    explicit ForceDampingDecorator(double damping = 0.65, double restThreshold = 0.02)
        : damping_(damping), restThreshold_(restThreshold) {}
    void compute(int vertex, LayoutState& state) override;

private:
    double damping_;
    double restThreshold_;
};

// Near the centre of the view, where the forces of a settled cluster cancel almost but not quite, stops a
// weak force so that the cluster comes to rest instead of trembling.
class ClusterStabilizerDecorator : public LayoutStep {
public:
    explicit ClusterStabilizerDecorator(double radius = 155, double forceThreshold = 0.015)
        : radius_(radius), forceThreshold_(forceThreshold) {}
    void compute(int vertex, LayoutState& state) override;

private:
    double radius_;
    double forceThreshold_;
};

// Rest length of a spring towards a neighbour with `degree` edges: leaves sit close, hubs keep room.
double springRestLength(double base, int degree);

}  // namespace norv::graph
