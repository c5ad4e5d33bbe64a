/*
 * Checks the hosted REST client in both directions: the exact request a query chain sends, and the
 * response or error that an answer turns into. Queries are built by small functions taking a
 * client, so one table of cases can be run in a loop. In the main fixture the fake server hands
 * each request to a replaceable handler, and the transport asks the fixture for the current user
 * token. The last fixture runs the same query against a canned hosted answer and the embedded
 * engine, and requires both errors to agree.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <functional>

#include "platform/async/fake_clock.h"
#include "platform/backend/backend_client.h"
#include "platform/backend/backend_error.h"
#include "platform/backend/http/http_transport.h"
#include "platform/backend/http/rest_reply.h"
#include "tests/platform/backend/engine_fixture.h"
#include "tests/support/await_task.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/json.h"
#include "tests/support/qt_printers.h"

namespace norv::test {
namespace {

using backend::BackendClient;
using backend::BackendError;
using backend::HttpTransport;
using backend::InsertOptions;
using backend::OrderOptions;
using backend::UpsertOptions;
using Builder = std::function<backend::FilterBuilder(const BackendClient&)>;

// Sent as the apikey header of every request in the wire table, and used as the bearer as well
// when there is no user token.
const QString kRestAnonKey = QStringLiteral("anon-key-123");
const QString kUserToken = QStringLiteral("user-token-456");

// A hosted service that records what it is sent; each test decides the answer.
class HttpRestTest : public ::testing::Test {
protected:
    // Wires server, transport and client together. Handler and token are looked up through the
    // fixture when needed, so a test can replace either after this has run.
    void SetUp() override {
        // The default answer suits whatever the query asked for: single() expects an object and
        // would fail on a list, while other reads and writes get an empty list.
        answer = [](const FakeHttpServer::Request& request) {
            if (request.header("accept") == "application/vnd.pgrst.object+json")
                return FakeHttpServer::Response::json(200, R"({"id":1})");
            return FakeHttpServer::Response::json(request.method == "GET" ? 200 : 201, "[]");
        };
        server.setFallback([this](const FakeHttpServer::Request& request) { return answer(request); });
        // The transport holds a function, not a copy of the token, so signing in or out needs no
        // new transport.
        transport = std::make_shared<HttpTransport>(server.url(QStringLiteral("/")), kRestAnonKey,
                                                    [this] { return token; });
        client = std::make_unique<BackendClient>(transport);
    }

    // Call it after the request has been awaited: last() needs at least one recorded request, and
    // the size check above it does not stop the test.
    const FakeHttpServer::Request& onlyRequest() {
        EXPECT_EQ(server.requests().size(), 1);
        return server.requests().last();
    }

    // Runs the request and gives the error it fails with.
    BackendError failure(const Builder& build) {
        return failureOf<BackendError>(build(*client).executeResponse());
    }

    // Declared first and therefore destroyed last, after the client and transport that talk to it.
    FakeHttpServer server;
    // Tests assign this before sending; the server's fallback calls whatever it holds at that
    // moment.
    FakeHttpServer::Handler answer;
    QString token = kUserToken;
    std::shared_ptr<HttpTransport> transport;
    std::unique_ptr<BackendClient> client;
};

struct WireCase {
    const char* name;
    // The client is passed in, so the table can be written without tying a case to one client.
    Builder build;
    QByteArray method;
    QByteArray target;  // exactly as sent
    QByteArray accept;
    QByteArray prefer;  // empty: no Prefer header
    // An empty body also means that no Content-Type header is expected.
    QByteArray body;    // empty: no body
};

TEST_F(HttpRestTest, QueriesGoOutAsExactRequests) {
    // Collects characters that have a meaning in URLs, filter lists or patterns. In a plain filter
    // the value runs to the end of the parameter, so commas and parentheses stay as they are,
    // while quotes, backslash, percent, & and = are percent-encoded (& as %26, = as %3D) and
    // cannot start another parameter.
    const QString hostile = QString::fromUtf8("a,b (c) \"q\" \\ 100% *x* 한글 & or=(id.eq.1)");
    const QList<WireCase> cases = {
        {"select list with embeds, whitespace dropped",
         [](const BackendClient& c) {
             // Spaces around names, commas and parentheses are dropped, and the ! of the join hint
             // is sent as %21.
             return c.from("notes").select("id, title, author:users!left(name), note_likes ( count )");
         },
         "GET", "/rest/v1/notes?select=id,title,author:users%21left(name),note_likes(count)",
         "application/json", "", ""},
        {"quoted alias keeps its spaces",
         [](const BackendClient& c) { return c.from("notes").select(R"(id, "my title":title)"); }, "GET",
         "/rest/v1/notes?select=id,%22my%20title%22:title", "application/json", "", ""},
        {"hostile value in a plain filter is taken verbatim and encoded",
         [hostile](const BackendClient& c) { return c.from("notes").select().eq("title", hostile); }, "GET",
         "/rest/v1/"
         "notes?select=*&title=eq.a,b%20(c)%20%22q%22%20%5C%20100%25%20*x*%20%ED%95%9C%EA%B8%80%20%26%20or%"
         "3D(id.eq.1)",
         "application/json", "", ""},
        {"in list elements are quoted and escaped",
         [](const BackendClient& c) {
             // Here a comma or parenthesis would end an element, so each one is quoted, the number
             // 7 included. Quotes and backslashes inside get a backslash first and are then
             // percent-encoded: q"z becomes "q\"z" and goes out as %22q%5C%22z%22.
             return c.from("notes").select("id").inFilter("id", {"a,b", "x)y", "q\"z", "back\\slash", 7});
         },
         "GET",
         "/rest/v1/notes?select=id&id=in.(%22a,b%22,%22x)y%22,%22q%5C%22z%22,%22back%5C%5Cslash%22,%227%22)",
         "application/json", "", ""},
        {"or tree with nested and, JSON path and non-ASCII",
         [](const BackendClient& c) {
             // The tree is not passed through as text: its values come out quoted, so rank.gte.3
             // is sent as rank.gte."3" and the stars of the pattern end up inside the quotes. The
             // operand of is stays bare, and the nested and keeps its place.
             return c.from("notes").select("id").orFilter(QString::fromUtf8(
                 "title.eq.\"a,b\",and(is_shared.is.true,rank.gte.3),content->0->>insert.ilike.*안*"));
         },
         "GET",
         "/rest/v1/notes?select=id&or=(title.eq.%22a,b%22,and(is_shared.is.true,rank.gte.%223%22),"
         "content-%3E0-%3E%3Einsert.ilike.%22*%EC%95%88*%22)",
         "application/json", "", ""},
        {"or text given as a value cannot add a term",
         [](const BackendClient& c) { return c.from("notes").select("id").neq("title", "x,or=(rank.gt.0)"); },
         "GET", "/rest/v1/notes?select=id&title=neq.x,or%3D(rank.gt.0)", "application/json", "", ""},
        {"or tree on an embedded resource",
         [](const BackendClient& c) {
             // The second argument names the embedded resource and becomes a prefix of the
             // parameter, users.or, so the condition applies to the embedded rows.
             return c.from("notes").select("id,users(name)").orFilter("name.eq.a,name.eq.b", "users");
         },
         "GET", "/rest/v1/notes?select=id,users(name)&users.or=(name.eq.%22a%22,name.eq.%22b%22)",
         "application/json", "", ""},
        {"JSON path filter and a timestamp with a plus sign",
         [](const BackendClient& c) {
             // A raw plus in a query can be read as a space, which would break the time zone, so
             // +02:00 is sent as %2B02:00. The arrows of the JSON path are part of the parameter
             // name and are encoded too.
             return c.from("notes")
                 .select("id")
                 .eq("content->0->>insert", QString::fromUtf8("안녕"))
                 .gte("created_at", "2025-01-01T10:00:00+02:00");
         },
         "GET",
         "/rest/v1/"
         "notes?select=id&content-%3E0-%3E%3Einsert=eq.%EC%95%88%EB%85%95&created_at=gte.2025-01-01T10:00:00%"
         "2B02:00",
         "application/json", "", ""},
        {"like keeps its wildcards, a percent sign is encoded",
         [](const BackendClient& c) { return c.from("notes").select("id").like("title", "*50%_off*"); },
         "GET", "/rest/v1/notes?select=id&title=like.*50%25_off*", "application/json", "", ""},
        {"negated in and comparison with null",
         [](const BackendClient& c) {
             // Equality with null matches no row in SQL. The client keeps that meaning by sending
             // a condition that cannot hold, folder_id being null and not null at once, instead of
             // turning it into a null check.
             return c.from("notes").select("id").notFilter("rank", "in", "(1,2)").eq("folder_id", nullptr);
         },
         "GET",
         "/rest/v1/"
         "notes?select=id&rank=not.in.(%221%22,%222%22)&and=(folder_id.is.null,folder_id.not.is.null)",
         "application/json", "", ""},
        {"order with null placement and a range",
         [](const BackendClient& c) {
             // The two order calls are merged into one parameter in call order. The range is
             // inclusive at both ends, so 10 to 19 gives limit 19 - 10 + 1 = 10 and offset 10.
             // Null placement is written only where it was given.
             return c.from("notes")
                 .select("id")
                 .order("created_at", OrderOptions{false, true})
                 .order("title")
                 .range(10, 19);
         },
         "GET", "/rest/v1/notes?select=id&order=created_at.desc.nullsfirst,title.asc&limit=10&offset=10",
         "application/json", "", ""},
        {"order and limit of an embedded resource",
         [](const BackendClient& c) {
             // Without a null placement the suffix is left out, and the resource name prefixes
             // both the order and the limit parameter.
             return c.from("notes")
                 .select("id,note_likes(user_id)")
                 .order("user_id", OrderOptions{false, std::nullopt, "note_likes"})
                 .limit(3, "note_likes");
         },
         "GET",
         "/rest/v1/notes?select=id,note_likes(user_id)&note_likes.order=user_id.desc&note_likes.limit=3",
         "application/json", "", ""},
        {"count only",
         [](const BackendClient& c) { return c.from("notes").select().eq("is_shared", true).count().head(); },
         "HEAD", "/rest/v1/notes?select=*&is_shared=eq.true", "application/json", "count=exact", ""},
        {"single asks for the object",
         [](const BackendClient& c) { return c.from("notes").select("id").eq("id", 5).single(); }, "GET",
         "/rest/v1/notes?select=id&id=eq.5", "application/vnd.pgrst.object+json", "", ""},
        {"maybeSingle reads the array",
         [](const BackendClient& c) { return c.from("notes").select("id").eq("id", 5).maybeSingle(); }, "GET",
         "/rest/v1/notes?select=id&id=eq.5", "application/json", "", ""},
        {"insert of one row returning it",
         [](const BackendClient& c) {
             // Adding select() to a write changes Prefer from return=minimal to
             // return=representation. The body is plain UTF-8 JSON: percent-encoding applies to
             // the address alone.
             return c.from("notes")
                 .insert(QJsonObject{{"title", QString::fromUtf8("제목 \"&\"")}})
                 .select("id");
         },
         "POST", "/rest/v1/notes?select=id", "application/json", "return=representation",
         QString::fromUtf8(R"({"title":"제목 \"&\""})").toUtf8()},
        {"bulk insert with defaults for missing keys",
         [](const BackendClient& c) {
             // The rows have different keys, so columns lists the union: title from the first and
             // rank from the second. A single object, as in the case above, needs no such list.
             return c.from("notes").insert(QJsonArray{QJsonObject{{"title", "a"}}, QJsonObject{{"rank", 2}}},
                                           InsertOptions{false});
         },
         "POST", "/rest/v1/notes?columns=%22title%22,%22rank%22", "application/json",
         "return=minimal,missing=default", R"([{"title":"a"},{"rank":2}])"},
        {"bulk insert with nulls for missing keys",
         [](const BackendClient& c) {
             // The same rows with default options differ in the Prefer header alone: without
             // missing=default the server fills absent keys with null.
             return c.from("notes").insert(QJsonArray{QJsonObject{{"title", "a"}}, QJsonObject{{"rank", 2}}});
         },
         "POST", "/rest/v1/notes?columns=%22title%22,%22rank%22", "application/json", "return=minimal",
         R"([{"title":"a"},{"rank":2}])"},
        {"upsert on other columns, ignoring duplicates",
         [](const BackendClient& c) {
             // The space in the conflict list is dropped, and the second option selects
             // ignore-duplicates over the default merge-duplicates.
             return c.from("note_likes")
                 .upsert(QJsonObject{{"note_id", "n"}, {"user_id", "u"}},
                         UpsertOptions{"note_id, user_id", true});
         },
         "POST", "/rest/v1/note_likes?on_conflict=note_id,user_id", "application/json",
         "return=minimal,resolution=ignore-duplicates", R"({"note_id":"n","user_id":"u"})"},
        {"upsert merging, returning the rows",
         [](const BackendClient& c) {
             // The parts of Prefer are compared as one string, so return has to come before
             // resolution.
             return c.from("notes").upsert(QJsonObject{{"id", "n"}}).select();
         },
         "POST", "/rest/v1/notes?select=*", "application/json",
         "return=representation,resolution=merge-duplicates", R"({"id":"n"})"},
        {"update with a filter value that looks like a plus",
         [](const BackendClient& c) {
             // Left raw, the & in this value would end the filter and add a parameter to an
             // update, changing which rows it touches.
             return c.from("notes").update(QJsonObject{{"rank", 3}}).eq("title", "1+2&x=y");
         },
         "PATCH", "/rest/v1/notes?title=eq.1%2B2%26x%3Dy", "application/json", "return=minimal",
         R"({"rank":3})"},
        {"delete returning one row",
         [](const BackendClient& c) { return c.from("notes").remove().eq("id", "n").select("id").single(); },
         "DELETE", "/rest/v1/notes?select=id&id=eq.n", "application/vnd.pgrst.object+json",
         "return=representation", ""},
        {"procedure call",
         [](const BackendClient& c) {
             // Arguments travel in the JSON body, and a plain call sends no Prefer header.
             return c.rpc("toggle_like", QJsonObject{{"p_note_id", 3}});
         },
         "POST", "/rest/v1/rpc/toggle_like", "application/json", "", R"({"p_note_id":3})"},
        {"procedure without parameters still sends an object",
         [](const BackendClient& c) { return c.rpc("now"); }, "POST", "/rest/v1/rpc/now", "application/json",
         "", "{}"},
        {"procedure result shaped like a table",
         [](const BackendClient& c) {
             // Filters, order and limit apply to the rows the procedure returns and go into the
             // address, while its arguments stay in the body, where & needs no encoding.
             return c.rpc("search_notes", QJsonObject{{"q", "a&b"}})
                 .select("id")
                 .eq("owner", "x")
                 .order("rank", OrderOptions{false})
                 .limit(5)
                 .count();
         },
         "POST", "/rest/v1/rpc/search_notes?select=id&owner=eq.x&order=rank.desc&limit=5", "application/json",
         "count=exact", R"({"q":"a&b"})"},
    };
    for (const WireCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the requests of earlier cases would break the count of one below.
        server.clearRequests();
        // An error here would otherwise end the whole test. Caught, it fails this case, and the
        // request that was sent can still be checked.
        try {
            wait(c.build(*client).executeResponse());
        } catch (const BackendError& error) {
            ADD_FAILURE() << error.what();
        }
        // One query must make one request. This also guards first(), which needs a non-empty list.
        ASSERT_EQ(server.requests().size(), 1);
        const FakeHttpServer::Request& request = server.requests().first();
        EXPECT_EQ(request.method, c.method);
        // Compared byte for byte, so parameter order counts: select comes first even where the
        // chain calls it after the filter, as in the delete case.
        EXPECT_EQ(request.target, c.target);
        EXPECT_EQ(request.header("accept"), c.accept);
        // A header that was not sent reads as empty, which is how the table expresses its absence.
        EXPECT_EQ(request.header("prefer"), c.prefer);
        EXPECT_EQ(request.body, c.body);
        EXPECT_EQ(request.header("content-type"),
                  c.body.isEmpty() ? QByteArray() : QByteArray("application/json"));
        EXPECT_EQ(request.header("apikey"), kRestAnonKey.toUtf8());
        EXPECT_EQ(request.header("authorization"), "Bearer " + kUserToken.toUtf8());
        // Reads name the schema they want in Accept-Profile, while requests that may carry a body
        // name it in Content-Profile.
        const bool read = c.method == "GET" || c.method == "HEAD";
        EXPECT_EQ(request.header(read ? "accept-profile" : "content-profile"), "public");
    }
}

TEST_F(HttpRestTest, TheProjectKeyIsTheBearerWhileNobodyIsSignedIn) {
    // Cleared after the transport was built, so this also shows that the token is read when a
    // request is made.
    token.clear();
    wait(client->from("notes").select().execute());
    const auto& request = onlyRequest();
    EXPECT_EQ(request.header("apikey"), kRestAnonKey.toUtf8());
    EXPECT_EQ(request.header("authorization"), "Bearer " + kRestAnonKey.toUtf8());
}

TEST_F(HttpRestTest, AnswersAreDecoded) {
    // Long answers (a list of thousands of rows, a long error) are decoded the same way.
    QByteArray longRows = "[";
    // Builds 3000 rows such as {"id":0,"title":"메모 0"}, with a comma before each row but the
    // first.
    for (int i = 0; i < 3000; ++i)
        longRows += (i ? "," : "") + QByteArray(R"({"id":)") + QByteArray::number(i) + R"(,"title":"메모 )" +
                    QByteArray::number(i) + R"("})";
    longRows += "]";
    const QByteArray longObject = R"({"id":"x","body":")" + QByteArray(100'000, 'b') + R"("})";
    struct Case {
        const char* name;
        Builder build;
        FakeHttpServer::Response response;
        // Some cases point into the long strings above, so those have to stay unchanged until the
        // loop is done.
        const char* data;  // JSON text of the expected data
        std::optional<qint64> count;
    };
    // The count is the total after the slash of Content-Range, not the rows received: 0-1/42 gives
    // 42 for two rows. A total of 0 is still a count, unlike a missing header. maybeSingle unwraps
    // a list of one into its object and turns an empty list into null. A 404 whose body is a list
    // is taken as an ordinary empty result.
    const QList<Case> cases = {
        {"rows", [](const BackendClient& c) { return c.from("notes").select(); },
         FakeHttpServer::Response::json(200, R"([{"id":1},{"id":2}])"), R"([{"id":1},{"id":2}])",
         std::nullopt},
        {"the object of single", [](const BackendClient& c) { return c.from("notes").select().single(); },
         FakeHttpServer::Response::json(200, R"({"id":"x","tags":["a"]})"), R"({"id":"x","tags":["a"]})",
         std::nullopt},
        {"maybeSingle with one row",
         [](const BackendClient& c) { return c.from("notes").select().maybeSingle(); },
         FakeHttpServer::Response::json(200, R"([{"id":3}])"), R"({"id":3})", std::nullopt},
        {"maybeSingle with none",
         [](const BackendClient& c) { return c.from("notes").select().maybeSingle(); },
         FakeHttpServer::Response::json(200, "[]"), "null", std::nullopt},
        {"count of a page",
         [](const BackendClient& c) { return c.from("notes").select().range(0, 1).count(); },
         FakeHttpServer::Response::json(206, R"([{"id":1},{"id":2}])").header("Content-Range", "0-1/42"),
         R"([{"id":1},{"id":2}])", 42},
        {"count only", [](const BackendClient& c) { return c.from("notes").select().count().head(); },
         FakeHttpServer::Response::text(200, "").header("Content-Range", "*/7"), "null", 7},
        {"an empty page counts zero", [](const BackendClient& c) { return c.from("notes").select().count(); },
         FakeHttpServer::Response::json(200, "[]").header("Content-Range", "*/0"), "[]", 0},
        {"a write without the rows",
         [](const BackendClient& c) {
             // Without select() the server is asked for no rows and answers 204 with no body,
             // which is decoded as null.
             return c.from("notes").update(QJsonObject{{"rank", 1}});
         },
         FakeHttpServer::Response::text(204, ""), "null", std::nullopt},
        {"a scalar procedure result", [](const BackendClient& c) { return c.rpc("likes_of"); },
         FakeHttpServer::Response::json(200, "3"), "3", std::nullopt},
        {"a text procedure result", [](const BackendClient& c) { return c.rpc("name_of"); },
         FakeHttpServer::Response::json(200, R"("이름")"), R"("이름")", std::nullopt},
        {"a void procedure", [](const BackendClient& c) { return c.rpc("touch"); },
         FakeHttpServer::Response::text(204, ""), "null", std::nullopt},
        {"an old server's 404 for an empty result",
         [](const BackendClient& c) { return c.from("notes").select(); },
         FakeHttpServer::Response::json(404, "[]"), "[]", std::nullopt},
        {"a long list", [](const BackendClient& c) { return c.from("notes").select(); },
         FakeHttpServer::Response::json(200, longRows), longRows.constData(), std::nullopt},
        {"the long object of single",
         [](const BackendClient& c) { return c.from("notes").select().single(); },
         FakeHttpServer::Response::json(200, longObject), longObject.constData(), std::nullopt},
        {"a long procedure result", [](const BackendClient& c) { return c.rpc("list_of"); },
         FakeHttpServer::Response::json(200, longRows), longRows.constData(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Holds the case by reference, which is fine because the request finishes within this
        // iteration.
        answer = [&c](const FakeHttpServer::Request&) { return c.response; };
        const backend::Response response = wait(c.build(*client).executeResponse());
        // Both sides are compared as parsed JSON, so spacing and key order do not matter.
        EXPECT_EQ(response.data, jsonValue(c.data));
        // A query that asked for no count must leave it unset, which differs from a count of zero.
        EXPECT_EQ(response.count, c.count);
    }
}

TEST_F(HttpRestTest, ErrorBodiesBecomeBackendErrors) {
    // Long bodies fail the same way as short ones.
    const QByteArray longDetails(100'000, 'd');
    // Its details alone are 100,000 characters, and they must arrive uncut.
    const QByteArray longError =
        R"({"code":"P0001","message":"long","details":")" + longDetails + R"(","hint":null})";
    struct Case {
        int status;
        const char* body;
        const char* code;
        const char* message;
        const char* details;
        const char* hint;
    };
    // Fields that are null or absent in the body become empty strings. A body that is not JSON,
    // such as Bad gateway, becomes the message as a whole, with no code.
    const Case cases[] = {
        {409,
         R"({"code":"23505","message":"duplicate key value violates unique constraint \"note_likes_note_id_user_id_key\"","details":"Key (note_id, user_id)=(a, b) already exists.","hint":null})",
         "23505", "duplicate key value violates unique constraint \"note_likes_note_id_user_id_key\"",
         "Key (note_id, user_id)=(a, b) already exists.", ""},
        {403,
         R"({"code":"42501","message":"new row violates row-level security policy for table \"notes\"","details":null,"hint":null})",
         "42501", "new row violates row-level security policy for table \"notes\"", "", ""},
        {400,
         R"({"code":"PGRST204","message":"Could not find the 'x' column of 'notes' in the schema cache","details":null,"hint":null})",
         "PGRST204", "Could not find the 'x' column of 'notes' in the schema cache", "", ""},
        {404,
         R"({"code":"PGRST202","message":"Could not find the function public.f(a) in the schema cache","details":"Searched","hint":"Perhaps you meant public.g"})",
         "PGRST202", "Could not find the function public.f(a) in the schema cache", "Searched",
         "Perhaps you meant public.g"},
        {400, R"({"code":"P0001","message":"투표는 한 번만","details":null,"hint":null})", "P0001",
         "투표는 한 번만", "", ""},
        {502, "Bad gateway", "", "Bad gateway", "", ""},
        {401,
         R"({"message":"No API key found in request","hint":"No `apikey` request header or url param was found."})",
         "", "No API key found in request", "", "No `apikey` request header or url param was found."},
        {400, longError.constData(), "P0001", "long", longDetails.constData(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        answer = [&c](const FakeHttpServer::Request&) {
            // The content type says JSON even for the plain text case, so the fallback to the raw
            // text has to come from the body failing to parse, not from the header.
            return FakeHttpServer::Response::text(c.status, c.body, "application/json; charset=utf-8");
        };
        const BackendError error =
            failure([](const BackendClient& client) { return client.from("notes").select(); });
        // The status comes from the HTTP answer, since none of these bodies contains one.
        EXPECT_EQ(error.status, c.status);
        EXPECT_EQ(error.code, QString::fromUtf8(c.code));
        EXPECT_EQ(error.message, QString::fromUtf8(c.message));
        EXPECT_EQ(error.details, QString::fromUtf8(c.details));
        EXPECT_EQ(error.hint, QString::fromUtf8(c.hint));
    }
    // A long answer that is no JSON.
    answer = [](const FakeHttpServer::Request&) {
        // An unfinished list of 100,000 opening braces, sent with a status that claims success.
        return FakeHttpServer::Response::json(200, "[" + QByteArray(100'000, '{'));
    };
    const BackendError malformed =
        failure([](const BackendClient& client) { return client.from("notes").select(); });
    // The server said 200, but an answer that cannot be read is reported as a bad gateway, so
    // callers see a failure and not empty data.
    EXPECT_EQ(malformed.status, 502);
    EXPECT_EQ(malformed.message, QStringLiteral("the backend answered with malformed JSON"));
}

TEST_F(HttpRestTest, NoAnswerIsAnErrorWithoutStatus) {
    QTcpServer closed;  // a port nobody listens on once it is closed
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    // Read before closing, because a server that is not listening reports port 0.
    const quint16 port = closed.serverPort();
    closed.close();
    // No token function is passed here; that argument is optional.
    BackendClient offline(
        std::make_shared<HttpTransport>(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)), kRestAnonKey));
    try {
        wait(offline.from("notes").select().execute());
        // Reached if nothing was thrown; without it a request that succeeds would let the test
        // pass.
        ADD_FAILURE() << "no error";
    } catch (const BackendError& error) {
        // Status 0 tells callers that no HTTP answer came at all, as opposed to an error sent by
        // the server.
        EXPECT_EQ(error.status, 0);
        EXPECT_FALSE(error.message.isEmpty());
    }
}

TEST_F(HttpRestTest, AServerThatNeverAnswersTimesOut) {
    FakeClock clock;
    // Installed before the request is made, so its timeout is measured on the fake clock. It is
    // declared after the clock and so is removed before the clock is destroyed.
    ScopedClock useClock{clock};
    answer = [](const FakeHttpServer::Request&) {
        FakeHttpServer::Response held = FakeHttpServer::Response::json(200, "[]");
        // The server accepts the request but keeps the answer back, so the timeout is what ends
        // the wait.
        held.hold = true;
        return held;
    };
    auto task = client->from("notes").select().execute();
    // The request has to be on its way before the clock moves, or the advance could pass before
    // the timeout is running.
    ASSERT_TRUE(server.waitForRequests(1));
    clock.advance(HttpTransport::kIdleTimeout - std::chrono::milliseconds(1));
    // Lets a timeout that fired too early reach the task, so the check below would notice it.
    QCoreApplication::processEvents();
    EXPECT_FALSE(task.isReady());
    // Completes the idle timeout to the millisecond.
    clock.advance(std::chrono::milliseconds(1));
    try {
        wait(task);
        ADD_FAILURE() << "no error";
    } catch (const BackendError& error) {
        EXPECT_EQ(error.status, 0);
        EXPECT_TRUE(error.message.contains(QStringLiteral("timed out"))) << error.what();
    }
}

// The row-count errors must read as the embedded engine's, whichever server version words them.
class HttpRestCardinalityTest : public EngineTest {
protected:
    // Takes the client as an argument because each case needs two of them, one for the hosted side
    // and one for the engine.
    static BackendError failureOf(const BackendClient& client, const Builder& build) {
        try {
            wait(build(client).executeResponse());
        } catch (const BackendError& error) {
            return error;
        }
        ADD_FAILURE() << "the request did not fail";
        // The failure is already recorded; the blank error lets the caller finish its comparisons.
        return BackendError(QString());
    }
};

TEST_F(HttpRestCardinalityTest, RowCountErrorsMatchTheEmbeddedEngine) {
    // Two rows make single() and maybeSingle() fail without a filter, while the title none matches
    // neither and gives the case with no row.
    addNote({{"title", "one"}});
    addNote({{"title", "two"}});
    struct Case {
        const char* name;
        Builder build;
        FakeHttpServer::Response hosted;
    };
    // The two single() cases carry different server wordings under the same code. The
    // maybeSingle() answer is a successful list of two rows, so there the client itself has to
    // raise the error.
    const QList<Case> cases = {
        {"single, no row, newer server",
         [](const BackendClient& c) { return c.from("notes").select("id").eq("title", "none").single(); },
         FakeHttpServer::Response::json(
             406,
             R"({"code":"PGRST116","message":"Cannot coerce the result to a single JSON object","details":"The result contains 0 rows","hint":null})")},
        {"single, two rows, older server",
         [](const BackendClient& c) { return c.from("notes").select("id").single(); },
         FakeHttpServer::Response::json(
             406,
             R"({"code":"PGRST116","message":"JSON object requested, multiple (or no) rows returned","details":"Results contain 2 rows, application/vnd.pgrst.object+json requires 1 row","hint":null})")},
        {"maybeSingle, two rows",
         [](const BackendClient& c) { return c.from("notes").select("id").maybeSingle(); },
         FakeHttpServer::Response::json(200, R"([{"id":"a"},{"id":"b"}])")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh server for each case, answering any request with the canned reply.
        FakeHttpServer server;
        server.setFallback([&c](const FakeHttpServer::Request&) { return c.hosted; });
        // The temporary client lives until this statement ends, and failureOf waits for the result
        // inside it.
        const BackendError hosted = failureOf(
            BackendClient(std::make_shared<HttpTransport>(server.url(QStringLiteral("/")), kRestAnonKey)),
            c.build);
        std::shared_ptr<backend::Transport> engine = open();
        engine->setUserId(kAlice);
        // Runs the very same query on real rows in the engine.
        const BackendError embedded = failureOf(BackendClient(engine), c.build);
        // The engine's error is the reference: no expected text is written here, so rewording it
        // in the engine alone makes these checks fail until the hosted side follows.
        EXPECT_EQ(hosted.code, embedded.code);
        EXPECT_EQ(hosted.message, embedded.message);
        EXPECT_EQ(hosted.details, embedded.details);
        EXPECT_EQ(hosted.status, embedded.status);
    }
}

}  // namespace
}  // namespace norv::test
