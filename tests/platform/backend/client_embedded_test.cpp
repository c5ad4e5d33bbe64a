#include <gtest/gtest.h>

#include <functional>

#include "platform/backend/backend_client.h"
#include "platform/backend/embedded/embedded_transport.h"
#include "platform/backend/filter_parser.h"
#include "tests/platform/backend/engine_fixture.h"
#include "tests/support/await_task.h"
#include "tests/support/wait.h"

namespace norv::backend {
namespace {

using norv::test::kAlice;
using norv::test::kBob;
using norv::test::wait;
using norv::test::waitUntil;

QStringList titles(const QJsonArray& rows) {
    QStringList out;
    for (const QJsonValue& row : rows) out.append(row[QStringLiteral("title")].toString());
    return out;
}

// The client over a real embedded backend in a temporary folder, Alice and Bob registered.
class ClientEmbedded : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        norv::test::writeFixtureSchema(dir.filePath(QStringLiteral("schema")));
        transport = openTransport();
        client = std::make_unique<BackendClient>(transport);
        for (const QString& id : {kAlice, kBob}) {
            transport->setUserId(id);
            const QString name = id == kAlice ? QStringLiteral("alice") : QStringLiteral("bob");
            wait(client->from("users").insert(QJsonObject{{"id", id}, {"name", name}}).execute());
        }
        transport->setUserId(kAlice);
    }

    std::shared_ptr<EmbeddedTransport> openTransport() {
        return std::make_shared<EmbeddedTransport>(dir.filePath(QStringLiteral("data")),
                                                   dir.filePath(QStringLiteral("schema")));
    }

    QString addNote(const QString& title) {
        const QJsonValue row = wait(client->from("notes")
                                        .insert(QJsonObject{{"title", title}, {"creator_id", kAlice}})
                                        .select("id")
                                        .single()
                                        .execute());
        return row[QStringLiteral("id")].toString();
    }

    // Makes `change` and waits until the notice of it has reached every stream on this client and what
    // the streams read again has come back: a listener subscribed last hears the notice after them, and a
    // query sent then is answered after their reads, which went to the same worker first.
    void changeAndSettle(const std::function<void()>& change) {
        int heard = 0;
        const auto witness = transport->subscribe(QStringLiteral("notes"), [&heard] { ++heard; });
        change();
        ASSERT_TRUE(waitUntil([&] { return heard > 0; }));
        wait(client->from("notes").select("id").execute());
        ASSERT_TRUE(norv::test::flushEvents());
    }

    QTemporaryDir dir;
    std::shared_ptr<EmbeddedTransport> transport;
    std::unique_ptr<BackendClient> client;
};

TEST_F(ClientEmbedded, BuildersReadAndWriteThroughTheEngine) {
    const QString first = addNote(QStringLiteral("first"));
    addNote(QStringLiteral("second, with \"quotes\""));
    transport->setUserId(kBob);
    wait(client->from("note_likes").insert(QJsonObject{{"note_id", first}, {"user_id", kBob}}).execute());
    transport->setUserId(kAlice);

    const QJsonArray rows = wait(client->from("notes")
                                     .select("*, note_likes: note_likes (count)")
                                     .eq("creator_id", kAlice)
                                     .order("created_at", {.ascending = true})
                                     .execute())
                                .toArray();
    EXPECT_EQ(titles(rows), (QStringList{"first", "second, with \"quotes\""}));
    EXPECT_EQ(rows[0][QStringLiteral("note_likes")], (QJsonArray{QJsonObject{{"count", 1}}}));

    // Values with the grammar's reserved characters go through `or` untouched.
    const QJsonArray found =
        wait(client->from("notes")
                 .select("title")
                 .orFilter(QStringLiteral("title.eq.%1,title.eq.nothing")
                               .arg(quoteFilterValue(QStringLiteral("second, with \"quotes\""))))
                 .execute())
            .toArray();
    EXPECT_EQ(titles(found), QStringList{"second, with \"quotes\""});

    wait(client->from("notes").update(QJsonObject{{"title", "renamed"}}).eq("id", first).execute());
    EXPECT_EQ(wait(client->from("notes").select("title").eq("id", first).single().execute())[QStringLiteral(
                  "title")],
              QJsonValue(QStringLiteral("renamed")));
    wait(client->from("notes").remove().eq("id", first).execute());
    EXPECT_EQ(wait(client->from("notes").select().eq("id", first).maybeSingle().execute()),
              QJsonValue(QJsonValue::Null));
    EXPECT_THROW(wait(client->from("notes").select().eq("id", first).single().execute()), BackendError);
}

TEST_F(ClientEmbedded, StreamFollowsInsertsUpdatesAndDeletes) {
    Stream<QJsonArray> stream =
        client->from("notes").stream({"id"}).eq("creator_id", kAlice).order("created_at", true);
    QList<QStringList> emitted;
    StreamSubscription subscription =
        stream.listen([&](const QJsonArray& rows) { emitted.append(titles(rows)); });
    ASSERT_TRUE(waitUntil([&] { return emitted.size() == 1; }));
    EXPECT_EQ(emitted.last(), QStringList{});

    const QString id = addNote(QStringLiteral("a"));
    ASSERT_TRUE(waitUntil([&] { return emitted.last() == QStringList{"a"}; }));
    addNote(QStringLiteral("b"));
    ASSERT_TRUE(waitUntil([&] { return emitted.last() == (QStringList{"a", "b"}); }));
    wait(client->from("notes").update(QJsonObject{{"title", "a2"}}).eq("id", id).execute());
    ASSERT_TRUE(waitUntil([&] { return emitted.last() == (QStringList{"a2", "b"}); }));
    wait(client->from("notes").remove().eq("id", id).execute());
    ASSERT_TRUE(waitUntil([&] { return emitted.last() == QStringList{"b"}; }));

    // Bob's note (written by his own client) is outside the filter: the list stays, nothing is emitted.
    const qsizetype before = emitted.size();
    std::shared_ptr<EmbeddedTransport> bobs = openTransport();
    bobs->setUserId(kBob);
    changeAndSettle([&] {
        wait(BackendClient(bobs)
                 .from("notes")
                 .insert(QJsonObject{{"title", "bob's"}, {"creator_id", kBob}, {"is_shared", true}})
                 .execute());
    });
    EXPECT_EQ(emitted.size(), before);

    subscription.cancel();
    changeAndSettle([&] { addNote(QStringLiteral("after cancel")); });
    EXPECT_EQ(emitted.size(), before);
}

TEST_F(ClientEmbedded, StreamSeesWritesOfAnotherProcessOnTheSameFolder) {
    std::shared_ptr<EmbeddedTransport> other = openTransport();
    other->setUserId(kAlice);
    BackendClient otherClient(other);

    QList<QStringList> emitted;
    StreamSubscription subscription = client->from("notes").stream({"id"}).order("title").asStream().listen(
        [&](const QJsonArray& rows) { emitted.append(titles(rows)); });
    ASSERT_TRUE(waitUntil([&] { return emitted.size() == 1; }));

    wait(otherClient.from("notes")
             .insert(QJsonObject{{"title", "from elsewhere"}, {"creator_id", kAlice}})
             .execute());
    EXPECT_TRUE(waitUntil([&] { return emitted.last() == QStringList{"from elsewhere"}; }));
}

}  // namespace
}  // namespace norv::backend
