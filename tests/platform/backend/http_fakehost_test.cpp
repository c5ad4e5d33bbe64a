// The fake hosted project of tests/support, driven with plain HTTP and websocket requests.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebSocket>

#include "platform/backend/backend_error.h"
#include "tests/support/fake_hosted_backend.h"
#include "tests/support/fake_hosted_rest.h"
#include "tests/support/qt_printers.h"

namespace norv::test {
namespace {

using backend::BackendError;
using backend::FilterNode;

// The result is an ordered list of pairs, not a map, so a column filtered twice, as n is here for
// a range, keeps both conditions.
TEST(FakeHostedRest, QueryStringDecodesPercentAndPlusAndKeepsRepeats) {
    const QueryParams params =
        decodeQueryString("title=eq.a%2Cb%28c%29%22%25%ED%95%9C&n=gte.1&n=lte.9&t=eq.1+2%2B3");
    ASSERT_EQ(params.size(), 4);
    EXPECT_EQ(params[0].second, QStringLiteral("eq.a,b(c)\"%한"));
    EXPECT_EQ(params[1], (std::pair{QStringLiteral("n"), QStringLiteral("gte.1")}));
    EXPECT_EQ(params[2], (std::pair{QStringLiteral("n"), QStringLiteral("lte.9")}));
    // A plus has to become a space before percent sequences are decoded. The other way round, the
    // %2B in 1+2%2B3 would turn into a plus and then into a space as well.
    EXPECT_EQ(params[3].second, QStringLiteral("eq.1 2+3"));
}

TEST(FakeHostedRest, FiltersAreReadBackWithHostileValuesIntact) {
    struct Case {
        QByteArray query;
        QString column;
        QString op;
        QString value;
        // Rows of another kind leave column, op and value empty, as these are compared for plain
        // conditions only.
        FilterNode::Kind kind = FilterNode::Kind::Condition;
    };
    // The operator ends at the first dot, and what follows is the value, commas and parentheses
    // included. Inside an or=(...) group those characters separate conditions, so the value there
    // is quoted: "a,)b" must stay one value and not close the group early.
    const QList<Case> cases = {
        {"title=eq.a%2Cb%28c%29", "title", "eq", "a,b(c)"},
        {"title=ilike.*%25x%22y*", "title", "ilike", "*%x\"y*"},
        {"title=eq.%ED%95%9C%EA%B8%80", "title", "eq", "한글"},
        {"content-%3E0-%3E%3Einsert=eq.hi", "content->0->>insert", "eq", "hi"},
        {"or=(title.eq.%22a%2C)b%22,and(rank.gt.1,rank.lt.3))", "", "", "", FilterNode::Kind::Or},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        const backend::Query query = restRequestToQuery("GET", "notes", decodeQueryString(c.query), {}, {});
        // Fatal, since the first filter is taken right after.
        ASSERT_EQ(query.filters.size(), 1);
        const FilterNode& node = query.filters.first();
        EXPECT_EQ(node.kind, c.kind);
        if (c.kind == FilterNode::Kind::Condition) {
            EXPECT_EQ(node.column, c.column);
            EXPECT_EQ(node.op, c.op);
            EXPECT_EQ(node.value, c.value);
        } else {
            // These expectations belong to the single Or row of the table; another group row would
            // need its own. The quotes are gone from the value, and the nested and(...) is one
            // child holding two conditions.
            ASSERT_EQ(node.children.size(), 2);
            EXPECT_EQ(node.children[0].value, QStringLiteral("a,)b"));
            EXPECT_EQ(node.children[1].kind, FilterNode::Kind::And);
            EXPECT_EQ(node.children[1].children.size(), 2);
        }
    }
}

TEST(FakeHostedRest, ShapeParamsAndPreferencesBecomeTheQuery) {
    // One prefer header carries several settings, separated with and without a space after the
    // comma. Header names are given in lower case.
    QHash<QByteArray, QByteArray> headers{
        {"prefer", "return=representation, count=exact, resolution=merge-duplicates,missing=default"},
        {"accept", "application/vnd.pgrst.object+json"}};
    const backend::Query upsert = restRequestToQuery(
        "POST", "notes",
        decodeQueryString(
            "select=id,title&on_conflict=id&columns=%22id%22,%22title%22"
            "&order=rank.desc.nullslast,title&lists.order=name.asc&lists.limit=5&limit=10&offset=20"),
        headers, R"([{"id":"1","title":"x","extra":1},{"id":"2"}])");
    // It is the merge-duplicates preference that makes this POST an upsert.
    EXPECT_EQ(upsert.operation, backend::Operation::Upsert);
    EXPECT_TRUE(upsert.returning);
    // Follows from missing=default: a column that a row leaves out takes its default and not null.
    EXPECT_FALSE(upsert.defaultToNull);
    EXPECT_EQ(upsert.count, backend::CountOption::Exact);
    EXPECT_EQ(upsert.cardinality, backend::Cardinality::Single);
    EXPECT_EQ(upsert.columns, QStringLiteral("id,title"));
    EXPECT_EQ(upsert.onConflict, QStringList{QStringLiteral("id")});
    EXPECT_EQ(upsert.rows.size(), 2);
    EXPECT_FALSE(upsert.rows[0].toObject().contains(QStringLiteral("extra")));  // not in the column list
    // Two terms come from order and one from lists.order, which is kept in the same list but
    // marked with its table.
    ASSERT_EQ(upsert.order.size(), 3);
    // rank.desc.nullslast gives false for ascending and false for nulls first. The plain title
    // below is ascending and leaves the place of nulls unset, which is not the same as false.
    EXPECT_EQ(upsert.order[0], (backend::OrderTerm{QStringLiteral("rank"), false, false, {}}));
    EXPECT_EQ(upsert.order[1], (backend::OrderTerm{QStringLiteral("title"), true, std::nullopt, {}}));
    EXPECT_EQ(upsert.order[2].referencedTable, QStringLiteral("lists"));
    EXPECT_EQ(upsert.limit, 10);
    EXPECT_EQ(upsert.offset, 20);
    // lists.limit=5 applies to the embedded rows and must not replace the limit of 10 for the
    // notes themselves.
    ASSERT_EQ(upsert.resourceRanges.size(), 1);
    EXPECT_EQ(upsert.resourceRanges[0].second.first, 5);

    // Both ends of the range are included, so 40-59 means offset 40 and 59 - 40 + 1 = 20 rows.
    const backend::Query ranged = restRequestToQuery("GET", "notes", {}, {{"range", "40-59"}}, {});
    EXPECT_EQ(ranged.offset, 40);
    EXPECT_EQ(ranged.limit, 20);

    // Without a column list the keys of a bulk insert must match.
    try {
        restRequestToQuery("POST", "notes", {}, {}, R"([{"a":1},{"b":2}])");
        FAIL() << "mismatching keys accepted";
    } catch (const BackendError& error) {
        EXPECT_EQ(error.code, QStringLiteral("PGRST102"));
    }
    EXPECT_THROW(restRequestToQuery("PATCH", "notes", {}, {}, "not json"), BackendError);
    // Arguments are offset, number of rows and total. Three rows from 20 on end at 20 + 3 - 1 =
    // 22. With no rows there is no last index, so the range becomes a star, and so does a total
    // that was not counted.
    EXPECT_EQ(contentRange(20, 3, 57), QByteArray("20-22/57"));
    EXPECT_EQ(contentRange(0, 0, std::nullopt), QByteArray("*/*"));
}

// What came back for one request. The status stays 0 if no HTTP answer arrived.
struct HttpAnswer {
    int status = 0;
    QByteArray body;
    // Names are stored in lower case, so look them up that way.
    QHash<QByteArray, QByteArray> headers;

    // A body that is empty or not JSON gives an empty object, so reading a field from it fails the
    // comparison and does not crash.
    QJsonValue json() const {
        const QJsonDocument document = QJsonDocument::fromJson(body);
        return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    }
};

// Each test gets its own host with its data in its own temporary directory, so accounts and rows
// do not carry over.
class FakeHostedBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so the tests can use host
        // without checking it.
        ASSERT_TRUE(dir.isValid());
        host = std::make_unique<FakeHostedBackend>(dir.filePath(QStringLiteral("host")));
    }

    // Sends one request and blocks until it is answered. An error status also comes back as an
    // ordinary answer, so tests can check a 401 like a 200. Headers given by the caller are set
    // after the key.
    HttpAnswer send(const QByteArray& method, const QString& pathAndQuery,
                    QList<std::pair<QByteArray, QByteArray>> headers, const QByteArray& body = {},
                    bool withKey = true) {
        // The path must already be percent-encoded: strict mode does not repair a malformed URL.
        QNetworkRequest request(QUrl(host->url().toString() + pathAndQuery, QUrl::StrictMode));
        if (withKey) request.setRawHeader("apikey", host->anonKey().toUtf8());
        for (const auto& [name, value] : headers) request.setRawHeader(name, value);
        // JSON is only the default; uploads pass their own type, which must not be overwritten.
        if (!body.isEmpty() && !request.hasRawHeader("Content-Type"))
            request.setRawHeader("Content-Type", "application/json");
        QNetworkReply* reply = network.sendCustomRequest(request, method, body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // Ends the wait after ten seconds if no answer comes; the check after the loop then
        // reports it. With the loop as context, a timer still pending when the function returns
        // does nothing.
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        EXPECT_TRUE(reply->isFinished());
        HttpAnswer answer;
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.body = reply->readAll();
        for (const auto& [name, value] : reply->rawHeaderPairs())
            answer.headers.insert(name.toLower(), value);
        reply->deleteLater();
        return answer;
    }

    // Signs up an account (confirmed at once) and gives its access token and id.
    std::pair<QByteArray, QString> signUp(const QString& email) {
        const HttpAnswer answer =
            send("POST", "/auth/v1/signup", {},
                 QJsonDocument(QJsonObject{{"email", email}, {"password", "password-1234"}}).toJson());
        // Not fatal, because gtest's ASSERT macros cannot be used in a function that returns a
        // value. After a failure the token and id are empty.
        EXPECT_EQ(answer.status, 200) << answer.body.toStdString();
        const QJsonObject session = answer.json().toObject();
        return {session.value("access_token").toString().toUtf8(),
                session.value("user").toObject().value("id").toString()};
    }

    static QByteArray bearer(const QByteArray& token) { return "Bearer " + token; }

    // Declared before the host, so it is destroyed after it and the directory is not removed while
    // the host still uses it.
    QTemporaryDir dir;
    std::unique_ptr<FakeHostedBackend> host;
    QNetworkAccessManager network;
};

TEST_F(FakeHostedBackendTest, RequestsWithoutTheProjectKeyAreRefused) {
    const HttpAnswer answer = send("GET", "/rest/v1/notes", {}, {}, false);
    EXPECT_EQ(answer.status, 401);
    EXPECT_EQ(answer.json()["message"], QJsonValue(QStringLiteral("No API key found in request")));
    // Having the key is not enough: a bearer that names no session is refused, not treated as
    // anonymous.
    EXPECT_EQ(send("GET", "/rest/v1/notes", {{"Authorization", "Bearer not-a-session"}}).status, 401);
}

TEST_F(FakeHostedBackendTest, RestReadsAndWritesRunAsTheBearer) {
    const auto [token, id] = signUp(QStringLiteral("alice@example.com"));
    const QByteArray row =
        QJsonDocument(QJsonObject{{"id", id}, {"email", "alice@example.com"}, {"user_name", "앨리스"}})
            .toJson();
    // With return=representation the answer is an array of the written rows, even for a single
    // one.
    HttpAnswer inserted = send("POST", "/rest/v1/users?select=id,user_name",
                               {{"Authorization", bearer(token)}, {"Prefer", "return=representation"}}, row);
    ASSERT_EQ(inserted.status, 201) << inserted.body.toStdString();
    EXPECT_EQ(inserted.json()[0][QLatin1String("user_name")], QJsonValue(QStringLiteral("앨리스")));

    // Anonymous writes fail the row rule with 401, a signed-in caller's with 403.
    const QByteArray note = QJsonDocument(QJsonObject{{"title", "t"}, {"creator_id", id}}).toJson();
    // The anon key as bearer stands for a caller who is not signed in.
    const HttpAnswer anonymous =
        send("POST", "/rest/v1/notes", {{"Authorization", "Bearer " + host->anonKey().toUtf8()}}, note);
    EXPECT_EQ(anonymous.status, 401);
    EXPECT_EQ(anonymous.json()["code"], QJsonValue(QStringLiteral("42501")));
    const auto [otherToken, otherId] = signUp(QStringLiteral("bob@example.com"));
    // Bob is signed in, but the note names Alice as its creator, so the service knows him and
    // still refuses.
    EXPECT_EQ(send("POST", "/rest/v1/notes", {{"Authorization", bearer(otherToken)}}, note).status, 403);

    // Titles with characters that have a meaning in filters, quoting or patterns; they have to be
    // stored and found again unchanged.
    const QList<QString> titles = {QStringLiteral("a,b(c)"), QStringLiteral("say \"hi\""),
                                   QStringLiteral("100%")};
    for (const QString& title : titles) {
        const HttpAnswer written =
            send("POST", "/rest/v1/notes", {{"Authorization", bearer(token)}},
                 QJsonDocument(QJsonObject{{"title", title}, {"creator_id", id}}).toJson());
        // Without return=representation a write is confirmed by its status alone.
        EXPECT_EQ(written.status, 201);
        EXPECT_TRUE(written.body.isEmpty());
    }
    const HttpAnswer page = send("GET", "/rest/v1/notes?select=title&order=title.asc&limit=2",
                                 {{"Authorization", bearer(token)}, {"Prefer", "count=exact"}});
    // Two of three rows is a partial answer, hence 206 and the range 0-1/3. The total also shows
    // that the two refused notes left no row behind, since they carried Alice's id as well.
    EXPECT_EQ(page.status, 206);
    EXPECT_EQ(page.headers.value("content-range"), QByteArray("0-1/3"));
    EXPECT_EQ(page.json().toArray().size(), 2);

    // Operator and value are encoded together, so the comma and parentheses arrive as %2C, %28 and
    // %29.
    const QString hostile = QString::fromUtf8(QUrl::toPercentEncoding(QStringLiteral("eq.a,b(c)")));
    const HttpAnswer one =
        send("GET", "/rest/v1/notes?select=title&title=" + hostile,
             {{"Authorization", bearer(token)}, {"Accept", "application/vnd.pgrst.object+json"}});
    EXPECT_EQ(one.status, 200);
    // The accept header asks for a single object, so the title is read directly and not from an
    // array.
    EXPECT_EQ(one.json()["title"], QJsonValue(QStringLiteral("a,b(c)")));

    // Bob sees none of Alice's private notes: a single read finds no row.
    const HttpAnswer none =
        send("GET", "/rest/v1/notes?title=" + hostile,
             {{"Authorization", bearer(otherToken)}, {"Accept", "application/vnd.pgrst.object+json"}});
    // A read of a single object must find exactly one row; with none it is an error and not an
    // empty result.
    EXPECT_EQ(none.status, 406);
    EXPECT_EQ(none.json()["code"], QJsonValue(QStringLiteral("PGRST116")));

    // The star is the wildcard in the URL, so like.100* matches only the title "100%". The delete
    // that follows finds the row under its new name, which proves that this update reached it.
    const HttpAnswer updated = send("PATCH", "/rest/v1/notes?title=like.100*",
                                    {{"Authorization", bearer(token)}}, R"({"title":"hundred"})");
    EXPECT_EQ(updated.status, 204);
    const HttpAnswer removed = send("DELETE", "/rest/v1/notes?title=eq.hundred",
                                    {{"Authorization", bearer(token)}, {"Prefer", "return=representation"}});
    EXPECT_EQ(removed.status, 200);
    EXPECT_EQ(removed.json().toArray().size(), 1);

    const HttpAnswer unknown =
        send("POST", "/rest/v1/rpc/no_such_function", {{"Authorization", bearer(token)}}, "{}");
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(unknown.json()["code"], QJsonValue(QStringLiteral("PGRST202")));
}

TEST_F(FakeHostedBackendTest, AuthAnswersInTheHostedShapes) {
    const auto [token, id] = signUp(QStringLiteral("carol@example.com"));
    // A refused sign-in names its code twice, in the body and in a header; a client may read
    // either.
    const HttpAnswer wrong =
        send("POST", "/auth/v1/token?grant_type=password", {{"X-Supabase-Api-Version", "2024-01-01"}},
             R"({"email":"carol@example.com","password":"wrong-password"})");
    EXPECT_EQ(wrong.status, 400);
    EXPECT_EQ(wrong.json()["code"], QJsonValue(QStringLiteral("invalid_credentials")));
    EXPECT_EQ(wrong.headers.value("x-sb-error-code"), QByteArray("invalid_credentials"));

    const HttpAnswer user = send("GET", "/auth/v1/user", {{"Authorization", bearer(token)}});
    EXPECT_EQ(user.status, 200);
    EXPECT_EQ(user.json()["id"], QJsonValue(id));
    EXPECT_EQ(send("POST", "/auth/v1/logout", {{"Authorization", bearer(token)}}).status, 204);
    // The session is gone, so its token no longer names a caller anywhere.
    EXPECT_NE(send("GET", "/auth/v1/user", {{"Authorization", bearer(token)}}).status, 200);
    // A token from an ended session gets 401 here too and does not fall back to what an anonymous
    // caller may read.
    EXPECT_EQ(send("GET", "/rest/v1/notes", {{"Authorization", bearer(token)}}).status, 401);
}

TEST_F(FakeHostedBackendTest, StorageAndFunctionsAnswerOnTheirPaths) {
    const auto [token, id] = signUp(QStringLiteral("dave@example.com"));
    const QString key = QStringLiteral("avatar_") + id;
    const HttpAnswer uploaded =
        send("POST", "/storage/v1/object/avatars/" + key,
             {{"Authorization", bearer(token)}, {"Content-Type", "image/png"}}, "png-bytes");
    ASSERT_EQ(uploaded.status, 200) << uploaded.body.toStdString();
    EXPECT_EQ(uploaded.json()["Key"], QJsonValue(QStringLiteral("avatars/") + key));
    // The second upload to the same key is refused. The HTTP status is 400 while the conflict is
    // given inside the body as the text "409", so a client has to look at both.
    const HttpAnswer again = send("POST", "/storage/v1/object/avatars/" + key,
                                  {{"Authorization", bearer(token)}, {"Content-Type", "image/png"}}, "other");
    EXPECT_EQ(again.status, 400);
    EXPECT_EQ(again.json()["statusCode"], QJsonValue(QStringLiteral("409")));
    // The public path answers without key or bearer. Getting the first bytes back also shows that
    // the refused upload did not replace them.
    EXPECT_EQ(send("GET", "/storage/v1/object/public/avatars/" + key, {}, {}, false).body,
              QByteArray("png-bytes"));

    const HttpAnswer missing =
        send("POST", "/functions/v1/no-such-function", {{"Authorization", bearer(token)}}, "{}");
    EXPECT_EQ(missing.status, 404);
    // This function needs a signed-in caller; the project key alone gives 401, whereas the unknown
    // name above gives 404.
    EXPECT_EQ(send("POST", "/functions/v1/deleteUser", {}, "{}").status, 401);
}

TEST_F(FakeHostedBackendTest, RealtimeSendsRowChangesToJoinedChannelsAndCanBeDropped) {
    const auto [token, id] = signUp(QStringLiteral("erin@example.com"));
    ASSERT_EQ(send("POST", "/rest/v1/users", {{"Authorization", bearer(token)}},
                   QJsonDocument(QJsonObject{{"id", id}, {"user_name", "erin"}}).toJson())
                  .status,
              201);

    QWebSocket socket;
    QList<QJsonObject> frames;
    QObject::connect(&socket, &QWebSocket::textMessageReceived, [&](const QString& text) {
        frames.append(QJsonDocument::fromJson(text.toUtf8()).object());
    });
    QUrl url = host->url();
    url.setScheme(QStringLiteral("ws"));
    url.setPath(QStringLiteral("/realtime/v1/websocket"));
    // The key goes into the query, since the socket is opened from a plain URL without headers of
    // its own.
    url.setQuery(QStringLiteral("apikey=%1&vsn=1.0.0").arg(host->anonKey()));
    // Created before open(), so the signal cannot be missed. The same holds for the disconnect spy
    // further down.
    QSignalSpy connected(&socket, &QWebSocket::connected);
    socket.open(url);
    ASSERT_TRUE(connected.wait(5000));
    // Takes the oldest frame with this event out of the list, so a second wait for the same event
    // gets the next one; other frames stay for later waits. Each of the 100 rounds waits at most
    // 100 ms and ends early when a message arrives, about ten seconds in all. An empty object
    // means that nothing came.
    auto waitFor = [&](const QString& event) -> QJsonObject {
        for (int i = 0; i < 100; ++i) {
            for (qsizetype j = 0; j < frames.size(); ++j)
                if (frames[j].value("event").toString() == event) return frames.takeAt(j);
            QSignalSpy more(&socket, &QWebSocket::textMessageReceived);
            more.wait(100);
        }
        return {};
    };
    // One binding for all events on notes, so the insert and the delete below both reach this
    // channel.
    QJsonObject join{
        {"topic", "realtime:notes"},
        {"event", "phx_join"},
        {"ref", "1"},
        {"join_ref", "1"},
        {"payload",
         QJsonObject{
             {"access_token", QString::fromUtf8(token)},
             {"config", QJsonObject{{"postgres_changes",
                                     QJsonArray{QJsonObject{
                                         {"event", "*"}, {"schema", "public"}, {"table", "notes"}}}}}}}}};
    socket.sendTextMessage(QString::fromUtf8(QJsonDocument(join).toJson(QJsonDocument::Compact)));
    const QJsonObject reply = waitFor(QStringLiteral("phx_reply"));
    ASSERT_EQ(reply["payload"]["status"], QJsonValue(QStringLiteral("ok")));
    // The id the server gave to the binding; each change names the bindings it belongs to by these
    // ids.
    const QJsonValue bindingId = reply["payload"]["response"]["postgres_changes"][0][QLatin1String("id")];
    // The join reply alone is not waited on as the start of the stream: the note is inserted only
    // after this message, so its change cannot come too early.
    const QJsonObject subscribed = waitFor(QStringLiteral("system"));
    EXPECT_EQ(subscribed["payload"]["message"], QJsonValue(QStringLiteral("Subscribed to PostgreSQL")));

    ASSERT_EQ(send("POST", "/rest/v1/notes", {{"Authorization", bearer(token)}},
                   QJsonDocument(QJsonObject{{"title", "새 노트"}, {"creator_id", id}}).toJson())
                  .status,
              201);
    const QJsonObject change = waitFor(QStringLiteral("postgres_changes"));
    EXPECT_EQ(change["payload"]["ids"][0], bindingId);
    EXPECT_EQ(change["payload"]["data"]["type"], QJsonValue(QStringLiteral("INSERT")));
    EXPECT_EQ(change["payload"]["data"]["record"]["title"], QJsonValue(QStringLiteral("새 노트")));

    ASSERT_EQ(send("DELETE", "/rest/v1/notes?creator_id=eq." + id, {{"Authorization", bearer(token)}}).status,
              204);
    const QJsonObject deletion = waitFor(QStringLiteral("postgres_changes"));
    EXPECT_EQ(deletion["payload"]["data"]["type"], QJsonValue(QStringLiteral("DELETE")));
    // A deletion carries only the id of the old row, so a listener cannot read its other columns
    // from the message.
    EXPECT_EQ(deletion["payload"]["data"]["old_record"].toObject().keys(), QStringList{QStringLiteral("id")});

    socket.sendTextMessage(R"({"topic":"phoenix","event":"heartbeat","payload":{},"ref":"2"})");
    // The reply to the join was already taken out of the list, so this one has to be the
    // heartbeat's, with its ref 2.
    EXPECT_EQ(waitFor(QStringLiteral("phx_reply"))["ref"], QJsonValue(QStringLiteral("2")));

    QSignalSpy disconnected(&socket, &QWebSocket::disconnected);
    // Checked before the drop, so that the 0 at the end shows a change and not a counter that
    // never moved.
    EXPECT_EQ(host->realtimeConnectionCount(), 1);
    host->dropRealtimeConnections();
    ASSERT_TRUE(disconnected.wait(5000));
    EXPECT_EQ(host->realtimeConnectionCount(), 0);
}

}  // namespace
}  // namespace norv::test
