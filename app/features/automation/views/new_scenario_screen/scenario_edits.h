#pragma once

#include <QString>

#include "app/features/automation/views/script_tree/connection_painter.h"

namespace app {

// Takes `node` out of the scenario: out of its parent's children, out of every link list that names it
// (both directions), and out of the position table, so no link is drawn to where it stood and the run
// order meets no id without a node.
void removeNodeFromScenario(const ScriptNodePtr& root, const ScriptNodePtr& node, NodePositions& positions);

// `id` when no node of the scenario holds it, else `id` + "_2", "_3", ... the first one free.
QString uniqueNodeId(const ScriptNodeTable& table, const QString& id);

}  // namespace app
