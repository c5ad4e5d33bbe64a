#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "app/features/calendar/models/project_model.h"
#include "platform/backend/backend_client.h"
#include "platform/state/state.h"

namespace app {

// Reads and writes `projects` and `project_todos` over the backend client; backend failures reach the caller.
class ProjectRepository {
public:
    explicit ProjectRepository(norv::backend::BackendClient client);

    // The user's own projects merged with those of `projects_with_user` (by id, at the place of the first
    // occurrence, the view's row winning), each with its to-dos; one list at a time, in arrival order.
    norv::Stream<QList<ProjectModel>> getProjectsStream(const QString& userId) const;
    QCoro::Task<ProjectModel> createProject(QString title, QString creatorId, QStringList collaborators);
    QCoro::Task<void> updateProject(ProjectModel project);
    // The number of rows deleted: none when the project is gone or not the caller's to delete.
    QCoro::Task<int> deleteProject(QString projectId);
    QCoro::Task<TodoModel> addTodo(QString projectId, QString content,
                                   std::optional<QString> appointmentId = std::nullopt,
                                   std::optional<QString> assigneeId = std::nullopt);
    // Writes nothing when the stored flag already has the value.
    QCoro::Task<void> toggleTodo(QString todoId, bool isCompleted);
    QCoro::Task<void> deleteTodo(QString todoId);

private:
    // The projects of merged rows with their to-dos, read in one request.
    QCoro::Task<QList<ProjectModel>> withTodos(QList<QJsonObject> rows) const;

    norv::backend::BackendClient client_;
};

// The commands of the Tasks panel; each one that succeeds has the project list read again.
class ProjectActions {
public:
    explicit ProjectActions(norv::ProviderContainer& container);

    // Passes a failure on (after printing it).
    QCoro::Task<void> addProject(QString title, QStringList collaborators);
    QCoro::Task<void> markProjectAsCompleted(QString projectId);
    QCoro::Task<void> markProjectAsIncomplete(QString projectId);
    // Passes a failure on (after printing it); a project that was not deleted is a failure.
    QCoro::Task<void> deleteProject(QString projectId);
    QCoro::Task<void> addTodo(QString projectId, QString content, std::optional<QString> assigneeId,
                              std::optional<QString> appointmentId = std::nullopt);
    QCoro::Task<void> toggleTodo(QString projectId, QString todoId);
    QCoro::Task<void> deleteTodo(QString todoId);

private:
    QCoro::Task<void> setCompleted(QString projectId, bool completed);
    // The project of the current list; throws "Project not found".
    ProjectModel currentProject(const QString& projectId) const;

    norv::ProviderContainer& container_;
};

extern const norv::Provider<std::shared_ptr<ProjectRepository>> projectRepository;
// The signed-in user's projects; with nobody signed in it stays loading. Auto-disposing.
extern const norv::StreamProvider<QList<ProjectModel>> projectsStreamProvider;
extern const norv::Provider<std::shared_ptr<ProjectActions>> projectProvider;

}  // namespace app
