/*
 * Reads to-dos from two row forms, JSON objects and column values, through one template, so both
 * sources follow the same rules for required, optional and defaulted columns. A new column belongs
 * in that template, in the model and in toJson together.
 */
#include "app/features/calendar/models/todo_model.h"

#include "app/common/column_row_reader.h"
#include "app/common/row_reader.h"

namespace app {

TodoModel TodoModel::copyWith(const std::optional<QString>& appointmentId) const {
    TodoModel copy = *this;
    // Assigned without a check, so passing none unlinks the to-do from its appointment;
    // ProjectModel::copyWith instead takes none as "keep".
    copy.appointmentId = appointmentId;
    return copy;
}

namespace {

BackendTime createdOrNow(std::optional<BackendTime> created) {
    // Rows without a creation time get the moment of reading, so reading such a row twice gives
    // two different times.
    return created ? std::move(*created) : BackendTime(localNow());
}

// The to-do of a row, read by a RowReader or a ColumnRowReader.
template <class Reader>
TodoModel readTodo(const Reader& row) {
    // Built with every field given, so that "now" is read only for a row without a creation time.
    return TodoModel{.id = row.text("id"),
                     .projectId = row.text("project_id"),
                     .content = row.text("content"),
                     .isCompleted = row.flag("is_completed"),
                     .assigneeId = row.optionalText("assignee_id"),
                     .appointmentId = row.optionalText("appointment_id"),
                     .createdAt = createdOrNow(row.optionalTime("created_at")),
                     .completedAt = row.optionalTime("completed_at")};
}

}  // namespace

TodoModel TodoModel::fromJson(const QJsonObject& json) {
    return readTodo(RowReader(json, "project_todos", throwAs<ProjectFormatError>));
}

TodoModel TodoModel::fromColumns(const norv::backend::ColumnRows& rows, qsizetype row) {
    return readTodo(ColumnRowReader(rows, row, "project_todos", throwAs<ProjectFormatError>));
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
    // Null is written explicitly for an open to-do, so the column is named in either case.
    json.insert(QStringLiteral("completed_at"),
                completedAt ? QJsonValue(formatBackendTime(*completedAt)) : QJsonValue(QJsonValue::Null));
    return json;
}

}  // namespace app
