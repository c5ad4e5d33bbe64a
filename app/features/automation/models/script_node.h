#pragma once

#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "app/features/automation/models/python_execution_mode.h"

namespace app {

struct CustomScriptModel;
class ScriptNode;

// Nodes are shared: a scenario, its canvas and its runs all address the same mutable node.
using ScriptNodePtr = std::shared_ptr<ScriptNode>;

// The optional arguments of ScriptNode's constructor; every member is initialised so that designated
// lists like `{.isCustomScript = true}` name only what they give.
struct ScriptNodeOptions {
    QStringList customScriptCells = {};
    // None: "inline" for every cell.
    std::optional<QStringList> customScriptExecutionModes = std::nullopt;
    std::optional<QString> description = std::nullopt;
    bool isCustomScript = false;
    bool isPublic = false;
    std::optional<QString> originalScriptId = std::nullopt;
    std::optional<QPointF> position = std::nullopt;
    QString shareLevel = QStringLiteral("private");
    std::optional<QString> userId = std::nullopt;
};

// One script node of a scenario: its code cells with a run mode each, its owner and sharing, its place on
// the canvas and its links. A link A→B is held twice, by id: B in A's nextNodeIds and A in B's
// previousNodeIds.
class ScriptNode {
public:
    QString id;
    QString name;
    std::optional<QString> description;
    // The scenario's root holds every node of the scenario here.
    QList<ScriptNodePtr> children;
    // The node whose children hold this one.
    std::weak_ptr<ScriptNode> parent;
    // Only nodes with their own cells are run.
    bool isCustomScript = false;
    QStringList customScriptCells;
    // The stored form of PythonExecutionMode, exactly one per cell.
    QStringList customScriptExecutionModes;
    std::optional<QString> userId;
    bool isPublic = false;
    // "fork_edit" lets others edit a public script.
    QString shareLevel = QStringLiteral("private");
    // The stored script the node was made from.
    std::optional<QString> originalScriptId;
    QStringList nextNodeIds;
    QStringList previousNodeIds;
    std::optional<QPointF> position;

    ScriptNode(QString id, QString name, ScriptNodeOptions options = {});

    // A new empty node of the signed-in user. Its id is "custom_", the time in milliseconds since the epoch,
    // "_" and a counter of the process, so that nodes made within one millisecond still differ.
    static ScriptNodePtr customScript(const std::optional<QString>& userId);
    // A node carrying a stored script's cells, all "inline"; its id is "server_script_" and the script's id.
    static ScriptNodePtr fromCustomScriptModel(const CustomScriptModel& script);

    // Each appends the id unless it is there already.
    void addConnection(const QString& targetId);
    void addPreviousConnection(const QString& sourceId);
    // Each removes the first occurrence of the id, if any.
    void removeConnection(const QString& targetId);
    void removePreviousConnection(const QString& sourceId);

    // Kahn's topological order keyed by id. A node whose in-count never reaches 0 (on a cycle, after one,
    // or waiting on an id missing from the list) is left out; completing the order is the caller's task.
    // Changes no node.
    static QList<ScriptNodePtr> calculateExecutionOrder(const QList<ScriptNodePtr>& nodes);

    // No user or no owner: false. The owner: true. Anyone else: a public "fork_edit" node only.
    bool canEdit(const std::optional<QString>& viewerId) const;
};

}  // namespace app
