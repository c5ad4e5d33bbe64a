/*
 * Builds scenario nodes, keeps their links and works out the order in which linked nodes can run.
 * The factories go through the constructor, which gives every cell exactly one run mode. Links are
 * ids held on both ends, and calculateExecutionOrder reads both: previousNodeIds for the counts,
 * nextNodeIds to walk on. Callers must therefore update both ends together.
 */
#include "app/features/automation/models/script_node.h"

#include <QHash>
#include <QQueue>
#include <atomic>
#include <utility>

#include "app/features/automation/models/custom_script_model.h"
#include "platform/async/clock.h"

namespace app {

namespace {

// Must stay equal to what pythonExecutionModeToStorage gives for Inline.
const QString kInline = QStringLiteral("inline");

}  // namespace

ScriptNode::ScriptNode(QString id, QString name, ScriptNodeOptions options)
    : id(std::move(id)),
      name(std::move(name)),
      description(std::move(options.description)),
      isCustomScript(options.isCustomScript),
      customScriptCells(std::move(options.customScriptCells)),
      userId(std::move(options.userId)),
      isPublic(options.isPublic),
      shareLevel(std::move(options.shareLevel)),
      originalScriptId(std::move(options.originalScriptId)),
      position(options.position) {
    // By now the cells have been moved out of options, so the sizes come from the member. Three
    // cells with modes ["subprocess"] end as ["subprocess", "inline", "inline"]; one cell with two
    // modes keeps the first.
    QStringList modes = options.customScriptExecutionModes
                            ? *options.customScriptExecutionModes
                            : QStringList(QList<QString>(customScriptCells.size(), kInline));
    while (modes.size() < customScriptCells.size()) modes.append(kInline);
    if (modes.size() > customScriptCells.size()) modes.resize(customScriptCells.size());
    customScriptExecutionModes = std::move(modes);
}

ScriptNodePtr ScriptNode::customScript(const std::optional<QString>& userId) {
    static std::atomic<quint64> made{0};
    // Relaxed order is enough, since the counter only has to hand out distinct numbers and guards
    // no other data. The first call at 1700000000000 ms gives "custom_1700000000000_0".
    const quint64 serial = made.fetch_add(1, std::memory_order_relaxed);
    const QString id =
        QStringLiteral("custom_%1_%2").arg(norv::clock().now().toMSecsSinceEpoch()).arg(serial);
    return std::make_shared<ScriptNode>(id, QStringLiteral("Custom Script"),
                                        ScriptNodeOptions{.isCustomScript = true, .userId = userId});
}

ScriptNodePtr ScriptNode::fromCustomScriptModel(const CustomScriptModel& script) {
    QStringList cells;
    cells.reserve(script.cells.size());
    // Cells keep their place in the script's list; cellOrder is not consulted.
    for (const CustomScriptCellModel& cell : script.cells) cells.append(cell.codeContent);
    return std::make_shared<ScriptNode>(QStringLiteral("server_script_") + script.id, script.name,
                                        ScriptNodeOptions{.customScriptCells = cells,
                                                          .description = script.description,
                                                          .isCustomScript = true,
                                                          .isPublic = script.isPublic,
                                                          .originalScriptId = script.id,
                                                          .shareLevel = script.shareLevel,
                                                          .userId = script.userId});
}

// Writes one end only: a link A→B also needs addPreviousConnection with A's id on B.
void ScriptNode::addConnection(const QString& targetId) {
    if (!nextNodeIds.contains(targetId)) nextNodeIds.append(targetId);
}

void ScriptNode::addPreviousConnection(const QString& sourceId) {
    if (!previousNodeIds.contains(sourceId)) previousNodeIds.append(sourceId);
}

void ScriptNode::removeConnection(const QString& targetId) {
    nextNodeIds.removeOne(targetId);
}

void ScriptNode::removePreviousConnection(const QString& sourceId) {
    previousNodeIds.removeOne(sourceId);
}

QList<ScriptNodePtr> ScriptNode::calculateExecutionOrder(const QList<ScriptNodePtr>& nodes) {
    QHash<QString, ScriptNodePtr> byId;
    QHash<QString, qsizetype> inDegree;
    for (const ScriptNodePtr& node : nodes) byId.insert(node->id, node);
    // The count comes from the node's own list, so a previous id that no listed node links from
    // keeps it above 0 and the node out of the order.
    for (const ScriptNodePtr& node : nodes) inDegree.insert(node->id, node->previousNodeIds.size());
    QQueue<ScriptNodePtr> ready;
    for (const ScriptNodePtr& node : nodes)
        if (inDegree.value(node->id) == 0) ready.enqueue(node);
    QList<ScriptNodePtr> order;
    while (!ready.isEmpty()) {
        const ScriptNodePtr node = ready.dequeue();
        order.append(node);
        for (const QString& next : node->nextNodeIds) {
            const auto target = byId.constFind(next);
            if (target == byId.cend()) continue;
            // With A→B, A→C, B→D and C→D, D starts at 2, drops to 1 after B and to 0 after C,
            // giving A, B, C, D. Queuing only at exactly 0 keeps a node from entering twice when
            // further links lower its count below 0.
            const qsizetype left = inDegree.value(next, 1) - 1;
            inDegree.insert(next, left);
            if (left == 0) ready.enqueue(*target);
        }
    }
    return order;
}

bool ScriptNode::canEdit(const std::optional<QString>& viewerId) const {
    if (!viewerId || !userId) return false;
    if (*userId == *viewerId) return true;
    return isPublic && shareLevel == QLatin1String("fork_edit");
}

}  // namespace app
