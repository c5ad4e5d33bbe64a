/*
 * Turns backend rows of scripts and their cells into models and back, and decides who may read or
 * reuse a script. CustomScriptModel::fromJson reads the script's own columns, then hands each
 * embedded cell object to CustomScriptCellModel::fromJson, so one malformed cell fails the whole
 * script. Writing is split: the script's toJson leaves its cells out, and a cell is written by its
 * own toJson.
 */
#include "app/features/automation/models/custom_script_model.h"

#include <QJsonArray>

#include "app/common/row_reader.h"

namespace app {

CustomScriptCellModel CustomScriptCellModel::fromJson(const QJsonObject& json) {
    const RowReader row(json, "custom_script_cells", throwAs<CustomScriptFormatError>);
    CustomScriptCellModel cell;
    cell.id = row.text("id");
    cell.scriptId = row.text("script_id");
    // The order has no default: a row without it raises the format error instead of passing as
    // cell 0.
    const std::optional<qint64> order = row.optionalInteger("cell_order");
    if (!order) throw CustomScriptFormatError("custom_script_cells.cell_order: expected a whole number");
    cell.cellOrder = *order;
    cell.codeContent = row.optionalText("code_content").value_or(QString());
    cell.cellType = row.optionalText("cell_type").value_or(QStringLiteral("python"));
    cell.createdAt = row.time("created_at");
    cell.updatedAt = row.time("updated_at");
    return cell;
}

QJsonObject CustomScriptCellModel::toJson() const {
    QJsonObject json;
    json.insert(QStringLiteral("id"), id);
    json.insert(QStringLiteral("script_id"), scriptId);
    json.insert(QStringLiteral("cell_order"), cellOrder);
    json.insert(QStringLiteral("code_content"), codeContent);
    json.insert(QStringLiteral("cell_type"), cellType);
    json.insert(QStringLiteral("created_at"), formatBackendTime(createdAt));
    json.insert(QStringLiteral("updated_at"), formatBackendTime(updatedAt));
    return json;
}

CustomScriptModel CustomScriptModel::fromJson(const QJsonObject& json) {
    const RowReader row(json, "custom_scripts", throwAs<CustomScriptFormatError>);
    CustomScriptModel script;
    script.id = row.text("id");
    script.userId = row.text("user_id");
    script.name = row.text("name");
    script.description = row.optionalText("description");
    script.isPublic = row.flag("is_public");
    // A row without a share level counts as "fork_edit", so if it is also public, canViewCode lets
    // other users read the code.
    script.shareLevel = row.optionalText("share_level").value_or(QStringLiteral("fork_edit"));
    script.createdAt = row.time("created_at");
    script.updatedAt = row.time("updated_at");
    for (const QJsonValue& cell : row.list("custom_script_cells")) {
        // toObject() on a non-object gives an empty object, so a stray value such as a number is
        // refused here, under the list's name, and not later as a cell without an id.
        if (!cell.isObject())
            throw CustomScriptFormatError("custom_scripts.custom_script_cells: expected a list of objects");
        script.cells.append(CustomScriptCellModel::fromJson(cell.toObject()));
    }
    script.likesCount = row.optionalInteger("likes_count").value_or(0);
    script.usageCount = row.optionalInteger("usage_count").value_or(0);
    script.isLikedByCurrentUser = row.flag("is_liked_by_current_user");
    return script;
}

QJsonObject CustomScriptModel::toJson() const {
    QJsonObject json;
    json.insert(QStringLiteral("id"), id);
    json.insert(QStringLiteral("user_id"), userId);
    json.insert(QStringLiteral("name"), name);
    json.insert(QStringLiteral("description"), orNull(description));
    json.insert(QStringLiteral("is_public"), isPublic);
    json.insert(QStringLiteral("share_level"), shareLevel);
    json.insert(QStringLiteral("created_at"), formatBackendTime(createdAt));
    json.insert(QStringLiteral("updated_at"), formatBackendTime(updatedAt));
    return json;
}

bool CustomScriptModel::canViewCode(const std::optional<QString>& viewer) const {
    if (!viewer) return false;
    if (*viewer == userId) return true;
    return isPublic && shareLevel == QLatin1String("fork_edit");
}

// The share level is not read here: another user may add a public "view_only" script, although
// canViewCode refuses that user its code.
bool CustomScriptModel::canAddToScenario(const std::optional<QString>& viewer) const {
    if (!viewer) return false;
    if (*viewer == userId) return true;
    return isPublic;
}

}  // namespace app
