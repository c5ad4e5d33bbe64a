#include "app/features/calendar/repo/project_repository.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <exception>
#include <utility>

#include "app/common/column_models_in_background.h"
#include "app/common/console.h"
#include "app/common/row_reader.h"
#include "app/common/rows_in_background.h"
#include "app/features/authentication/repo/authentication_repository.h"
#include "platform/backend/embedded/embedded_transport.h"
#include "platform/state/errors.h"
#include "platform/state/stream_combinators.h"

namespace app {

namespace {

const QString kProjects = QStringLiteral("projects");
const QString kTodos = QStringLiteral("project_todos");
const QString kProjectRowId = QStringLiteral("id");
// To-dos read into models at a time. Pieces of a few hundred kilobytes: shorter ones would end sooner after
// the statement, but their memory goes back to the system as each is freed and faults in anew for the next,
// which cost more than they saved (measured: 2,048 to-dos a piece 6.6-7.3 ms an emission of 4,000, 1,024
// 8.2-9.7, one piece 7.7-8.4).
constexpr qsizetype kTodosPerPiece = 2048;

// Own rows first, then the view's: each id once, where it first occurs, with the row that came last.
QList<QJsonObject> mergeRows(const QJsonArray& own, const QJsonArray& shared) {
    QList<QJsonObject> rows;
    QHash<QString, qsizetype> at;
    for (const QJsonArray* list : {&own, &shared}) {
        for (const QJsonValue& value : *list) {
            const QJsonObject row = value.toObject();
            const QString id = row.value(kProjectRowId).toString();
            if (const auto it = at.constFind(id); it != at.constEnd()) {
                rows[*it] = row;
            } else {
                at.insert(id, rows.size());
                rows.append(row);
            }
        }
    }
    return rows;
}

}  // namespace

ProjectRepository::ProjectRepository(norv::backend::BackendClient client) : client_(std::move(client)) {}

norv::Stream<QList<ProjectModel>> ProjectRepository::getProjectsStream(const QString& userId) const {
    const norv::Stream<QJsonArray> own =
        client_.from(kProjects).stream({kProjectRowId}).eq(QStringLiteral("creator_id"), userId).asStream();
    // Realtime streams tables only: the view is read again after every change of projects.
    const norv::Stream<QJsonArray> shared = client_.from(QStringLiteral("projects_with_user"))
                                                .stream({kProjectRowId})
                                                .watching({kProjects})
                                                .asStream();
    const ProjectRepository self = *this;
    return norv::asyncMapSerial<QList<ProjectModel>, std::pair<QJsonArray, QJsonArray>>(
        norv::combineLatest(own, shared), [self](std::pair<QJsonArray, QJsonArray> lists) {
            return self.withTodos(mergeRows(lists.first, lists.second));
        });
}

QCoro::Task<QList<ProjectModel>> ProjectRepository::withTodos(QList<QJsonObject> rows) const {
    if (rows.isEmpty()) co_return QList<ProjectModel>();
    // One read for all projects, asked for before the project rows are read into models so that the two
    // overlap; the rows of each project keep the order the backend gives them.
    QStringList ids;
    ids.reserve(rows.size());
    for (const QJsonObject& row : rows) ids.append(row.value(kProjectRowId).toString());
    const norv::backend::FilterBuilder todoQuery =
        client_.from(kTodos).select().inFilter(QStringLiteral("project_id"), ids);
    // The embedded backend gives the to-dos as column values, read into models without a JSON object per
    // row, a piece at a time while the next is read; another backend gives JSON rows.
    auto* embedded = dynamic_cast<norv::backend::EmbeddedTransport*>(client_.transport().get());
    std::optional<QCoro::Task<std::optional<std::vector<QList<TodoModel>>>>> readingColumns;
    std::optional<QCoro::Task<QJsonValue>> reading;
    // Ordered by project there, the rows of each in the order written: the backend reads them off the
    // index of project_id as they are, where the order written alone would be sorted anew.
    if (embedded) {
        readingColumns.emplace(columnModelsInBackground<TodoModel>(
            *embedded, norv::backend::FilterBuilder(todoQuery).order(QStringLiteral("project_id")).query(),
            [](const norv::backend::ColumnRows& piece, qsizetype row) {
                return TodoModel::fromColumns(piece, row);
            },
            kTodosPerPiece));
    } else {
        reading.emplace(todoQuery.execute());
    }
    // Rows are read away from the GUI thread: their times take a look at the local zone each.
    auto readingProjects = readInBackground<ProjectModel, QList<QJsonObject>>(
        std::move(rows),
        [](const QList<QJsonObject>& list, qsizetype i) { return ProjectModel::fromStreamRow(list.at(i)); });
    QList<ProjectModel> projects = co_await readingProjects;
    std::vector<QList<TodoModel>> todos;
    if (readingColumns) {
        std::optional<std::vector<QList<TodoModel>>> pieces = co_await *readingColumns;
        if (pieces)
            todos = std::move(*pieces);
        else
            reading.emplace(todoQuery.execute());
    }
    if (reading) {
        // In slices as long as the pieces above: side by side, readers of times only queue for the C
        // library's zone lock (measured on the hosted transport, 4,000 to-dos: eight slices 46-49 ms an
        // emission, one 35-41).
        auto readingTodos =
            rowsToModelsInBackground<TodoModel>((co_await *reading).toArray(), kTodosPerPiece);
        todos.push_back(co_await readingTodos);
    }
    QHash<QString, QList<TodoModel>> byProject;
    for (QList<TodoModel>& piece : todos)
        for (TodoModel& todo : piece) byProject[todo.projectId].append(std::move(todo));
    for (ProjectModel& project : projects) project.todos = byProject.value(project.id);
    co_return projects;
}

QCoro::Task<ProjectModel> ProjectRepository::createProject(QString title, QString creatorId,
                                                           QStringList collaborators) {
    QJsonObject row;
    row.insert(QStringLiteral("creator_id"), creatorId);
    row.insert(QStringLiteral("title"), title);
    row.insert(QStringLiteral("is_completed"), false);
    row.insert(QStringLiteral("collaborators"), QJsonArray::fromStringList(collaborators));
    row.insert(QStringLiteral("created_at"), formatBackendTime(localNow()));
    auto inserting = client_.from(kProjects).insert(row).select().single().execute();
    co_return ProjectModel::fromJson((co_await inserting).toObject());
}

QCoro::Task<void> ProjectRepository::updateProject(ProjectModel project) {
    QJsonObject values;
    values.insert(QStringLiteral("title"), project.title);
    values.insert(QStringLiteral("is_completed"), project.isCompleted);
    auto updating = client_.from(kProjects).update(values).eq(kProjectRowId, project.id).execute();
    co_await updating;
}

QCoro::Task<int> ProjectRepository::deleteProject(QString projectId) {
    auto deleting =
        client_.from(kProjects).remove().eq(kProjectRowId, projectId).select(kProjectRowId).execute();
    co_return int((co_await deleting).toArray().size());
}

QCoro::Task<TodoModel> ProjectRepository::addTodo(QString projectId, QString content,
                                                  std::optional<QString> appointmentId,
                                                  std::optional<QString> assigneeId) {
    QJsonObject row;
    row.insert(QStringLiteral("project_id"), projectId);
    row.insert(QStringLiteral("content"), content);
    row.insert(QStringLiteral("assignee_id"), orNull(assigneeId));
    row.insert(QStringLiteral("appointment_id"), orNull(appointmentId));
    row.insert(QStringLiteral("created_at"), formatBackendTime(localNow()));
    auto inserting = client_.from(kTodos).insert(row).select().single().execute();
    co_return TodoModel::fromJson((co_await inserting).toObject());
}

QCoro::Task<void> ProjectRepository::toggleTodo(QString todoId, bool isCompleted) {
    std::exception_ptr failure;
    try {
        auto reading = client_.from(kTodos)
                           .select(QStringLiteral("is_completed"))
                           .eq(kProjectRowId, todoId)
                           .single()
                           .execute();
        const bool stored = (co_await reading).toObject().value(QStringLiteral("is_completed")).toBool(false);
        if (stored == isCompleted) co_return;
        QJsonObject values;
        values.insert(QStringLiteral("is_completed"), isCompleted);
        values.insert(QStringLiteral("completed_at"),
                      isCompleted ? QJsonValue(formatBackendTime(localNow())) : QJsonValue(QJsonValue::Null));
        auto updating = client_.from(kTodos).update(values).eq(kProjectRowId, todoId).execute();
        co_await updating;
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    printFailure(QStringLiteral("Error toggling todo: "), failure);
    std::rethrow_exception(failure);
}

QCoro::Task<void> ProjectRepository::deleteTodo(QString todoId) {
    auto deleting = client_.from(kTodos).remove().eq(kProjectRowId, todoId).execute();
    co_await deleting;
}

ProjectActions::ProjectActions(norv::ProviderContainer& container) : container_(container) {}

ProjectModel ProjectActions::currentProject(const QString& projectId) const {
    const std::optional<QList<ProjectModel>> projects = container_.read(projectsStreamProvider).valueOrNull();
    if (projects)
        for (const ProjectModel& project : *projects)
            if (project.id == projectId) return project;
    throw norv::MessageError(QStringLiteral("Project not found"));
}

QCoro::Task<void> ProjectActions::addProject(QString title, QStringList collaborators) {
    const std::optional<AuthUser> user = container_.read(autRepo)->user();
    if (!user) co_return;
    std::exception_ptr failure;
    try {
        printLine(QStringLiteral("In ViewModel.. Collaborator is ") +
                  collaborators.join(QStringLiteral(", ")));
        co_await container_.read(projectRepository)->createProject(title, user->id, collaborators);
        container_.invalidate(projectsStreamProvider);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    printFailure(QStringLiteral("Error creating project: "), failure);
    std::rethrow_exception(failure);
}

QCoro::Task<void> ProjectActions::setCompleted(QString projectId, bool completed) {
    std::exception_ptr failure;
    try {
        ProjectModel project = currentProject(projectId);
        project.isCompleted = completed;
        co_await container_.read(projectRepository)->updateProject(project);
        container_.invalidate(projectsStreamProvider);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    printFailure(completed ? QStringLiteral("Error marking project as completed: ")
                           : QStringLiteral("Error marking project as incomplete: "),
                 failure);
}

QCoro::Task<void> ProjectActions::markProjectAsCompleted(QString projectId) {
    co_await setCompleted(projectId, true);
}

QCoro::Task<void> ProjectActions::markProjectAsIncomplete(QString projectId) {
    co_await setCompleted(projectId, false);
}

QCoro::Task<void> ProjectActions::deleteProject(QString projectId) {
    std::exception_ptr failure;
    try {
        const int deleted = co_await container_.read(projectRepository)->deleteProject(projectId);
        // A collaborator's delete, or a project gone meanwhile, deletes nothing: that is no success.
        if (deleted == 0)
            throw norv::MessageError(QStringLiteral("no project ") + projectId +
                                     QStringLiteral(" was deleted"));
        container_.invalidate(projectsStreamProvider);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    printFailure(QStringLiteral("Error deleting project: "), failure);
    std::rethrow_exception(failure);
}

QCoro::Task<void> ProjectActions::addTodo(QString projectId, QString content,
                                          std::optional<QString> assigneeId,
                                          std::optional<QString> appointmentId) {
    std::exception_ptr failure;
    try {
        co_await container_.read(projectRepository)->addTodo(projectId, content, appointmentId, assigneeId);
        container_.invalidate(projectsStreamProvider);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    printFailure(QStringLiteral("Error adding todo: "), failure);
}

QCoro::Task<void> ProjectActions::toggleTodo(QString projectId, QString todoId) {
    std::exception_ptr failure;
    try {
        const ProjectModel project = currentProject(projectId);
        const TodoModel* todo = nullptr;
        for (const TodoModel& candidate : project.todos)
            if (candidate.id == todoId) todo = &candidate;
        if (!todo) throw norv::MessageError(QStringLiteral("Todo not found"));
        co_await container_.read(projectRepository)->toggleTodo(todoId, !todo->isCompleted);
        container_.invalidate(projectsStreamProvider);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    printFailure(QStringLiteral("Error toggling todo: "), failure);
}

QCoro::Task<void> ProjectActions::deleteTodo(QString todoId) {
    std::exception_ptr failure;
    try {
        co_await container_.read(projectRepository)->deleteTodo(todoId);
        container_.invalidate(projectsStreamProvider);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    printFailure(QStringLiteral("Error deleting todo: "), failure);
}

const norv::Provider<std::shared_ptr<ProjectRepository>> projectRepository{
    [](norv::Ref&) { return std::make_shared<ProjectRepository>(norv::backend::BackendClient::instance()); },
    {.name = "projectRepository"}};

const norv::StreamProvider<QList<ProjectModel>> projectsStreamProvider{
    [](norv::Ref& ref) -> norv::Stream<QList<ProjectModel>> {
        const std::optional<std::optional<AuthUser>> user = ref.watch(authStateProvider).valueOrNull();
        // Nobody signed in: a stream that never delivers, so the list stays loading.
        if (!user || !*user)
            return norv::Stream<QList<ProjectModel>>(std::make_shared<norv::detail::StreamCore>());
        return ref.watch(projectRepository)->getProjectsStream((*user)->id);
    },
    {.autoDispose = true, .name = "projectsStreamProvider"}};

const norv::Provider<std::shared_ptr<ProjectActions>> projectProvider{
    [](norv::Ref& ref) { return std::make_shared<ProjectActions>(ref.container()); },
    {.name = "projectProvider"}};

}  // namespace app
