/*
 * Advances a force-directed graph layout frame by frame, where a frame can be split into pieces of
 * a few vertices. setGraph loads the graph and resets the progress; stepPiece then gathers spring,
 * centre and repulsion forces for the next range of vertices and lets MotionStep turn them into
 * moves. cursor_ marks how far the frame has come, and the cooling is updated when the last vertex
 * is done. step runs pieces until a frame is complete.
 */
#include "platform/graph/force_simulation.h"

#include <QLineF>
#include <algorithm>
#include <cmath>

#include "platform/graph/repulsion.h"

namespace norv::graph {

namespace {

// Moves each vertex along its force, after its sub-steps have damped or cleared that force.
class MotionStep : public LayoutStep {
public:
    MotionStep(int speed, double maxMove) : speed_(speed), maxMove_(maxMove) {}

    // These two accumulate over the run calls of a piece; stepPiece resets them before it and
    // reads them after it.
    bool moved = false;
    double longest = 0;

protected:
    void compute(int vertex, LayoutState& state) override {
        QPointF& force = state.forces[vertex];
        // `force` refers to the stored value, so clearing it here also keeps a NaN or infinity
        // from being carried into the next frame.
        if (!std::isfinite(force.x()) || !std::isfinite(force.y())) force = {};
        QPointF move = force * speed_;
        const double length = std::hypot(move.x(), move.y());
        if (length == 0) return;
        // With maxMove_ 10, a move of (30, 40) has length 50 and is scaled by 0.2 to (6, 8). The
        // stored force is not shortened.
        if (length > maxMove_) move *= maxMove_ / length;
        state.positions[vertex] += move;
        moved = true;
        longest = std::max(longest, std::min(length, maxMove_));
    }

private:
    int speed_;
    double maxMove_;
};

// Walks both lists in step, which works only if they are ascending. For {1, 4, 7} and {2, 4} it
// skips 1, then 2, and meets at 4.
bool intersects(const std::vector<int>& a, const std::vector<int>& b) {
    auto i = a.begin(), j = b.begin();
    while (i != a.end() && j != b.end()) {
        if (*i == *j) return true;
        if (*i < *j) {
            ++i;
        } else {
            ++j;
        }
    }
    return false;
}

}  // namespace

ForceSimulation::ForceSimulation(LayoutParameters parameters)
    : parameters_(parameters),
      motion_(std::make_shared<MotionStep>(parameters.motionSpeed, parameters.maxMove)) {}

// Both kinds of list must be ascending, as intersects and the binary search rely on it. Neighbour
// numbers must be valid indices into `positions`, because they are used unchecked.
void ForceSimulation::setGraph(std::vector<std::vector<int>> neighbours, std::vector<std::vector<int>> tags,
                               std::vector<QPointF> positions) {
    const size_t n = positions.size();
    neighbours_ = std::move(neighbours);
    tags_ = std::move(tags);
    // The number of positions decides the number of vertices: missing lists become empty and
    // surplus ones are dropped.
    neighbours_.resize(n);
    tags_.resize(n);
    auto masks = [](const std::vector<std::vector<int>>& lists) {
        std::vector<quint64> result;
        result.reserve(lists.size());
        for (const auto& list : lists) {
            quint64 mask = 0;
            // Value v sets bit v mod 64, so 3 and 67 share bit 3. Masks with no common bit prove
            // that two lists have nothing in common; overlapping masks only call for the exact
            // check.
            for (int v : list) mask |= quint64(1) << (unsigned(v) % 64);
            result.push_back(mask);
        }
        return result;
    };
    neighbourMasks_ = masks(neighbours_);
    tagMasks_ = masks(tags_);
    state_.positions = std::move(positions);
    state_.forces.assign(n, QPointF());
    state_.frames.assign(n, 0);
    // From here on any half-finished frame is forgotten, and the next piece starts at vertex 0
    // with alpha_ back at 1.
    cursor_ = 0;
    moved_ = frameMoved_ = false;
    longestMove_ = frameLongestMove_ = 0;
    stillFrames_ = 0;
    alpha_ = 1.0;
    tree_.reset();
}

void ForceSimulation::addMotionSubStep(std::shared_ptr<LayoutStep> step) {
    motion_->addSubStep(std::move(step));
}

bool ForceSimulation::sharesTag(int i, int j) const {
    return (tagMasks_[i] & tagMasks_[j]) != 0 && intersects(tags_[i], tags_[j]);
}

int ForceSimulation::commonNeighbours(int i, int j) const {
    const auto& a = neighbours_[i];
    const auto& b = neighbours_[j];
    // Searching the longer list for the items of the shorter one keeps hubs cheap: 3 neighbours
    // against 1000 take 3 binary searches.
    const auto& small = a.size() <= b.size() ? a : b;
    const auto& large = a.size() <= b.size() ? b : a;
    int count = 0;
    for (int v : small) count += std::binary_search(large.begin(), large.end(), v) ? 1 : 0;
    return count;
}

double ForceSimulation::pairRepulsionFactor(int i, int j) const {
    double factor = 1.0;
    const int common = (neighbourMasks_[i] & neighbourMasks_[j]) == 0 ? 0 : commonNeighbours(i, j);
    // A single common neighbour changes nothing, while three multiply the factor by
    // commonSourceFactor squared.
    if (common > 1) factor *= std::pow(parameters_.commonSourceFactor, common - 1);
    if (sharesTag(i, j)) factor *= parameters_.repulsionSameTagFactor;
    return factor;
}

double ForceSimulation::edgeRestLength(int neighbour) const {
    // Uses the neighbour count of the far end, so the two ends of one edge may work with different
    // rest lengths.
    return springRestLength(parameters_.springLength, int(neighbours_[neighbour].size()));
}

std::vector<QPointF> ForceSimulation::springAndCentreForces() const {
    return springAndCentreForces(0, state_.vertexCount());
}

std::vector<QPointF> ForceSimulation::springAndCentreForces(int begin, int end) const {
    std::vector<QPointF> forces(std::max(0, end - begin));
    const QPointF centre = state_.viewCentre();
    for (int i = begin; i < end; ++i) {
        const QPointF at = state_.positions[i];
        QPointF sum;
        for (int j : neighbours_[i]) {
            const QPointF delta = state_.positions[j] - at;
            const double distance = std::hypot(delta.x(), delta.y());
            // Vertices at the same spot give no direction, and the division by distance below
            // would not be finite.
            if (distance < 1e-9) continue;
            // Positive for a stretched spring: distance 120, rest length 100 and stiffness 0.1
            // give a pull of 2 towards j. A shorter distance turns the sign and pushes i away.
            double pull = parameters_.springStiffness * (distance - edgeRestLength(j));
            if (sharesTag(i, j)) pull *= parameters_.springSameTagFactor;
            sum += delta * (pull / distance);
        }
        if (!state_.viewSize.isEmpty()) {
            const QPointF delta = centre - at;
            const double distance = std::hypot(delta.x(), delta.y());
            if (distance > 1e-9) {
                // The same sign rule holds here: with positive factors, a vertex nearer than
                // centreLength is pushed outwards.
                const double pull = parameters_.centreStiffness * parameters_.centreSameTagFactor *
                                    (distance - parameters_.centreLength);
                sum += delta * (pull / distance);
            }
        }
        forces[i - begin] = sum;
    }
    return forces;
}

// Computes the repulsion for the whole graph and leaves the simulation's state alone; stepPiece
// does its own sums for a range.
std::vector<QPointF> ForceSimulation::repulsionForces(bool barnesHut) const {
    std::vector<QPointF> forces(state_.positions.size());
    const PairFactor factor = [this](int i, int j) { return pairRepulsionFactor(i, j); };
    if (barnesHut) {
        addBarnesHutRepulsion(state_.positions, parameters_.repulsion, parameters_.theta, factor, forces);
    } else {
        addExactRepulsion(state_.positions, parameters_.repulsion, factor, forces);
    }
    return forces;
}

bool ForceSimulation::step() {
    if (state_.vertexCount() == 0) return false;
    // If some pieces of the frame have already run, this only finishes the remaining vertices.
    while (!stepPiece(state_.vertexCount())) {
    }
    return frameMoved_;
}

bool ForceSimulation::stepPiece(int count) {
    const int n = state_.vertexCount();
    if (n == 0) {
        frameMoved_ = false;
        return true;
    }
    if (cooled()) {
        // A cooled layout keeps counting its frames but no longer moves.
        const int end = std::min(n, cursor_ + std::max(1, count));
        for (int i = cursor_; i < end; ++i) {
            ++state_.frames[i];
            state_.forces[i] = {};
        }
        cursor_ = end < n ? end : 0;
        if (cursor_ > 0) return false;
        moved_ = frameMoved_ = false;
        frameLongestMove_ = 0;
        tree_.reset();
        return true;
    }
    const bool barnesHut = n > parameters_.barnesHutThreshold;
    if (cursor_ == 0) {
        moved_ = false;
        longestMove_ = 0;
        // Built once from the positions at the start of the frame and kept until its last piece.
        if (barnesHut) tree_ = std::make_unique<RepulsionTree>(state_.positions);
    }
    const int begin = cursor_;
    // A count of zero or less still handles one vertex, so a loop that waits for true comes to an
    // end. With n 10, cursor 8 and count 5, the range stops at 10.
    const int end = std::min(n, begin + std::max(1, count));
    // Forces for the whole piece are gathered before any of its vertices moves, but vertices of
    // earlier pieces are already at their new positions.
    std::vector<QPointF> added = springAndCentreForces(begin, end);
    const PairFactor factor = [this](int i, int j) { return pairRepulsionFactor(i, j); };
    std::vector<QPointF> pushes(end - begin);
    if (barnesHut) {
        tree_->addForces(begin, end, parameters_.repulsion, parameters_.theta, factor, pushes);
    } else {
        for (int i = begin; i < end; ++i) {
            QPointF sum;
            for (int j = 0; j < n; ++j) {
                if (j != i)
                    sum += pairRepulsion(state_.positions[i], state_.positions[j], i, j,
                                         parameters_.repulsion * factor(i, j));
            }
            pushes[i - begin] = sum;
        }
    }
    // Full strength until alpha_ drops below alphaFull, then in proportion: alphaFull 0.5 and
    // alpha_ 0.25 halve the new forces.
    const double heat = std::min(1.0, alpha_ / parameters_.alphaFull);
    for (int i = begin; i < end; ++i) {
        ++state_.frames[i];
        // Adds to what is left of the previous frame's force, so the damping in the motion
        // sub-steps keeps it from building up.
        state_.forces[i] += (added[i - begin] + pushes[i - begin]) * heat;
    }
    // Relies on the constructor having created motion_ as a MotionStep.
    auto* motion = static_cast<MotionStep*>(motion_.get());
    motion->moved = false;
    motion->longest = 0;
    for (int i = begin; i < end; ++i) motion->run(i, state_);
    moved_ = moved_ || motion->moved;
    longestMove_ = std::max(longestMove_, motion->longest);
    cursor_ = end;
    if (cursor_ < n) return false;
    cursor_ = 0;
    tree_.reset();
    // Set only when the frame is complete, so between pieces these still describe the last whole
    // frame.
    frameMoved_ = moved_;
    frameLongestMove_ = longestMove_;
    // The still frames must follow one another, as a single longer move sets the count back to 0.
    stillFrames_ = longestMove_ < parameters_.stillMove ? stillFrames_ + 1 : 0;
    // With alphaDecay 0.02, alpha_ runs 1, 0.98, 0.9604 and so on.
    alpha_ *= 1 - parameters_.alphaDecay;
    // Still for long enough: cooled at once, so the next frame moves nothing and the layout rests.
    if (stillFrames_ >= parameters_.stillFrames) alpha_ = 0;
    return true;
}

}  // namespace norv::graph
