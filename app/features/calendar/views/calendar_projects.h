#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include "app/features/calendar/models/project_model.h"
#include "platform/state/state.h"

namespace app {

// The title of the project every user has: today's to-dos.
inline const QString kDefaultProjectTitle = QStringLiteral("오늘의 할일");

// The project list once it has settled (a value or an error, not loading).
QCoro::Task<norv::AsyncValue<QList<ProjectModel>>> settledProjects();

// Creates the default project for the signed-in user unless the current list holds one. Reports nothing.
QCoro::Task<void> ensureDefaultProject();

// The project of `projectId` in `projects`, or an empty one (empty id, title and creator, no collaborators).
ProjectModel projectOrEmpty(const QList<ProjectModel>& projects, const QString& projectId);

}  // namespace app
