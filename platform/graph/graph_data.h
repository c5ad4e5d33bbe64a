#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <vector>

namespace norv::graph {

struct GraphVertex {
    QString id;        // what edges name, and the label
    QStringList tags;  // colours the vertex; empty for the default colouring
    QVariantMap data;  // whatever the caller wants back on a tap or hover
};

struct GraphEdge {
    int source = -1;
    int target = -1;
    QString name;
};

// Vertices unique by id (the first one added wins) and edges unique by ends and name.
class GraphData {
public:
    // Index of the vertex with `vertex.id`, adding it when there is none yet.
    int addVertex(GraphVertex vertex);
    // False when an end is unknown, the edge is a loop, or the same edge exists already.
    bool addEdge(const QString& sourceId, const QString& targetId, const QString& name = {});

    int indexOf(const QString& id) const { return index_.value(id, -1); }
    const std::vector<GraphVertex>& vertices() const { return vertices_; }
    const std::vector<GraphEdge>& edges() const { return edges_; }
    int vertexCount() const { return int(vertices_.size()); }

    // Distinct neighbours of every vertex, sorted, whichever way the edges point.
    std::vector<std::vector<int>> adjacency() const;
    // Every tag of the graph in the order it was first met.
    QStringList allTags() const;

private:
    std::vector<GraphVertex> vertices_;
    std::vector<GraphEdge> edges_;
    QHash<QString, int> index_;
    QSet<QString> edgeKeys_;
};

}  // namespace norv::graph
