/*
 * Runs the authentication repository against the embedded backend, from sign-up to the mails that
 * backend writes. The fixture loads a one-line env file whose release site origin later has to
 * turn up in a mailed link. Two tests subscribe to the auth state provider and compare the states
 * it delivers with what the repository's calls have just done. The other two look at the exception
 * types that reach the caller and at the files in the backend's outbox.
 */
#include "app/features/authentication/repo/authentication_repository.h"

#include <QDirIterator>
#include <QTest>

#include "app/common/env.h"
#include "platform/backend/auth_error.h"
#include "platform/backend/embedded/embedded_auth.h"
#include "tests/app/shared/app_fixture.h"

namespace app::test {
namespace {

class AuthenticationRepositoryTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        const QString path = dir.filePath(QStringLiteral("links.env"));
        QFile file(path);
        // A failed ASSERT in SetUp keeps GoogleTest from running the test body, so no test goes on
        // without its env file.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("RELEASE_SITE_ORIGIN=https://release.example/\n");
        // Closing flushes the buffered line to disk before loadEnv opens the same path.
        file.close();
        wait(loadEnv(path));
    }

    std::shared_ptr<AuthenticationRepository> repo() { return norv::container().read(autRepo); }

    // Joins the outbox files without a separator and in whatever order the iterator gives, so the
    // result suits a substring search but not a check on which mail holds the text. A file that
    // cannot be opened is left out, and a folder without files gives an empty string.
    QString outboxText() const {
        QString text;
        QDirIterator files(norv::backend::EmbeddedAuth::outboxFolder(dir.filePath(QStringLiteral("backend"))),
                           QDir::Files);
        while (files.hasNext()) {
            QFile file(files.next());
            if (file.open(QIODevice::ReadOnly)) text += QString::fromUtf8(file.readAll());
        }
        return text;
    }
};

TEST_F(AuthenticationRepositoryTest, StateFollowsSignInAndSignOut) {
    std::vector<norv::AsyncValue<std::optional<AuthUser>>> states;
    auto subscription = norv::container().listen(
        authStateProvider,
        [&](const norv::AsyncValue<std::optional<AuthUser>>& next) { states.push_back(next); }, true);
    // The client's initial event (no stored session) arrives as soon as the stream is listened to.
    ASSERT_FALSE(states.empty());
    EXPECT_FALSE(states.back().isLoading());
    // Being signed out is a value in its own right: the state has a value, and that value is an
    // empty optional. That differs from a state still loading, so both are checked before the
    // comparison.
    ASSERT_TRUE(states.back().hasValue());
    EXPECT_EQ(states.back().value(), std::nullopt);
    EXPECT_FALSE(repo()->isLoggedIn());

    const std::optional<AuthUser> created =
        wait(repo()->emailSignUp(QStringLiteral("ann@example.com"), QStringLiteral("pw-123456")));
    ASSERT_TRUE(created.has_value());
    EXPECT_EQ(created->email, QStringLiteral("ann@example.com"));
    // The embedded backend confirms at once, so the sign-up signs in.
    ASSERT_TRUE(repo()->user().has_value());
    EXPECT_EQ(repo()->user()->id, created->id);
    // Nothing is awaited between the sign-up and this check, so the provider must have received
    // the new user by the time wait() returned.
    EXPECT_EQ(states.back().value()->id, created->id);

    wait(repo()->signOut());
    EXPECT_FALSE(repo()->user().has_value());
    EXPECT_EQ(states.back().value(), std::nullopt);

    wait(repo()->signIn(QStringLiteral("ann@example.com"), QStringLiteral("pw-123456")));
    EXPECT_EQ(states.back().value()->id, created->id);
}

TEST_F(AuthenticationRepositoryTest, ALateWatcherStartsWithTheSignedInUser) {
    const AuthUser ann = signUp(QStringLiteral("ann@example.com"));
    std::vector<norv::AsyncValue<std::optional<AuthUser>>> states;
    auto subscription = norv::container().listen(
        authStateProvider,
        [&](const norv::AsyncValue<std::optional<AuthUser>>& next) { states.push_back(next); }, true);
    // Exactly one state, already carrying the user: a late watcher sees neither a loading state
    // nor the signed-out one from before.
    ASSERT_EQ(states.size(), 1u);
    ASSERT_TRUE(states.front().hasValue());
    EXPECT_EQ(states.front().value()->id, ann.id);
}

TEST_F(AuthenticationRepositoryTest, ErrorsReachTheCallerUnchanged) {
    signUp(QStringLiteral("ann@example.com"));
    wait(repo()->signOut());
    // One failure is a wrong password for an existing account, the other a sign-up with a taken
    // address. An exception of a type not derived from AuthError fails the test, so the repository
    // must not wrap it in another type.
    EXPECT_THROW(wait(repo()->signIn(QStringLiteral("ann@example.com"), QStringLiteral("wrong"))),
                 norv::backend::AuthError);
    EXPECT_THROW(wait(repo()->emailSignUp(QStringLiteral("ann@example.com"), QStringLiteral("pw-123456"))),
                 norv::backend::AuthError);
}

TEST_F(AuthenticationRepositoryTest, AccountMailsCarryTheReleaseSiteLinks) {
    signUp(QStringLiteral("ann@example.com"));
    wait(repo()->signOut());
    wait(repo()->resetPassword(QStringLiteral("ann@example.com")));
    // The expected text is the origin from the env file followed by the reset path, which ties the
    // mailed link to the loaded setting. On failure the whole outbox is printed.
    EXPECT_TRUE(
        outboxText().contains(QStringLiteral("https://release.example/norvendale-release/reset-password")))
        << outboxText().toStdString();
}

}  // namespace
}  // namespace app::test
