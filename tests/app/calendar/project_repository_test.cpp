// Projects and to-dos on the embedded backend (and the fake hosted project): the merged list of own and
// shared projects, its stream when a collaborator is added, toggles and the commands of ProjectActions.

#include "app/features/calendar/repo/project_repository.h"

#include <gtest/gtest.h>

#include "tests/app/shared/app_fixture.h"
#include "tests/support/console_capture.h"

namespace app {
namespace {

using test::BackendKind;
using test::wait;
using test::waitUntil;

// Runs each test against both backend kinds. Ann is the user at the start; tests that need Bob's
// writes sign him in, and sign Ann in again before they read the list as her.
class ProjectRepositoryTest : public test::TwoUsersTest {
protected:
    // Read from the container at each call, so no test holds on to an instance across a change of
    // sign-in.
    static std::shared_ptr<ProjectRepository> repo() { return norv::container().read(projectRepository); }
    static std::shared_ptr<ProjectActions> actions() { return norv::container().read(projectProvider); }

    // Listens to the project list for the rest of the test; `projects()` reads it.
    void watchProjects() {
        // The callback is empty because the tests poll projects() instead. The listening itself is
        // what keeps the stream running between polls.
        subscription_ = norv::container().listen(projectsStreamProvider,
                                                 [](const norv::AsyncValue<QList<ProjectModel>>&) {});
    }
    static norv::AsyncValue<QList<ProjectModel>> projects() {
        return norv::container().read(projectsStreamProvider);
    }
    // False while the list loads or has failed, and the titles must match in order. So listed({})
    // means "loaded and empty", which is not the same as "nothing has come yet".
    static bool listed(const QStringList& titles) {
        return projects().hasValue() && test::titles(projects().value()) == titles;
    }

    // A member, so that the listening outlives watchProjects() and lasts until the fixture goes.
    norv::ProviderSubscription subscription_;
};

TEST_P(ProjectRepositoryTest, ListsOwnProjectsThenSharedOnesWithTheirTodos) {
    const ProjectModel mine = wait(repo()->createProject(QStringLiteral("mine"), ann, {}));
    wait(repo()->addTodo(mine.id, QStringLiteral("one")));
    wait(repo()->addTodo(mine.id, QStringLiteral("two")));
    signIn(QStringLiteral("bob@example.com"));
    const ProjectModel shared = wait(repo()->createProject(QStringLiteral("bob's"), bob, {ann}));
    // Bob assigns his to-do to Ann, so the assignee can be checked after the trip through the
    // backend.
    wait(repo()->addTodo(shared.id, QStringLiteral("three"), std::nullopt, ann));
    // Ann neither owns this one nor shares it. The exact comparison of titles below would fail if
    // it reached her list.
    wait(repo()->createProject(QStringLiteral("bob only"), bob, {}));
    signIn(QStringLiteral("ann@example.com"));

    watchProjects();
    ASSERT_TRUE(waitUntil([&] { return listed({QStringLiteral("mine"), QStringLiteral("bob's")}); }));
    // One copy of the list serves the checks that follow, so a later reading cannot change it
    // between them.
    const QList<ProjectModel> list = projects().value();
    QStringList contents;
    for (const TodoModel& todo : list.at(0).todos) contents << todo.content;
    EXPECT_EQ(contents, QStringList({QStringLiteral("one"), QStringLiteral("two")}));
    ASSERT_EQ(list.at(1).todos.size(), 1);
    EXPECT_EQ(list.at(1).todos.first().assigneeId, std::optional<QString>(ann));
    EXPECT_EQ(list.at(1).collaborators, QStringList({ann}));
    EXPECT_FALSE(list.at(0).todos.first().isCompleted);
    // No appointment was given when the to-do was added, so the field comes back empty and not as
    // an empty string.
    EXPECT_FALSE(list.at(0).todos.first().appointmentId);
}

TEST_P(ProjectRepositoryTest, EachProjectsTodosKeepTheOrderWrittenWhenWrittenInTurns) {
    // Three projects get three to-dos each, written in turns, so neither the order of the whole
    // table nor an alphabetical one gives the right answer by chance.
    QList<ProjectModel> made;
    for (const char* title : {"first", "second", "third"})
        made.append(wait(repo()->createProject(QString::fromUtf8(title), ann, {})));
    // In turns, the last project first, each project's to-dos named against the alphabet.
    QHash<QString, QStringList> written;
    // The writes run "third z", "second z", "first z", "third m" and so on. For the first project
    // the expected order is "first z", "first m", "first a", which sorting by content would
    // reverse.
    for (const char* name : {"z", "m", "a"}) {
        // The index is signed, so counting down ends at -1; an unsigned one would wrap around at
        // zero and never stop.
        for (qsizetype p = made.size() - 1; p >= 0; --p) {
            const QString content = made.at(p).title + u' ' + QString::fromUtf8(name);
            wait(repo()->addTodo(made.at(p).id, content));
            written[made.at(p).id].append(content);
        }
    }

    watchProjects();
    ASSERT_TRUE(waitUntil([&] {
        return listed({QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")});
    }));
    // Compared by project id, so each project is held against its own writes, wherever it stands
    // in the list.
    for (const ProjectModel& project : projects().value()) {
        QStringList contents;
        for (const TodoModel& todo : project.todos) contents << todo.content;
        EXPECT_EQ(contents, written.value(project.id)) << project.title.toStdString();
    }
}

TEST_P(ProjectRepositoryTest, TheViewsStreamShowsAProjectOnceItsCreatorAddsTheUser) {
    if (backendKind != BackendKind::Embedded)
        GTEST_SKIP() << "a second session of the fake hosted project is not set up here";
    signIn(QStringLiteral("bob@example.com"));
    const ProjectModel shared = wait(repo()->createProject(QStringLiteral("later"), bob, {}));
    signIn(QStringLiteral("ann@example.com"));
    watchProjects();
    // The empty list must have arrived before Bob writes. Otherwise the project could come with
    // the first load, and the test would pass without the stream having told of any change.
    ASSERT_TRUE(waitUntil([&] { return listed({}); }));

    // Bob, in a program of his own on the same data folder, adds Ann as a collaborator while Ann watches.
    norv::backend::BackendClient bobs(
        norv::backend::createBackend(QStringLiteral("embedded:") + dir.filePath(QStringLiteral("backend")),
                                     norv::test::sourcePath(QStringLiteral("backend/schema")),
                                     std::make_shared<norv::backend::MemorySessionStorage>()));
    wait(bobs.auth().initialize());
    wait(bobs.auth().signInWithPassword(QStringLiteral("bob@example.com"), test::kPassword));
    // Written through Bob's client and not through repo(), which acts for Ann here.
    QJsonObject values;
    values.insert(QStringLiteral("collaborators"), QJsonArray{ann});
    wait(bobs.from(QStringLiteral("projects")).update(values).eq(QStringLiteral("id"), shared.id).execute());
    EXPECT_TRUE(waitUntil([&] { return listed({QStringLiteral("later")}); }));
}

TEST_P(ProjectRepositoryTest, AProjectInBothListsShowsOnceWhereTheOwnRowIsWithTheViewsValues) {
    const ProjectModel first = wait(repo()->createProject(QStringLiteral("first"), ann, {}));
    // Ann is both creator and collaborator, so this project qualifies as her own and as shared
    // with her. It must take one place, the second, between "first" and "last".
    wait(repo()->createProject(QStringLiteral("self shared"), ann, {ann}));
    wait(repo()->createProject(QStringLiteral("last"), ann, {}));
    watchProjects();
    EXPECT_TRUE(waitUntil([&] {
        return listed({QStringLiteral("first"), QStringLiteral("self shared"), QStringLiteral("last")});
    }));
    // The merged row keeps its collaborator, while its neighbour, shared with nobody, has an empty
    // list.
    EXPECT_EQ(projects().value().at(1).collaborators, QStringList({ann}));
    EXPECT_TRUE(projects().value().at(0).collaborators.isEmpty());
}

TEST_P(ProjectRepositoryTest, ToggleWritesTheTimeOrNullAndNothingWhenTheFlagIsThere) {
    const ProjectModel project = wait(repo()->createProject(QStringLiteral("p"), ann, {}));
    const TodoModel todo = wait(repo()->addTodo(project.id, QStringLiteral("t")));
    EXPECT_FALSE(todo.isCompleted);
    // The second argument is the state wanted, not a request to flip it, so the same call can be
    // repeated without undoing itself.
    wait(repo()->toggleTodo(todo.id, true));
    QJsonObject row = storedRow(QStringLiteral("project_todos"), todo.id);
    EXPECT_TRUE(row.value(QStringLiteral("is_completed")).toBool());
    EXPECT_TRUE(row.value(QStringLiteral("completed_at")).isString());
    // Kept to compare with the time after the repeated call.
    const QString completedAt = row.value(QStringLiteral("completed_at")).toString();
    // Already true: nothing is written, so the time stays.
    wait(repo()->toggleTodo(todo.id, true));
    EXPECT_EQ(
        storedRow(QStringLiteral("project_todos"), todo.id).value(QStringLiteral("completed_at")).toString(),
        completedAt);
    wait(repo()->toggleTodo(todo.id, false));
    row = storedRow(QStringLiteral("project_todos"), todo.id);
    EXPECT_FALSE(row.value(QStringLiteral("is_completed")).toBool());
    // Reopening clears the time, so an open to-do does not carry the time of an earlier
    // completion.
    EXPECT_TRUE(row.value(QStringLiteral("completed_at")).isNull());
}

TEST_P(ProjectRepositoryTest, ActionsReloadTheListAndFindProjectsInIt) {
    watchProjects();
    ASSERT_TRUE(waitUntil([&] { return listed({}); }));
    // The command changes the stored data, and the watched list must then show it without the test
    // asking for a reload.
    wait(actions()->addProject(QStringLiteral("work"), {}));
    ASSERT_TRUE(waitUntil([&] { return listed({QStringLiteral("work")}); }));
    const QString id = projects().value().first().id;
    wait(actions()->addTodo(id, QStringLiteral("task"), std::nullopt));
    // hasValue() comes first in each poll, since value() may be asked for only when the list has
    // one.
    ASSERT_TRUE(
        waitUntil([&] { return projects().hasValue() && projects().value().first().todos.size() == 1; }));
    // Unlike the repository's toggle, this one takes no wanted state: it gets the project and the
    // to-do, and the open to-do turns completed.
    wait(actions()->toggleTodo(id, projects().value().first().todos.first().id));
    EXPECT_TRUE(waitUntil(
        [&] { return projects().hasValue() && projects().value().first().todos.first().isCompleted; }));
    wait(actions()->markProjectAsCompleted(id));
    EXPECT_TRUE(waitUntil([&] { return projects().hasValue() && projects().value().first().isCompleted; }));

    // The capture starts just before the failing call, so output of the earlier commands cannot
    // satisfy the check.
    norv::test::ConsoleCapture console;
    // An id that is not in the list ends in a console message. The wait returns normally, so a
    // caller does not learn of the failure from an exception.
    wait(actions()->markProjectAsCompleted(QStringLiteral("unknown")));
    EXPECT_TRUE(console.contains(QStringLiteral("Error marking project as completed: Project not found")));
}

TEST_P(ProjectRepositoryTest, OnlyTheCreatorDeletesAProjectAndItsTodosGoWithIt) {
    const ProjectModel project = wait(repo()->createProject(QStringLiteral("p"), ann, {bob}));
    const TodoModel todo = wait(repo()->addTodo(project.id, QStringLiteral("t")));
    signIn(QStringLiteral("bob@example.com"));
    // A collaborator adds to-dos but cannot delete the project: that is a failure, not a success.
    wait(repo()->addTodo(project.id, QStringLiteral("bob's")));
    // Here the failure does reach the caller, as an exception, in contrast to marking an unknown
    // project as completed.
    EXPECT_THROW(wait(actions()->deleteProject(project.id)), std::exception);
    signIn(QStringLiteral("ann@example.com"));
    wait(actions()->deleteProject(project.id));
    // Ann's to-do and the one Bob added must both be gone; the whole table is read, as no other
    // project was made.
    EXPECT_TRUE(wait(backend().from(QStringLiteral("project_todos")).select().execute()).toArray().isEmpty());
    // maybeSingle() gives no object when no row matches, so a missing to-do is an ordinary answer
    // here and not an error.
    EXPECT_FALSE(wait(backend()
                          .from(QStringLiteral("project_todos"))
                          .select()
                          .eq(QStringLiteral("id"), todo.id)
                          .maybeSingle()
                          .execute())
                     .isObject());
}

TEST_P(ProjectRepositoryTest, StaysLoadingWhileNobodyIsSignedIn) {
    // The sign-out comes before the listening starts, so the stream never has a user to load
    // projects for.
    wait(auth().signOut());
    watchProjects();
    ASSERT_TRUE(test::flushEvents());
    if (backendKind == BackendKind::Embedded) settleBackend();
    // Without a user the list is neither empty nor failed. A view can therefore tell "not signed
    // in yet" from "has no projects".
    EXPECT_TRUE(projects().isLoading());
    EXPECT_FALSE(projects().hasValue());
}

// Each test above is made twice, once per backend kind, and the name generator gives the two runs
// their names.
INSTANTIATE_TEST_SUITE_P(Transports, ProjectRepositoryTest,
                         ::testing::Values(BackendKind::Embedded, BackendKind::Hosted),
                         norv::test::CaseName());

}  // namespace
}  // namespace app
