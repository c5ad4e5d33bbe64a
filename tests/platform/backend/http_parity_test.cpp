/*
 * Runs the same query-builder calls against an embedded backend and a hosted one reached over
 * HTTP, and requires equal outcomes. The fixture builds both from one schema, signs the same user
 * up on each and stores a matching users row. The parity test then works through an ordered list
 * of calls, in which early writes supply the rows that later reads, updates and deletes act on.
 * The last test uses the hosted side alone, with two clients, and follows one client's inserts
 * through the other's live stream across a dropped connection.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <functional>

#include "platform/backend/backend_client.h"
#include "platform/backend/backend_error.h"
#include "platform/backend/backend_factory.h"
#include "tests/platform/backend/engine_fixture.h"
#include "tests/support/await_task.h"
#include "tests/support/fake_hosted_backend.h"
#include "tests/support/qt_printers.h"
#include "tests/support/wait.h"

namespace norv::test {
namespace {

using backend::BackendClient;
using backend::BackendError;
using backend::BackendServices;
using backend::InsertOptions;
using backend::MemorySessionStorage;
using backend::OrderOptions;
using Builder = std::function<backend::FilterBuilder(const BackendClient&)>;

// What one request gave: its data and count, or its error.
struct Outcome {
    QJsonValue data;
    // Empty when the response carried no count, which is not the same as a count of 0.
    std::optional<qint64> count;
    QString code;
    QString message;
    QString details;
    int status = 0;
    // Compares every field, so the two transports must agree on the wording of messages and
    // details as well as on codes.
    bool operator==(const Outcome&) const = default;
};

// The value is wrapped in a one-element array because QJsonDocument takes only arrays and objects
// at the top level; a null result prints as data=[null].
std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    return out << "data=" << QJsonDocument(QJsonArray{o.data}).toJson(QJsonDocument::Compact).toStdString()
               << " count=" << (o.count ? QString::number(*o.count).toStdString() : "-")
               << " code=" << o.code.toStdString() << " message=" << o.message.toStdString()
               << " details=" << o.details.toStdString() << " status=" << o.status;
}

// Folds success and failure into one value, so an expected error can be compared just like rows.
// On an error data stays null and count empty. Only BackendError is caught; any other exception
// escapes and fails the test.
Outcome run(const BackendClient& client, const Builder& build) {
    Outcome outcome;
    try {
        const backend::Response response = wait(build(client).executeResponse());
        outcome.data = response.data;
        outcome.count = response.count;
        outcome.status = response.status;
    } catch (const BackendError& error) {
        outcome.code = error.code;
        outcome.message = error.message;
        outcome.details = error.details;
        outcome.status = error.status;
    }
    return outcome;
}

// The same requests through the embedded transport and through the http transport to a hosted project
// (the fake one in front of its own embedded engine) must give the same rows, counts and errors.
class HttpParityTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The schema has to be on disk before either backend is created from it, and the host must
        // be running before its URL and key are read.
        writeFixtureSchema(schema());
        host = std::make_unique<FakeHostedBackend>(dir.filePath(QStringLiteral("hosted")), schema());
        hosted = createBackend(host->url().toString(), schema(), std::make_shared<MemorySessionStorage>(),
                               host->anonKey());
        // The first argument selects the transport: a URL gives the hosted one, the embedded:
        // prefix a local directory. Each side has its own session storage, so the sign-ins stay
        // apart.
        embedded = createBackend(QStringLiteral("embedded:") + dir.filePath(QStringLiteral("local")),
                                 schema(), std::make_shared<MemorySessionStorage>());
        // The list holds pointers because the services themselves would be copied into it. The
        // client lasts one iteration, yet the session must outlive it: later clients built from
        // the same services read currentSession() without signing in again.
        for (BackendServices* services : {&hosted, &embedded}) {
            BackendClient client(*services);
            const backend::AuthResponse signedUp =
                wait(client.auth().signUp(QStringLiteral("ann@mail.test"), QStringLiteral("pw-secret-1")));
            // Guards the dereferences below; a fatal failure in SetUp also keeps the test body
            // from running.
            ASSERT_TRUE(signedUp.session);
            QJsonObject user;
            user.insert(QStringLiteral("id"), signedUp.session->userId());
            user.insert(QStringLiteral("name"), QStringLiteral("ann"));
            wait(client.from(QStringLiteral("users")).insert(user).execute());
        }
    }

    QString schema() const { return dir.filePath(QStringLiteral("schema")); }

    // Runs each case on both backends before moving to the next, so their contents advance in
    // step. Cases are not independent: a write stays visible to those after it. A mismatch is not
    // fatal, and the trace names the case it came from.
    void expectSame(const QList<std::pair<const char*, Builder>>& cases) {
        for (const auto& [name, build] : cases) {
            SCOPED_TRACE(name);
            const Outcome local = run(BackendClient(embedded), build);
            const Outcome remote = run(BackendClient(hosted), build);
            EXPECT_EQ(remote, local);
        }
    }

    // Declared first and therefore destroyed last, so the directory is still there while the
    // backends and the host shut down.
    QTemporaryDir dir;
    std::unique_ptr<FakeHostedBackend> host;
    BackendServices hosted;
    BackendServices embedded;
};

TEST_F(HttpParityTest, ReadsWritesAndErrorsMatchTheEmbeddedTransport) {
    // Looked up per client, since each backend signed the user up on its own and the ids need not
    // match.
    const auto me = [](const BackendClient& c) { return c.auth().currentSession()->userId(); };
    // Packs in characters that have a meaning in filters, lists, patterns or query strings, and
    // ends in text shaped like a filter, so a missing escape would change which rows match.
    const QString hostile = QString::fromUtf8("a,b (c) \"q\" \\ 100% *x* 한글 & or=(rank.gt.0)");
    // The order matters. The first case creates ranks 1, 2 and 3, the reads rely on them, the
    // update touches 2 and 3, and the delete removes 1. The final read would show a rejected write
    // that had been stored on one side only.
    expectSame({
        {"bulk insert with hostile text, returning columns",
         [&](const BackendClient& c) {
             QJsonArray rows;
             const QList<std::pair<QString, int>> notes = {
                 {hostile, 1}, {QStringLiteral("plain"), 2}, {QString::fromUtf8("안녕 (hi)"), 3}};
             for (const auto& [title, rank] : notes) {
                 QJsonObject row;
                 row.insert(QStringLiteral("title"), title);
                 row.insert(QStringLiteral("rank"), rank);
                 row.insert(QStringLiteral("creator_id"), me(c));
                 // Stored as an array holding one object, which is the shape the path
                 // content->0->>insert reads in the or case.
                 row.insert(QStringLiteral("content"), QJsonArray{QJsonObject{{"insert", title}}});
                 rows.append(row);
             }
             return c.from("notes").insert(rows, InsertOptions{false}).select("title,rank,is_shared");
         }},
        {"a hostile value finds exactly its row",
         [&](const BackendClient& c) { return c.from("notes").select("title,rank").eq("title", hostile); }},
        {"an in list with hostile elements",
         [&](const BackendClient& c) {
             // The element x,y matches no row; if it were split at its comma the list would
             // change. Ranks 1 and 2 should match.
             return c.from("notes")
                 .select("rank")
                 .inFilter("title", {hostile, QStringLiteral("x,y"), QStringLiteral("plain")})
                 .order("rank");
         }},
        {"an or tree with a nested and and a JSON path",
         [](const BackendClient& c) {
             // Rank 3 matches the first branch. Rank 2 matches the nested one, being at least 1
             // and having plain as its inserted text. Rank 1 fails both.
             return c.from("notes")
                 .select("rank")
                 .orFilter(QString::fromUtf8("rank.eq.3,and(rank.gte.1,content->0->>insert.eq.plain)"))
                 .order("rank", OrderOptions{false});
         }},
        {"like with wildcards and a percent sign",
         [](const BackendClient& c) { return c.from("notes").select("rank").like("title", "*100%*"); }},
        {"order, range and an exact count",
         [](const BackendClient& c) {
             // The range is zero-based and inclusive, so 1 to 1 is just the second row, while the
             // count covers all three matches.
             return c.from("notes").select("title").order("rank", OrderOptions{false}).range(1, 1).count();
         }},
        {"count only", [](const BackendClient& c) { return c.from("notes").select().count().head(); }},
        {"an embedded resource",
         [](const BackendClient& c) {
             return c.from("notes").select("rank,users(name)").eq("rank", 2).single();
         }},
        {"single with no row",
         [](const BackendClient& c) { return c.from("notes").select("rank").eq("rank", 9).single(); }},
        {"single with several rows",
         [](const BackendClient& c) { return c.from("notes").select("rank").single(); }},
        {"maybeSingle with no row",
         [](const BackendClient& c) { return c.from("notes").select("rank").eq("rank", 9).maybeSingle(); }},
        {"maybeSingle with several rows",
         [](const BackendClient& c) { return c.from("notes").select("rank").maybeSingle(); }},
        {"update returning rows",
         [](const BackendClient& c) {
             return c.from("notes")
                 .update(QJsonObject{{"is_shared", true}})
                 .gte("rank", 2)
                 .select("rank,is_shared")
                 .order("rank");
         }},
        {"an unknown column in a write",
         [](const BackendClient& c) {
             return c.from("notes").update(QJsonObject{{"nope", 1}}).eq("rank", 1);
         }},
        {"a row naming an unknown user",
         [](const BackendClient& c) {
             // This user was never added to either backend, so creator_id points at nothing.
             return c.from("notes").insert(QJsonObject{{"title", "x"}, {"creator_id", kBob}});
         }},
        {"a duplicate key",
         [&](const BackendClient& c) {
             // SetUp already stored a users row under this id.
             return c.from("users").insert(QJsonObject{{"id", me(c)}, {"name", "ann"}});
         }},
        {"delete returning the rows",
         [](const BackendClient& c) { return c.from("notes").remove().eq("rank", 1).select("rank"); }},
        {"what is left",
         [](const BackendClient& c) { return c.from("notes").select("rank,title").order("rank"); }},
    });
}

// Keeps the order of the rows. A missing or non-numeric rank turns into 0, which is in none of the
// expected lists.
QList<int> ranksOf(const QJsonArray& rows) {
    QList<int> ranks;
    for (const QJsonValue& row : rows) ranks.append(row.toObject().value(QStringLiteral("rank")).toInt());
    return ranks;
}

// Two clients of one hosted project, built by the factory: rows one writes reach the other's stream over
// the realtime socket, and after the socket drops the list is read again, so nothing written meanwhile is
// lost.
TEST_F(HttpParityTest, RowsWrittenByOneClientReachAnotherClientsStreamAcrossADrop) {
    BackendClient writer(hosted);
    // Services of its own, with separate session storage, make this a second client, so it has to
    // sign in itself; the writer uses the session from SetUp.
    BackendClient reader(createBackend(host->url().toString(), schema(),
                                       std::make_shared<MemorySessionStorage>(), host->anonKey()));
    wait(reader.auth().signInWithPassword(QStringLiteral("ann@mail.test"), QStringLiteral("pw-secret-1")));
    const QString me = writer.auth().currentSession()->userId();
    // Waits for the insert to finish, so notes are stored in the order of the calls.
    const auto addNote = [&](int rank) {
        QJsonObject row;
        row.insert(QStringLiteral("title"), QStringLiteral("note %1").arg(rank));
        row.insert(QStringLiteral("rank"), rank);
        row.insert(QStringLiteral("creator_id"), me);
        wait(writer.from(QStringLiteral("notes")).insert(row).execute());
    };
    // Stored before anyone listens, so the stream's first read has to deliver it.
    addNote(1);

    // Declared before the subscription and so destroyed after it, because the callback writes
    // here. Each entry is a whole list, not a change to the previous one.
    QList<QList<int>> seen;
    StreamSubscription subscription =
        reader.from(QStringLiteral("notes"))
            .stream({QStringLiteral("id")})
            .order(QStringLiteral("rank"))
            .asStream()
            .listen([&](const QJsonArray& rows) { seen.append(ranksOf(rows)); });
    // Looks at the latest list and not at how many arrived, as the same list may come more than
    // once. The emptiness check must come before last(); later waits can leave it out because seen
    // never shrinks.
    ASSERT_TRUE(waitUntil([&] { return !seen.isEmpty() && seen.last() == QList<int>{1}; }));
    // The socket has to be up before the next insert, which is meant to arrive through it.
    ASSERT_TRUE(waitUntil([&] { return host->realtimeConnectionCount() == 1; }));

    addNote(2);
    ASSERT_TRUE(waitUntil([&] { return seen.last() == QList<int>({1, 2}); })) << seen.size();

    host->dropRealtimeConnections();
    addNote(3);  // while the reader's socket is down: only the read after the reconnect can show it
    ASSERT_TRUE(waitUntil([&] { return seen.last() == QList<int>({1, 2, 3}); })) << seen.size();
    // The list may be read again before the new socket has joined: the socket comes back all the same.
    EXPECT_TRUE(waitUntil([&] { return host->realtimeConnectionCount() == 1; }));
}

}  // namespace
}  // namespace norv::test
