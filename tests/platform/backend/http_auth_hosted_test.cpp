/*
 * Drives the HTTP auth, storage and functions transports against a fake hosted backend running
 * over a temporary data folder, and checks that results and errors survive the trip over the wire.
 * Tests sign up first, since the storage and function calls take their access token from the
 * fixture's shared token field. Failures are compared with what the embedded accounts raise for
 * the same call, with the ready-made storage errors, or with literal status and code values. Each
 * test gets a fresh fixture, so accounts and objects do not carry over from one to the next.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <functional>

#include "platform/backend/auth_error.h"
#include "platform/backend/embedded/embedded_auth.h"
#include "platform/backend/embedded/embedded_functions.h"
#include "platform/backend/http/http_auth_transport.h"
#include "platform/backend/http/http_functions_transport.h"
#include "platform/backend/http/http_storage_transport.h"
#include "platform/backend/storage_error.h"
#include "tests/support/await_task.h"
#include "tests/support/fake_hosted_backend.h"
#include "tests/support/qt_printers.h"

namespace norv::test {
namespace {

using backend::AuthError;
using backend::StorageError;

const QString kMina = QStringLiteral("mina@example.test");
// Long enough to be accepted at sign-up, unlike the "abc" that the weak password case below
// expects to be refused.
const QString kHostedPassword = QStringLiteral("long enough pw");

// The auth, storage and functions transports against the fake hosted project, whose services are the
// embedded ones behind the hosted wire protocols: what comes back must be what the embedded side raises.
class HttpOverHostedTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString signUp(const QString& email) {
        const QJsonObject session = wait(auth.signUp(email, kHostedPassword, {}, {}, {}));
        return session.value(QStringLiteral("access_token")).toString();
    }

    // Declaration order matters here: the host takes its data path from this folder and the
    // transports take their URL and key from the host. Destruction runs in reverse, so the folder
    // is removed only after everything built on it is gone.
    QTemporaryDir dir;
    FakeHostedBackend host{dir.filePath(QStringLiteral("data"))};
    backend::HttpAuthTransport auth{host.url(), host.anonKey()};
    QString token;  // the user the storage and function calls are made as
    // The lambda captures the fixture and reads the token field when it is called, so a test can
    // assign the token after the transport has been built.
    backend::HttpStorageTransport storage{host.url(), host.anonKey(), [this] { return token; }};
    backend::HttpFunctionsTransport functions{host.url(), host.anonKey(), [this] { return token; }};
};

TEST_F(HttpOverHostedTest, AccountsLifecycle) {
    const QJsonObject session =
        wait(auth.signUp(kMina, kHostedPassword, {{QStringLiteral("name"), QStringLiteral("미나")}}, {}, {}));
    const QString access = session.value(QStringLiteral("access_token")).toString();
    const QString refresh = session.value(QStringLiteral("refresh_token")).toString();
    ASSERT_FALSE(access.isEmpty());
    const QJsonObject user = wait(auth.getUser(access));
    EXPECT_EQ(user.value(QStringLiteral("email")).toString(), kMina);
    // The metadata given at sign-up comes back under user_metadata, and the Korean name also
    // checks that non-ASCII text is carried intact.
    EXPECT_EQ(user.value(QStringLiteral("user_metadata")).toObject().value(QStringLiteral("name")).toString(),
              QStringLiteral("미나"));

    // A refresh token works once: the first grant hands out a different one, and presenting the
    // old one again must fail with 400.
    const QJsonObject refreshed = wait(auth.refreshTokenGrant(refresh));
    EXPECT_NE(refreshed.value(QStringLiteral("refresh_token")).toString(), refresh);
    const AuthError reused = failureOf<AuthError>(auth.refreshTokenGrant(refresh));
    EXPECT_EQ(reused.status, 400);
    EXPECT_EQ(reused.code, QStringLiteral("refresh_token_already_used"));

    // From here on the test uses the access token of the refreshed session, which is also the one
    // that gets logged out.
    const QString current = refreshed.value(QStringLiteral("access_token")).toString();
    const QJsonObject updated =
        wait(auth.updateUser(current, {{QStringLiteral("data"), QJsonObject{{QStringLiteral("theme"), 1}}}}));
    EXPECT_EQ(
        updated.value(QStringLiteral("user_metadata")).toObject().value(QStringLiteral("theme")).toInt(), 1);

    wait(auth.logout(current));
    const AuthError ended = failureOf<AuthError>(auth.getUser(current));
    EXPECT_EQ(ended.status, 403);
    EXPECT_EQ(ended.code, QStringLiteral("session_not_found"));
    // Logging out ends the session and not the account, so the password still opens a new one.
    EXPECT_FALSE(wait(auth.passwordGrant(kMina, kHostedPassword))
                     .value(QStringLiteral("access_token"))
                     .toString()
                     .isEmpty());
}

TEST_F(HttpOverHostedTest, AccountErrorsAreTheEmbeddedOnes) {
    // The wrong password and taken address cases need this account to exist; the returned token is
    // not needed.
    signUp(kMina);
    // Each case takes the AuthTransport base, so one lambda can run against both the embedded
    // accounts and the HTTP transport. Both runs share the same accounts, so a new case has to
    // fail without changing them, or the second run would start from a different state.
    const QList<std::pair<const char*, std::function<QCoro::Task<QJsonObject>(backend::AuthTransport&)>>>
        cases = {
            {"wrong password",
             [](backend::AuthTransport& t) {
                 return t.passwordGrant(kMina, QStringLiteral("wrong password"));
             }},
            {"taken address",
             [](backend::AuthTransport& t) { return t.signUp(kMina, kHostedPassword, {}, {}, {}); }},
            {"weak password",
             [](backend::AuthTransport& t) {
                 // Uses an address that is not registered, so the password is the only ground for
                 // refusal.
                 return t.signUp(QStringLiteral("jun@example.test"), QStringLiteral("abc"), {}, {}, {});
             }},
            {"unknown code",
             [](backend::AuthTransport& t) {
                 return t.pkceGrant(QStringLiteral("no-such-code"), QStringLiteral("v"));
             }},
            {"unknown token",
             [](backend::AuthTransport& t) { return t.getUser(QStringLiteral("not-a-session")); }},
        };
    for (const auto& [name, call] : cases) {
        SCOPED_TRACE(name);
        const AuthError embedded = failureOf<AuthError>(call(*host.accounts()));
        const AuthError hosted = failureOf<AuthError>(call(auth));
        EXPECT_EQ(hosted.status, embedded.status);
        EXPECT_EQ(hosted.code, embedded.code);
        EXPECT_EQ(hosted.message, embedded.message);
        EXPECT_EQ(hosted.reasons, embedded.reasons);
    }
}

TEST_F(HttpOverHostedTest, ObjectsAsTheSignedInUser) {
    token = signUp(kMina);
    const QString uid = wait(auth.getUser(token)).value(QStringLiteral("id")).toString();
    // The user's id is the first folder of the key, which the bucket rules require. The space,
    // parentheses and comma check that such names reach storage and come back unchanged.
    const QString key = uid + QStringLiteral("/report (1), final.pdf");
    backend::UploadHeaders headers;
    headers.contentType = QStringLiteral("application/pdf");
    headers.cacheControl = QStringLiteral("max-age=60");

    const QJsonObject uploaded =
        wait(storage.upload(QStringLiteral("pdf-documents"), key, "%PDF-1.7", headers));
    EXPECT_EQ(uploaded.value(QStringLiteral("Key")).toString(), QStringLiteral("pdf-documents/") + key);
    EXPECT_EQ(wait(storage.download(QStringLiteral("pdf-documents"), key)), QByteArray("%PDF-1.7"));
    // Upsert has not been switched on yet, so a second upload to the same key is refused.
    EXPECT_EQ(
        failureOf<StorageError>(storage.upload(QStringLiteral("pdf-documents"), key, "x", headers)).toJson(),
        StorageError::alreadyExists().toJson());
    headers.upsert = true;
    wait(storage.upload(QStringLiteral("pdf-documents"), key, "%PDF-2.0", headers));
    EXPECT_EQ(wait(storage.download(QStringLiteral("pdf-documents"), key)), QByteArray("%PDF-2.0"));

    // Names are listed relative to the folder, without the id prefix. The single entry also shows
    // that the overwrite replaced the object instead of adding another.
    const QJsonArray listed = wait(storage.list(QStringLiteral("pdf-documents"), uid, {}));
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed.first().toObject().value(QStringLiteral("name")).toString(),
              QStringLiteral("report (1), final.pdf"));

    // Someone else's folder is refused as the bucket rules say.
    EXPECT_EQ(failureOf<StorageError>(
                  storage.upload(QStringLiteral("pdf-documents"), QStringLiteral("other/x.pdf"), "x", {}))
                  .toJson(),
              StorageError::accessDenied().toJson());

    // Only objects that were really removed are returned: two keys go in, one of them missing, and
    // the answer has size 1 with no error.
    EXPECT_EQ(
        wait(storage.remove(QStringLiteral("pdf-documents"), {key, uid + QStringLiteral("/missing.pdf")}))
            .size(),
        1);
    EXPECT_EQ(failureOf<StorageError>(storage.download(QStringLiteral("pdf-documents"), key)).toJson(),
              StorageError::objectNotFound().toJson());
    // A missing bucket is reported as its own error, distinct from a missing object in an existing
    // bucket.
    EXPECT_EQ(failureOf<StorageError>(storage.download(QStringLiteral("no-such-bucket"), key)).toJson(),
              StorageError::bucketNotFound().toJson());
}

TEST_F(HttpOverHostedTest, FunctionsAnswerWithTheirStatus) {
    token = signUp(kMina);
    // The key comes from the data folder's key file only while the environment has none.
    const QByteArray saved = qgetenv("UPSTAGE_API_KEY");
    qunsetenv("UPSTAGE_API_KEY");
    // The path must be built from the same data folder the host was given.
    QFile keys(backend::EmbeddedFunctions::keysFile(dir.filePath(QStringLiteral("data"))));
    ASSERT_TRUE(keys.open(QIODevice::WriteOnly));
    keys.write(R"({"UPSTAGE_API_KEY": "up-key-1"})");
    // Closing flushes the buffered write, so the key is on disk before the function is invoked.
    keys.close();

    const backend::FunctionResponse key = wait(functions.invoke(QStringLiteral("get-upstage-key"), {}));
    EXPECT_EQ(key.status, 200);
    EXPECT_EQ(key.data.toObject().value(QStringLiteral("apiKey")).toString(), QStringLiteral("up-key-1"));
    // An unknown function does not raise: the 404 arrives as an ordinary response, hence wait and
    // not failureOf.
    const backend::FunctionResponse missing = wait(functions.invoke(QStringLiteral("no-such-function"), {}));
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.data.toObject().value(QStringLiteral("code")).toString(), QStringLiteral("NOT_FOUND"));
    if (!saved.isEmpty()) qputenv("UPSTAGE_API_KEY", saved);
}

}  // namespace
}  // namespace norv::test
