/*
 * Takes the auth client through sign-up, mailed links, password recovery, restarts and token
 * refresh, and checks after each step that its session, its events, the stored token and the user
 * id of the tables agree. Time moves only when a test advances the clock, and mailed codes are
 * picked up with mailedCode. Options take effect with the next start(), which also stands for a
 * restart of the program: the event list begins anew while the stored session remains. A test that
 * needs other options therefore sets them first, then calls start() and only then signs up.
 */
#include <QJsonDocument>

#include "platform/backend/backend_error.h"
#include "tests/platform/backend/auth_fixture.h"
#include "tests/support/wait.h"

namespace norv::test {
namespace {

using backend::AuthError;
using backend::AuthEvent;

class AuthClientTest : public AuthFixture {};

TEST_F(AuthClientTest, SignUpWithoutConfirmationSignsInAndTellsTheTables) {
    wait(client->initialize());
    const backend::AuthResponse response =
        wait(client->signUp(kAnn, kPassword, {{"name", "Ann"}}, kConfirmLink));
    ASSERT_TRUE(response.session);
    const QString id = response.session->userId();
    EXPECT_FALSE(id.isEmpty());
    EXPECT_EQ(response.user->value("email").toString(), kAnn);
    EXPECT_EQ(response.user->value("user_metadata").toObject().value("name").toString(),
              QStringLiteral("Ann"));
    EXPECT_FALSE(response.user->value("email_confirmed_at").toString().isEmpty());
    EXPECT_EQ(client->currentUser()->value("id").toString(), id);
    EXPECT_EQ(tables->userId(), id);
    // initialize() reports the starting state even when there is no session, so InitialSession
    // comes first and empty, and the sign-up adds SignedIn.
    EXPECT_EQ(eventKinds(), (QList<AuthEvent>{AuthEvent::InitialSession, AuthEvent::SignedIn}));
    EXPECT_FALSE(events.first().session);
    EXPECT_EQ(events.last().session->userId(), id);

    // Signing out has to clear four places: the client's session, the user id of the tables, the
    // stored token and the session on the server. The response from the sign-up still holds the
    // old access token, which is how the last one can be checked.
    wait(client->signOut());
    EXPECT_FALSE(client->currentSession());
    EXPECT_TRUE(tables->userId().isEmpty());
    EXPECT_EQ(events.last().event, AuthEvent::SignedOut);
    EXPECT_FALSE(wait(storage->getItem(QStringLiteral("sb-auth-token"))));
    EXPECT_EQ(failureOf<backend::AuthError>(auth->getUser(response.session->accessToken)).status,
              403);  // ended on the server too

    const backend::AuthResponse again = wait(client->signInWithPassword(kAnn, kPassword));
    EXPECT_EQ(again.session->userId(), id);
    EXPECT_EQ(events.last().event, AuthEvent::SignedIn);
}

TEST_F(AuthClientTest, ConfirmationThroughTheMailedLink) {
    options.requireEmailConfirmation = true;
    start();
    wait(client->initialize());
    // With confirmation required, the sign-up returns a user but no session, and the right
    // password is refused until the mailed code is exchanged.
    const backend::AuthResponse response = signUp();
    EXPECT_FALSE(response.session);
    ASSERT_TRUE(response.user);
    EXPECT_FALSE(response.user->contains("email_confirmed_at"));
    EXPECT_FALSE(client->currentSession());

    const AuthError unconfirmed = failureOf<backend::AuthError>(client->signInWithPassword(kAnn, kPassword));
    EXPECT_EQ(unconfirmed.code, QStringLiteral("email_not_confirmed"));
    EXPECT_EQ(unconfirmed.message, QStringLiteral("Email not confirmed"));

    // The code in the query is what makes this an auth link; the same address without it is an
    // ordinary link.
    const QUrl link(kConfirmLink + QStringLiteral("?code=") + mailedCode(kAnn, kConfirmLink));
    EXPECT_TRUE(backend::AuthClient::isAuthLink(link));
    EXPECT_FALSE(backend::AuthClient::isAuthLink(QUrl(kConfirmLink)));
    const backend::AuthResponse confirmed = wait(client->getSessionFromUrl(link));
    ASSERT_TRUE(confirmed.session);
    EXPECT_EQ(confirmed.session->userId(), response.user->value("id").toString());
    EXPECT_EQ(events.last().event, AuthEvent::SignedIn);

    // Signed up again once confirmed: an obfuscated user, no mail, no hint but the empty identities.
    const int mails = mailCount();
    // Moves past the limit of one mail per address and minute, so that the unchanged mail count
    // comes from the address being confirmed and not from the limit.
    clock.advance(std::chrono::minutes(2));
    const backend::AuthResponse probe = signUp();
    EXPECT_NE(probe.user->value("id").toString(), response.user->value("id").toString());
    EXPECT_TRUE(probe.user->value("identities").toArray().isEmpty());
    EXPECT_EQ(mailCount(), mails);

    // Signing in with the first password shows that the repeated sign-up left the confirmed
    // account as it was.
    wait(client->signOut());
    EXPECT_TRUE(wait(client->signInWithPassword(kAnn, kPassword)).session);
}

TEST_F(AuthClientTest, ErrorLinksAreThrown) {
    // The error takes its code from error_code, not from the broader error, and the plus signs of
    // the description are read as spaces.
    const QUrl link(kResetLink + QStringLiteral("?error=access_denied&error_code=otp_expired"
                                                "&error_description=Email+link+is+invalid+or+has+expired"));
    EXPECT_TRUE(backend::AuthClient::isAuthLink(link));
    const AuthError error = failureOf<backend::AuthError>(client->getSessionFromUrl(link));
    EXPECT_EQ(error.code, QStringLiteral("otp_expired"));
    EXPECT_EQ(error.message, QStringLiteral("Email link is invalid or has expired"));
}

TEST_F(AuthClientTest, RecoveryThenNewPassword) {
    signUp();
    wait(client->signOut());
    // The reset request leaves a verifier with the client, which the exchange of the mailed code
    // needs. The same client has to do both.
    wait(client->resetPasswordForEmail(kAnn, kResetLink));
    const QString code = mailedCode(kAnn, kResetLink);
    const backend::AuthResponse recovered = wait(client->exchangeCodeForSession(code));
    ASSERT_TRUE(recovered.session);
    EXPECT_EQ(events.last().event, AuthEvent::PasswordRecovery);

    // The account still has kPassword, so setting it again is refused. "short" has five
    // characters, one fewer than the minimum of six. Neither refusal ends the recovered session,
    // so the third attempt can succeed.
    EXPECT_EQ(failureOf<backend::AuthError>(client->updateUser({{"password", kPassword}})).code,
              QStringLiteral("same_password"));
    EXPECT_EQ(failureOf<backend::AuthError>(client->updateUser({{"password", "short"}})).code,
              QStringLiteral("weak_password"));
    const QJsonObject user =
        wait(client->updateUser({{"password", "a new passphrase"}, {"data", QJsonObject{{"lang", "ko"}}}}));
    EXPECT_EQ(user.value("user_metadata").toObject().value("lang").toString(), QStringLiteral("ko"));
    EXPECT_EQ(events.last().event, AuthEvent::UserUpdated);
    // The client's own copy of the user must follow the update, not just the returned one.
    EXPECT_EQ(client->currentUser()->value("user_metadata").toObject().value("lang").toString(),
              QStringLiteral("ko"));

    wait(client->signOut());
    EXPECT_EQ(failureOf<backend::AuthError>(client->signInWithPassword(kAnn, kPassword)).code,
              QStringLiteral("invalid_credentials"));
    EXPECT_TRUE(wait(client->signInWithPassword(kAnn, QStringLiteral("a new passphrase"))).session);
    // The verifier was used up by the exchange.
    EXPECT_EQ(failureOf<backend::AuthError>(client->exchangeCodeForSession(code)).code,
              QStringLiteral("pkce_code_verifier_not_found"));
}

TEST_F(AuthClientTest, LateListenerGetsTheLatestEventFirst) {
    wait(client->initialize());
    signUp();
    QList<backend::AuthState> late;
    // A listener that joins late is given the latest event at once, here SignedIn, and not the
    // InitialSession before it.
    StreamSubscription subscription =
        client->onAuthStateChange().listen([&](const backend::AuthState& s) { late.append(s); });
    ASSERT_EQ(late.size(), 1);
    EXPECT_EQ(late.first().event, AuthEvent::SignedIn);
    EXPECT_EQ(late.first().session->user.value("email").toString(), kAnn);
    wait(client->signOut());
    ASSERT_EQ(late.size(), 2);
    EXPECT_EQ(late.last().event, AuthEvent::SignedOut);
    // After the cancel the next sign-in must not reach the list, so it stays at two.
    subscription.cancel();
    wait(client->signInWithPassword(kAnn, kPassword));
    EXPECT_EQ(late.size(), 2);
}

TEST_F(AuthClientTest, RestartKeepsTheSession) {
    const QString id = signUp().session->userId();
    start();
    // The stored session is not applied until initialize() runs, so rows are read as nobody until
    // then.
    EXPECT_TRUE(tables->userId().isEmpty());
    wait(client->initialize());
    ASSERT_TRUE(client->currentSession());
    EXPECT_EQ(client->currentSession()->userId(), id);
    EXPECT_EQ(tables->userId(), id);
    // A restored session is announced by InitialSession alone; a SignedIn would look like a new
    // sign-in.
    EXPECT_EQ(eventKinds(), QList<AuthEvent>{AuthEvent::InitialSession});
    EXPECT_EQ(events.first().session->userId(), id);
    EXPECT_EQ(wait(auth->getUser(client->currentSession()->accessToken)).value("id").toString(), id);
}

TEST_F(AuthClientTest, RestartAfterExpiryRefreshesOrForgets) {
    start({QStringLiteral("sb-auth-token"), false});  // the program is not running while the session expires
    const backend::Session first = *signUp().session;
    // Two hours is past the life of the access token, so initialize() can give a usable session
    // only by refreshing it first.
    clock.advance(std::chrono::hours(2));
    start();
    wait(client->initialize());
    ASSERT_TRUE(client->currentSession());
    EXPECT_NE(client->currentSession()->refreshToken, first.refreshToken);
    EXPECT_GT(client->currentSession()->expiresAt, clock.now().toSecsSinceEpoch());
    EXPECT_EQ(eventKinds(), QList<AuthEvent>{AuthEvent::InitialSession});

    // A stored session whose refresh token the service refuses is dropped.
    wait(storage->setItem(QStringLiteral("sb-auth-token"),
                          QString::fromUtf8(QJsonDocument(first.toJson()).toJson())));
    // The refresh above has replaced the first refresh token, and the first session is long
    // expired. Putting it back gives initialize() a session it can neither use nor refresh, so it
    // starts with none and clears the stored entry.
    start();
    wait(client->initialize());
    EXPECT_FALSE(client->currentSession());
    EXPECT_FALSE(events.first().session);
    EXPECT_FALSE(wait(storage->getItem(QStringLiteral("sb-auth-token"))));
}

TEST_F(AuthClientTest, RefreshesShortlyBeforeExpiry) {
    options.expiresInSeconds = 600;
    start();
    const backend::Session first = *signUp().session;
    // One second before the refresh is due. With a margin of 60, for example, the refresh would
    // come at 540 seconds and this stops at 539; processing the events gives an early refresh the
    // chance to show itself.
    clock.advance(std::chrono::seconds(600 - backend::AuthClient::kRefreshMarginSeconds - 1));
    QCoreApplication::processEvents();
    EXPECT_EQ(events.last().event, AuthEvent::SignedIn);
    clock.advance(std::chrono::seconds(1));
    // The refresh runs asynchronously once the clock reaches it, so the event has to be waited
    // for.
    ASSERT_TRUE(waitUntil([&] { return events.last().event == AuthEvent::TokenRefreshed; }));
    const backend::Session second = *client->currentSession();
    EXPECT_NE(second.refreshToken, first.refreshToken);
    // The new life counts from the moment of the refresh, not from the old expiry.
    EXPECT_EQ(second.expiresAt, clock.now().toSecsSinceEpoch() + 600);
    const auto stored = wait(storage->getItem(QStringLiteral("sb-auth-token")));
    // The replaced token must be stored as well, or a restart would present the used one and lose
    // the session.
    EXPECT_EQ(backend::Session::fromJson(QJsonDocument::fromJson(stored->toUtf8()).object())->refreshToken,
              second.refreshToken);
    // The next refresh is scheduled from the new expiry.
    clock.advance(std::chrono::seconds(600 - backend::AuthClient::kRefreshMarginSeconds));
    // The last event is already TokenRefreshed, so the second refresh is recognised by its new
    // token.
    ASSERT_TRUE(waitUntil([&] { return client->currentSession()->refreshToken != second.refreshToken; }));
}

TEST_F(AuthClientTest, RevokedSessionIsSignedOutOnceItExpires) {
    options.expiresInSeconds = 600;
    start();
    const backend::Session session = *signUp().session;
    // Goes to the service directly, so the client is not told and finds out only when its refresh
    // is refused.
    wait(auth->logout(session.accessToken));  // ended elsewhere: its refresh token no longer works
    // A refused refresh has been handled once the client has either signed out or planned the next try.
    const auto refreshSettled = [&] {
        // The clock stands still while waiting, so a newly planned try is due exactly
        // kRetrySeconds ahead. That tells it from a refresh that is still in progress.
        return waitUntil([&] {
            return events.last().event == AuthEvent::SignedOut ||
                   clock.nextDueInMs() == backend::AuthClient::kRetrySeconds * 1000;
        });
    };
    clock.advance(std::chrono::seconds(600 - backend::AuthClient::kRefreshMarginSeconds));
    ASSERT_TRUE(refreshSettled());
    // Refused while the access token still holds: the session is kept and the refresh tried again.
    EXPECT_EQ(events.last().event, AuthEvent::SignedIn);
    EXPECT_TRUE(client->currentSession());
    // After n tries the clock stands at 600 - kRefreshMarginSeconds + n * kRetrySeconds from the
    // sign-up. Four tries have to reach 600, so a larger margin or a shorter retry needs a higher
    // limit here.
    for (int i = 0; i < 4 && events.last().event != AuthEvent::SignedOut; ++i) {
        clock.advance(std::chrono::seconds(backend::AuthClient::kRetrySeconds));
        ASSERT_TRUE(refreshSettled()) << i;
    }
    EXPECT_EQ(events.last().event, AuthEvent::SignedOut);
    EXPECT_FALSE(client->currentSession());
    EXPECT_TRUE(tables->userId().isEmpty());
    // The sign-out must not come before the access token has run out.
    EXPECT_GE(clock.now().toSecsSinceEpoch(), session.expiresAt);
}

TEST_F(AuthClientTest, RowRulesSeeTheSignedInUser) {
    const QString ann = signUp().session->userId();
    const QString bob = wait(client->signUp(QStringLiteral("bob@example.com"), kPassword)).session->userId();
    // Signing up Bob made him the current user, so Ann has to sign in again before she writes.
    wait(client->signInWithPassword(kAnn, kPassword));
    // Sends the insert straight to the tables, which know the user only by the id the client gave
    // them. The creator is free to choose, so a note can claim to be another user's.
    const auto insertAs = [&](const QString& creator) {
        backend::Query query;
        query.table = QStringLiteral("notes");
        query.operation = backend::Operation::Insert;
        query.rows.append(QJsonObject{{"title", "hello"}, {"creator_id", creator}});
        return tables->execute(query);
    };
    EXPECT_NO_THROW(wait(insertAs(ann)));
    try {
        wait(insertAs(bob));
        ADD_FAILURE() << "a note in another user's name was accepted";
    } catch (const backend::BackendError& error) {
        EXPECT_EQ(error.code, QStringLiteral("42501"));
    }
    wait(client->signOut());
    // Ann's own id is no longer enough once nobody is signed in.
    EXPECT_THROW(wait(insertAs(ann)), backend::BackendError);
}

}  // namespace
}  // namespace norv::test
