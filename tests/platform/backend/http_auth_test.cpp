/*
 * Checks auth over HTTP against a fake server, from single requests up to a whole client. Calls
 * from a table are replayed and the recorded request is compared field by field; further tests
 * compare what callers get back from good answers, dropped connections and error bodies. The
 * parity test runs the same failing call on the embedded service and over HTTP and expects equal
 * errors. The client tests put an AuthClient on the transport, with a token service whose counter
 * numbers the tokens it issues, so one fake clock and that counter show which refresh happened
 * when.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <functional>

#include "platform/backend/auth_client.h"
#include "platform/backend/auth_error.h"
#include "platform/backend/http/http_auth_transport.h"
#include "tests/platform/backend/auth_fixture.h"
#include "tests/support/await_task.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/json.h"
#include "tests/support/qt_printers.h"
#include "tests/support/wait.h"

namespace norv::test {
namespace {

// Sent as the apikey header on every call, and as the bearer where a call has no user token. The
// request table and its test spell the text out again, so a change here has to be made there too.
const QString kAuthAnonKey = QStringLiteral("anon-key");

using backend::AuthError;
using backend::AuthEvent;
using backend::CodeChallenge;
using backend::HttpAuthTransport;
using Response = FakeHttpServer::Response;

// The sign-up and recover rows repeat both strings inside their expected bodies.
const CodeChallenge kChallenge{QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"),
                               QStringLiteral("s256")};

// expiresAt is an absolute time in seconds while expires_in is fixed at 3600, so a caller working
// with a clock passes its current time plus 3600 to keep the two in agreement.
QJsonObject sessionBody(const QString& access, const QString& refresh, qint64 expiresAt) {
    QJsonObject user;
    user.insert(QStringLiteral("id"), QStringLiteral("0b8f1c0e-0000-4000-8000-000000000001"));
    user.insert(QStringLiteral("email"), kAnn);
    QJsonObject session;
    session.insert(QStringLiteral("access_token"), access);
    session.insert(QStringLiteral("token_type"), QStringLiteral("bearer"));
    session.insert(QStringLiteral("expires_in"), 3600);
    session.insert(QStringLiteral("expires_at"), expiresAt);
    session.insert(QStringLiteral("refresh_token"), refresh);
    session.insert(QStringLiteral("user"), user);
    return session;
}

// What reaches the service for one call.
struct AuthRequestCase {
    const char* name;
    // Takes the transport as an argument because the table is built before a server or transport
    // exists. Results are discarded so that calls with different result types fit one signature.
    std::function<QCoro::Task<void>(HttpAuthTransport&)> call;
    QByteArray method;
    // Path and query as raw bytes, still percent-encoded, so the comparison also covers the
    // encoding.
    QByteArray target;
    // The token alone; the test puts the "Bearer " prefix before it.
    QByteArray bearer;
    // Compared byte by byte. QJsonObject keeps its keys sorted, so the expected text lists them
    // alphabetically, whatever the order of insertion: code_challenge, code_challenge_method,
    // data, email, password.
    QByteArray body;  // empty: no body and no content type
};

// The sign-up, grant and recover rows expect the anon key as bearer because their credentials, if
// they have any, travel in the body. The rows that act for a signed-in user expect that user's
// token instead.
const QList<AuthRequestCase> kRequests = {
    {"sign-up with PKCE and a hostile redirect",
     [](HttpAuthTransport& t) {
         QJsonObject data;
         data.insert(QStringLiteral("name"), QStringLiteral("앤 \"A\""));
         // The redirect holds characters with a meaning of their own in a query. Left bare, its &
         // would end redirect_to and start a second parameter x; it has to arrive as %26, the
         // space as %20, the lone percent sign as %25 and é as its two UTF-8 bytes, %C3%A9.
         return discardResult(t.signUp(kAnn, QStringLiteral("p&w=1,2"), data, kChallenge,
                                       QStringLiteral("myapp://auth-callback?next=/a b&x=1,(2)'é%")));
     },
     "POST",
     "/auth/v1/"
     "signup?redirect_to=myapp%3A%2F%2Fauth-callback%3Fnext%3D%2Fa%20b%26x%3D1%2C%282%29%27%C3%A9%25",
     "anon-key",
     R"({"code_challenge":"E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM","code_challenge_method":"s256",)"
     R"("data":{"name":"앤 \"A\""},"email":"ann@example.com","password":"p&w=1,2"})"},
    {"sign-up without PKCE or redirect",
     [](HttpAuthTransport& t) { return discardResult(t.signUp(kAnn, kPassword, {}, {}, {})); }, "POST",
     "/auth/v1/signup", "anon-key", R"({"data":{},"email":"ann@example.com","password":"correct horse"})"},
    {"password grant", [](HttpAuthTransport& t) { return discardResult(t.passwordGrant(kAnn, kPassword)); },
     "POST", "/auth/v1/token?grant_type=password", "anon-key",
     R"({"email":"ann@example.com","password":"correct horse"})"},
    {"PKCE grant",
     [](HttpAuthTransport& t) {
         return discardResult(t.pkceGrant(QStringLiteral("0b8f-code"), QStringLiteral("9f3a-verifier")));
     },
     "POST", "/auth/v1/token?grant_type=pkce", "anon-key",
     R"({"auth_code":"0b8f-code","code_verifier":"9f3a-verifier"})"},
    {"refresh grant",
     [](HttpAuthTransport& t) { return discardResult(t.refreshTokenGrant(QStringLiteral("rt-1"))); }, "POST",
     "/auth/v1/token?grant_type=refresh_token", "anon-key", R"({"refresh_token":"rt-1"})"},
    {"recover", [](HttpAuthTransport& t) { return t.recover(kAnn, kResetLink, kChallenge); }, "POST",
     "/auth/v1/recover?redirect_to=https%3A%2F%2Frelease.example%2Fnorvendale-release%2Freset-password",
     "anon-key",
     R"({"code_challenge":"E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM","code_challenge_method":"s256",)"
     R"("email":"ann@example.com"})"},
    {"get user", [](HttpAuthTransport& t) { return discardResult(t.getUser(QStringLiteral("jwt-1"))); },
     "GET", "/auth/v1/user", "jwt-1", ""},
    {"update user",
     [](HttpAuthTransport& t) {
         // The attributes are the whole body, with no wrapper object around them.
         QJsonObject attributes;
         attributes.insert(QStringLiteral("password"), QStringLiteral("new long passphrase"));
         return discardResult(t.updateUser(QStringLiteral("jwt-1"), attributes));
     },
     "PUT", "/auth/v1/user", "jwt-1", R"({"password":"new long passphrase"})"},
    {"logout ends this session only", [](HttpAuthTransport& t) { return t.logout(QStringLiteral("jwt-1")); },
     "POST", "/auth/v1/logout?scope=local", "jwt-1", ""},
};

// Named in test output by what the case is about.
void PrintTo(const AuthRequestCase& c, std::ostream* os) {
    *os << c.name;
}

class HttpAuthRequestTest : public ::testing::TestWithParam<AuthRequestCase> {};

// Runs one row of the table against its own server, so the single recorded request can only come
// from that row's call.
TEST_P(HttpAuthRequestTest, SendsExactlyWhatTheServiceExpects) {
    FakeHttpServer server;
    // Answers whatever path is asked for, so a wrong target shows up in the comparison below and
    // not as a failed call. The empty object is enough because the results are discarded.
    server.setFallback([](const FakeHttpServer::Request& request) {
        if (request.path.endsWith(QStringLiteral("/logout"))) return Response::text(204, {});
        return Response::json(200, "{}");
    });
    HttpAuthTransport transport(server.url(QStringLiteral("/")), kAuthAnonKey);
    const AuthRequestCase& expected = GetParam();

    // Runs the call to its end, so the request has been recorded before it is looked at.
    wait(expected.call(transport));

    // Fatal, since first() must not be called on an empty list. The exact count also catches a
    // call that sends a second request.
    ASSERT_EQ(server.requests().size(), 1);
    const auto& request = server.requests().first();
    EXPECT_EQ(request.method, expected.method);
    EXPECT_EQ(request.target, expected.target);
    // The project key stays in this header even where the bearer is a user's token: "get user"
    // sends apikey anon-key together with Bearer jwt-1.
    EXPECT_EQ(request.header("apikey"), "anon-key");
    EXPECT_EQ(request.header("authorization"), "Bearer " + expected.bearer);
    EXPECT_EQ(request.header("x-supabase-api-version"), "2024-01-01");
    // Only its presence is checked, so the text can change freely.
    EXPECT_FALSE(request.header("x-client-info").isEmpty());
    EXPECT_EQ(request.body, expected.body);
    // A header that was not sent reads as empty, so for a row without a body this asserts that no
    // content type went out.
    EXPECT_EQ(request.header("content-type"),
              expected.body.isEmpty() ? QByteArray() : QByteArrayLiteral("application/json;charset=UTF-8"));
}

// gtest accepts only unique test names made of letters, digits and underscores, so what CaseName
// makes of a new row's name has to meet that.
INSTANTIATE_TEST_SUITE_P(Calls, HttpAuthRequestTest, ::testing::ValuesIn(kRequests), norv::test::CaseName());

TEST(HttpAuthTransportTest, AnswersAreGivenBackAsTheyCame) {
    FakeHttpServer server;
    const QJsonObject session = sessionBody(QStringLiteral("jwt-1"), QStringLiteral("rt-1"), 1740912930);
    // The route is given without a query and still answers the token call, which carries
    // grant_type=password.
    server.route("POST", QStringLiteral("/auth/v1/token"), Response::json(200, compactJson(session)));
    QJsonObject user = session.value(QStringLiteral("user")).toObject();
    // Makes the user answer differ from the user inside the session, so the two calls cannot pass
    // by returning the same object, and adds a nested value that must survive the round trip.
    user.insert(QStringLiteral("user_metadata"), QJsonObject{{QStringLiteral("name"), QStringLiteral("앤")}});
    server.route("GET", QStringLiteral("/auth/v1/user"), Response::json(200, compactJson(user)));
    HttpAuthTransport transport(server.url(QStringLiteral("/")), kAuthAnonKey);

    // Compares whole JSON objects: a field that is dropped, added or changed in type on the way
    // fails, while key order does not matter.
    EXPECT_EQ(wait(transport.passwordGrant(kAnn, kPassword)), session);
    EXPECT_EQ(wait(transport.getUser(QStringLiteral("jwt-1"))), user);
}

TEST(HttpAuthTransportTest, CallsNeedingAUserTokenAreRefusedWithoutOne) {
    FakeHttpServer server;
    HttpAuthTransport transport(server.url(QStringLiteral("/")), kAuthAnonKey);
    // Each lambda only starts its call when the loop invokes it, so the calls run one after the
    // other and each gets its own try block.
    const QList<std::function<QCoro::Task<void>()>> calls = {
        [&] { return discardResult(transport.getUser({})); },
        [&] {
            return discardResult(transport.updateUser({}, {{QStringLiteral("data"), QJsonObject()}}));
        },
        [&] { return transport.logout({}); },
    };
    for (const auto& call : calls) {
        try {
            // Both starting and awaiting the call are inside the try, so it does not matter at
            // which of the two the error is thrown.
            wait(call());
            ADD_FAILURE() << "a call without a token succeeded";
        } catch (const AuthError& error) {
            // This 401 is made on the client's side, as the empty request list below shows; it has
            // the same form as an error answered by the service.
            EXPECT_EQ(error.status, 401);
            EXPECT_EQ(error.code, QStringLiteral("no_authorization"));
        }
    }
    EXPECT_TRUE(server.requests().isEmpty());  // the project key is never sent in a user's place
}

TEST(HttpAuthTransportTest, NoAnswerIsARetryableFailure) {
    FakeHttpServer server;
    server.route("POST", QStringLiteral("/auth/v1/token"), Response::dropConnection());
    HttpAuthTransport transport(server.url(QStringLiteral("/")), kAuthAnonKey);
    try {
        wait(transport.refreshTokenGrant(QStringLiteral("rt-1")));
        ADD_FAILURE() << "no error";
    } catch (const AuthError& error) {
        // No HTTP status was received, so the error carries 0. That sets it apart from a refusal
        // such as 400, after which the client forgets its session.
        EXPECT_EQ(error.status, 0);
    }
}

// Error bodies in the older and the OAuth shapes, and a code given only in the response header.
TEST(HttpAuthTransportTest, EveryErrorBodyShapeIsDecoded) {
    struct Case {
        int status;
        QByteArray body;
        // A code given outside the body; empty means the header is left out of the reply.
        QByteArray headerCode;
        QString message;
        QString code;
        // Filled from weak_password.reasons in the body; the rows without that member expect an
        // empty list.
        QStringList reasons;
    };
    // A numeric code in the body only repeats the HTTP status and must not end up as the error's
    // code. The first row holds 400 beside error_code and expects invalid_credentials; the third
    // holds 422 and expects the header's weak_password. Without any textual code the result is
    // empty, and a body that is not JSON, as in the last row, becomes the message unchanged.
    const QList<Case> cases = {
        {400,
         R"({"code":400,"error_code":"invalid_credentials","msg":"Invalid login credentials"})",
         {},
         QStringLiteral("Invalid login credentials"),
         QStringLiteral("invalid_credentials"),
         {}},
        {400,
         R"({"error":"invalid_grant","error_description":"Invalid Refresh Token: Already Used"})",
         {},
         QStringLiteral("Invalid Refresh Token: Already Used"),
         QStringLiteral("invalid_grant"),
         {}},
        {422,
         R"({"code":422,"msg":"Password should be at least 6 characters.","weak_password":{"reasons":["length","pwned"]}})",
         "weak_password",
         QStringLiteral("Password should be at least 6 characters."),
         QStringLiteral("weak_password"),
         {QStringLiteral("length"), QStringLiteral("pwned")}},
        {401,
         R"({"message":"No API key found in request","hint":"No `apikey` request header or url param was found."})",
         {},
         QStringLiteral("No API key found in request"),
         QString(),
         {}},
        {502, "Bad gateway", {}, QStringLiteral("Bad gateway"), QString(), {}},
    };
    for (const Case& c : cases) {
        // Built by hand, because errorOf is static and works from the reply alone; no server or
        // transport is needed.
        backend::HostedReply reply;
        reply.status = c.status;
        reply.body = c.body;
        if (!c.headerCode.isEmpty()) reply.headers.insert("x-sb-error-code", c.headerCode);
        const AuthError error = HttpAuthTransport::errorOf(reply);
        // The body is printed on failure to tell which row of the loop it was.
        EXPECT_EQ(error.status, c.status) << c.body.constData();
        EXPECT_EQ(error.message, c.message) << c.body.constData();
        EXPECT_EQ(error.code, c.code) << c.body.constData();
        EXPECT_EQ(error.reasons, c.reasons) << c.body.constData();
    }
}

// The same failure raised by the embedded accounts and answered by the hosted service (in the newer
// body format the transport asks for) must reach callers as the same error.
class HttpAuthParityTest : public AuthFixture {
protected:
    struct Case {
        const char* name;
        // Takes the base type, so one and the same lambda runs on the embedded service and on the
        // HTTP transport.
        std::function<QCoro::Task<void>(backend::AuthTransport&)> failing;
        // This and the fields below describe only the hosted answer. What is expected comes from
        // the embedded service at run time, so a changed message there makes the row's body fail
        // until it is adapted.
        QByteArray method;
        QString path;
        int status;
        QByteArray body;
    };

    // Runs a call that has to fail and hands back its error. If it succeeds, the recorded failure
    // is what makes the test fail: with two succeeding calls the placeholder errors would be equal
    // and the comparisons would pass. An exception of another type is not caught here.
    static AuthError errorFrom(const std::function<QCoro::Task<void>()>& call) {
        try {
            wait(call());
        } catch (const AuthError& error) {
            return error;
        }
        ADD_FAILURE() << "the call did not fail";
        return AuthError({}, 0);
    }
};

TEST_F(HttpAuthParityTest, ServiceErrorsMatchTheEmbeddedOnes) {
    // A signed-up account on the embedded side, for the cases that need one.
    const QJsonObject ann = wait(auth->signUp(kAnn, kPassword, {}, {}, {}));
    // Needed by the "same password" case, whose lambda keeps its own copy. The hosted side
    // receives the token as well, but its route answers without looking at it.
    const QString token = ann.value(QStringLiteral("access_token")).toString();
    // The cases share the one embedded account. The last one counts on its password still being
    // kPassword, so a case that changes the password must not run before it.
    const QList<Case> cases = {
        {"wrong password",
         [](backend::AuthTransport& t) {
             return discardResult(t.passwordGrant(kAnn, QStringLiteral("wrong one")));
         },
         "POST", QStringLiteral("/auth/v1/token"), 400,
         R"({"code":"invalid_credentials","message":"Invalid login credentials"})"},
        {"taken address",
         [](backend::AuthTransport& t) { return discardResult(t.signUp(kAnn, kPassword, {}, {}, {})); },
         "POST", QStringLiteral("/auth/v1/signup"), 422,
         R"({"code":"user_already_exists","message":"User already registered"})"},
        {"weak password",
         [](backend::AuthTransport& t) {
             // The address is not signed up yet, so the password is the only thing wrong. With
             // kAnn the taken address could be reported instead. "abc" has 3 characters where 6
             // are asked for, hence the reason "length".
             return discardResult(
                 t.signUp(QStringLiteral("bo@example.com"), QStringLiteral("abc"), {}, {}, {}));
         },
         "POST", QStringLiteral("/auth/v1/signup"), 422,
         R"({"code":"weak_password","message":"Password should be at least 6 characters.","weak_password":{"reasons":["length"]}})"},
        {"unknown refresh token",
         [](backend::AuthTransport& t) { return discardResult(t.refreshTokenGrant(QStringLiteral("nope"))); },
         "POST", QStringLiteral("/auth/v1/token"), 400,
         R"({"code":"refresh_token_not_found","message":"Invalid Refresh Token: Refresh Token Not Found"})"},
        {"unknown code",
         [](backend::AuthTransport& t) {
             return discardResult(t.pkceGrant(QStringLiteral("code"), QStringLiteral("verifier")));
         },
         "POST", QStringLiteral("/auth/v1/token"), 404,
         R"({"code":"flow_state_not_found","message":"invalid flow state, no valid flow state found"})"},
        {"same password",
         [token](backend::AuthTransport& t) {
             return discardResult(t.updateUser(token, {{QStringLiteral("password"), kPassword}}));
         },
         "PUT", QStringLiteral("/auth/v1/user"), 422,
         R"({"code":"same_password","message":"New password should be different from the old password."})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AuthError embedded = errorFrom([&] { return c.failing(*auth); });
        // A new server for each case, because cases share routes: "taken address" and "weak
        // password" both answer POST on signup, with different bodies.
        FakeHttpServer server;
        server.route(c.method, c.path, Response::json(c.status, c.body));
        HttpAuthTransport http(server.url(QStringLiteral("/")), kAuthAnonKey);
        const AuthError hosted = errorFrom([&] { return c.failing(http); });
        EXPECT_EQ(hosted.status, embedded.status);
        EXPECT_EQ(hosted.code, embedded.code);
        EXPECT_EQ(hosted.message, embedded.message);
        EXPECT_EQ(hosted.reasons, embedded.reasons);
    }
}

// A token service that rotates refresh tokens as the hosted one does.
class TokenService {
public:
    // The handler keeps a pointer to this object and a reference to the clock, so both must
    // outlive the requests and the object must not be moved. Refusals are decided first; only a
    // grant that gets past them and past the unreachable check raises the counter.
    TokenService(FakeHttpServer& server, FakeClock& clock) : clock_(clock) {
        server.route("POST", QStringLiteral("/auth/v1/token"), [this](const FakeHttpServer::Request& request) {
            const QString grant = request.query.queryItemValue(QStringLiteral("grant_type"));
            const QJsonObject body = QJsonDocument::fromJson(request.body).object();
            // Only the token issued last is accepted: once issued is 2, rt-2 passes and rt-1 is
            // answered with 400.
            if (grant == QStringLiteral("refresh_token") &&
                body.value(QStringLiteral("refresh_token")).toString() != QStringLiteral("rt-%1").arg(issued))
                return Response::json(
                    400,
                    R"({"code":"refresh_token_already_used","message":"Invalid Refresh Token: Already Used"})");
            if (grant == QStringLiteral("password") &&
                body.value(QStringLiteral("password")).toString() != kPassword)
                return Response::json(
                    400, R"({"code":"invalid_credentials","message":"Invalid login credentials"})");
            // Leaves before the counter moves, so the refresh token the client holds is still good
            // once the service can be reached again.
            if (unreachable) return Response::dropConnection();
            ++issued;
            // The expiry follows the fake clock, so advancing that clock is what makes a session
            // expire.
            return Response::json(200, compactJson(sessionBody(QStringLiteral("jwt-%1").arg(issued),
                                                               QStringLiteral("rt-%1").arg(issued),
                                                               clock_.now().toSecsSinceEpoch() + 3600)));
        });
        server.route("POST", QStringLiteral("/auth/v1/logout"), Response::text(204, {}));
    }

    // Number in the last issued pair of tokens, 0 before the first. Tests may set it: with 7, only
    // rt-7 is accepted and the next pair would be jwt-8 and rt-8.
    int issued = 0;
    // Connections are dropped unanswered (every attempt: the network stack retries once by itself).
    bool unreachable = false;

private:
    FakeClock& clock_;
};

class HttpAuthClientTest : public ::testing::Test {
protected:
    // Serves as first start and as restart. The old client is destroyed before the events are
    // cleared, so nothing it reports while going away is left in the list. Storage and transport
    // are kept, as a session has to survive in storage.
    void startClient() {
        client.reset();
        events.clear();
        client = std::make_unique<backend::AuthClient>(transport, storage);
        // Listening starts before initialize(), so events raised while a stored session is
        // restored are recorded too.
        recorded = client->onAuthStateChange().listen(
            [this](const backend::AuthState& state) { events.append(state.event); });
        wait(client->initialize());
    }

    // Reads the storage and not the client, to show what a restart would find. Empty if nothing is
    // stored.
    QString storedRefreshToken() {
        const auto stored = wait(storage->getItem(QStringLiteral("sb-auth-token")));
        if (!stored) return {};
        return QJsonDocument::fromJson(stored->toUtf8())
            .object()
            .value(QStringLiteral("refresh_token"))
            .toString();
    }

    // The order of these members matters: they are built from top to bottom and destroyed in
    // reverse. The token service refers to the server and the clock, the transport needs the
    // server's URL, and the subscription has to end before the list it writes to.
    FakeClock clock;
    ScopedClock useClock{clock};
    FakeHttpServer server;
    TokenService tokens{server, clock};
    std::shared_ptr<HttpAuthTransport> transport =
        std::make_shared<HttpAuthTransport>(server.url(QStringLiteral("/")), kAuthAnonKey);
    std::shared_ptr<backend::MemorySessionStorage> storage =
        std::make_shared<backend::MemorySessionStorage>();
    std::unique_ptr<backend::AuthClient> client;
    QList<AuthEvent> events;
    StreamSubscription recorded;
};

TEST_F(HttpAuthClientTest, SessionIsPersistedRefreshedAndRestored) {
    startClient();
    const backend::AuthResponse response = wait(client->signInWithPassword(kAnn, kPassword));
    ASSERT_TRUE(response.session);
    EXPECT_EQ(response.session->accessToken, QStringLiteral("jwt-1"));
    EXPECT_EQ(storedRefreshToken(), QStringLiteral("rt-1"));

    // 90 seconds before expiry the client refreshes on its own, with the stored refresh token.
    clock.advance(std::chrono::seconds(3600 - 90));
    // The refresh is started by the client itself, so there is no task to await and the storage is
    // polled. The clock stands at 3510 of the 3600 seconds.
    ASSERT_TRUE(waitUntil([&] { return storedRefreshToken() == QStringLiteral("rt-2"); }));
    EXPECT_EQ(client->currentSession()->accessToken, QStringLiteral("jwt-2"));
    EXPECT_EQ(events.last(), AuthEvent::TokenRefreshed);
    // The refresh must have sent the old token, rt-1; rt-2 only came with the answer.
    EXPECT_EQ(QJsonDocument::fromJson(server.requests().last().body)
                  .object()
                  .value(QStringLiteral("refresh_token"))
                  .toString(),
              QStringLiteral("rt-1"));

    // A restart after the token expired refreshes with the rotated token before handing out the session.
    client.reset();
    // The client is destroyed first, or it could refresh by itself when the clock jumps and leave
    // nothing for the restart to do. jwt-2 was issued at second 3510 and expires at 7110; the
    // clock now stands at 10710.
    clock.advance(std::chrono::hours(2));
    startClient();
    ASSERT_TRUE(client->currentSession());
    EXPECT_EQ(client->currentSession()->accessToken, QStringLiteral("jwt-3"));
    EXPECT_EQ(storedRefreshToken(), QStringLiteral("rt-3"));

    // Signing out has to send the current token, jwt-3, and clear the storage, so that a later
    // start finds no session.
    wait(client->signOut());
    EXPECT_EQ(server.requests().last().target, "/auth/v1/logout?scope=local");
    EXPECT_EQ(server.requests().last().header("authorization"), "Bearer jwt-3");
    EXPECT_TRUE(storedRefreshToken().isEmpty());
}

TEST_F(HttpAuthClientTest, UnreachableServiceKeepsTheStoredSessionForTheNextStart) {
    startClient();
    wait(client->signInWithPassword(kAnn, kPassword));
    client.reset();
    clock.advance(std::chrono::hours(2));

    tokens.unreachable = true;
    // Returning at all is part of the test: initialize() must not throw when the refresh gets no
    // answer.
    startClient();
    // The stored access token has expired, so it is not handed out although the session is kept.
    EXPECT_FALSE(client->currentSession());
    EXPECT_EQ(storedRefreshToken(), QStringLiteral("rt-1"));  // kept: the network failed, not the token

    tokens.unreachable = false;
    startClient();
    // The dropped attempts left the counter at 1, so rt-1 is still accepted and the next pair has
    // number 2.
    EXPECT_EQ(client->currentSession()->accessToken, QStringLiteral("jwt-2"));
}

TEST_F(HttpAuthClientTest, ARejectedRefreshTokenForgetsTheSession) {
    startClient();
    wait(client->signInWithPassword(kAnn, kPassword));
    client.reset();
    tokens.issued = 7;  // rt-1 has been used by another installation meanwhile
    clock.advance(std::chrono::hours(2));
    // The service now accepts only rt-7, so the stored rt-1 gets a 400. Unlike a dropped
    // connection, that answer is final and the stored session has to go.
    startClient();
    EXPECT_FALSE(client->currentSession());
    EXPECT_TRUE(storedRefreshToken().isEmpty());
}

}  // namespace
}  // namespace norv::test
