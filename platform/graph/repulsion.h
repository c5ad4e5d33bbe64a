#pragma once

#include <QPointF>
#include <functional>
#include <memory>
#include <vector>

namespace norv::graph {

// Factor of the repulsion between two vertices (1 for a plain pair).
using PairFactor = std::function<double(int, int)>;

// Reverse-Coulomb push of `j` on `i`: strength × factor / d², along the line from j to i.
QPointF pairRepulsion(QPointF at, QPointF from, int i, int j, double strength);

class QuadTree;

// The pushes on some of the vertices through a quadtree built once over all positions; the tree can be
// kept while the vertices are moved in pieces (cells keep their centres of mass, pairs read the positions
// as they are now).
class RepulsionTree {
public:
    explicit RepulsionTree(const std::vector<QPointF>& positions);
    ~RepulsionTree();
    RepulsionTree(const RepulsionTree&) = delete;
    RepulsionTree& operator=(const RepulsionTree&) = delete;

    // Adds the push of every other vertex on each vertex of [begin, end) to forces[vertex - begin].
    void addForces(int begin, int end, double strength, double theta, const PairFactor& factor,
                   std::vector<QPointF>& forces) const;

private:
    std::unique_ptr<QuadTree> tree_;
};

// Adds to `forces` the push of every other vertex, pair by pair: O(n²).
void addExactRepulsion(const std::vector<QPointF>& positions, double strength, const PairFactor& factor,
                       std::vector<QPointF>& forces);

// The same through a quadtree: a cell seen under an angle below `theta` pushes as one mass from its centre
// of mass (without pair factors, which only matter between near vertices); vertices of the cells opened
// down to their leaves push pair by pair with their factor. O(n log n).
void addBarnesHutRepulsion(const std::vector<QPointF>& positions, double strength, double theta,
                           const PairFactor& factor, std::vector<QPointF>& forces);

}  // namespace norv::graph
