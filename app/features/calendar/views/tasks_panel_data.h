#pragma once

#include <QColor>
#include <QDate>
#include <QList>
#include <QSet>
#include <QString>
#include <variant>

#include "app/features/calendar/models/project_model.h"

namespace app {

// What the Tasks panel shows, computed from the project list alone.
namespace tasks {

// The projects of the "진행중" tab: not completed, not pending, the default project first.
QList<ProjectModel> inProgress(const QList<ProjectModel>& projects, const QSet<QString>& pending);
// The to-dos a card lists: all of them, but for the default project only the open ones and those completed
// `today` (or without a completion time).
QList<TodoModel> shownTodos(const ProjectModel& project, const QDate& today);
// The share of completed to-dos in percent, halves rounded up; 0 for none.
int progressPercent(const QList<TodoModel>& todos);
// A project not the default one whose to-dos are all completed, at least one.
bool allDone(const ProjectModel& project);
bool isDefault(const ProjectModel& project);
// The colour strip of a project: the text hash of its id as red, green and blue bytes.
QColor stripColor(const QString& projectId);

// "2025-3-5": year, month and day of a creation time without leading zeros.
QString dateKey(const QDate& date);
// 2025년 3월 5일.
QString dateHeading(const QDate& date);

// One entry of the completed list: a completed to-do of the default project, or a completed project.
struct CompletedEntry {
    std::variant<TodoModel, ProjectModel> entry;
};
struct CompletedGroup {
    QDate date;
    QString key;
    QList<CompletedEntry> entries;
};
// The completed entries grouped by the date of their creation, newest day first, the entries of a day in
// list order (the default project's to-dos before the projects).
QList<CompletedGroup> completedGroups(const QList<ProjectModel>& projects, const QSet<QString>& pending);

}  // namespace tasks
}  // namespace app
