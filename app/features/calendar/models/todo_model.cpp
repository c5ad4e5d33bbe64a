#include "app/features/calendar/models/todo_model.h"

#include "app/common/row_reader.h"

namespace app {

TodoModel TodoModel::copyWith(const std::optional<QString>& appointmentId) const {
    TodoModel copy = *this;
    copy.appointmentId = appointmentId;
    return copy;
}

TodoModel TodoModel::fromJson(const QJsonObject& json) {
    const RowReader row(json, "project_todos", throwAs<ProjectFormatError>);
    TodoModel t;
    t.id = row.text("id");
    t.projectId = row.text("project_id");
    t.content = row.text("content");
    t.isCompleted = row.flag("is_completed");
    t.assigneeId = row.optionalText("assignee_id");
    t.appointmentId = row.optionalText("appointment_id");
    if (const std::optional<BackendTime> created = row.optionalTime("created_at")) t.createdAt = *created;
    t.completedAt = row.optionalTime("completed_at");
    return t;
}

QJsonObject TodoModel::toJson() const {
    QJsonObject json;
    json.insert(QStringLiteral("id"), id);
    json.insert(QStringLiteral("project_id"), projectId);
    json.insert(QStringLiteral("content"), content);
    json.insert(QStringLiteral("is_completed"), isCompleted);
    json.insert(QStringLiteral("assignee_id"), orNull(assigneeId));
    json.insert(QStringLiteral("appointment_id"), orNull(appointmentId));
    json.insert(QStringLiteral("created_at"), formatBackendTime(createdAt));
    json.insert(QStringLiteral("completed_at"),
                completedAt ? QJsonValue(formatBackendTime(*completedAt)) : QJsonValue(QJsonValue::Null));
    return json;
}

}  // namespace app
