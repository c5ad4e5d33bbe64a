/*
 * Waits for the project list to finish loading and, for a signed-in user, creates the default
 * project when no title in the list matches. Both steps read the same stream provider, which is
 * invalidated after a creation.
 */
#include "app/features/calendar/views/calendar_projects.h"

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <memory>

#include "app/common/console.h"
#include "app/features/authentication/repo/authentication_repository.h"
#include "app/features/calendar/repo/project_repository.h"

namespace app {

QCoro::Task<norv::AsyncValue<QList<ProjectModel>>> settledProjects() {
    norv::AsyncValue<QList<ProjectModel>> current = norv::container().read(projectsStreamProvider);
    if (!current.isLoading()) co_return current;
    // Shared with the callback, which finishes it to resume this coroutine.
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> settled = promise->future();
    promise->start();
    auto finished = std::make_shared<bool>(false);
    const norv::ProviderSubscription listening = norv::container().listen(
        projectsStreamProvider, [promise, finished](const norv::AsyncValue<QList<ProjectModel>>& value) {
            // Loading values are passed over, and only the first settled one, a list or an error,
            // finishes the promise.
            if (value.isLoading() || *finished) return;
            *finished = true;
            promise->finish();
        });
    co_await settled;
    // Read again, so the caller gets the state at resumption.
    co_return norv::container().read(projectsStreamProvider);
}

QCoro::Task<void> ensureDefaultProject() {
    const std::optional<AuthUser> user = norv::container().read(autRepo)->user();
    if (!user) co_return;
    auto settling = settledProjects();
    const norv::AsyncValue<QList<ProjectModel>> projects = co_await settling;
    // Without a list the default may already exist, so creating one could duplicate it.
    if (!projects.hasValue()) co_return;
    for (const ProjectModel& project : *projects.valueOrNull())
        if (project.title == kDefaultProjectTitle) co_return;
    std::exception_ptr failure;
    try {
        auto creating =
            norv::container().read(projectRepository)->createProject(kDefaultProjectTitle, user->id, {});
        co_await creating;
        norv::container().invalidate(projectsStreamProvider);
    } catch (...) {
        failure = std::current_exception();
    }
    // A failed creation is printed and does not reach the caller.
    if (failure) printFailure(QStringLiteral("Error creating the default project: "), failure);
}

ProjectModel projectOrEmpty(const QList<ProjectModel>& projects, const QString& projectId) {
    for (const ProjectModel& project : projects)
        if (project.id == projectId) return project;
    // An unknown id gives a default-constructed model.
    ProjectModel empty;
    return empty;
}

}  // namespace app
