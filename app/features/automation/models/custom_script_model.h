#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>
#include <stdexcept>

#include "app/common/backend_time.h"

namespace app {

// A row of `custom_scripts` or `custom_script_cells` lacked a required column or held one of the wrong type.
class CustomScriptFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One row of `custom_script_cells`.
struct CustomScriptCellModel {
    QString id;
    QString scriptId;
    qint64 cellOrder = 0;
    QString codeContent;
    QString cellType = QStringLiteral("python");
    BackendTime createdAt;
    BackendTime updatedAt;

    // Missing code reads as empty, a missing type as "python"; the rest is required.
    static CustomScriptCellModel fromJson(const QJsonObject& json);
    // id, script_id, cell_order, code_content, cell_type, created_at, updated_at.
    QJsonObject toJson() const;

    bool operator==(const CustomScriptCellModel& other) const = default;
};

// One row of `custom_scripts` with its cells, in the order the row listed them.
struct CustomScriptModel {
    QString id;
    QString userId;
    QString name;
    std::optional<QString> description;
    bool isPublic = false;
    // "fork_edit": others may read and copy the code; "view_only": others may only run it.
    QString shareLevel = QStringLiteral("fork_edit");
    BackendTime createdAt;
    BackendTime updatedAt;
    QList<CustomScriptCellModel> cells;
    qint64 likesCount = 0;
    qint64 usageCount = 0;
    bool isLikedByCurrentUser = false;

    static CustomScriptModel fromJson(const QJsonObject& json);
    // id, user_id, name, description, is_public, share_level, created_at, updated_at: no cells, counts or
    // liked flag.
    QJsonObject toJson() const;

    // The owner always; anyone else only for a public "fork_edit" script. Nobody without a user id.
    bool canViewCode(const std::optional<QString>& userId) const;
    // The owner always; anyone else for a public script. Nobody without a user id.
    bool canAddToScenario(const std::optional<QString>& userId) const;

    bool operator==(const CustomScriptModel& other) const = default;
};

}  // namespace app
