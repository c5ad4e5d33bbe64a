/*
 * Computes the push between vertices, either exactly over all pairs or approximately through a
 * quadtree in which a distant cell acts as one body at its centre of mass. Both ways share
 * pairRepulsion for single pairs. The tree is built once per set of positions and then only read,
 * so ranges of vertices can be served in separate calls and on two threads. It refers to the
 * caller's positions instead of copying them, so these must outlive it and stay unchanged
 * meanwhile.
 */
#include "platform/graph/repulsion.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

namespace norv::graph {

namespace {

// Closer than this the push stops growing, so that two vertices that meet do not fly apart.
constexpr double kMinDistanceSquared = 1.0;
constexpr int kLeafSize = 8;
// Ends the splitting where more than kLeafSize vertices share a point, which no split could part.
// It also sizes the stack in addForce.
constexpr int kMaxDepth = 24;
// Compared with the size of the whole tree, not with the range asked for.
constexpr int kParallelThreshold = 2000;
// Fewer vertices than this are not worth a thread of their own.
constexpr int kParallelPieceMinimum = 64;

// A node covers one contiguous range of `order`, and its mass is simply the number of vertices
// there.
struct QuadNode {
    double x0 = 0, y0 = 0, size = 0;  // square cell
    double massX = 0, massY = 0;      // centre of mass
    int mass = 0;
    int first = 0, count = 0;  // range of `order` held by a leaf
    int children[4] = {-1, -1, -1, -1};
    bool leaf = true;
};

}  // namespace

class QuadTree {
public:
    explicit QuadTree(const std::vector<QPointF>& positions) : positions_(positions) {
        order_.resize(positions.size());
        for (size_t i = 0; i < order_.size(); ++i) order_[i] = int(i);
        double minX = std::numeric_limits<double>::max(), minY = minX;
        double maxX = std::numeric_limits<double>::lowest(), maxY = maxX;
        for (const QPointF& p : positions) {
            minX = std::min(minX, p.x());
            minY = std::min(minY, p.y());
            maxX = std::max(maxX, p.x());
            maxY = std::max(maxY, p.y());
        }
        // The slight widening keeps the vertex with the largest coordinate inside the half-open
        // root cell: a span of 100 becomes 100.01. The minimum of 1 gives coinciding vertices a
        // cell with an area.
        const double size = std::max({maxX - minX, maxY - minY, 1.0}) * 1.0001;
        nodes_.reserve(positions.size() / 2 + 16);
        build(minX, minY, size, 0, int(order_.size()), 0);
    }

    int size() const { return int(order_.size()); }

    void addForce(int i, double strength, double theta, const PairFactor& factor, QPointF& force) const {
        const QPointF at = positions_[i];
        // Opening a node pops one entry and pushes at most four, a net gain of three per level, so
        // 24 levels need at most 73 of the 104 places.
        int stack[4 * kMaxDepth + 8];
        int top = 0;
        stack[top++] = 0;
        while (top > 0) {
            const QuadNode& node = nodes_[stack[--top]];
            if (node.mass == 0) continue;
            if (node.leaf) {
                for (int k = node.first; k < node.first + node.count; ++k) {
                    const int j = order_[k];
                    if (j == i) continue;
                    force += pairRepulsion(at, positions_[j], i, j, strength * factor(i, j));
                }
                continue;
            }
            const bool inside = at.x() >= node.x0 && at.x() < node.x0 + node.size && at.y() >= node.y0 &&
                                at.y() < node.y0 + node.size;
            const double dx = at.x() - node.massX, dy = at.y() - node.massY;
            const double distanceSquared = dx * dx + dy * dy;
            // A cell counts as far when size / distance < theta, tested without a root. With theta
            // 0.5, a cell of size 10 is merged at distance 30 (100 < 225) but opened at 15 (100 >
            // 56.25). A cell around the vertex itself is always opened, or the vertex would push
            // itself. Merging weighs vertices by count alone; `factor` is asked only for pairs in
            // leaves.
            if (!inside && node.size * node.size < theta * theta * distanceSquared) {
                const double d2 = std::max(distanceSquared, kMinDistanceSquared);
                const double scale = strength * node.mass / (d2 * std::sqrt(distanceSquared));
                force += QPointF(dx * scale, dy * scale);
                continue;
            }
            for (int child : node.children) {
                if (child >= 0) stack[top++] = child;
            }
        }
    }

private:
    int build(double x0, double y0, double size, int first, int count, int depth) {
        // The slot is taken before the children are built, which puts the root at index 0, where
        // addForce starts. The node is filled in a local copy because the recursion may reallocate
        // nodes_ and leave a reference dangling.
        const int index = int(nodes_.size());
        nodes_.push_back({});
        QuadNode node;
        node.x0 = x0;
        node.y0 = y0;
        node.size = size;
        node.first = first;
        node.count = count;
        node.mass = count;
        double sx = 0, sy = 0;
        for (int k = first; k < first + count; ++k) {
            sx += positions_[order_[k]].x();
            sy += positions_[order_[k]].y();
        }
        if (count > 0) {
            node.massX = sx / count;
            node.massY = sy / count;
        }
        if (count > kLeafSize && depth < kMaxDepth) {
            node.leaf = false;
            const double half = size / 2, midX = x0 + half, midY = y0 + half;
            auto begin = order_.begin() + first, end = begin + count;
            // Three partitions sort the range in place into top left, top right, bottom left and
            // bottom right, the order `origins` follows. Bounds of 0, 3, 5, 9, 10 give the
            // children 3, 2, 4 and 1 vertices; an empty quadrant keeps -1.
            auto splitY = std::partition(begin, end, [&](int v) { return positions_[v].y() < midY; });
            auto splitTop = std::partition(begin, splitY, [&](int v) { return positions_[v].x() < midX; });
            auto splitBottom = std::partition(splitY, end, [&](int v) { return positions_[v].x() < midX; });
            const int bounds[5] = {first, int(splitTop - order_.begin()), int(splitY - order_.begin()),
                                   int(splitBottom - order_.begin()), first + count};
            const double origins[4][2] = {{x0, y0}, {midX, y0}, {x0, midY}, {midX, midY}};
            for (int q = 0; q < 4; ++q) {
                const int n = bounds[q + 1] - bounds[q];
                if (n > 0)
                    node.children[q] = build(origins[q][0], origins[q][1], half, bounds[q], n, depth + 1);
            }
        }
        nodes_[index] = node;
        return index;
    }

    const std::vector<QPointF>& positions_;
    std::vector<int> order_;
    std::vector<QuadNode> nodes_;
};

QPointF pairRepulsion(QPointF at, QPointF from, int i, int j, double strength) {
    double dx = at.x() - from.x(), dy = at.y() - from.y();
    double distanceSquared = dx * dx + dy * dy;
    if (distanceSquared < 1e-12) {
        // Two vertices on one point: part them along a fixed axis, each the other way.
        dx = i < j ? -1.0 : 1.0;
        dy = 0;
        distanceSquared = 1.0;
    }
    const double distance = std::sqrt(distanceSquared);
    // Multiplied by dx and dy, this gives a push of strength / distance²: strength 100 at distance
    // 5 yields 4. Below distance 1 it stays at the full strength.
    const double scale = strength / (std::max(distanceSquared, kMinDistanceSquared) * distance);
    return {dx * scale, dy * scale};
}

void addExactRepulsion(const std::vector<QPointF>& positions, double strength, const PairFactor& factor,
                       std::vector<QPointF>& forces) {
    const int n = int(positions.size());
    for (int i = 0; i < n; ++i) {
        QPointF sum;
        for (int j = 0; j < n; ++j) {
            if (j != i) sum += pairRepulsion(positions[i], positions[j], i, j, strength * factor(i, j));
        }
        forces[i] += sum;
    }
}

// Without positions there is no tree, and addForces then does nothing.
RepulsionTree::RepulsionTree(const std::vector<QPointF>& positions)
    : tree_(positions.empty() ? nullptr : std::make_unique<QuadTree>(positions)) {}

RepulsionTree::~RepulsionTree() = default;

// `forces` is relative to the range: entry 0 belongs to vertex `begin`, so it needs at least end -
// begin entries. `factor` may be called from two threads at once.
void RepulsionTree::addForces(int begin, int end, double strength, double theta, const PairFactor& factor,
                              std::vector<QPointF>& forces) const {
    if (!tree_ || end <= begin) return;
    auto addRange = [&](int from, int to) {
        for (int i = from; i < to; ++i) tree_->addForce(i, strength, theta, factor, forces[i - begin]);
    };
    // Many vertices are split over two threads (the tree and the factors are only read); more would take
    // the cores the GUI thread needs to paint.
    const int n = end - begin;
    const int threads = tree_->size() < kParallelThreshold || n < kParallelPieceMinimum
                            ? 1
                            : int(std::clamp(std::thread::hardware_concurrency(), 1u, 2u));
    std::vector<std::thread> helpers;
    // Rounded up so that no vertex is left over: 101 vertices on two threads make 51 for the
    // caller and 50 for the helper. The chunks write separate entries, so no lock is needed.
    const int chunk = (n + threads - 1) / threads;
    for (int t = 1; t < threads; ++t)
        helpers.emplace_back(addRange, begin + t * chunk, begin + std::min(n, (t + 1) * chunk));
    addRange(begin, begin + std::min(n, chunk));
    // The helpers use this call's locals by reference, so they must end before it returns.
    for (std::thread& helper : helpers) helper.join();
}

void addBarnesHutRepulsion(const std::vector<QPointF>& positions, double strength, double theta,
                           const PairFactor& factor, std::vector<QPointF>& forces) {
    if (positions.empty()) return;
    const RepulsionTree tree(positions);
    std::vector<QPointF> added(positions.size());
    tree.addForces(0, int(positions.size()), strength, theta, factor, added);
    for (size_t i = 0; i < forces.size() && i < added.size(); ++i) forces[i] += added[i];
}

}  // namespace norv::graph
