/*
 * Checks what the embedded auth service answers: the status and code of refused requests, the code
 * exchange with its verifier, the mail limit, the rotation and expiry of tokens, and what is left
 * in the database file. Some tests go through the client, which keeps the verifier and session
 * itself; others call the service directly to present codes and tokens of their own choosing. As
 * the clock is moved by hand, the time limits are tested to the second.
 */
#include <QFile>

#include "platform/backend/backend_error.h"
#include "tests/platform/backend/auth_fixture.h"

namespace norv::test {
namespace {

using backend::AuthError;

class AuthEmbeddedTest : public AuthFixture {};

TEST_F(AuthEmbeddedTest, RefusedRequestsCarryTheHostedStatusAndCode) {
    signUp();
    wait(client->signOut());
    struct Case {
        const char* name;
        // A function and not a task, because a QCoro task starts as soon as it is created and
        // building the list would send all the requests at once.
        std::function<QCoro::Task<backend::AuthResponse>()> call;
        int status;
        QString code;
        QString message;
    };
    // A wrong password and an unknown address give the same answer, so the reply does not tell
    // whether an address is registered. The two password lengths lie just outside the limits: 5
    // characters against a minimum of 6, and 73 against a maximum of 72.
    const QList<Case> cases = {
        {"wrong password", [&] { return client->signInWithPassword(kAnn, QStringLiteral("wrong horse")); },
         400, "invalid_credentials", "Invalid login credentials"},
        {"unknown address",
         [&] { return client->signInWithPassword(QStringLiteral("bob@example.com"), kPassword); }, 400,
         "invalid_credentials", "Invalid login credentials"},
        {"duplicate sign-up", [&] { return client->signUp(kAnn, kPassword); }, 422, "user_already_exists",
         "User already registered"},
        {"same address in other case",
         [&] { return client->signUp(QStringLiteral("Ann@Example.com"), kPassword); }, 422,
         "user_already_exists", "User already registered"},
        {"weak password",
         [&] { return client->signUp(QStringLiteral("cy@example.com"), QStringLiteral("12345")); }, 422,
         "weak_password", "Password should be at least 6 characters."},
        {"too long password",
         [&] { return client->signUp(QStringLiteral("cy@example.com"), QString(73, u'x')); }, 400,
         "validation_failed", "Password cannot be longer than 72 characters"},
        {"unknown code", [&] { return client->exchangeCodeForSession(QStringLiteral("no-such-code")); }, 404,
         "flow_state_not_found", "invalid flow state, no valid flow state found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AuthError error = failureOf<backend::AuthError>(c.call());
        EXPECT_EQ(error.status, c.status);
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(error.message, c.message);
    }
    EXPECT_FALSE(client->currentSession());
    const AuthError weak = failureOf<backend::AuthError>(
        client->signUp(QStringLiteral("cy@example.com"), QStringLiteral("12345")));
    // The reasons name the rule that was broken, which the code weak_password alone does not.
    EXPECT_EQ(weak.reasons, QStringList{QStringLiteral("length")});
}

TEST_F(AuthEmbeddedTest, CodeExchangeChecksTheCodeAndVerifier) {
    options.requireEmailConfirmation = true;
    start();
    // The challenge is the unpadded base64url form of the verifier's SHA-256. A fixed pair lets
    // the test present right and wrong verifiers, which the client would otherwise keep to itself.
    const QString challenge =
        QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");  // of the RFC 7636 verifier
    const QString verifier = QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
    wait(auth->signUp(kAnn, kPassword, {}, {challenge, QStringLiteral("s256")}, kConfirmLink));
    const QString code = mailedCode(kAnn, kConfirmLink);
    struct Case {
        const char* name;
        QString code, verifier;
        int status;
        QString errorCode;
    };
    // All refusals come before the successful exchange: the code still works afterwards, so a
    // failed attempt must not use it up.
    const QList<Case> refused = {
        {"wrong verifier", code, verifier + u'x', 400, "bad_code_verifier"},
        {"unknown code", QStringLiteral("0b8f1c0e"), verifier, 404, "flow_state_not_found"},
        {"no verifier", code, {}, 400, "validation_failed"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        const AuthError error = failureOf<backend::AuthError>(auth->pkceGrant(c.code, c.verifier));
        EXPECT_EQ(error.status, c.status);
        EXPECT_EQ(error.code, c.errorCode);
    }
    const QJsonObject session = wait(auth->pkceGrant(code, verifier));
    EXPECT_EQ(session.value("user").toObject().value("email").toString(), kAnn);
    EXPECT_EQ(failureOf<backend::AuthError>(auth->pkceGrant(code, verifier)).code,
              QStringLiteral("flow_state_not_found"));  // used up
}

TEST_F(AuthEmbeddedTest, MailedCodesExpire) {
    options.requireEmailConfirmation = true;
    start();
    signUp();
    const QString code = mailedCode(kAnn, kConfirmLink);
    // One second past the lifetime. The code is still recognised, so the answer is
    // flow_state_expired and not the flow_state_not_found of an unknown one.
    clock.advance(std::chrono::seconds(options.flowStateLifetimeSeconds + 1));
    const AuthError error = failureOf<backend::AuthError>(client->exchangeCodeForSession(code));
    EXPECT_EQ(error.status, 422);
    EXPECT_EQ(error.code, QStringLiteral("flow_state_expired"));
}

TEST_F(AuthEmbeddedTest, OneMailPerAddressAndMinute) {
    signUp();
    wait(client->resetPasswordForEmail(kAnn, kResetLink));
    // The sign-up needs no confirmation here and sends nothing, so the one mail is the reset.
    EXPECT_EQ(mailCount(), 1);
    // At 59 of 60 seconds one second is left, which is the number the message gives.
    clock.advance(std::chrono::seconds(59));
    const AuthError error = failureOf<backend::AuthError>(client->resetPasswordForEmail(kAnn, kResetLink));
    EXPECT_EQ(error.status, 429);
    EXPECT_EQ(error.code, QStringLiteral("over_email_send_rate_limit"));
    EXPECT_EQ(error.message,
              QStringLiteral("For security purposes, you can only request this after 1 seconds."));
    EXPECT_EQ(mailCount(), 1);
    // The refused request does not start the minute again: the mail went out at 0, the refusal
    // came at 59 and 60 is accepted.
    clock.advance(std::chrono::seconds(1));
    wait(client->resetPasswordForEmail(kAnn, kResetLink));
    EXPECT_EQ(mailCount(), 2);
    // Unknown addresses answer the same as known ones, and get no mail.
    wait(client->resetPasswordForEmail(QStringLiteral("nobody@example.com"), kResetLink));
    EXPECT_EQ(mailCount(), 2);
}

TEST_F(AuthEmbeddedTest, RefreshTokensRotateAndLogoutEndsTheSession) {
    const backend::Session first = *signUp().session;
    // Refreshes through the service and not the client, so both the old and the new tokens are at
    // hand.
    const QJsonObject second = wait(auth->refreshTokenGrant(first.refreshToken));
    EXPECT_NE(second.value("refresh_token").toString(), first.refreshToken);
    EXPECT_NE(second.value("access_token").toString(), first.accessToken);
    // A used token is told apart from one that never existed, so the service has to remember it
    // after the rotation.
    EXPECT_EQ(failureOf<backend::AuthError>(auth->refreshTokenGrant(first.refreshToken)).code,
              QStringLiteral("refresh_token_already_used"));
    EXPECT_EQ(failureOf<backend::AuthError>(auth->refreshTokenGrant(QStringLiteral("forged"))).code,
              QStringLiteral("refresh_token_not_found"));
    EXPECT_EQ(failureOf<backend::AuthError>(auth->getUser(first.accessToken)).code,
              QStringLiteral("session_not_found"));  // replaced

    const QString access = second.value("access_token").toString();
    EXPECT_EQ(wait(auth->getUser(access)).value("email").toString(), kAnn);
    wait(auth->logout(access));
    EXPECT_EQ(failureOf<backend::AuthError>(auth->getUser(access)).status, 403);
    // This refresh token was never used, so what ends it is the logout and not the rotation.
    EXPECT_EQ(
        failureOf<backend::AuthError>(auth->refreshTokenGrant(second.value("refresh_token").toString())).code,
        QStringLiteral("session_not_found"));
    EXPECT_EQ(failureOf<backend::AuthError>(auth->getUser({})).code, QStringLiteral("no_authorization"));
}

TEST_F(AuthEmbeddedTest, AccessTokensExpire) {
    options.expiresInSeconds = 120;
    start({QStringLiteral("sb-auth-token"), false});
    const backend::Session session = *signUp().session;
    EXPECT_EQ(session.expiresIn, 120);
    EXPECT_EQ(session.expiresAt, clock.now().toSecsSinceEpoch() + 120);
    // One second past the 120 of the options. The session must not be refreshed in between, as a
    // replaced token would answer session_not_found in place of bad_jwt.
    clock.advance(std::chrono::seconds(121));
    EXPECT_EQ(failureOf<backend::AuthError>(auth->getUser(session.accessToken)).code,
              QStringLiteral("bad_jwt"));
}

// Produces each kind of secret once, two passwords, both tokens, a confirmation code and a
// recovery code, and then searches the raw database bytes for them.
TEST_F(AuthEmbeddedTest, NoPasswordOrTokenIsStoredInTheClear) {
    options.requireEmailConfirmation = true;
    start();
    signUp();
    const QString code = mailedCode(kAnn, kConfirmLink);
    const backend::Session session = *wait(client->exchangeCodeForSession(code)).session;
    wait(client->updateUser({{"password", QStringLiteral("second secret")}}));
    // The confirmation mail went to the same address, so the reset has to wait out the minute.
    clock.advance(std::chrono::minutes(2));
    wait(client->resetPasswordForEmail(kAnn, kResetLink));
    const QString recoveryCode = mailedCode(kAnn, kResetLink);
    // The client and the service go first, so that nothing they hold can keep the database open
    // when the tables are released.
    client.reset();
    auth.reset();
    tables.reset();  // closes the database, so the write-ahead log is folded into the file

    QByteArray bytes;
    // The log is read too in case one remains; a file that is not there is skipped.
    for (const QString& suffix : {QString(), QStringLiteral("-wal")}) {
        QFile file(backend::EmbeddedTransport::databaseFile(dataFolder()) + suffix);
        if (file.open(QIODevice::ReadOnly)) bytes += file.readAll();
    }
    // Without any bytes the searches below would all succeed for nothing.
    ASSERT_FALSE(bytes.isEmpty());
    // Finding the start of an Argon2id hash shows that the bytes do hold the stored password, in
    // hashed form.
    EXPECT_TRUE(bytes.contains("$argon2id$"));
    for (const QString& secret : {kPassword, QStringLiteral("second secret"), session.accessToken,
                                  session.refreshToken, code, recoveryCode}) {
        SCOPED_TRACE(secret.toStdString());
        EXPECT_FALSE(bytes.contains(secret.toUtf8()));
    }
}

}  // namespace
}  // namespace norv::test
