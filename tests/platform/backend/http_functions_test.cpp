/*
 * Drives the HTTP functions transport against a fake server and checks both directions: the
 * request that leaves and the response that comes back. A table-driven suite compares method,
 * target, headers and body; further tests cover the bearer choice, how an answer's status and body
 * map to response fields, and which error types the client on top of the transport throws. Answers
 * are registered before the call, waiting on the task finishes it, and only then are the recorded
 * requests read. No server is shared between cases.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include "platform/backend/functions_client.h"
#include "platform/backend/functions_error.h"
#include "platform/backend/http/http_functions_transport.h"
#include "platform/state/errors.h"
#include "tests/support/await_task.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/qt_printers.h"

namespace norv::test {
namespace {

using backend::FunctionInvokeOptions;
using backend::FunctionResponse;
using backend::HttpFunctionsTransport;
using Response = FakeHttpServer::Response;

// Leaves every other option at its default, so rows built from this alone also check the default
// method: they set none and expect POST.
FunctionInvokeOptions withBody(QJsonValue body) {
    FunctionInvokeOptions options;
    options.body = std::move(body);
    return options;
}

struct FunctionRequestCase {
    const char* name;
    QString function;
    FunctionInvokeOptions options;
    QByteArray method;
    // Path and query as the server received them, including the /functions/v1/ prefix that the
    // transport puts before the function name.
    QByteArray target;
    QByteArray contentType;  // empty: none sent
    QByteArray body;
};

QList<FunctionRequestCase> requestCases() {
    // The body is JSON, so a content type would be derived for it; setting one here checks that
    // the caller's value replaces the derived one.
    FunctionInvokeOptions custom = withBody(QJsonObject{{QStringLiteral("a"), 1}});
    custom.method = QStringLiteral("PUT");
    custom.headers.insert(QStringLiteral("Content-Type"), QStringLiteral("application/vnd.norv+json"));
    custom.headers.insert(QStringLiteral("x-region"), QStringLiteral("ap-northeast-2"));
    FunctionInvokeOptions get;
    get.method = QStringLiteral("GET");
    // The kind of body decides the encoding: objects, arrays and numbers go out as compact JSON,
    // while a string goes out raw as text/plain without quotes. So 42 becomes the two bytes 42
    // with application/json, and a row with no body expects no content type and no bytes.
    return {
        {"object as JSON", QStringLiteral("deleteUser"),
         withBody(QJsonObject{{QStringLiteral("reason"), QStringLiteral("그만 \"쓸래요\"")}}), "POST",
         "/functions/v1/deleteUser", "application/json", R"({"reason":"그만 \"쓸래요\""})"},
        {"array as JSON", QStringLiteral("batch"), withBody(QJsonArray{1, QStringLiteral("two")}), "POST",
         "/functions/v1/batch", "application/json", R"([1,"two"])"},
        {"string as text", QStringLiteral("echo"), withBody(QStringLiteral("a,b (c) 100%")), "POST",
         "/functions/v1/echo", "text/plain;charset=UTF-8", "a,b (c) 100%"},
        {"number as JSON", QStringLiteral("echo"), withBody(42), "POST", "/functions/v1/echo",
         "application/json", "42"},
        {"no body",
         QStringLiteral("get-openai-key"),
         FunctionInvokeOptions{},
         "POST",
         "/functions/v1/get-openai-key",
         {},
         {}},
        {"own method and headers win", QStringLiteral("echo"), custom, "PUT", "/functions/v1/echo",
         "application/vnd.norv+json", R"({"a":1})"},
        {"sub-path and query",
         QStringLiteral("reports/daily?day=2026-01-01"),
         get,
         "GET",
         "/functions/v1/reports/daily?day=2026-01-01",
         {},
         {}},
    };
}

// Named in test output by what the case is about.
void PrintTo(const FunctionRequestCase& c, std::ostream* os) {
    *os << c.name;
}

class HttpFunctionsRequestTest : public ::testing::TestWithParam<FunctionRequestCase> {};

TEST_P(HttpFunctionsRequestTest, SendsExactlyWhatTheRuntimeExpects) {
    const FunctionRequestCase& expected = GetParam();
    FakeHttpServer server;
    // No route is registered, so the answer does not depend on the path and a wrong target shows
    // up in the comparison below.
    server.setFallback([](const FakeHttpServer::Request&) { return Response::json(200, "{}"); });
    // Key and token differ, so a mix-up between the apikey and authorization headers would be
    // caught.
    HttpFunctionsTransport transport(server.url(QStringLiteral("/")), QStringLiteral("anon-key"),
                                     [] { return QStringLiteral("jwt-1"); });

    wait(transport.invoke(expected.function, expected.options));

    // Fatal on purpose: first() needs a non-empty list. It also catches a call that was sent
    // twice.
    ASSERT_EQ(server.requests().size(), 1);
    const auto& request = server.requests().first();
    EXPECT_EQ(request.method, expected.method);
    EXPECT_EQ(request.target, expected.target);
    EXPECT_EQ(request.header("apikey"), "anon-key");
    EXPECT_EQ(request.header("authorization"), "Bearer jwt-1");
    EXPECT_EQ(request.header("content-type"), expected.contentType);
    EXPECT_EQ(request.body, expected.body);
    // The table has no column for custom headers, so x-region is checked only here. Rows that set
    // no headers skip the loop.
    for (auto it = expected.options.headers.cbegin(); it != expected.options.headers.cend(); ++it)
        EXPECT_EQ(request.header(it.key().toUtf8()), it.value().toUtf8());
}

// Each row becomes a test of its own, so one failing row does not stop the rest.
INSTANTIATE_TEST_SUITE_P(Calls, HttpFunctionsRequestTest, ::testing::ValuesIn(requestCases()),
                         norv::test::CaseName());

// The user's token wins; without one the legacy key (a JWT) stands in, a new-format key does not.
TEST(HttpFunctionsTransportTest, BearerFollowsTheSessionAndTheKeyKind) {
    struct Case {
        QString key, token;
        QByteArray authorization;
    };
    const QList<Case> cases = {
        {QStringLiteral("eyJhbGciOi.anon"), QStringLiteral("jwt-1"), "Bearer jwt-1"},
        {QStringLiteral("eyJhbGciOi.anon"), QString(), "Bearer eyJhbGciOi.anon"},
        {QStringLiteral("sb_publishable_abc"), QString(), QByteArray()},
        {QStringLiteral("sb_publishable_abc"), QStringLiteral("jwt-2"), "Bearer jwt-2"},
    };
    for (const Case& c : cases) {
        FakeHttpServer server;
        server.setFallback([](const FakeHttpServer::Request&) { return Response::json(200, "{}"); });
        // Capturing c by reference is fine because the transport is destroyed at the end of the
        // same iteration.
        HttpFunctionsTransport transport(server.url(QStringLiteral("/")), c.key, [&] { return c.token; });
        wait(transport.invoke(QStringLiteral("f"), {}));
        ASSERT_EQ(server.requests().size(), 1);
        EXPECT_EQ(server.requests().first().header("authorization"), c.authorization) << c.key.toStdString();
        // Presence is checked apart from the value, because comparing with an empty value would
        // not prove that the header was left out.
        EXPECT_EQ(server.requests().first().headers.contains("authorization"), !c.authorization.isEmpty());
        // The key goes out as apikey in all four cases, whichever bearer was chosen.
        EXPECT_EQ(server.requests().first().header("apikey"), c.key.toUtf8());
    }
}

TEST(HttpFunctionsTransportTest, EveryStatusAndBodyIsGivenBack) {
    struct Case {
        Response answer;
        int status;
        QJsonValue data;
    };
    // The content type decides how data is filled: JSON is parsed, plain text becomes a string,
    // and other bytes give null while body still holds them. Error statuses are expected as
    // ordinary return values; the transport does not throw for them. The octet-stream bytes need
    // the explicit length 3, since a constructor reading up to the terminator would stop at the
    // leading zero.
    const QList<Case> cases = {
        {Response::json(200, R"({"apiKey":"sk-1"})"), 200,
         QJsonObject{{QStringLiteral("apiKey"), QStringLiteral("sk-1")}}},
        {Response::json(500, R"({"error":"OPENAI_API_KEY is not configured"})"), 500,
         QJsonObject{{QStringLiteral("error"), QStringLiteral("OPENAI_API_KEY is not configured")}}},
        {Response::json(401, R"({"code":401,"message":"Invalid JWT"})"), 401,
         QJsonObject{{QStringLiteral("code"), 401},
                     {QStringLiteral("message"), QStringLiteral("Invalid JWT")}}},
        {Response::text(404, "Function not found"), 404, QStringLiteral("Function not found")},
        {Response::text(200, QByteArray("\0\1\2", 3), "application/octet-stream"), 200, QJsonValue::Null},
    };
    for (const Case& c : cases) {
        FakeHttpServer server;
        // The header is added to a copy, so c.answer stays as it was for the body comparison
        // below.
        server.setFallback(
            [&](const FakeHttpServer::Request&) { return Response(c.answer).header("X-Request-Id", "r-1"); });
        // No token source is given here, so the transport has to work without one.
        HttpFunctionsTransport transport(server.url(QStringLiteral("/")), QStringLiteral("anon-key"), {});
        const FunctionResponse response = wait(transport.invoke(QStringLiteral("f"), {}));
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.data, c.data);
        EXPECT_EQ(response.body, c.answer.body);
        // Sent as X-Request-Id but looked up in lower case, so the lookup must not depend on the
        // server's spelling.
        EXPECT_EQ(response.headers.value(QStringLiteral("x-request-id")), QStringLiteral("r-1"));
        EXPECT_EQ(response.contentType, response.headers.value(QStringLiteral("content-type")));
    }
}

TEST(HttpFunctionsTransportTest, TheClientSortsFailuresByKind) {
    FakeHttpServer server;
    server.route("POST", QStringLiteral("/functions/v1/broken"), Response::json(500, R"({"error":"boom"})"));
    // Both this route and the one above answer with a 5xx status; the x-relay-error header marks
    // this one as a relay failure.
    server.route("POST", QStringLiteral("/functions/v1/relay"),
                 Response::json(502, R"({"message":"boot error"})").header("x-relay-error", "true"));
    server.route("POST", QStringLiteral("/functions/v1/gone"), Response::dropConnection());
    backend::FunctionsClient client(std::make_shared<HttpFunctionsTransport>(
        server.url(QStringLiteral("/")), QStringLiteral("anon-key"), nullptr));

    // A try block instead of EXPECT_THROW gives access to the error's contents. ADD_FAILURE covers
    // the case where nothing is thrown, and an exception of another type escapes and fails the
    // test.
    try {
        wait(client.invoke(QStringLiteral("broken")));
        ADD_FAILURE() << "no error";
    } catch (const backend::FunctionsHttpError& error) {
        EXPECT_EQ(error.response.status, 500);
        EXPECT_EQ(error.response.data.toObject().value(QStringLiteral("error")).toString(),
                  QStringLiteral("boom"));
    }
    EXPECT_THROW(wait(client.invoke(QStringLiteral("relay"))), backend::FunctionsRelayError);
    try {
        wait(client.invoke(QStringLiteral("gone")));
        ADD_FAILURE() << "no error";
    } catch (const backend::FunctionsFetchError& error) {
        // The connection dropped before any answer came, so there is no HTTP status and the field
        // stays 0.
        EXPECT_EQ(error.response.status, 0);
        EXPECT_EQ(norv::describeError(error),
                  QStringLiteral("Failed to send a request to the Edge Function"));
    }
}

}  // namespace
}  // namespace norv::test
