/*
 * Edits the scenario's linked node tree in place when a node goes, and finds a free id for a new
 * one.
 */
#include "app/features/automation/views/new_scenario_screen/scenario_edits.h"

namespace app {

void removeNodeFromScenario(const ScriptNodePtr& root, const ScriptNodePtr& node, NodePositions& positions) {
    if (const ScriptNodePtr parent = node->parent.lock()) parent->children.removeAll(node);
    node->parent.reset();
    for (const ScriptNodePtr& other : ScriptNodeTable::fromRoot(root).nodes()) {
        other->nextNodeIds.removeAll(node->id);
        other->previousNodeIds.removeAll(node->id);
    }
    positions.remove(node->id);
}

QString uniqueNodeId(const ScriptNodeTable& table, const QString& id) {
    if (!table.contains(id)) return id;
    // With "a" and "a_2" held, it tries "a_2", then returns "a_3"; plain `id` counts as the first.
    for (int suffix = 2;; ++suffix) {
        const QString candidate = id + u'_' + QString::number(suffix);
        if (!table.contains(candidate)) return candidate;
    }
}

}  // namespace app
