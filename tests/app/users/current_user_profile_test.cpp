#include "app/features/users/view_models/current_user_profile.h"

#include <QObject>
#include <QStringList>
#include <QTest>

#include "app/features/authentication/repo/authentication_repository.h"
#include "app/features/users/view_models/user_view_model.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

// What a view following the signed-in user is told, as lines: "user <id>", "user none", and
// "profile <user id> <loading|error|user name>".
class CurrentUserProfileTest : public AppFixture {
protected:
    void follow() {
        current = new CurrentUserProfile(
            &owner,
            [this](const std::optional<AuthUser>& user) {
                told << QStringLiteral("user ") + (user ? user->id : QStringLiteral("none"));
            },
            [this](const norv::AsyncValue<UserProfileModel>& profile, const AuthUser& user) {
                told << QStringLiteral("profile ") + user.id + u' ' +
                            profile.when([](const UserProfileModel& held) { return held.userName; },
                                         [] { return QStringLiteral("loading"); },
                                         [](const QString&) { return QStringLiteral("error"); });
            });
    }

    // Waits for `line` to be told, then returns and forgets everything told so far.
    QStringList until(const QString& line) {
        EXPECT_TRUE(norv::test::waitUntil([&] { return told.contains(line); }))
            << told.join(u'\n').toStdString();
        return std::exchange(told, {});
    }

    QObject owner;
    CurrentUserProfile* current = nullptr;
    QStringList told;
};

TEST_F(CurrentUserProfileTest, FollowsTheSignedInUserAndTheirProfileUntilSignOut) {
    const QString bob = addUser(QStringLiteral("bob@example.com"), QStringLiteral("bob"));
    const QString ann = addUser(QStringLiteral("ann@example.com"), QStringLiteral("ann"));
    follow();
    // The user first, then the profile. Whether its read is seen loading first depends on the worker's pace.
    QStringList first = until(QStringLiteral("profile ") + ann + QStringLiteral(" ann"));
    first.removeAll(QStringLiteral("profile ") + ann + QStringLiteral(" loading"));
    EXPECT_EQ(first, (QStringList{QStringLiteral("user ") + ann,
                                  QStringLiteral("profile ") + ann + QStringLiteral(" ann")}));
    ASSERT_TRUE(current->user());
    EXPECT_EQ(current->user()->id, ann);

    // The same user signing in again tells nothing; a change of the profile is told.
    wait(auth().signInWithPassword(QStringLiteral("ann@example.com"), kPassword));
    wait(backend()
             .from(QStringLiteral("users"))
             .update(QJsonObject{{"user_name", "anna"}})
             .eq(QStringLiteral("id"), ann)
             .execute());
    wait(norv::container().notifier(usersProvider(ann)).refreshProfile());
    const QStringList refreshed = until(QStringLiteral("profile ") + ann + QStringLiteral(" anna"));
    EXPECT_FALSE(refreshed.contains(QStringLiteral("user ") + ann)) << refreshed.join(u'\n').toStdString();

    // Another user: that user, then their profile; the first one's profile is no longer followed.
    wait(auth().signInWithPassword(QStringLiteral("bob@example.com"), kPassword));
    const QStringList switched = until(QStringLiteral("profile ") + bob + QStringLiteral(" bob"));
    EXPECT_EQ(switched.first(), QStringLiteral("user ") + bob);
    wait(norv::container().notifier(usersProvider(ann)).refreshProfile());

    wait(auth().signOut());
    EXPECT_EQ(until(QStringLiteral("user none")), QStringList{QStringLiteral("user none")});
    EXPECT_FALSE(current->user());
}

}  // namespace
}  // namespace app::test
