#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>
#include <stdexcept>

#include "app/common/backend_time.h"
#include "platform/backend/embedded/column_rows.h"

namespace app {

// A `project_todos` row or project row lacked a required value or held one of the wrong type.
class ProjectFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One to-do of a project, a row of `project_todos`.
class TodoModel {
public:
    QString id;
    QString projectId;
    QString content;
    bool isCompleted = false;
    std::optional<QString> assigneeId;
    std::optional<QString> appointmentId;
    BackendTime createdAt = BackendTime(localNow());
    std::optional<BackendTime> completedAt;

    TodoModel copyWith(const std::optional<QString>& appointmentId) const;

    // Throws ProjectFormatError without `id`, `project_id` or `content`; a missing `created_at` is now.
    static TodoModel fromJson(const QJsonObject& json);
    // The same from row `row` of rows read as column values.
    static TodoModel fromColumns(const norv::backend::ColumnRows& rows, qsizetype row);
    QJsonObject toJson() const;
};

}  // namespace app
