/*
 * Exercises saving, listing, liking, using, updating and deleting scripts through the repository,
 * then through the view model on top of it. Tests act as one signed-in user at a time, switching
 * between ann and bob to show what another user may see or change. Results are checked twice where
 * it matters: in the returned model, and in the rows read back from the backend. The fixture's
 * `tables` counts requests and can be told to refuse them, which drives the query count and
 * failure tests. The last test builds its own set of users, because it needs many likes in flight
 * together.
 */
#include "app/features/automation/repo/custom_script_repository.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include "app/features/automation/view_models/custom_script_view_model.h"
#include "platform/state/errors.h"
#include "tests/app/automation/library_fixture.h"
#include "tests/support/case_name.h"
#include "tests/support/console_capture.h"

namespace app::test {
namespace {

using norv::test::CaseName;
using norv::test::ConsoleCapture;

class CustomScriptRepositoryTest : public LibraryFixture {
protected:
    // The base set-up has to run first: the repository is read from the container only once the
    // fixture has finished its own preparation.
    void SetUp() override {
        LibraryFixture::SetUp();
        repo = norv::container().read(customScriptRepositoryProvider);
    }

    // Saves with no description and waits for the result. Name and owner come first here because
    // they differ from test to test, while the repository takes the cells first. A script is
    // private unless the caller asks otherwise, so tests about other users must pass true.
    CustomScriptModel save(const QString& name, const QString& owner, bool isPublic = false,
                           const QString& shareLevel = QStringLiteral("fork_edit"),
                           const QStringList& cells = {QStringLiteral("print(1)")}) {
        return wait(repo->saveCustomScript(cells, std::nullopt, isPublic, name, shareLevel, owner));
    }

    // Keeps the order of the list, so comparing the result with a literal list checks sorting as
    // well as membership.
    static QStringList namesOf(const QList<CustomScriptModel>& scripts) {
        QStringList names;
        for (const CustomScriptModel& script : scripts) names.append(script.name);
        return names;
    }

    // Follows the order of the cells in the model and not their `cellOrder`, so a wrongly sorted
    // read shows up as a failed comparison.
    static QStringList codesOf(const CustomScriptModel& script) {
        QStringList codes;
        for (const CustomScriptCellModel& cell : script.cells) codes.append(cell.codeContent);
        return codes;
    }

    std::shared_ptr<CustomScriptRepository> repo;
};

TEST_F(CustomScriptRepositoryTest, SavingWritesTheScriptAndItsCellsInOrder) {
    const CustomScriptModel saved =
        wait(repo->saveCustomScript({"a = 1", "b = 2", "print(a + b)"}, QStringLiteral("# Adds"), true,
                                    QStringLiteral("Adder"), QStringLiteral("view_only"), ann));
    EXPECT_FALSE(saved.id.isEmpty());
    EXPECT_EQ(saved.userId, ann);
    EXPECT_EQ(saved.description, "# Adds");
    EXPECT_EQ(saved.likesCount, 0);
    EXPECT_FALSE(saved.isLikedByCurrentUser);
    // A new script takes one and the same time for both fields. Two separate readings of the clock
    // could differ and fail this.
    EXPECT_EQ(saved.createdAt, saved.updatedAt);
    EXPECT_EQ(codesOf(saved), QStringList({"a = 1", "b = 2", "print(a + b)"}));
    // The order counts from zero without gaps: "a = 1" has 0, "b = 2" has 1 and "print(a + b)" has
    // 2.
    for (qsizetype i = 0; i < saved.cells.size(); ++i) {
        EXPECT_EQ(saved.cells.at(i).cellOrder, i);
        EXPECT_EQ(saved.cells.at(i).cellType, "python");
        EXPECT_EQ(saved.cells.at(i).scriptId, saved.id);
    }
    // The stored row is read as well, since the returned model alone would not prove that the
    // share level and the public flag reached the table.
    const QJsonObject row = storedRow(QStringLiteral("custom_scripts"), saved.id);
    EXPECT_EQ(row.value("share_level").toString(), "view_only");
    EXPECT_TRUE(row.value("is_public").toBool());
}

TEST_F(CustomScriptRepositoryTest, SavingWithoutCellsWritesOnlyTheScript) {
    const CustomScriptModel saved =
        save(QStringLiteral("Empty"), ann, false, QStringLiteral("fork_edit"), {});
    EXPECT_TRUE(saved.cells.isEmpty());
    // Asks the cell table itself: an empty list in the model could also come from a model that was
    // never filled from the rows.
    const QJsonArray cells =
        wait(backend().from("custom_script_cells").select().eq("script_id", saved.id).execute()).toArray();
    EXPECT_TRUE(cells.isEmpty());
}

TEST_F(CustomScriptRepositoryTest, ListingGivesOwnAndOthersPublicScriptsNewestFirstWithCellsInOrder) {
    // The user is switched before the saves, so bob's scripts are written by bob and ann's by ann.
    // The listing at the end is then read as ann.
    signIn("bob@example.com");
    save(QStringLiteral("bob private"), bob);
    save(QStringLiteral("bob public"), bob, true, QStringLiteral("view_only"));
    signIn("ann@example.com");
    save(QStringLiteral("ann private"), ann, false, QStringLiteral("fork_edit"), {"c0", "c1", "c2", "c3"});
    const QList<CustomScriptModel> listed = wait(repo->getAllAccessibleScripts(ann));
    // Of three saved scripts two remain: "bob private" is hidden from ann, and her own private one
    // comes first because it was saved last.
    EXPECT_EQ(namesOf(listed), QStringList({"ann private", "bob public"}));
    EXPECT_EQ(codesOf(listed.first()), QStringList({"c0", "c1", "c2", "c3"}));
}

TEST_F(CustomScriptRepositoryTest, ListingOfAUserWithNothingReachableIsEmpty) {
    EXPECT_TRUE(wait(repo->getAllAccessibleScripts(ann)).isEmpty());
    // The same empty answer is followed through the view model. Before its first load it is in the
    // loading state, and afterwards it must hold an empty list, which is a value and neither an
    // error nor still loading.
    auto& viewModel = norv::container().notifier(customScriptViewModelProvider);
    EXPECT_TRUE(norv::container().read(customScriptViewModelProvider).isLoading());
    wait(viewModel.loadAllAccessibleScripts(ann));
    const CustomScriptListState state = norv::container().read(customScriptViewModelProvider);
    ASSERT_TRUE(state.hasValue());
    EXPECT_TRUE(state.value().isEmpty());
}

TEST_F(CustomScriptRepositoryTest, ListingMarksTheUsersLikesAndReadsThemInOneQuery) {
    signIn("bob@example.com");
    const CustomScriptModel first = save(QStringLiteral("first"), bob, true);
    const CustomScriptModel second = save(QStringLiteral("second"), bob, true);
    save(QStringLiteral("third"), bob, true);
    signIn("ann@example.com");
    EXPECT_TRUE(wait(repo->toggleScriptLike(first.id, ann)));
    EXPECT_TRUE(wait(repo->toggleScriptLike(second.id, ann)));
    // Saving and liking made requests of their own, so the counts are dropped here and only those
    // of the listing remain.
    tables->requests.clear();
    const QList<CustomScriptModel> listed = wait(repo->getAllAccessibleScripts(ann));
    // Three scripts are listed but the likes are asked for once. A lookup per script would give 3
    // here and grow with the library.
    EXPECT_EQ(tables->requests.value("custom_script_likes"), 1);
    EXPECT_EQ(tables->requests.value("custom_scripts"), 1);
    // The size must be checked before the map is used: `value` gives (false, 0) for a name that is
    // absent, which is just what is expected of "third".
    ASSERT_EQ(listed.size(), 3);
    QHash<QString, std::pair<bool, qint64>> byName;
    for (const CustomScriptModel& script : listed)
        byName.insert(script.name, {script.isLikedByCurrentUser, script.likesCount});
    EXPECT_EQ(byName.value("first"), std::make_pair(true, qint64(1)));
    EXPECT_EQ(byName.value("second"), std::make_pair(true, qint64(1)));
    EXPECT_EQ(byName.value("third"), std::make_pair(false, qint64(0)));
}

TEST_F(CustomScriptRepositoryTest, TogglingALikeTwiceLeavesNoRowAndTheBackendCounts) {
    const CustomScriptModel script = save(QStringLiteral("mine"), ann, true);
    // The returned flag is the state after the call, so the first toggle gives true and the second
    // false. The counter in the script's row goes from 0 to 1 and back to 0 with them.
    EXPECT_TRUE(wait(repo->toggleScriptLike(script.id, ann)));
    EXPECT_EQ(storedRow("custom_scripts", script.id).value("likes_count").toInteger(), 1);
    EXPECT_FALSE(wait(repo->toggleScriptLike(script.id, ann)));
    EXPECT_EQ(storedRow("custom_scripts", script.id).value("likes_count").toInteger(), 0);
    // Read without a filter, so a like left behind under any script would show, not just one whose
    // flag was switched off.
    EXPECT_TRUE(wait(backend().from("custom_script_likes").select().execute()).toArray().isEmpty());
}

TEST_F(CustomScriptRepositoryTest, UsageWritesOnlyItsRowAndTheBackendCounts) {
    signIn("bob@example.com");
    const CustomScriptModel script = save(QStringLiteral("tool"), bob, true, QStringLiteral("view_only"));
    signIn("ann@example.com");
    // Using a script twice is two events: unlike a like, the second call adds a row instead of
    // taking the first away. Ann is recording here, yet the counter that reaches 2 lies in bob's
    // row.
    wait(repo->recordScriptUsage(script.id, ann));
    wait(repo->recordScriptUsage(script.id, ann));
    const QJsonArray usage = wait(backend().from("custom_script_usage").select().execute()).toArray();
    ASSERT_EQ(usage.size(), 2);
    EXPECT_EQ(usage.first().toObject().value("action_type").toString(), "add_to_scenario");
    EXPECT_EQ(storedRow("custom_scripts", script.id).value("usage_count").toInteger(), 2);
}

TEST_F(CustomScriptRepositoryTest, AUseOrLikeOfAnotherUsersPrivateScriptIsRefused) {
    signIn("bob@example.com");
    const CustomScriptModel script = save(QStringLiteral("hidden"), bob);
    signIn("ann@example.com");
    // Made before the calls, as it has to be in place when the failures write their lines. Bob's
    // script is private, so ann may neither like nor use it even though she has its id.
    const ConsoleCapture console;
    const auto liking = failureOf<norv::MessageError>(repo->toggleScriptLike(script.id, ann));
    EXPECT_TRUE(liking.message().startsWith("Failed to toggle script like: "))
        << liking.message().toStdString();
    // The name ends in an underscore because `using` is a keyword.
    const auto using_ = failureOf<norv::MessageError>(repo->recordScriptUsage(script.id, ann));
    EXPECT_TRUE(using_.message().startsWith("Failed to record script usage: "));
    // The console line and the exception start with different words: "Error toggling ..." is
    // logged once, while "Failed to toggle ..." is thrown to the caller.
    EXPECT_EQ(console.startingWith("Error toggling script like: ").size(), 1);
    EXPECT_EQ(console.startingWith("Error recording script usage: ").size(), 1);
}

TEST_F(CustomScriptRepositoryTest, UpdatingReplacesFieldsAndCells) {
    const CustomScriptModel saved =
        save(QStringLiteral("v1"), ann, false, QStringLiteral("fork_edit"), {"x", "y"});
    // Two cells are replaced by one. If the old ones were merely overwritten by position, "y"
    // would survive next to "z".
    const CustomScriptModel updated =
        wait(repo->updateCustomScript({"z"}, QStringLiteral("new"), true, QStringLiteral("v2"), saved.id,
                                      QStringLiteral("view_only"), ann));
    EXPECT_EQ(updated.id, saved.id);
    EXPECT_EQ(updated.name, "v2");
    // The creation time belongs to the first save and must come through an update unchanged.
    EXPECT_EQ(updated.createdAt, saved.createdAt);
    EXPECT_EQ(codesOf(updated), QStringList({"z"}));
    // Listing again checks what was stored, since the updated model could have been put together
    // from the arguments alone.
    const QList<CustomScriptModel> listed = wait(repo->getAllAccessibleScripts(ann));
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed.first().name, "v2");
    EXPECT_EQ(listed.first().description, "new");
    EXPECT_TRUE(listed.first().isPublic);
    EXPECT_EQ(listed.first().shareLevel, "view_only");
    EXPECT_EQ(codesOf(listed.first()), QStringList({"z"}));
}

TEST_F(CustomScriptRepositoryTest, UpdatingAnotherUsersScriptFailsAndWritesNothing) {
    signIn("bob@example.com");
    const CustomScriptModel saved =
        save(QStringLiteral("bob's"), bob, true, QStringLiteral("fork_edit"), {"keep"});
    signIn("ann@example.com");
    const ConsoleCapture console;
    const auto failure = failureOf<norv::MessageError>(
        repo->updateCustomScript({"taken"}, std::nullopt, true, QStringLiteral("mine now"), saved.id,
                                 QStringLiteral("fork_edit"), ann));
    EXPECT_TRUE(failure.message().startsWith("Failed to update custom script: "));
    // The reason follows the operation's prefix in one message, so both parts are looked for
    // separately.
    EXPECT_TRUE(failure.message().contains("You can only update your own scripts"));
    EXPECT_EQ(console.startingWith("Error updating custom script: ").size(), 1);
    // Back to the owner, whose listing must still show the old name and the old cell. Checking the
    // name and the cell together rules out a refusal that comes after half of the change.
    signIn("bob@example.com");
    const QList<CustomScriptModel> listed = wait(repo->getAllAccessibleScripts(bob));
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed.first().name, "bob's");
    EXPECT_EQ(codesOf(listed.first()), QStringList({"keep"}));
}

TEST_F(CustomScriptRepositoryTest, AnUpdateWhoseCellInsertFailsKeepsTheOldRowAndCells) {
    const CustomScriptModel saved =
        save(QStringLiteral("v1"), ann, false, QStringLiteral("fork_edit"), {"old"});
    // A cell that is no text fails the cell insert, after the row was updated and the old cells deleted.
    const QJsonObject params{
        {"script_id_param", saved.id},           {"name_param", "v2"},
        {"description_param", QJsonValue()},     {"is_public_param", true},
        {"share_level_param", "fork_edit"},      {"cells_param", QJsonArray{"new", QJsonValue()}},
        {"now_param", "2026-02-02T10:00:00.000"}};
    // A BackendError and not a MessageError: the repository, which puts its own prefix around
    // failures, is not involved in this call.
    EXPECT_THROW(wait(backend().rpc(QStringLiteral("update_custom_script"), params).execute()),
                 norv::backend::BackendError);
    const QList<CustomScriptModel> listed = wait(repo->getAllAccessibleScripts(ann));
    ASSERT_EQ(listed.size(), 1);
    // The old name, the old flag and the old cell together show that the procedure is all or
    // nothing. Without that, the script would be left renamed, public and with no cells.
    EXPECT_EQ(listed.first().name, "v1");
    EXPECT_FALSE(listed.first().isPublic);
    EXPECT_EQ(codesOf(listed.first()), QStringList({"old"}));
}

TEST_F(CustomScriptRepositoryTest, UpdatingAMissingScriptFails) {
    // The id has the form of a UUID, but no script was saved in this test, so there is no row for
    // it to match.
    const auto failure = failureOf<norv::MessageError>(repo->updateCustomScript(
        {}, std::nullopt, false, QStringLiteral("x"), QStringLiteral("00000000-0000-4000-8000-000000000000"),
        QStringLiteral("fork_edit"), ann));
    EXPECT_TRUE(failure.message().startsWith("Failed to update custom script: "));
}

TEST_F(CustomScriptRepositoryTest, DeletingTakesCellsLikesAndUsageAlong) {
    const CustomScriptModel saved =
        save(QStringLiteral("gone"), ann, true, QStringLiteral("fork_edit"), {"a", "b"});
    // One like and one use are added first, so that the two dependent tables have something to
    // lose.
    wait(repo->toggleScriptLike(saved.id, ann));
    wait(repo->recordScriptUsage(saved.id, ann));
    EXPECT_TRUE(wait(repo->deleteCustomScript(saved.id, ann)));
    // The tables are read whole, and the name of the table is added to the message because the
    // four checks share one line.
    for (const char* table :
         {"custom_scripts", "custom_script_cells", "custom_script_likes", "custom_script_usage"})
        EXPECT_TRUE(wait(backend().from(table).select().execute()).toArray().isEmpty()) << table;
}

TEST_F(CustomScriptRepositoryTest, DeletingAnotherUsersScriptIsRefused) {
    signIn("bob@example.com");
    const CustomScriptModel saved = save(QStringLiteral("bob's"), bob, true);
    signIn("ann@example.com");
    const auto failure = failureOf<norv::MessageError>(repo->deleteCustomScript(saved.id, ann));
    EXPECT_EQ(failure.message(), "Failed to delete custom script: You can only delete your own scripts");
    // The script is public, so ann still sees it. A count of 0 would mean that the refused call
    // had deleted it anyway.
    EXPECT_EQ(wait(repo->getAllAccessibleScripts(ann)).size(), 1);
}

TEST_F(CustomScriptRepositoryTest, AFailingBackendGivesEachOperationsPrefix) {
    const CustomScriptModel saved = save(QStringLiteral("s"), ann);
    // Switched on only after the save, which needs a working backend. From here on the calls below
    // fail with the same reason, so the prefixes are what tells them apart.
    tables->refuse = true;
    const ConsoleCapture console;
    EXPECT_EQ(failureOf<norv::MessageError>(repo->getAllAccessibleScripts(ann)).message(),
              "Failed to fetch accessible scripts: backend is down");
    EXPECT_EQ(
        failureOf<norv::MessageError>(repo->saveCustomScript({}, std::nullopt, false, "n", "fork_edit", ann))
            .message(),
        "Failed to save custom script: backend is down");
    EXPECT_EQ(failureOf<norv::MessageError>(repo->deleteCustomScript(saved.id, ann)).message(),
              "Failed to delete custom script: backend is down");
    EXPECT_EQ(failureOf<norv::MessageError>(repo->toggleScriptLike(saved.id, ann)).message(),
              "Failed to toggle script like: backend is down");
    EXPECT_EQ(failureOf<norv::MessageError>(repo->recordScriptUsage(saved.id, ann)).message(),
              "Failed to record script usage: backend is down");
    EXPECT_EQ(console.startingWith("Error fetching accessible scripts: backend is down").size(), 1);
    EXPECT_EQ(console.startingWith("Error saving custom script: backend is down").size(), 1);
    EXPECT_EQ(console.startingWith("Error deleting custom script: backend is down").size(), 1);
}

TEST_F(CustomScriptRepositoryTest, TheViewModelReportsFailuresItsOwnWay) {
    const CustomScriptModel saved = save(QStringLiteral("s"), ann);
    auto& viewModel = norv::container().notifier(customScriptViewModelProvider);
    tables->refuse = true;
    const ConsoleCapture console;
    // The view model answers a failure in different ways. Saving and updating give an empty
    // optional and deleting gives false, while a failed like is thrown on to the caller.
    EXPECT_FALSE(
        wait(viewModel.saveCustomScript({}, std::nullopt, false, "n", "fork_edit", ann)).has_value());
    // The update is one procedure call, which this transport passes on: a missing script fails it.
    EXPECT_FALSE(wait(viewModel.updateCustomScript({}, std::nullopt, false, "n",
                                                   "00000000-0000-4000-8000-000000000000", "fork_edit", ann))
                     .has_value());
    EXPECT_FALSE(wait(viewModel.deleteCustomScript(saved.id, ann)));
    EXPECT_THROW(wait(viewModel.toggleScriptLike(saved.id, ann)), norv::MessageError);
    // Recording and loading return normally although the backend refuses: an exception would
    // escape from `wait` and fail the test. The failed load is visible only in the state, which is
    // checked next.
    wait(viewModel.recordScriptUsage(saved.id, ann));
    wait(viewModel.loadAllAccessibleScripts(ann));
    EXPECT_TRUE(norv::container().read(customScriptViewModelProvider).hasError());
    // The view model adds its own line, which names its method and then repeats the repository's
    // whole message. Each must appear once, so a failure is not logged twice on its way up.
    for (const char* line : {"Error in saveCustomScript: Failed to save custom script: ",
                             "Error in updateCustomScript: Failed to update custom script: ",
                             "Error in deleteCustomScript: Failed to delete custom script: ",
                             "Error in toggleScriptLike: Failed to toggle script like: ",
                             "Error in recordScriptUsage: Failed to record script usage: "})
        EXPECT_EQ(console.startingWith(line).size(), 1) << line;
}

TEST_F(CustomScriptRepositoryTest, SaveUpdateDeleteAndUsageReloadTheViewModelsList) {
    auto& viewModel = norv::container().notifier(customScriptViewModelProvider);
    const std::optional<CustomScriptModel> saved =
        wait(viewModel.saveCustomScript({"a"}, std::nullopt, false, "first", "fork_edit", ann));
    ASSERT_TRUE(saved.has_value());
    // No load is called here: the list has to be filled by the save itself. The same holds for the
    // changes that follow.
    EXPECT_EQ(namesOf(norv::container().read(customScriptViewModelProvider).value()), QStringList({"first"}));
    wait(viewModel.updateCustomScript({"b"}, std::nullopt, false, "renamed", saved->id, "fork_edit", ann));
    EXPECT_EQ(namesOf(norv::container().read(customScriptViewModelProvider).value()),
              QStringList({"renamed"}));
    wait(viewModel.recordScriptUsage(saved->id, ann));
    // The usage count is kept by the backend, so a 1 in the list shows that it was read again
    // after the use was recorded.
    EXPECT_EQ(norv::container().read(customScriptViewModelProvider).value().first().usageCount, 1);
    EXPECT_TRUE(wait(viewModel.deleteCustomScript(saved->id, ann)));
    EXPECT_TRUE(norv::container().read(customScriptViewModelProvider).value().isEmpty());
}

TEST(CustomScriptConcurrency, ConcurrentLikesOfOneScriptAreAllCounted) {
    QTemporaryDir dir;
    HostedUsers users(dir.path());
    // This reference, and the repository built on it, are used again after eight more users have
    // been added, so adding users must not move the clients already made.
    norv::backend::BackendClient& owner = users.add(QStringLiteral("owner"));
    CustomScriptRepository ownerRepo(owner);
    const CustomScriptModel script =
        wait(ownerRepo.saveCustomScript({"x"}, std::nullopt, true, "shared", "fork_edit", users.id(0)));
    constexpr int kLikers = 8;
    for (int i = 0; i < kLikers; ++i) users.add(QStringLiteral("liker%1").arg(i));
    // The repositories are held by pointer, so they stay at their addresses when the vector grows
    // while their likes are running. They are declared before the tasks and so destroyed after
    // them.
    std::vector<std::unique_ptr<CustomScriptRepository>> repos;
    std::vector<QCoro::Task<bool>> likes;
    // Index 0 is the owner, so the likers are 1 to 8. A QCoro task starts when it is called, and
    // nothing is awaited inside this loop, so the likes overlap.
    for (int i = 1; i <= kLikers; ++i) {
        repos.push_back(std::make_unique<CustomScriptRepository>(users.client(std::size_t(i))));
        likes.push_back(repos.back()->toggleScriptLike(script.id, users.id(std::size_t(i))));
    }
    for (QCoro::Task<bool>& like : likes) EXPECT_TRUE(wait(like));
    const QJsonObject row =
        wait(owner.from("custom_scripts").select("likes_count").eq("id", script.id).single().execute())
            .toObject();
    // Adding one to a count read earlier would lose likes here: two calls that both read 3 would
    // both write 4. The total must be 8.
    EXPECT_EQ(row.value("likes_count").toInteger(), kLikers);
}

}  // namespace
}  // namespace app::test
