#pragma once

#include <QPointF>
#include <QtGlobal>
#include <memory>
#include <vector>

#include "platform/graph/layout_state.h"
#include "platform/graph/layout_steps.h"
#include "platform/graph/repulsion.h"

namespace norv::graph {

struct LayoutParameters {
    double springLength = 110;
    double springStiffness = 0.001;
    double springSameTagFactor = 0.9;
    double repulsion = 1200;
    double commonSourceFactor = 0.85;
    double repulsionSameTagFactor = 0.8;
    double centreLength = 140;
    double centreStiffness = 0.0008;
    double centreSameTagFactor = 1.0;
    // The motion step moves a vertex by this many times its force in one frame...
    int motionSpeed = 2;
    // ...but never further than this, so that a vertex placed on top of another cannot be flung away.
    double maxMove = 40;
    // Barnes–Hut: the exact all-pairs push up to this many vertices, the quadtree above it.
    int barnesHutThreshold = 256;
    double theta = 0.8;
    // Cooling, so that a layout ends even while its slowest motion (the drift of the whole towards the
    // centre) would go on for many seconds: a temperature alpha starts at 1 and falls by this share every
    // frame, reaching alphaMin after about 200 frames...
    double alphaDecay = 0.0343;
    // ...the forces act in full while alpha is above alphaFull and fade with it below...
    double alphaFull = 0.03;
    // ...and below alphaMin no vertex moves any more: the layout is at rest.
    double alphaMin = 0.001;
    // It comes to rest sooner once it looks still: after this many frames in a row in which no vertex
    // moved as far as stillMove (half a pixel at the natural size, so less on a view zoomed out to fit)
    // what is left is a creep nobody sees, which would keep the window repainting for seconds.
    double stillMove = 0.5;
    int stillFrames = 5;
};

// The layout chain over a copy of the graph: springs along edges, repulsion between all pairs, a spring
// towards the centre of the view, then the motion step with its sub-steps. Not thread-safe: one thread
// steps it (the layout worker, or a test).
class ForceSimulation {
public:
    explicit ForceSimulation(LayoutParameters parameters = {});

    // `neighbours`: sorted distinct neighbours per vertex; `tags`: sorted tag numbers per vertex.
    void setGraph(std::vector<std::vector<int>> neighbours, std::vector<std::vector<int>> tags,
                  std::vector<QPointF> positions);
    // Steps run inside the motion step just before a vertex moves, in the order added.
    void addMotionSubStep(std::shared_ptr<LayoutStep> step);

    LayoutState& state() { return state_; }
    const LayoutState& state() const { return state_; }
    const LayoutParameters& parameters() const { return parameters_; }

    // One frame for every vertex; false once no vertex moved (the layout is at rest), which it does at the
    // latest once it has cooled.
    bool step();
    // The same frame in pieces: takes the next `count` vertices of the frame a frame further (their forces
    // from where all vertices are now, then their motion). True when that completed the frame, whose
    // outcome `frameMoved` then tells. A piece of all vertices is exactly `step`.
    bool stepPiece(int count);
    bool frameMoved() const { return frameMoved_; }
    // Vertices of the current frame already taken further.
    int frameProgress() const { return cursor_; }
    // The temperature, from 1 at the start down; the layout has cooled once it is below alphaMin, or once
    // it has looked still for stillFrames frames.
    double alpha() const { return alpha_; }
    bool cooled() const { return alpha_ < parameters_.alphaMin; }
    // The longest move of a vertex in the last frame completed.
    double frameLongestMove() const { return frameLongestMove_; }

    // The forces of this frame's force steps alone, for checking them.
    std::vector<QPointF> springAndCentreForces() const;
    // Of the vertices [begin, end) alone, in that order.
    std::vector<QPointF> springAndCentreForces(int begin, int end) const;
    std::vector<QPointF> repulsionForces(bool barnesHut) const;
    double pairRepulsionFactor(int i, int j) const;
    double edgeRestLength(int neighbour) const;

private:
    bool sharesTag(int i, int j) const;
    int commonNeighbours(int i, int j) const;

    LayoutParameters parameters_;
    LayoutState state_;
    std::vector<std::vector<int>> neighbours_;
    std::vector<std::vector<int>> tags_;
    // One bit per neighbour and per tag (by number modulo 64): pairs whose masks do not meet share
    // nothing, which rules out most pairs without looking at the lists.
    std::vector<quint64> neighbourMasks_;
    std::vector<quint64> tagMasks_;
    std::shared_ptr<LayoutStep> motion_;
    // The frame under way: its next vertex, whether a vertex moved yet, and the quadtree of its start.
    int cursor_ = 0;
    bool moved_ = false;
    bool frameMoved_ = false;
    double longestMove_ = 0;
    double frameLongestMove_ = 0;
    int stillFrames_ = 0;
    double alpha_ = 1.0;
    std::unique_ptr<RepulsionTree> tree_;
};

}  // namespace norv::graph
