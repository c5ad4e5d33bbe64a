
/*
 * These tests cover following and unfollowing from the repository up to the providers, always with
 * ann as the follower. Changes are made through the repository, through ann's view model, or by
 * writing a user_follows row directly, and the outcome is read back from the table, the console,
 * the follow stream and isFollowingProvider. The writes and the stream are separate paths, so a
 * finished write does not mean that listeners have seen it, and the stream tests poll for the
 * expected state. Several tests walk through a list of steps in which each one builds on the rows
 * left by the one before.
 */
#include "app/features/authentication/repo/authentication_repository.h"
#include "app/features/users/models/user_profile_model.h"
#include "app/features/users/repo/user_repository.h"
#include "app/features/users/view_models/user_view_model.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/support/console_capture.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

// An id in UUID form for which no test here creates a profile.
const QString kGhost = QStringLiteral("00000000-0000-4000-8000-00000000dead");

class UserFollowTest : public AppFixture {
protected:
    // Each addUser signs its account in, so ann has to come last to be the follower in the tests.
    void SetUp() override {
        AppFixture::SetUp();
        bob =
            addUser(QStringLiteral("bob@example.com"), QStringLiteral("bob"), secrets(QStringLiteral("bob")));
        cat =
            addUser(QStringLiteral("cat@example.com"), QStringLiteral("cat"), secrets(QStringLiteral("cat")));
        ann = addUser(QStringLiteral("ann@example.com"), QStringLiteral("ann"),
                      secrets(QStringLiteral("ann")));  // stays signed in
    }

    // Secrets kept in each profile row.
    static QJsonObject secrets(const QString& userName) {
        QJsonObject row;
        // The private columns are filled so that their absence from other people's profiles means
        // they were withheld, not that they were never set.
        row.insert(QStringLiteral("openai_api_key"), QStringLiteral("sk-") + userName);
        row.insert(QStringLiteral("message_lock_number"), 4321);
        return row;
    }

    std::shared_ptr<UserRepository> repo() { return norv::container().read(userRepo); }

    // Counts the rows in which ann follows the target. It reads the table itself, so it sees
    // duplicates that isFollowing does not report as a follow.
    int followRows(const QString& target) {
        const QJsonValue rows = wait(backend()
                                         .from(QStringLiteral("user_follows"))
                                         .select()
                                         .eq(QStringLiteral("follower_id"), ann)
                                         .eq(QStringLiteral("following_id"), target)
                                         .execute());
        return int(rows.toArray().size());
    }

    // Goes around the repository, which lets a test create a duplicate row or a follow of an id
    // without a profile.
    void insertFollowRow(const QString& target) {
        QJsonObject row;
        row.insert(QStringLiteral("follower_id"), ann);
        row.insert(QStringLiteral("following_id"), target);
        wait(backend().from(QStringLiteral("user_follows")).insert(row).execute());
    }

    QString ann, bob, cat;
};

TEST_F(UserFollowTest, FollowAndUnfollowDecideIsFollowing) {
    enum class Step { Follow, Unfollow, DuplicateRow };
    struct Case {
        const char* name;
        Step step;
        int rowsAfter;
        bool following;
    };
    // The steps share one database and must keep their order. The row count goes 1, 2, 0, 1, 0,
    // and the 0 after 2 shows that a single unfollow deletes both rows.
    const Case steps[] = {
        {"follow writes one row", Step::Follow, 1, true},
        {"a second row for the same follow", Step::DuplicateRow, 2, false},
        {"unfollow removes every row of the pair", Step::Unfollow, 0, false},
        {"follow again", Step::Follow, 1, true},
        {"unfollow again", Step::Unfollow, 0, false},
    };
    for (const Case& c : steps) {
        SCOPED_TRACE(c.name);
        // A fresh capture for each step keeps an earlier step's failure line out of this step's
        // count.
        norv::test::ConsoleCapture console;
        switch (c.step) {
            case Step::Follow:
                wait(repo()->followUser(bob));
                break;
            case Step::Unfollow:
                wait(repo()->unFollowUser(bob));
                break;
            case Step::DuplicateRow:
                insertFollowRow(bob);
                break;
        }
        EXPECT_EQ(followRows(bob), c.rowsAfter);
        EXPECT_EQ(wait(repo()->isFollowing(bob)), c.following);
        // Two rows make the check fail, which is reported and read as not following.
        EXPECT_EQ(console.startingWith(QStringLiteral("팔로우 상태 확인에 실패했습니다: ")).size(),
                  c.rowsAfter > 1 ? 1 : 0);
    }
    EXPECT_FALSE(wait(repo()->isFollowing(cat)));
}

TEST_F(UserFollowTest, WithoutASignedInUserFollowsFailOnTheConsoleOnly) {
    // bob is followed while ann is still signed in, so the failing unfollow below has a row that
    // it must leave in place.
    wait(repo()->followUser(bob));
    wait(auth().signOut());
    norv::test::ConsoleCapture console;
    struct Case {
        const char* name;
        std::function<void()> run;
        QString line;
    };
    const Case cases[] = {
        {"follow", [&] { wait(repo()->followUser(cat)); }, QStringLiteral("Follow 실패 : ")},
        {"unfollow", [&] { wait(repo()->unFollowUser(bob)); },
         QStringLiteral("팔로우 취소에 실패했습니다 : ")},
        {"is following", [&] { EXPECT_FALSE(wait(repo()->isFollowing(bob))); },
         QStringLiteral("팔로우 상태 확인에 실패했습니다: ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one capture, so it is emptied before each run and the single expected
        // line belongs to that case.
        console.clear();
        EXPECT_NO_THROW(c.run());
        EXPECT_EQ(console.startingWith(c.line).size(), 1) << console.lines().join(u'\n').toStdString();
    }
    // ann signs in again to read the table: the follow of bob from before the sign-out remains,
    // and the one of cat was not written.
    wait(auth().signInWithPassword(QStringLiteral("ann@example.com"), kPassword));
    EXPECT_EQ(followRows(bob), 1);
    EXPECT_EQ(followRows(cat), 0);
}

TEST_F(UserFollowTest, ToggleFollowUserFlipsTheFollowAndRefreshes) {
    auto& viewModel = norv::container().notifier(usersProvider(ann));
    // No follow exists at the start, so the toggles give follow, unfollow, follow. The name
    // changes from ann to ann-f, ann-u and ann-f again, so the held profile is out of date before
    // each toggle.
    for (const bool followingAfter : {true, false, true}) {
        SCOPED_TRACE(followingAfter);
        // A change made behind the view model's back shows after the toggle's refresh.
        const QString name = followingAfter ? QStringLiteral("ann-f") : QStringLiteral("ann-u");
        wait(backend()
                 .from(QStringLiteral("users"))
                 .update(QJsonObject{{"user_name", name}})
                 .eq(QStringLiteral("id"), ann)
                 .execute());
        norv::test::ConsoleCapture console;
        wait(viewModel.toggleFollowUser(bob));
        EXPECT_EQ(followRows(bob), followingAfter ? 1 : 0);
        EXPECT_TRUE(console.contains(followingAfter ? QStringLiteral("팔로우를 시도합니다.")
                                                    : QStringLiteral("팔로우 취소를 시도합니다.")));
        const auto state = norv::container().read(usersProvider(ann));
        // The refresh must be over when the toggle's task ends, so this state is read without
        // polling. Both checks are needed because a value alone does not rule out that a reload is
        // still running.
        ASSERT_TRUE(state.hasValue() && !state.isLoading());
        EXPECT_EQ(state.value().userName, name);
    }
}

TEST_F(UserFollowTest, FollowStreamEmitsTheFollowedProfilesAfterEachChange) {
    // Declared before the subscription, so it is destroyed after it, and the callback's reference
    // stays valid for as long as the subscription exists.
    QList<QList<UserProfileModel>> emissions;
    const norv::StreamSubscription subscription = repo()->fetchFollowUser(ann).listen(
        [&](const QList<UserProfileModel>& profiles) { emissions.append(profiles); },
        [](std::exception_ptr error) { ADD_FAILURE() << norv::describeError(error).toStdString(); });
    // Sorted, so that the comparison does not depend on the order in which the stream lists the
    // profiles.
    const auto namesOf = [](const QList<UserProfileModel>& profiles) {
        QStringList names;
        for (const UserProfileModel& profile : profiles) names << profile.userName;
        names.sort();
        return names;
    };
    const auto waitForEmission = [&](qsizetype count) {
        return waitUntil([&] { return emissions.size() >= count; });
    };
    // The first list arrives without any change being made and is empty, because ann follows
    // nobody yet.
    ASSERT_TRUE(waitForEmission(1));
    EXPECT_TRUE(emissions.last().isEmpty());

    struct Case {
        const char* name;
        std::function<void()> change;
        QStringList names;
    };
    // The changes add up, so each expected list covers the follows of all the cases so far.
    const Case cases[] = {
        {"follow bob", [&] { wait(repo()->followUser(bob)); }, {QStringLiteral("bob")}},
        {"a follow of an id without a profile is left out",
         [&] { insertFollowRow(kGhost); },
         {QStringLiteral("bob")}},
        {"follow cat",
         [&] { wait(repo()->followUser(cat)); },
         {QStringLiteral("bob"), QStringLiteral("cat")}},
        {"unfollow bob", [&] { wait(repo()->unFollowUser(bob)); }, {QStringLiteral("cat")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Counted before the change, because the new list may already arrive while the change is
        // being waited for.
        const qsizetype before = emissions.size();
        c.change();
        // The names alone would not be enough: the follow without a profile leaves them at bob, so
        // only the higher count shows that a new list was emitted.
        ASSERT_TRUE(waitForEmission(before + 1));
        // Every change leads to one more list; the last one is the current state.
        EXPECT_TRUE(waitUntil([&] { return namesOf(emissions.last()) == c.names; }))
            << namesOf(emissions.last()).join(u',').toStdString();
        // ann is the reader and follows only others, so no profile in the list is her own.
        for (const UserProfileModel& profile : emissions.last()) {
            // Other people's profiles come without their private columns.
            EXPECT_FALSE(profile.openAiApiKey.has_value());
            EXPECT_FALSE(profile.messageLockNumber.has_value());
        }
    }
}

TEST_F(UserFollowTest, IsFollowingProviderFollowsTheSignedInUsersStream) {
    std::vector<norv::AsyncValue<bool>> seen;
    auto subscription = norv::container().listen(
        isFollowingProvider(bob), [&](const norv::AsyncValue<bool>& value) { seen.push_back(value); }, true);
    // Reads the provider afresh on each call, so the polling below sees new states.
    const auto current = [&] { return norv::container().read(isFollowingProvider(bob)); };
    ASSERT_TRUE(waitUntil([&] { return current().hasValue(); }));
    EXPECT_FALSE(current().value());

    for (const bool follow : {true, false}) {
        SCOPED_TRACE(follow);
        if (follow)
            wait(repo()->followUser(bob));
        else
            wait(repo()->unFollowUser(bob));
        // The new value comes through the stream after the write has finished, so it is polled
        // for. The first pass waits for true and the second for false.
        EXPECT_TRUE(waitUntil([&] { return current().hasValue() && current().value() == follow; }));
    }
    EXPECT_FALSE(seen.empty());

    // The profile of any id is passed on unchanged by userProfileProvider.
    ASSERT_TRUE(waitUntil([&] { return !norv::container().read(usersProvider(bob)).isLoading(); }));
    EXPECT_EQ(norv::container().read(userProfileProvider(bob)).value().userName, QStringLiteral("bob"));

    subscription.close();
    wait(auth().signOut());
    // Waits until the sign-out has reached the provider. The state must hold a value, and the
    // optional inside it must be empty; while it is loading, hasValue alone keeps the wait going.
    ASSERT_TRUE(waitUntil([&] {
        const auto state = norv::container().read(authStateProvider);
        return state.hasValue() && !state.value().has_value();
    }));
    // Without a signed-in user the provider is in error.
    EXPECT_ANY_THROW(norv::container().read(isFollowingProvider(bob)));
}

}  // namespace
}  // namespace app::test
