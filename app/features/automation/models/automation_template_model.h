#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>
#include <stdexcept>

#include "app/common/backend_time.h"
#include "app/features/automation/models/script_node.h"

namespace app {

// A row of `automation_templates`, or a node of its `template_data`, lacked a required value or held one of
// the wrong type. Templates come from other users, so this is a load's error, never a crash.
class TemplateFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What AutomationTemplateModel::copyWith replaces; an omitted field is kept.
struct AutomationTemplateChanges {
    std::optional<bool> isLikedByCurrentUser = std::nullopt;
    std::optional<qint64> likesCount = std::nullopt;
};

// One row of `automation_templates`: a saved scenario with its nodes in `templateData`.
struct AutomationTemplateModel {
    QString id;
    QString name;
    std::optional<QString> description;
    QString templateVersion = QStringLiteral("1.0");
    QString createdBy;
    bool isPublic = false;
    // Stored and shown; no rule reads it.
    QString shareLevel = QStringLiteral("private");
    QJsonObject templateData;
    qint64 likesCount = 0;
    qint64 usageCount = 0;
    BackendTime createdAt;
    BackendTime updatedAt;
    // Not a column: the list queries add it.
    bool isLikedByCurrentUser = false;

    static AutomationTemplateModel fromJson(const QJsonObject& json);
    // The twelve columns: id, name, description, template_version, created_by, is_public, share_level,
    // template_data, likes_count, usage_count, created_at, updated_at; not the liked flag.
    QJsonObject toJson() const;
    AutomationTemplateModel copyWith(const AutomationTemplateChanges& changes) const;

    // No user: false. The creator: true. Anyone else: the public flag.
    bool canView(const std::optional<QString>& userId) const;

    // The stored form of a scenario's nodes: template_version, name, description, created_by and one
    // object per node (id, name, position, script_type, permissions, next_nodes, then description,
    // original_script_id, script_cells and script_execution_modes only when present).
    static QJsonObject fromScriptNodes(const QList<ScriptNodePtr>& nodes, const QString& createdBy,
                                       const std::optional<QString>& description, const QString& name);
    // The nodes of `templateData`, in two passes: first the nodes (an id seen again replaces the node but
    // keeps the first place), then the links (a target missing from the template stays in the source's
    // next ids and gets no back link). Throws TemplateFormatError on values of the wrong type.
    QList<ScriptNodePtr> toScriptNodes() const;

    // The length of template_data's `nodes` list; 0 when it is absent or no list.
    qsizetype nodeCount() const;

    bool operator==(const AutomationTemplateModel& other) const = default;
};

struct AutomationTemplateBuilder {
    // A new, unsaved template: empty id, version "1.0", no likes or uses, both times now.
    static AutomationTemplateModel createFromScriptNodes(const QString& createdBy,
                                                         const std::optional<QString>& description,
                                                         bool isPublic, const QString& name,
                                                         const QList<ScriptNodePtr>& nodes,
                                                         const QString& shareLevel);
};

// A loaded template with the nodes made from it, handed to the scenario screen.
struct TemplateLoadResult {
    AutomationTemplateModel templateModel;
    QList<ScriptNodePtr> nodes;
};

}  // namespace app
