/*
 * Converts automation templates between backend rows, the model and lists of script nodes. A row
 * becomes a model through fromJson(), which keeps template_data as raw JSON; its nodes are parsed
 * and linked only when toScriptNodes() is called. The way back goes through fromScriptNodes(),
 * which createFromScriptNodes() uses to fill a new model. The readers treat missing and null
 * alike, and a value of the wrong type raises a TemplateFormatError that names its place.
 */
#include "app/features/automation/models/automation_template_model.h"

#include <QJsonArray>
#include <QMap>

#include "app/common/row_reader.h"

namespace app {

namespace {

// A call with "nodes.name: expected text" throws "template_data.nodes.name: expected text". It
// never returns, so callers can use the value after their check without an else branch.
[[noreturn]] void malformed(const QString& what) {
    throw TemplateFormatError(("template_data." + what).toStdString());
}

// `key` of `object` as a JSON object; none when missing or null.
QJsonObject objectOr(const QJsonObject& object, const QString& key, const QString& where) {
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) return {};
    if (!value.isObject()) malformed(where + key + QStringLiteral(": expected an object"));
    return value.toObject();
}

// As lenient as objectOr(): missing or null gives an empty list, and another type throws.
QJsonArray listOr(const QJsonObject& object, const QString& key, const QString& where) {
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) return {};
    if (!value.isArray()) malformed(where + key + QStringLiteral(": expected a list"));
    return value.toArray();
}

std::optional<QString> optionalText(const QJsonObject& object, const QString& key, const QString& where) {
    const QJsonValue value = object.value(key);
    // An empty text counts as present and is returned as such.
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    if (!value.isString()) malformed(where + key + QStringLiteral(": expected text"));
    return value.toString();
}

QString requiredText(const QJsonObject& object, const QString& key, const QString& where) {
    const std::optional<QString> text = optionalText(object, key, where);
    // A wrong type has already thrown in optionalText(); this catches a key that is missing or
    // null. An empty text passes.
    if (!text) malformed(where + key + QStringLiteral(": expected text"));
    return *text;
}

// A missing coordinate counts as 0, so a node stored without a position lands at the origin.
double coordinate(const QJsonObject& position, const QString& key) {
    const QJsonValue value = position.value(key);
    if (value.isUndefined() || value.isNull()) return 0.0;
    if (!value.isDouble())
        malformed(QStringLiteral("nodes.position.") + key + QStringLiteral(": expected a number"));
    return value.toDouble();
}

// Each element in its text form: texts as they are, numbers and flags as written in JSON.
QStringList textForms(const QJsonArray& list, const QString& where) {
    QStringList texts;
    texts.reserve(list.size());
    // The list ["a", 3.0, true, null] becomes "a", "3", "true", "null". A nested list or object
    // has no text form here and is refused.
    for (const QJsonValue& item : list) {
        if (item.isString())
            texts.append(item.toString());
        else if (item.isDouble())
            texts.append(QString::number(item.toDouble()));
        else if (item.isBool())
            texts.append(item.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
        else if (item.isNull())
            texts.append(QStringLiteral("null"));
        else
            malformed(where + QStringLiteral(": expected a list of texts"));
    }
    return texts;
}

// Writes one node in the form that nodeFrom() and toScriptNodes() read. Only the outgoing
// connections are stored; the incoming ones are worked out again from them on loading.
QJsonObject nodeObject(const ScriptNode& node) {
    QJsonObject json;
    json.insert(QStringLiteral("id"), node.id);
    json.insert(QStringLiteral("name"), node.name);
    // An unset position is written as 0, 0, so after loading the node has a position.
    const QPointF position = node.position.value_or(QPointF(0.0, 0.0));
    json.insert(QStringLiteral("position"),
                QJsonObject{{QStringLiteral("x"), position.x()}, {QStringLiteral("y"), position.y()}});
    // Derived from the presence of an original script and not read back by nodeFrom(), which
    // relies on original_script_id itself.
    json.insert(QStringLiteral("script_type"),
                node.originalScriptId ? QStringLiteral("server_script") : QStringLiteral("inline_script"));
    json.insert(QStringLiteral("permissions"), QJsonObject{{QStringLiteral("user_id"), orNull(node.userId)},
                                                           {QStringLiteral("is_public"), node.isPublic},
                                                           {QStringLiteral("share_level"), node.shareLevel}});
    json.insert(QStringLiteral("next_nodes"), QJsonArray::fromStringList(node.nextNodeIds));
    // Optional parts are left out when unset or empty; nodeFrom() reads a missing key as unset or
    // as an empty list, so nothing is lost.
    if (node.description) json.insert(QStringLiteral("description"), *node.description);
    if (node.originalScriptId) json.insert(QStringLiteral("original_script_id"), *node.originalScriptId);
    if (!node.customScriptCells.isEmpty())
        json.insert(QStringLiteral("script_cells"), QJsonArray::fromStringList(node.customScriptCells));
    if (!node.customScriptExecutionModes.isEmpty())
        json.insert(QStringLiteral("script_execution_modes"),
                    QJsonArray::fromStringList(node.customScriptExecutionModes));
    return json;
}

// Builds a node without its connections. toScriptNodes() adds those once all nodes exist, because
// a target may come later in the list.
ScriptNodePtr nodeFrom(const QJsonObject& entry) {
    const QString where = QStringLiteral("nodes.");
    const QJsonObject position = objectOr(entry, QStringLiteral("position"), where);
    const QJsonObject permissions = objectOr(entry, QStringLiteral("permissions"), where);
    const QString permissionsAt = QStringLiteral("nodes.permissions.");
    const QJsonValue isPublic = permissions.value(QStringLiteral("is_public"));
    // Tested explicitly because toBool(false) below would quietly turn a text such as "true" into
    // false.
    if (!isPublic.isUndefined() && !isPublic.isNull() && !isPublic.isBool())
        malformed(permissionsAt + QStringLiteral("is_public: expected true or false"));
    return std::make_shared<ScriptNode>(
        requiredText(entry, QStringLiteral("id"), where), requiredText(entry, QStringLiteral("name"), where),
        ScriptNodeOptions{
            .customScriptCells = textForms(listOr(entry, QStringLiteral("script_cells"), where),
                                           QStringLiteral("nodes.script_cells")),
            .customScriptExecutionModes =
                textForms(listOr(entry, QStringLiteral("script_execution_modes"), where),
                          QStringLiteral("nodes.script_execution_modes")),
            .description = optionalText(entry, QStringLiteral("description"), where),
            .isCustomScript = true,
            .isPublic = isPublic.toBool(false),
            .originalScriptId = optionalText(entry, QStringLiteral("original_script_id"), where),
            .position =
                QPointF(coordinate(position, QStringLiteral("x")), coordinate(position, QStringLiteral("y"))),
            .shareLevel = optionalText(permissions, QStringLiteral("share_level"), permissionsAt)
                              .value_or(QStringLiteral("private")),
            .userId = optionalText(permissions, QStringLiteral("user_id"), permissionsAt)});
}

}  // namespace

AutomationTemplateModel AutomationTemplateModel::fromJson(const QJsonObject& json) {
    const RowReader row(json, "automation_templates", throwAs<TemplateFormatError>);
    AutomationTemplateModel model;
    model.id = row.text("id");
    model.name = row.text("name");
    model.description = row.optionalText("description");
    model.templateVersion = row.optionalText("template_version").value_or(QStringLiteral("1.0"));
    model.createdBy = row.text("created_by");
    model.isPublic = row.flag("is_public");
    model.shareLevel = row.optionalText("share_level").value_or(QStringLiteral("private"));
    // Only the outer type is checked here. A row with malformed nodes still loads, and the error
    // appears when toScriptNodes() is called.
    if (!json.value(QStringLiteral("template_data")).isObject())
        throw TemplateFormatError("automation_templates.template_data: expected an object");
    model.templateData = row.object("template_data");
    model.likesCount = row.optionalInteger("likes_count").value_or(0);
    model.usageCount = row.optionalInteger("usage_count").value_or(0);
    model.createdAt = row.time("created_at");
    model.updatedAt = row.time("updated_at");
    model.isLikedByCurrentUser = row.flag("is_liked_by_current_user");
    return model;
}

// isLikedByCurrentUser is not written, so a model rebuilt from this object does not carry it over.
QJsonObject AutomationTemplateModel::toJson() const {
    QJsonObject json;
    json.insert(QStringLiteral("id"), id);
    json.insert(QStringLiteral("name"), name);
    json.insert(QStringLiteral("description"), orNull(description));
    json.insert(QStringLiteral("template_version"), templateVersion);
    json.insert(QStringLiteral("created_by"), createdBy);
    json.insert(QStringLiteral("is_public"), isPublic);
    json.insert(QStringLiteral("share_level"), shareLevel);
    json.insert(QStringLiteral("template_data"), templateData);
    json.insert(QStringLiteral("likes_count"), likesCount);
    json.insert(QStringLiteral("usage_count"), usageCount);
    json.insert(QStringLiteral("created_at"), formatBackendTime(createdAt));
    json.insert(QStringLiteral("updated_at"), formatBackendTime(updatedAt));
    return json;
}

// Unset changes keep the present value: with only likesCount set to 5, the copy has 5 likes and
// the same liked flag.
AutomationTemplateModel AutomationTemplateModel::copyWith(const AutomationTemplateChanges& changes) const {
    AutomationTemplateModel copy = *this;
    if (changes.isLikedByCurrentUser) copy.isLikedByCurrentUser = *changes.isLikedByCurrentUser;
    if (changes.likesCount) copy.likesCount = *changes.likesCount;
    return copy;
}

// Without a user even a public template is refused, while the creator may see a private one.
// shareLevel plays no part in the decision.
bool AutomationTemplateModel::canView(const std::optional<QString>& userId) const {
    if (!userId) return false;
    if (*userId == createdBy) return true;
    return isPublic;
}

QJsonObject AutomationTemplateModel::fromScriptNodes(const QList<ScriptNodePtr>& nodes,
                                                     const QString& createdBy,
                                                     const std::optional<QString>& description,
                                                     const QString& name) {
    QJsonArray stored;
    // The pointers are dereferenced unchecked, so the list must not contain null. The order of the
    // nodes is kept.
    for (const ScriptNodePtr& node : nodes) stored.append(nodeObject(*node));
    QJsonObject data;
    data.insert(QStringLiteral("template_version"), QStringLiteral("1.0"));
    data.insert(QStringLiteral("name"), name);
    data.insert(QStringLiteral("description"), orNull(description));
    data.insert(QStringLiteral("created_by"), createdBy);
    data.insert(QStringLiteral("nodes"), stored);
    return data;
}

// Works in two passes: the first creates the nodes and records where each id sits, the second
// links them. For A with next_nodes [B] and B without any, A gets B as a connection and B gets A
// as a previous one.
QList<ScriptNodePtr> AutomationTemplateModel::toScriptNodes() const {
    const QJsonArray entries = listOr(templateData, QStringLiteral("nodes"), QString());
    QList<ScriptNodePtr> ordered;
    // Maps a node's id to its index in ordered.
    QHash<QString, qsizetype> place;
    QList<QJsonObject> objects;
    objects.reserve(entries.size());
    for (const QJsonValue& entry : entries) {
        if (!entry.isObject()) malformed(QStringLiteral("nodes: expected a list of objects"));
        objects.append(entry.toObject());
        ScriptNodePtr node = nodeFrom(objects.last());
        const auto seen = place.constFind(node->id);
        if (seen != place.cend()) {
            // A repeated id replaces the earlier node but keeps its place: A, B, A gives the
            // second A followed by B.
            ordered[*seen] = std::move(node);
        } else {
            // The size before the append is the index the node is about to get. The id has to be
            // read before the pointer is moved away.
            place.insert(node->id, ordered.size());
            ordered.append(std::move(node));
        }
    }
    // Covers replaced entries too, so the connections of all entries sharing an id end up on the
    // one node that remains.
    for (const QJsonObject& entry : objects) {
        // The lookup cannot miss, since nodeFrom() demanded a text id from each entry and the
        // first pass recorded it.
        const ScriptNodePtr& source = ordered.at(place.value(entry.value(QStringLiteral("id")).toString()));
        for (const QJsonValue& target :
             listOr(entry, QStringLiteral("next_nodes"), QStringLiteral("nodes."))) {
            if (!target.isString()) malformed(QStringLiteral("nodes.next_nodes: expected a list of texts"));
            const QString targetId = target.toString();
            // The outgoing connection is kept even when no node has that id; only the link back is
            // skipped then.
            source->addConnection(targetId);
            const auto found = place.constFind(targetId);
            if (found != place.cend()) ordered.at(*found)->addPreviousConnection(source->id);
        }
    }
    return ordered;
}

// Counts the stored entries without parsing them, so it does not throw on malformed ones. A
// repeated id counts each time: A, B, A gives 3 here but two nodes from toScriptNodes().
qsizetype AutomationTemplateModel::nodeCount() const {
    const QJsonValue nodes = templateData.value(QStringLiteral("nodes"));
    return nodes.isArray() ? nodes.toArray().size() : 0;
}

// Name, description and creator go both into the model and into its template data. The id and the
// two counts are not set here.
AutomationTemplateModel AutomationTemplateBuilder::createFromScriptNodes(
    const QString& createdBy, const std::optional<QString>& description, bool isPublic, const QString& name,
    const QList<ScriptNodePtr>& nodes, const QString& shareLevel) {
    AutomationTemplateModel model;
    model.name = name;
    model.description = description;
    model.isPublic = isPublic;
    model.shareLevel = shareLevel;
    model.createdBy = createdBy;
    model.templateData = AutomationTemplateModel::fromScriptNodes(nodes, createdBy, description, name);
    // Read once, so that both times are equal on a new template.
    const QDateTime now = localNow();
    model.createdAt = now;
    model.updatedAt = now;
    return model;
}

}  // namespace app
