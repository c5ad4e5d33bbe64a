/*
 * These tests run the user repository and the view model behind usersProvider against the
 * fixture's backend, using accounts they sign up themselves. Profile rows are written straight to
 * the users table, then read back through findProfile and userExists, or through the provider once
 * it has settled. Who is signed in decides what a read shows, and each addUser leaves its own
 * account signed in, so the order of those calls matters. The presence tests compare the flag in
 * the database with the one in the held profile.
 */
#include "app/features/user/repo/user_repository.h"

#include <QDeadlineTimer>

#include "app/features/user/models/user_profile_model.h"
#include "app/features/user/view_models/user_view_model.h"
#include "tests/app/app_fixture.h"

namespace app::test {
namespace {

const QString kPassword = QStringLiteral("password-1234");

class UserRepositoryTest : public AppFixture {
protected:
    // Signs up `email` and writes its profile row with secrets; the account stays signed in.
    QString addUser(const QString& email, const QString& userName) {
        // Signing up comes first because the row needs the id that it returns.
        const AuthUser user = signUp(email, kPassword);
        QJsonObject row;
        row.insert(QStringLiteral("id"), user.id);
        row.insert(QStringLiteral("email"), email);
        row.insert(QStringLiteral("user_name"), userName);
        // The secrets are derived from the user name, so ann's key is sk-ann and a value from the
        // wrong row would show.
        row.insert(QStringLiteral("openai_api_key"), QStringLiteral("sk-") + userName);
        row.insert(QStringLiteral("message_lock_number"), 1234);
        row.insert(QStringLiteral("google_calendar_refresh_token"), QStringLiteral("token-") + userName);
        row.insert(QStringLiteral("is_online"), false);
        wait(backend().from(QStringLiteral("users")).insert(row).execute());
        return user.id;
    }

    void signIn(const QString& email) { wait(auth().signInWithPassword(email, kPassword)); }

    std::shared_ptr<UserRepository> repo() { return norv::container().read(userRepo); }

    // Reads the flag from the database, not from the provider. toBool gives false for anything
    // that is not a boolean.
    bool storedOnline(const QString& id) {
        const QJsonValue row = wait(
            backend().from(QStringLiteral("users")).select(QStringLiteral("is_online")).eq(QStringLiteral("id"), id).single().execute());
        return row[QStringLiteral("is_online")].toBool();
    }

    // Pumps the event loop until the provider stops loading or 8 seconds have passed. On a timeout
    // it returns the state as it is, so callers check hasValue before they use the value.
    norv::AsyncValue<UserProfileModel> settledProfile(const QString& id) {
        QDeadlineTimer deadline(8000);
        while (norv::container().read(usersProvider(id)).isLoading() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return norv::container().read(usersProvider(id));
    }
};

TEST_F(UserRepositoryTest, FindProfileShowsPrivateColumnsOnlyToTheOwner) {
    const QString bob = addUser(QStringLiteral("bob@example.com"), QStringLiteral("bob"));
    // ann is added last and so makes the reads below, which turns bob's row into another user's
    // row.
    const QString ann = addUser(QStringLiteral("ann@example.com"), QStringLiteral("ann"));

    struct Case {
        const char* name;
        QString id;
        bool found;
        QString userName;
        bool secretsShown;
    };
    const Case cases[] = {
        {"own row", ann, true, QStringLiteral("ann"), true},
        {"another user's row", bob, true, QStringLiteral("bob"), false},
        {"no such row", QStringLiteral("00000000-0000-4000-8000-000000000000"), false, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QJsonObject> row = wait(repo()->findProfile(c.id));
        // A mismatch ends the test here. The row of the last case is expected to be missing, so
        // the loop moves on before the optional is dereferenced.
        ASSERT_EQ(row.has_value(), c.found);
        if (!row) continue;
        const UserProfileModel profile = UserProfileModel::fromJson(*row);
        EXPECT_EQ(profile.id, c.id);
        EXPECT_EQ(profile.userName, c.userName);
        EXPECT_EQ(profile.openAiApiKey.has_value(), c.secretsShown);
        EXPECT_EQ(profile.messageLockNumber.has_value(), c.secretsShown);
        EXPECT_EQ(profile.googleRefreshToken.has_value(), c.secretsShown);
        // The model reads a null and an absent key alike, so the raw row is checked too: a private
        // column must be left out, not sent as null.
        for (const QString& column : UserProfileModel::privateColumns())
            if (!c.secretsShown) EXPECT_FALSE(row->contains(column)) << column.toStdString();
    }
    EXPECT_EQ(wait(repo()->findProfile(ann))->value(QStringLiteral("openai_api_key")), QJsonValue(QStringLiteral("sk-ann")));
    EXPECT_TRUE(wait(repo()->userExists(bob)));
    EXPECT_FALSE(wait(repo()->userExists(QStringLiteral("00000000-0000-4000-8000-000000000000"))));
}

TEST_F(UserRepositoryTest, ViewModelHoldsTheProfileOrTheEmptyOne) {
    const QString ann = addUser(QStringLiteral("ann@example.com"), QStringLiteral("ann"));
    const norv::AsyncValue<UserProfileModel> own = settledProfile(ann);
    ASSERT_TRUE(own.hasValue());
    EXPECT_EQ(own.value().userName, QStringLiteral("ann"));

    const QString nobody = QStringLiteral("00000000-0000-4000-8000-000000000000");
    // An id without a row settles as a value holding the empty profile, not as an error. Its lock
    // number is a held 0, which differs from an optional without a value.
    const norv::AsyncValue<UserProfileModel> missing = settledProfile(nobody);
    ASSERT_TRUE(missing.hasValue());
    EXPECT_EQ(missing.value().id, QString());
    EXPECT_EQ(missing.value().messageLockNumber, 0);

    wait(auth().signOut());
    // The container has already settled ann's profile in this test, and the read after the
    // sign-out must give the empty one instead.
    norv::container().dispose();
    const norv::AsyncValue<UserProfileModel> signedOut = settledProfile(ann);
    ASSERT_TRUE(signedOut.hasValue());
    EXPECT_EQ(signedOut.value().userName, QString());
}

TEST_F(UserRepositoryTest, PresenceWritesTheOnlineFlagOnceAProfileIsHeld) {
    const QString ann = addUser(QStringLiteral("ann@example.com"), QStringLiteral("ann"));
    auto& viewModel = norv::container().notifier(usersProvider(ann));

    // Still loading its first profile: nothing is written.
    wait(viewModel.goOnline());
    EXPECT_FALSE(storedOnline(ann));

    ASSERT_TRUE(settledProfile(ann).hasValue());
    // The stored flag starts as false, so each pass changes it and a call that did nothing would
    // fail.
    for (const bool online : {true, false, true}) {
        SCOPED_TRACE(online);
        if (online)
            wait(viewModel.goOnline());
        else
            wait(viewModel.goOffline());
        EXPECT_EQ(storedOnline(ann), online);
        EXPECT_EQ(norv::container().read(usersProvider(ann)).value().isOnline, online);
    }
}

TEST_F(UserRepositoryTest, PresenceOfAMissingRowWritesNothing) {
    // Only the account is created here, and the id used below belongs to no row that the test
    // writes.
    signUp(QStringLiteral("ann@example.com"), kPassword);
    const QString ghost = QStringLiteral("00000000-0000-4000-8000-000000000000");
    ASSERT_TRUE(settledProfile(ghost).hasValue());
    auto& viewModel = norv::container().notifier(usersProvider(ghost));
    wait(viewModel.goOnline());
    // The empty profile is held unchanged: no row, so no presence.
    EXPECT_FALSE(norv::container().read(usersProvider(ghost)).value().isOnline);
}

}  // namespace
}  // namespace app::test
