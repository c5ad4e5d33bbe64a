#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "app/common/backend_time.h"
#include "app/features/calendar/models/todo_model.h"

namespace app {

// A project with its to-dos: a row of `projects` (or of the view `projects_with_user`), the to-dos read
// from `project_todos`.
class ProjectModel {
public:
    QString id;
    QString title;
    QString creatorId;
    QStringList collaborators;
    QList<TodoModel> todos;
    bool isCompleted = false;
    BackendTime createdAt;
    std::optional<BackendTime> completedAt;

    // Given values replace the current ones; id, title, creator, collaborators and creation stay.
    ProjectModel copyWith(std::optional<QList<TodoModel>> todos = std::nullopt,
                          std::optional<bool> isCompleted = std::nullopt,
                          std::optional<BackendTime> completedAt = std::nullopt) const;

    // Throws ProjectFormatError without `id`, `title`, `creator_id` or `created_at`.
    static ProjectModel fromJson(const QJsonObject& json);
    // A row of the project streams: `is_completed` required, `completed_at` not read, no to-dos.
    static ProjectModel fromStreamRow(const QJsonObject& json);
    QJsonObject toJson() const;
};

}  // namespace app
