/*
 * Builds a graph whose edges refer to vertices by insertion index. Vertices must be added before
 * the edges that name them, since ids are resolved at once. Adjacency and tag lists are computed
 * afresh on each call.
 */
#include "platform/graph/graph_data.h"

#include <QSet>
#include <algorithm>

namespace norv::graph {

int GraphData::addVertex(GraphVertex vertex) {
    const auto found = index_.constFind(vertex.id);
    if (found != index_.constEnd()) return found.value();
    const int index = int(vertices_.size());
    // Must precede the move below, which may leave vertex.id empty.
    index_.insert(vertex.id, index);
    vertices_.push_back(std::move(vertex));
    return index;
}

bool GraphData::addEdge(const QString& sourceId, const QString& targetId, const QString& name) {
    const int source = indexOf(sourceId);
    const int target = indexOf(targetId);
    if (source < 0 || target < 0 || source == target) return false;
    // Direction counts: 3 to 7 and 7 to 3 give different keys. The name comes last, so line breaks
    // inside it cannot make two keys collide.
    const QString key = QString::number(source) + u'\n' + QString::number(target) + u'\n' + name;
    if (edgeKeys_.contains(key)) return false;
    edgeKeys_.insert(key);
    edges_.push_back({source, target, name});
    return true;
}

std::vector<std::vector<int>> GraphData::adjacency() const {
    std::vector<std::vector<int>> result(vertices_.size());
    for (const GraphEdge& edge : edges_) {
        result[edge.source].push_back(edge.target);
        result[edge.target].push_back(edge.source);
    }
    for (auto& neighbours : result) {
        // unique drops only adjacent repeats, so sorting comes first: edges 0 to 1 and 1 to 0 give
        // vertex 0 the list {1, 1}, then {1}.
        std::sort(neighbours.begin(), neighbours.end());
        neighbours.erase(std::unique(neighbours.begin(), neighbours.end()), neighbours.end());
    }
    return result;
}

QStringList GraphData::allTags() const {
    QStringList result;
    QSet<QString> seen;
    for (const GraphVertex& vertex : vertices_) {
        for (const QString& tag : vertex.tags) {
            if (seen.contains(tag)) continue;
            seen.insert(tag);
            result.append(tag);
        }
    }
    return result;
}

}  // namespace norv::graph
