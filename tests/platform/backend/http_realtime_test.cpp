/*
 * Runs the realtime client against a local fake server and checks both ends: the frames the server
 * received and the callbacks the client made. Time comes from a fake clock, so heartbeats and
 * reconnect delays pass when a test advances it, while socket traffic takes real time and is
 * awaited with waitUntil. Hence the usual order: wait until the client has noticed an event, move
 * the clock, then wait for the effect. A subscription calls back once when its channel is joined
 * and again for later changes; a map counts those calls. The tests without the fixture check the
 * socket address and the filter text as plain functions.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <map>
#include <memory>
#include <vector>

#include "platform/async/fake_clock.h"
#include "platform/backend/backend_client.h"
#include "platform/backend/backend_factory.h"
#include "platform/backend/http/realtime_client.h"
#include "platform/backend/session_storage.h"
#include "tests/support/fake_realtime_server.h"
#include "tests/support/qt_printers.h"
#include "tests/support/wait.h"

namespace norv::backend {
namespace {

using norv::test::FakeRealtimeServer;
using norv::test::flushEvents;
using norv::test::waitUntil;
using namespace std::chrono_literals;

const QString kRealtimeAnonKey = QStringLiteral("anon-key");

class HttpRealtimeTest : public ::testing::Test {
protected:
    // Declared in this order so the client goes first, while the fake clock is still installed.
    FakeClock clock;
    // Members are built in declaration order, so the fake clock is in place before the client
    // below is constructed.
    ScopedClock scopedClock{clock};
    FakeRealtimeServer server;
    RealtimeClient client{server.baseUrl(), kRealtimeAnonKey};
    // The call after a join and the calls for broadcast changes share one counter, so tests
    // compare with a known total or a count taken just before. Reading a table that was never
    // called creates a zero entry.
    std::map<QString, int> changes;  // onChange calls by table

    // The caller has to keep the returned handle: destroying it ends the subscription. The
    // callback captures the fixture, so the handle must not outlive the test body.
    std::unique_ptr<ChangeSubscription> subscribe(const QString& table) {
        return client.subscribe(table, [this, table] { ++changes[table]; });
    }
    // Compares with the channels joined at this moment, which shrink when one is left. The list
    // from joins() keeps growing instead, so a rejoin adds a second entry there.
    bool waitJoined(int count) {
        return waitUntil([&] { return server.joinedTopics().size() == count; });
    }
    // The last matching join wins, so after a rejoin this is the newest topic of the table. The
    // result is empty if the table was never joined.
    QString topicOf(const QString& table) const {
        QString topic;
        for (const auto& join : server.joins())
            if (join.table == table) topic = join.topic;
        return topic;
    }
};

TEST(RealtimeSocketUrl, FollowsTheProjectUrl) {
    struct Case {
        QString base;
        QString key;
        QString expected;
    };
    // The scheme follows the project's (https gives wss, http gives ws), a trailing slash is not
    // doubled, and a path prefix such as /project is kept. The key is escaped as a query value:
    // a+b/c=&d becomes a%2Bb%2Fc%3D%26d, otherwise its & would start a new parameter.
    const Case cases[] = {
        {"https://abc.example.co", "anon",
         "wss://abc.example.co/realtime/v1/websocket?apikey=anon&vsn=1.0.0"},
        {"http://127.0.0.1:54321/", "k", "ws://127.0.0.1:54321/realtime/v1/websocket?apikey=k&vsn=1.0.0"},
        {"https://proxy.example.co/project/", "a+b/c=&d",
         "wss://proxy.example.co/project/realtime/v1/websocket?apikey=a%2Bb%2Fc%3D%26d&vsn=1.0.0"},
    };
    // FullyEncoded keeps the percent escapes in the text; a prettier form could decode some of
    // them and hide an escaping mistake.
    for (const Case& c : cases)
        EXPECT_EQ(RealtimeClient::socketUrl(QUrl(c.base), c.key).toString(QUrl::FullyEncoded), c.expected)
            << c.base.toStdString();
}

TEST_F(HttpRealtimeTest, JoinCarriesTheBindingAndTokenAndRereadsOnceJoined) {
    struct Case {
        QString token;
        QString expectedToken;
    };
    const Case cases[] = {{"", kRealtimeAnonKey}, {"user-jwt", "user-jwt"}};
    // Both rounds use the same client. Each ends with its socket closed, so the next one starts
    // from a fresh connection and join.
    for (const Case& c : cases) {
        client.setAccessToken(c.token);
        changes.clear();
        // The server keeps the joins of earlier rounds, so this round's join is recognised by the
        // list growing by one.
        const int before = int(server.joins().size());
        auto subscription = subscribe(QStringLiteral("notes"));
        ASSERT_TRUE(waitJoined(1)) << c.token.toStdString();
        // Nothing was broadcast, so this single call can come only from the join itself.
        ASSERT_TRUE(waitUntil([&] { return changes["notes"] == 1; })) << "a joined stream re-reads its list";

        ASSERT_EQ(server.joins().size(), before + 1);
        const auto join = server.joins().last();
        EXPECT_TRUE(join.topic.startsWith("realtime:")) << join.topic.toStdString();
        EXPECT_EQ(join.accessToken, c.expectedToken);
        // A join frame opens its channel, so its own ref doubles as the join ref that later frames
        // of the channel carry.
        const auto frame = server.frames("phx_join").last();
        EXPECT_FALSE(frame.ref.isEmpty());
        EXPECT_EQ(frame.joinRef, frame.ref);
        const QJsonObject config = join.payload.value("config").toObject();
        QJsonObject binding;
        binding.insert("event", "*");
        binding.insert("schema", "public");
        binding.insert("table", "notes");
        // The whole array is compared, so an extra binding or a stray filter key would fail here.
        EXPECT_EQ(config.value("postgres_changes").toArray(), QJsonArray{binding});
        // The default of true makes a missing or non-boolean value fail: the client has to send
        // false explicitly.
        EXPECT_EQ(config.value("private").toBool(true), false);
        // Ending the only subscription closes the socket. Without waiting for that, the next round
        // could start while the old connection is still open.
        subscription.reset();
        ASSERT_TRUE(waitUntil([&] { return server.openConnections() == 0; }));
    }
    // The user's token has no place in the address; it travels in the join payload checked above.
    const QUrl handshake = server.requestUrls().first();
    EXPECT_EQ(handshake.path(), "/realtime/v1/websocket");
    EXPECT_EQ(handshake.query(), "apikey=anon-key&vsn=1.0.0");
}

TEST_F(HttpRealtimeTest, EveryChangeOfTheTableCallsOnChange) {
    auto notes = subscribe(QStringLiteral("notes"));
    auto todos = subscribe(QStringLiteral("todos"));
    ASSERT_TRUE(waitJoined(2));
    // Both calls that follow the joins must be in before counting starts, or a late one would be
    // taken for a change.
    ASSERT_TRUE(waitUntil([&] { return changes["notes"] == 1 && changes["todos"] == 1; }));

    QJsonObject record;
    record.insert("id", 7);
    record.insert("title", QStringLiteral("장보기"));
    const QString types[] = {"INSERT", "UPDATE", "DELETE"};
    int expected = 1;
    for (const QString& type : types) {
        ASSERT_EQ(server.broadcastChange("notes", type, record, record), 1);
        ++expected;
        // Waiting after each type shows that it calls back by itself: the expected count goes 2,
        // 3, 4.
        ASSERT_TRUE(waitUntil([&] { return changes["notes"] == expected; })) << type.toStdString();
    }
    // Every frame has been handled by now (the last change came through); what handling them queued runs
    // here.
    ASSERT_TRUE(flushEvents());
    // One call after the join plus one for each of the three changes.
    EXPECT_EQ(changes["notes"], 4);
    EXPECT_EQ(changes["todos"], 1) << "changes of another table reach only its own channel";
}

TEST_F(HttpRealtimeTest, NewTokenGoesToEveryJoinedChannelAndLaterJoins) {
    auto notes = subscribe(QStringLiteral("notes"));
    auto todos = subscribe(QStringLiteral("todos"));
    ASSERT_TRUE(waitJoined(2));

    client.setAccessToken(QStringLiteral("jwt-2"));
    // One frame per joined channel, so two subscriptions make two frames.
    ASSERT_TRUE(waitUntil([&] { return server.frames("access_token").size() == 2; }));
    QStringList topics;
    for (const auto& frame : server.frames("access_token")) {
        EXPECT_EQ(frame.payload.value("access_token").toString(), "jwt-2");
        topics.append(frame.topic);
    }
    // The order in which channels get the token is not part of the contract, so both lists are
    // sorted before comparing.
    topics.sort();
    QStringList expected{topicOf("notes"), topicOf("todos")};
    expected.sort();
    EXPECT_EQ(topics, expected);

    client.setAccessToken(QStringLiteral("jwt-2"));  // unchanged: nothing to send
    // The next heartbeat goes out after it on the same socket.
    clock.advance(25s);
    // Frames on one socket arrive in order. Once the heartbeat is here, a repeated token frame
    // would be here too, so a count that is still 2 proves none was sent.
    ASSERT_TRUE(waitUntil([&] { return server.frames("heartbeat").size() == 1; }));
    EXPECT_EQ(server.frames("access_token").size(), 2);

    server.dropConnections();
    // The retry delay starts when the client notices the drop; moving the clock before that would
    // not count towards it.
    ASSERT_TRUE(waitUntil([&] { return client.status() == RealtimeClient::Status::Waiting; }));
    clock.advance(1s);
    ASSERT_TRUE(waitJoined(2));
    // After a reconnect the join payload itself has to carry the newest token.
    EXPECT_EQ(server.joins().last().accessToken, "jwt-2");
}

TEST_F(HttpRealtimeTest, HeartbeatsKeepTheConnectionAndAMissingReplyReconnects) {
    auto notes = subscribe(QStringLiteral("notes"));
    ASSERT_TRUE(waitJoined(1));

    // Each beat is approached in two steps, 24,999 ms and then 1 ms, which pins the interval to
    // exactly 25 s.
    for (int beat = 1; beat <= 2; ++beat) {
        clock.advance(24'999ms);
        // A pending timer with 1 ms left proves that the beat has not fired. The frame count alone
        // could also be low because a frame is still on its way.
        EXPECT_EQ(clock.nextDueInMs(), 1) << "the heartbeat is still to come";
        EXPECT_EQ(server.frames("heartbeat").size(), beat - 1);
        clock.advance(1ms);
        ASSERT_TRUE(waitUntil([&] { return server.frames("heartbeat").size() == beat; }));
        const auto frame = server.frames("heartbeat").last();
        EXPECT_EQ(frame.topic, "phoenix");
        EXPECT_TRUE(frame.payload.isEmpty());
        // The reply went out before this change, on the same socket.
        const int before = changes["notes"];
        ASSERT_EQ(server.broadcastChange("notes", "INSERT", {}), 1);
        // Seeing the change means the reply sent before it has been read as well. Without this
        // round trip the next advance could find the heartbeat still unanswered.
        ASSERT_TRUE(waitUntil([&] { return changes["notes"] == before + 1; }));
    }
    EXPECT_EQ(server.connectionCount(), 1);

    server.setAnswerHeartbeats(false);
    // The third heartbeat goes out and gets no reply.
    clock.advance(25s);
    ASSERT_TRUE(waitUntil([&] { return server.frames("heartbeat").size() == 3; }));
    // A change sent after the heartbeat still reaches the client on the same socket.
    const int heard = changes["notes"];
    ASSERT_EQ(server.broadcastChange("notes", "INSERT", {}), 1);
    ASSERT_TRUE(waitUntil([&] { return changes["notes"] == heard + 1; }));
    EXPECT_EQ(server.openConnections(), 1) << "one unanswered heartbeat is still tolerated";
    // When the next beat falls due, the previous one is still unanswered, and the client gives the
    // connection up.
    clock.advance(25s);
    ASSERT_TRUE(waitUntil([&] { return server.openConnections() == 0; }))
        << "closed after the reply stays out";
    EXPECT_EQ(client.status(), RealtimeClient::Status::Waiting);

    server.setAnswerHeartbeats(true);
    const int rereads = changes["notes"];
    // The first retry after a loss comes after 1 s.
    clock.advance(1s);
    ASSERT_TRUE(waitJoined(1));
    EXPECT_EQ(server.connectionCount(), 2);
    // Changes may have been missed while disconnected, so the rejoin has to cause one more call.
    ASSERT_TRUE(waitUntil([&] { return changes["notes"] == rereads + 1; }));
}

TEST_F(HttpRealtimeTest, DropReconnectsWithBackoffRejoinsAndRereads) {
    auto notes = subscribe(QStringLiteral("notes"));
    ASSERT_TRUE(waitJoined(1));
    ASSERT_TRUE(waitUntil([&] { return changes["notes"] == 1; }));

    // Set before the drop, so that the very first retry already meets a refusing server.
    server.setRefuseConnections(true);
    server.dropConnections();
    ASSERT_TRUE(waitUntil([&] { return client.status() == RealtimeClient::Status::Waiting; }));
    // The wait grows from 1 s to 10 s and stays there; the repeated 10 s entries check that it
    // neither grows further nor gives up.
    const std::chrono::milliseconds delays[] = {1s, 2s, 5s, 10s, 10s, 10s};
    for (const auto delay : delays) {
        const int attempts = server.refusedCount();
        // For the 5 s step the clock moves 4,999 ms, where no attempt may have been made, and then
        // the last 1 ms triggers it.
        clock.advance(delay - 1ms);
        EXPECT_EQ(clock.nextDueInMs(), 1) << "too early for " << delay.count() << " ms";
        EXPECT_EQ(server.refusedCount(), attempts) << "too early for " << delay.count() << " ms";
        clock.advance(1ms);
        ASSERT_TRUE(waitUntil([&] { return server.refusedCount() == attempts + 1; })) << delay.count();
        // The next delay runs from the handled refusal, so the loop must see it before the clock
        // moves again.
        ASSERT_TRUE(waitUntil([&] { return client.status() == RealtimeClient::Status::Waiting; }));
    }
    EXPECT_EQ(changes["notes"], 1) << "nothing is re-read while away";

    server.setRefuseConnections(false);
    // The wait after the sixth refusal is still the 10 s maximum.
    clock.advance(10s);
    ASSERT_TRUE(waitJoined(1));
    ASSERT_TRUE(waitUntil([&] { return changes["notes"] == 2; }))
        << "the list is read again after the rejoin";
    // Refused attempts never got as far as a join, which leaves the original join and this one.
    EXPECT_EQ(server.joins().size(), 2);
    // A rejoin takes a new ref, which tells frames of the new channel from those of the old one.
    EXPECT_NE(server.frames("phx_join").last().joinRef, server.frames("phx_join").first().joinRef);

    // A successful connection starts the backoff over.
    server.dropConnections();
    ASSERT_TRUE(waitUntil([&] { return client.status() == RealtimeClient::Status::Waiting; }));
    // One second is enough again; had the earlier refusals still counted, the wait would be 10 s.
    clock.advance(1s);
    ASSERT_TRUE(waitJoined(1));
    ASSERT_TRUE(waitUntil([&] { return changes["notes"] == 3; }));
}

// The refusal concerns one channel, so the retry happens on the open socket. A due time within
// 1000 ms cannot be the heartbeat, which is planned 25 s ahead.
TEST_F(HttpRealtimeTest, RefusedJoinIsRetriedAfterAPause) {
    server.setJoinError(QStringLiteral("InvalidJWTToken: Token has expired 12 seconds ago"));
    auto notes = subscribe(QStringLiteral("notes"));
    // The server records a join even when it refuses it.
    ASSERT_TRUE(waitUntil([&] { return server.joins().size() == 1; }));
    // The refusal has been handled once the client has planned its next try.
    ASSERT_TRUE(waitUntil([&] { return clock.nextDueInMs() > 0 && clock.nextDueInMs() <= 1000; }));
    EXPECT_EQ(changes["notes"], 0);

    server.setJoinError({});
    // The token changes while the retry is pending, and the retry must send the new one, not the
    // one that was refused.
    client.setAccessToken(QStringLiteral("fresh-jwt"));
    clock.advance(1s);
    ASSERT_TRUE(waitJoined(1));
    ASSERT_TRUE(waitUntil([&] { return changes["notes"] == 1; }));
    EXPECT_EQ(server.joins().last().accessToken, "fresh-jwt");
    EXPECT_EQ(server.connectionCount(), 1) << "a channel error does not cost the connection";
}

TEST_F(HttpRealtimeTest, UnsubscribeLeavesAndTheLastOneClosesTheSocket) {
    auto notes = subscribe(QStringLiteral("notes"));
    auto todos = subscribe(QStringLiteral("todos"));
    ASSERT_TRUE(waitJoined(2));
    const QString notesTopic = topicOf("notes");
    // Channels join in the order they were subscribed, so the first join frame belongs to notes.
    const QString notesJoinRef = server.frames("phx_join").first().joinRef;

    notes.reset();
    ASSERT_TRUE(waitUntil([&] { return server.frames("phx_leave").size() == 1; }));
    const auto leave = server.frames("phx_leave").first();
    EXPECT_EQ(leave.topic, notesTopic);
    // The leave names the join it ends by repeating that join's ref.
    EXPECT_EQ(leave.joinRef, notesJoinRef);
    EXPECT_EQ(server.joinedTopics(), QStringList{topicOf("todos")});
    EXPECT_EQ(server.broadcastChange("notes", "INSERT", {}), 0);
    EXPECT_EQ(server.openConnections(), 1);

    todos.reset();
    ASSERT_TRUE(waitUntil([&] { return server.openConnections() == 0; }));
    EXPECT_EQ(client.status(), RealtimeClient::Status::Closed);
    // Both the heartbeat and any reconnect timer must be gone, since either would keep working for
    // a client nobody listens to.
    EXPECT_EQ(clock.pendingCount(), 0) << "nothing planned without subscriptions";
    // Longer than the 10 s maximum retry delay and two heartbeat intervals together, so a
    // forgotten timer would show.
    clock.advance(60s);
    EXPECT_EQ(server.connectionCount(), 1) << "no reconnect without subscriptions";
    EXPECT_EQ(server.frames("heartbeat").size(), 0);

    // Closed is not final: a new subscription opens a second connection.
    auto again = subscribe(QStringLiteral("notes"));
    ASSERT_TRUE(waitJoined(1));
    EXPECT_EQ(server.connectionCount(), 2);
}

// The callback destroys the subscription it is being called for, so the client must cope with
// losing it in the middle of the call. The test relies on the callback running after subscribe has
// returned, because self is empty until then.
TEST_F(HttpRealtimeTest, ASubscriptionMayEndItselfFromItsCallback) {
    std::unique_ptr<ChangeSubscription> self;
    int calls = 0;
    self = client.subscribe(QStringLiteral("notes"), [&] {
        ++calls;
        self.reset();
    });
    ASSERT_TRUE(waitUntil([&] { return calls == 1; }));
    ASSERT_TRUE(waitUntil([&] { return server.openConnections() == 0; }));
    EXPECT_EQ(client.status(), RealtimeClient::Status::Closed);
}

TEST_F(HttpRealtimeTest, AFilterGoesOnTheBindingAndOnlyMatchingChangesCallBack) {
    // Every key is created up front because the loop below reads a const copy with at(), which
    // throws for a missing key.
    changes = {{"by id", 0}, {"by folder", 0}, {"notes", 0}};
    // The last field of the filter decides about the extra binding checked below: true, as for id,
    // gives one binding, and false, as for folder_id, adds an unfiltered UPDATE.
    auto byId = client.subscribe("notes", RowFilter{"id", "n1", true}, [this] { ++changes["by id"]; });
    auto byFolder =
        client.subscribe("notes", RowFilter{"folder_id", "f1", false}, [this] { ++changes["by folder"]; });
    // Subscribed last, so its topic comes last in every broadcast: once it hears, the others have.
    auto everything = subscribe("notes");
    ASSERT_TRUE(waitJoined(3));
    ASSERT_TRUE(waitUntil([&] { return changes["notes"] == 1; }));

    const auto bindings = [&](int join) {
        return server.joins()[join].payload["config"]["postgres_changes"].toArray();
    };
    // A null filter leaves the key out altogether, which is not equal to an empty one.
    const auto binding = [](const char* event, const char* filter) {
        QJsonObject b{{"event", event}, {"schema", "public"}, {"table", "notes"}};
        if (filter) b.insert("filter", filter);
        return b;
    };
    EXPECT_EQ(bindings(0), QJsonArray{binding("*", "id=eq.n1")});
    // The server checks a filter on the new row only: a row leaving the folder comes through the second.
    EXPECT_EQ(bindings(1), (QJsonArray{binding("*", "folder_id=eq.f1"), binding("UPDATE", nullptr)}));
    EXPECT_EQ(bindings(2), QJsonArray{binding("*", nullptr)});

    struct Case {
        const char* change;
        QString type;
        QJsonObject record;
        QJsonObject old;
        int channels;  // that the server sent it to
        int byId;
        int byFolder;
    };
    const QJsonObject n1{{"id", "n1"}, {"folder_id", "f1"}, {"title", "a"}};
    const QJsonObject n1Renamed{{"id", "n1"}, {"folder_id", "f1"}, {"title", "b"}};
    const QJsonObject n2{{"id", "n2"}, {"folder_id", "f2"}, {"title", "c"}};
    const QJsonObject n2Renamed{{"id", "n2"}, {"folder_id", "f2"}, {"title", "d"}};
    const QJsonObject n2InF1{{"id", "n2"}, {"folder_id", "f1"}, {"title", "d"}};
    // The server's channel count and the callbacks can differ. A rename of n2 within f2 reaches
    // the folder channel through its unfiltered UPDATE binding, yet neither the old nor the new
    // row is in f1, so the client drops it: 2 channels, 0 calls. Moving n2 from f1 to f2 matches
    // by its old row and does call back.
    const Case cases[] = {
        {"another row inserted", "INSERT", n2, {}, 1, 0, 0},
        {"the row inserted", "INSERT", n1, {}, 3, 1, 1},
        {"the row updated", "UPDATE", n1Renamed, n1, 3, 1, 1},
        {"another row updated outside the folder", "UPDATE", n2Renamed, n2, 2, 0, 0},
        {"another row moved into the folder", "UPDATE", n2InF1, n2Renamed, 2, 0, 1},
        {"another row moved out of the folder", "UPDATE", n2Renamed, n2InF1, 2, 0, 1},
        {"the row deleted", "DELETE", {}, n1Renamed, 3, 1, 1},
    };
    for (const Case& c : cases) {
        // Comparing with a copy taken before the broadcast gives the calls of this case alone.
        const std::map<QString, int> before = changes;
        EXPECT_EQ(server.broadcastChange("notes", c.type, c.record, c.old), c.channels) << c.change;
        ASSERT_TRUE(waitUntil([&] { return changes["notes"] == before.at("notes") + 1; })) << c.change;
        EXPECT_EQ(changes["by id"] - before.at("by id"), c.byId) << c.change;
        EXPECT_EQ(changes["by folder"] - before.at("by folder"), c.byFolder) << c.change;
    }
}

TEST_F(HttpRealtimeTest, AHostedStreamPutsItsEqFilterOnItsChannel) {
    // Only the realtime side answers at this address: the streams' reads fail, their channels are joined.
    BackendClient hosted(createBackend(server.baseUrl().toString(), QString(),
                                       std::make_shared<MemorySessionStorage>(), kRealtimeAnonKey));
    const auto binding = [](const char* table, const char* event, const char* filter) {
        QJsonObject b{{"event", event}, {"schema", "public"}, {"table", table}};
        if (filter) b.insert("filter", filter);
        return b;
    };
    struct Case {
        const char* stream;
        StreamBuilder builder;
        QJsonArray bindings;
    };
    // With two equalities the one on id is chosen, though creator_id comes first, and it needs no
    // extra UPDATE binding. A comparison such as gt, or a value with a comma, gives no filter: one
    // binding then hears the whole table.
    const Case cases[] = {
        {"likes of a note",
         hosted.from("note_likes").stream({"id"}).eq("note_id", "n1").order("created_at"),
         {binding("note_likes", "*", "note_id=eq.n1"), binding("note_likes", "UPDATE", nullptr)}},
        {"one note, also by its creator",
         hosted.from("notes").stream({"id"}).eq("creator_id", "u1").eq("id", "n1"),
         {binding("notes", "*", "id=eq.n1")}},
        {"no equality",
         hosted.from("notes").stream({"id"}).gt("likes_count", 1),
         {binding("notes", "*", nullptr)}},
        {"a value with a comma",
         hosted.from("notes").stream({"id"}).eq("title", "a,b"),
         {binding("notes", "*", nullptr)}},
    };
    // Holds the earlier streams open while later ones are added. It is declared after the client,
    // so the subscriptions end first.
    std::vector<StreamSubscription> listening;
    for (const Case& c : cases) {
        const int joined = int(server.joins().size());
        // The empty error handler absorbs the reads that fail here; the join is what is being
        // checked.
        listening.push_back(
            Stream<QJsonArray>(c.builder).listen([](const QJsonArray&) {}, [](std::exception_ptr) {}));
        ASSERT_TRUE(waitUntil([&] { return server.joins().size() == joined + 1; })) << c.stream;
        EXPECT_EQ(server.joins().last().payload["config"]["postgres_changes"].toArray(), c.bindings)
            << c.stream;
    }
}

TEST(RealtimeFilterText, WritesOneEqualityOrNothing) {
    struct Case {
        RowFilter filter;
        std::optional<QString> text;
    };
    // A dot in the value is harmless and passes through as eq.a.b. Values with commas, parentheses
    // or quotes, and columns that are not plain names, give nullopt, which leaves the caller to
    // listen without a filter.
    const Case cases[] = {
        {{"id", "3f2a-77", true}, "id=eq.3f2a-77"},     {{"note_id", "a.b", false}, "note_id=eq.a.b"},
        {{"title", "a,b", false}, std::nullopt},  // newer servers would read two conditions
        {{"title", "(a)", false}, std::nullopt},  // a list
        {{"title", "say \"hi\"", false}, std::nullopt}, {{"title", "", false}, std::nullopt},
        {{"bad column", "1", false}, std::nullopt},     {{"meta->>v", "1", false}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RealtimeClient::filterText(c.filter), c.text) << c.filter.value.toStdString();
}

}  // namespace
}  // namespace norv::backend
