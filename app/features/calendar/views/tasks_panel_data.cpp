/*
 * Works out what the Tasks panel shows from plain project lists, without keeping any state. One
 * project, known by its title, is special: it leads the list in progress, hides its older finished
 * to-dos there, and gives those to-dos to the completed groups one by one. Days are taken in local
 * time.
 */
#include "app/features/calendar/views/tasks_panel_data.h"

#include <QMap>
#include <algorithm>

#include "app/features/calendar/views/calendar_projects.h"
#include "app/features/calendar/views/calendar_screen_state.h"
#include "platform/text/text_hash.h"

namespace app::tasks {

bool isDefault(const ProjectModel& project) {
    return project.title == kDefaultProjectTitle;
}

QList<ProjectModel> inProgress(const QList<ProjectModel>& projects, const QSet<QString>& pending) {
    QList<ProjectModel> defaults;
    QList<ProjectModel> others;
    for (const ProjectModel& project : projects) {
        // Pending projects are those with a swipe under way. The rest keep their order, with
        // default ones moved to the front.
        if (project.isCompleted || pending.contains(project.id)) continue;
        (isDefault(project) ? defaults : others).append(project);
    }
    return defaults + others;
}

QList<TodoModel> shownTodos(const ProjectModel& project, const QDate& today) {
    if (!isDefault(project)) return project.todos;
    QList<TodoModel> shown;
    // A finished to-do stays through the local day of its completion, or for good if it has no
    // completion time. One finished at 23:30 UTC belongs to the next day at UTC+9.
    for (const TodoModel& todo : project.todos)
        if (!todo.isCompleted || !todo.completedAt || todo.completedAt->toLocalTime().date() == today)
            shown.append(todo);
    return shown;
}

int progressPercent(const QList<TodoModel>& todos) {
    // Also keeps the division below from a zero total. For 1 of 8 done it gives (200 + 8) / 16 =
    // 13.
    if (todos.isEmpty()) return 0;
    const auto done =
        std::count_if(todos.begin(), todos.end(), [](const TodoModel& t) { return t.isCompleted; });
    // Halves up, in whole numbers: floor(100 * done / total + 1/2).
    return int((200 * done + todos.size()) / (2 * todos.size()));
}

bool allDone(const ProjectModel& project) {
    // all_of() is true for an empty list, so a project without to-dos is ruled out first.
    return !project.todos.isEmpty() && std::all_of(project.todos.begin(), project.todos.end(),
                                                   [](const TodoModel& t) { return t.isCompleted; });
}

QColor stripColor(const QString& projectId) {
    const quint32 h = norv::textHash(projectId);
    return QColor(int(h & 255), int((h >> 8) & 255), int((h >> 16) & 255));
}

QString dateKey(const QDate& date) {
    // Unpadded, as in 2024-3-5, so keys serve for lookup and not for sorting.
    return QStringLiteral("%1-%2-%3").arg(date.year()).arg(date.month()).arg(date.day());
}

QString dateHeading(const QDate& date) {
    return QStringLiteral("%1년 %2월 %3일").arg(date.year()).arg(date.month()).arg(date.day());
}

QList<CompletedGroup> completedGroups(const QList<ProjectModel>& projects, const QSet<QString>& pending) {
    ProjectModel defaults;
    for (const ProjectModel& project : projects)
        if (isDefault(project)) {
            defaults = project;
            break;
        }
    QList<std::pair<QDate, CompletedEntry>> entries;
    for (const TodoModel& todo : defaults.todos)
        if (todo.isCompleted) entries.append({todo.createdAt.toLocalTime().date(), CompletedEntry{todo}});
    for (const ProjectModel& project : projects)
        if (project.isCompleted && !isDefault(project) && !pending.contains(project.id))
            entries.append({project.createdAt.toLocalTime().date(), CompletedEntry{project}});
    QMap<QDate, CompletedGroup> byDate;
    for (const auto& [date, entry] : entries) {
        // The first entry of a day creates its group. To-dos were collected before projects and so
        // precede them.
        CompletedGroup& group = byDate[date];
        group.date = date;
        group.key = dateKey(date);
        group.entries.append(entry);
    }
    QList<CompletedGroup> groups = byDate.values();
    // QMap sorts dates upwards; reversing puts the newest day first.
    std::reverse(groups.begin(), groups.end());
    return groups;
}

}  // namespace app::tasks
