/*
 * Runs the backend client against a real embedded engine in a temporary folder, checking builder
 * queries, live streams, and which readers and streams a write reaches. Writes go through `client`
 * to the transport. The second fixture puts a counting transport over that same one and lets its
 * streams read through it, so a read done again shows up as a higher count. Notices and answers
 * arrive asynchronously, so a test first waits for delivery and for the reads it set off, and then
 * compares. Checks that nothing happened depend on that wait most of all.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QProcess>
#include <functional>
#include <random>
#include <vector>

#include "platform/backend/backend_client.h"
#include "platform/backend/embedded/embedded_transport.h"
#include "platform/backend/filter_parser.h"
#include "platform/backend/forwarding_transport.h"
#include "platform/backend/table_watch.h"
#include "tests/platform/backend/engine_fixture.h"
#include "tests/support/await_task.h"
#include "tests/support/wait.h"

namespace norv::backend {
namespace {

using norv::test::kAlice;
using norv::test::kBob;
using norv::test::wait;
using norv::test::waitUntil;

// A row without a title adds an empty string, so the result has one entry for each row, in row
// order.
QStringList titles(const QJsonArray& rows) {
    QStringList out;
    for (const QJsonValue& row : rows) out.append(row[QStringLiteral("title")].toString());
    return out;
}

// Passes everything to the embedded transport and counts the reads, by table and first filter
// ("notes:id=<uuid>", "notes:*").
class CountingTransport : public ForwardingTransport {
public:
    using ForwardingTransport::ForwardingTransport;

    // The key has to be built before the query is moved into the base call. Later filters are left
    // out of it, so two reads that differ only after their first filter count as the same one.
    QCoro::Task<Response> execute(Query query) override {
        if (query.operation == Operation::Select) {
            const QString filter = query.filters.isEmpty()
                                       ? QStringLiteral("*")
                                       : query.filters.first().column + u'=' + query.filters.first().value;
            ++reads[query.table + u':' + filter];
        }
        return ForwardingTransport::execute(std::move(query));
    }

    // Keys appear on their first read, so a key that is absent means zero reads.
    QHash<QString, int> reads;
};

// The client over a real embedded backend in a temporary folder, Alice and Bob registered.
class ClientEmbedded : public ::testing::Test {
protected:
    // The schema files must be in place before the transport that is given their folder is used.
    // Each user's row is written while the transport acts as that user.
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
        // The loop ends as Bob. The tests start out as Alice, and `addNote` names her as creator.
        transport->setUserId(kAlice);
    }

    // Each call gives a separate transport with its own user id over the same two folders, so a
    // test can have a second writer without changing who `client` acts as.
    std::shared_ptr<EmbeddedTransport> openTransport() {
        return std::make_shared<EmbeddedTransport>(dir.filePath(QStringLiteral("data")),
                                                   dir.filePath(QStringLiteral("schema")));
    }

    // The creator is Alice whatever user the transport acts as at the time. The insert sends no id
    // and asks for the one the row got, which callers use to address the note later.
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
        // Declared before `witness` so that it outlives the listener that holds a reference to it.
        int heard = 0;
        const auto witness = transport->subscribe(QStringLiteral("notes"), [&heard] { ++heard; });
        change();
        // A failed assertion here leaves this helper only; the calling test goes on.
        ASSERT_TRUE(waitUntil([&] { return heard > 0; }));
        wait(client->from("notes").select("id").execute());
        ASSERT_TRUE(norv::test::flushEvents());
    }

    // Declared first, hence destroyed last: the folder is still there while the fixture lets go of
    // its client and transport.
    QTemporaryDir dir;
    std::shared_ptr<EmbeddedTransport> transport;
    std::unique_ptr<BackendClient> client;
};

TEST_F(ClientEmbedded, BuildersReadAndWriteThroughTheEngine) {
    const QString first = addNote(QStringLiteral("first"));
    addNote(QStringLiteral("second, with \"quotes\""));
    // Bob adds the like and Alice reads it back, so the count of 1 below covers a row written by
    // another user.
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
    // An embedded count comes back as an array holding one object, not as a bare number.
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
    // With no matching row, `maybeSingle` gives null, while `single` on the same query throws.
    EXPECT_EQ(wait(client->from("notes").select().eq("id", first).maybeSingle().execute()),
              QJsonValue(QJsonValue::Null));
    EXPECT_THROW(wait(client->from("notes").select().eq("id", first).single().execute()), BackendError);
}

TEST_F(ClientEmbedded, StreamFollowsInsertsUpdatesAndDeletes) {
    Stream<QJsonArray> stream =
        client->from("notes").stream({"id"}).eq("creator_id", kAlice).order("created_at", true);
    // Outlives the subscription declared after it, whose callback appends here.
    QList<QStringList> emitted;
    StreamSubscription subscription =
        stream.listen([&](const QJsonArray& rows) { emitted.append(titles(rows)); });
    // The first emission comes even though the list is empty, so from here on `emitted.last()` has
    // something to return.
    ASSERT_TRUE(waitUntil([&] { return emitted.size() == 1; }));
    EXPECT_EQ(emitted.last(), QStringList{});

    const QString id = addNote(QStringLiteral("a"));
    // Waiting for the content of the last emission rather than for a number of them lets the
    // stream emit more than once per write.
    ASSERT_TRUE(waitUntil([&] { return emitted.last() == QStringList{"a"}; }));
    addNote(QStringLiteral("b"));
    ASSERT_TRUE(waitUntil([&] { return emitted.last() == (QStringList{"a", "b"}); }));
    wait(client->from("notes").update(QJsonObject{{"title", "a2"}}).eq("id", id).execute());
    ASSERT_TRUE(waitUntil([&] { return emitted.last() == (QStringList{"a2", "b"}); }));
    wait(client->from("notes").remove().eq("id", id).execute());
    ASSERT_TRUE(waitUntil([&] { return emitted.last() == QStringList{"b"}; }));

    // Bob's note (written by his own client) is outside the filter: the list stays, nothing is emitted.
    const qsizetype before = emitted.size();
    // Bob gets a transport of his own; switching the user on the shared one would also change whom
    // the stream reads as.
    std::shared_ptr<EmbeddedTransport> bobs = openTransport();
    bobs->setUserId(kBob);
    // An emission that should not come cannot be waited for, so the write is settled first and the
    // count compared afterwards.
    changeAndSettle([&] {
        wait(BackendClient(bobs)
                 .from("notes")
                 .insert(QJsonObject{{"title", "bob's"}, {"creator_id", kBob}, {"is_shared", true}})
                 .execute());
    });
    EXPECT_EQ(emitted.size(), before);

    subscription.cancel();
    // This note is Alice's and passes the stream's filter, so without the cancel it would have
    // been emitted.
    changeAndSettle([&] { addNote(QStringLiteral("after cancel")); });
    EXPECT_EQ(emitted.size(), before);
}

// The write goes through a second transport and client that share nothing with the listening ones
// here but the data and schema folders, so the news of it has to travel by way of those.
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

TEST_F(ClientEmbedded, TheSharedRowWatchCallsEveryReaderAWriteMayConcern) {
    // Readers of equalities on columns whose written values change, and one of every row; after each write
    // of a long random run, exactly the readers of an equality that the written row met before or after the
    // write, as the engine's own eq reads it, are called: none is missed, none called for nothing.
    QStringList folderIds;
    for (const char* name : {"f0", "f1", "f2"})
        folderIds.append(wait(client->from("folders")
                                  .insert(QJsonObject{{"name", name}, {"owner_id", kAlice}})
                                  .select("id")
                                  .single()
                                  .execute())[QStringLiteral("id")]
                             .toString());
    QStringList noteIds;
    for (const char* title : {"a", "b", "c"}) noteIds.append(addNote(QString::fromLatin1(title)));

    // One registered reader: the equality it stands for, how often it was called since the
    // counters were last cleared, and its place in the watch.
    struct Reader {
        QString column;  // empty: every row
        QString value;
        int calls = 0;
        std::unique_ptr<TableWatch::Reader> place = {};
    };
    std::vector<Reader> readers;
    for (const QString& folder : folderIds) readers.push_back({"folder_id", folder});
    // The id of the second folder again, in upper case. The expectation comes from the engine's
    // own `eq`, so the watch has to treat letter case just as the engine does.
    readers.push_back({"folder_id", folderIds[1].toUpper()});
    for (const char* shared : {"true", "false"}) readers.push_back({"is_shared", shared});
    for (const char* rank : {"1", "2", "3"}) readers.push_back({"rank", rank});
    for (const char* title : {"a", "b", "c", "d"}) readers.push_back({"title", title});
    // Only the three starting notes get a reader by id. Once such a note is deleted, its reader
    // should not be called again.
    for (const QString& id : noteIds) readers.push_back({"id", id});
    readers.push_back({});
    const auto watch = TableWatch::of(transport, QStringLiteral("notes"));
    ASSERT_TRUE(watch);
    // The callbacks keep references to elements of `readers`, so the vector must be complete by
    // now: a later `push_back` could move the elements and leave those references dangling.
    for (Reader& reader : readers) {
        std::optional<RowFilter> filter;
        if (!reader.column.isEmpty())
            filter = RowFilter{reader.column, reader.value, reader.column == QLatin1String("id")};
        reader.place = watch->add(filter, [&reader] { ++reader.calls; });
    }
    // The notes a reader's equality holds for.
    const auto matching = [&](const Reader& reader) {
        QStringList ids;
        auto select = client->from("notes").select("id");
        // `eq` narrows `select` in place; its return value is not needed.
        if (!reader.column.isEmpty()) select.eq(reader.column, reader.value);
        for (const QJsonValue& row : wait(select.execute()).toArray())
            ids.append(row[QStringLiteral("id")].toString());
        return ids;
    };

    // The fixed seed makes the picks the same on each run, so a failing step number can be
    // reproduced.
    std::mt19937 random(43);
    // Gives 0 to n - 1. `n` must be above zero, which the note list meets because a step with
    // fewer than three notes inserts one instead of picking.
    const auto pick = [&](int n) { return int(random() % unsigned(n)); };
    // Each column is included half the time, and an included folder or rank is null one time in
    // four. The values come from the same small sets the readers ask for, so rows keep moving in
    // and out of the equalities. If no column was drawn, a title is set so that the write is not
    // empty.
    const auto someValues = [&] {
        QJsonObject values;
        if (pick(2)) values.insert("folder_id", pick(4) ? QJsonValue(folderIds[pick(3)]) : QJsonValue());
        if (pick(2)) values.insert("is_shared", bool(pick(2)));
        if (pick(2)) values.insert("rank", pick(4) ? QJsonValue(1 + pick(3)) : QJsonValue());
        if (pick(2)) values.insert("title", QString(QChar(u'a' + pick(4))));
        if (values.isEmpty()) values.insert("title", QStringLiteral("d"));
        return values;
    };
    int calledFor = 0;
    for (int step = 0; step < 80; ++step) {
        std::vector<QStringList> before;
        // Asked before the write, because afterwards the engine can no longer tell which
        // equalities the old row met.
        for (const Reader& reader : readers) before.push_back(matching(reader));
        // Delivers notices still queued from earlier writes before the counters are cleared, so
        // that none of them is credited to this step.
        ASSERT_TRUE(norv::test::flushEvents());
        for (Reader& reader : readers) reader.calls = 0;
        QString written;
        QString what;
        // With three notes or more, one step in five inserts, one deletes and three update.
        const int kind = noteIds.size() < 3 ? 0 : pick(5);
        if (kind == 0) {
            QJsonObject row = someValues();
            row.insert("creator_id", kAlice);
            written =
                wait(client->from("notes").insert(row).select("id").single().execute())[QStringLiteral("id")]
                    .toString();
            noteIds.append(written);
            what = QStringLiteral("insert ") + QJsonDocument(row).toJson(QJsonDocument::Compact);
        } else if (kind == 1) {
            // Taken out of the list as well, so no later step picks a deleted note.
            written = noteIds.takeAt(pick(int(noteIds.size())));
            wait(client->from("notes").remove().eq("id", written).execute());
            what = QStringLiteral("delete");
        } else {
            written = noteIds[pick(int(noteIds.size()))];
            const QJsonObject values = someValues();
            wait(client->from("notes").update(values).eq("id", written).execute());
            what = QStringLiteral("update ") + QJsonDocument(values).toJson(QJsonDocument::Compact);
        }
        ASSERT_TRUE(norv::test::flushEvents());
        for (size_t r = 0; r < readers.size(); ++r) {
            const Reader& reader = readers[r];
            // Moving a note from rank 1 to rank 3 concerns the readers of 1 and of 3 but not of 2.
            // Changing only its title still concerns the reader of its unchanged rank, which it
            // meets both before and after.
            const bool concerned =
                reader.column.isEmpty() || before[r].contains(written) || matching(reader).contains(written);
            EXPECT_EQ(reader.calls > 0, concerned)
                << "step " << step << ": " << qPrintable(what) << " of " << qPrintable(written) << ", reader "
                << qPrintable(reader.column) << "=" << qPrintable(reader.value);
            // The reader of every row is left out, since each write concerns it and would inflate
            // the count.
            if (concerned && !reader.column.isEmpty()) ++calledFor;
        }
    }
    // The run met the equalities often enough to mean something.
    EXPECT_GT(calledFor, 100);
}

// Streams of one table, each reading the rows of one equality (or all rows), over a counting transport.
class ClientEmbeddedReach : public ClientEmbedded {
protected:
    // The notes are put in folder 1 before any stream starts, so this setup causes no reads by the
    // streams. Folder 2 starts out empty. The test may begin once each stream has emitted its
    // first list and the queue is drained.
    void SetUp() override {
        ClientEmbedded::SetUp();
        counting = std::make_shared<CountingTransport>(transport);
        counted = std::make_unique<BackendClient>(counting);
        folder1 = addFolder(QStringLiteral("f1"));
        folder2 = addFolder(QStringLiteral("f2"));
        noteA = addNote(QStringLiteral("a"));
        noteB = addNote(QStringLiteral("b"));
        for (const QString& id : {noteA, noteB})
            wait(client->from("notes").update(QJsonObject{{"folder_id", folder1}}).eq("id", id).execute());
        watch("notes A", "notes", "id", noteA);
        watch("notes B", "notes", "id", noteB);
        watch("likes of A", "note_likes", "note_id", noteA);
        watch("likes of B", "note_likes", "note_id", noteB);
        watch("folder 1", "notes", "folder_id", folder1);
        watch("folder 2", "notes", "folder_id", folder2);
        watch("all notes", "notes", {}, {});
        ASSERT_TRUE(waitUntil([&] { return emissions == int(streams.size()); }));
        settle();
    }

    QString addFolder(const QString& name) {
        return wait(client->from("folders")
                        .insert(QJsonObject{{"name", name}, {"owner_id", kAlice}})
                        .select("id")
                        .single()
                        .execute())[QStringLiteral("id")]
            .toString();
    }

    // The name under which the stream's reads are looked up must be spelled just as
    // `CountingTransport` builds its key, such as `notes:folder_id=<uuid>` or `notes:*`. The
    // equality is the builder's first filter, so it is the one that ends up in the key.
    void watch(const QString& name, const QString& table, const QString& column, const QString& value) {
        StreamBuilder builder = counted->from(table).stream({"id"});
        if (!column.isEmpty()) builder.eq(column, value);
        readName.insert(name,
                        table + u':' + (column.isEmpty() ? QStringLiteral("*") : column + u'=' + value));
        streams.push_back(Stream<QJsonArray>(builder).listen([this](const QJsonArray&) { ++emissions; }));
    }

    // Waits until the notices of the last write were delivered and the reads they caused came back: the
    // notices are queued here before the write's answer, and a read sent now is answered after theirs.
    void settle() {
        ASSERT_TRUE(norv::test::flushEvents());
        // Reads `users`, which no stream here watches, so this query does not show up in `reread`.
        wait(counted->from("users").select("id").execute());
        ASSERT_TRUE(norv::test::flushEvents());
    }

    // The streams that read again since the last call.
    QStringList reread() {
        QStringList names;
        for (auto it = readName.cbegin(); it != readName.cend(); ++it) {
            if (counting->reads.value(it.value()) != seen.value(it.key())) names.append(it.key());
            seen.insert(it.key(), counting->reads.value(it.value()));
        }
        names.sort();
        return names;
    }

    std::shared_ptr<CountingTransport> counting;
    std::unique_ptr<BackendClient> counted;
    QString folder1, folder2, noteA, noteB;
    QHash<QString, QString> readName;  // stream -> what its reads count under
    // Stream name to its read count as of the last `reread`.
    QHash<QString, int> seen;
    std::vector<StreamSubscription> streams;
    // First and later emissions of all the streams together.
    int emissions = 0;
};

TEST_F(ClientEmbeddedReach, AWriteRereadsOnlyTheStreamsWhoseRowsItMayTouch) {
    // `reread` lists the expected streams in sorted order, to match what the fixture's method
    // returns.
    struct Case {
        const char* write;
        std::function<void()> run;
        QStringList reread;
    };
    // The cases run in order on the same rows, each starting from what the one before left. B is
    // in folder 2 by the time it is deleted, so folder 1 is not read again then.
    const Case cases[] = {
        {"a like of A, which also counts on A",
         [&] {
             wait(client->from("note_likes")
                      .insert(QJsonObject{{"note_id", noteA}, {"user_id", kAlice}})
                      .execute());
         },
         {"all notes", "folder 1", "likes of A", "notes A"}},
        {"a new title for B",
         [&] {
             wait(client->from("notes").update(QJsonObject{{"title", "b2"}}).eq("id", noteB).execute());
         },
         {"all notes", "folder 1", "notes B"}},
        {"B moved out of folder 1 into folder 2",
         [&] {
             // Both folders read again: the old one loses the row and the new one gains it.
             wait(
                 client->from("notes").update(QJsonObject{{"folder_id", folder2}}).eq("id", noteB).execute());
         },
         {"all notes", "folder 1", "folder 2", "notes B"}},
        {"the like of A taken back",
         [&] { wait(client->from("note_likes").remove().eq("note_id", noteA).execute()); },
         {"all notes", "folder 1", "likes of A", "notes A"}},
        {"B deleted",
         [&] { wait(client->from("notes").remove().eq("id", noteB).execute()); },
         {"all notes", "folder 2", "notes B"}},
        {"a note in no folder", [&] { addNote(QStringLiteral("c")); }, {"all notes"}},
    };
    // Drops the reads made during setup, so the first case is charged with its own only.
    reread();
    for (const Case& c : cases) {
        c.run();
        settle();
        EXPECT_EQ(reread(), c.reread) << c.write;
    }
}

TEST_F(ClientEmbeddedReach, AnotherProcessesWriteRereadsEveryStreamOfItsTable) {
    reread();
    QProcess writer;  // the engine tests' writer: one note of Alice's through its own connection
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("NORV_ENGINE_WRITER_DATA", dir.filePath(QStringLiteral("data")));
    env.insert("NORV_ENGINE_WRITER_SCHEMA", dir.filePath(QStringLiteral("schema")));
    writer.setProcessEnvironment(env);
    // Starts this same test program again without arguments; the two variables tell it which
    // folders to work on.
    writer.start(QCoreApplication::applicationFilePath(), {});
    ASSERT_TRUE(writer.waitForFinished(10000));
    ASSERT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();
    // Which rows it wrote is not known here: every stream of its table reads again, the other table's not.
    const QStringList all{"all notes", "folder 1", "folder 2", "notes A", "notes B"};
    QStringList heard;
    EXPECT_TRUE(waitUntil([&] {
        // The streams may read again at different moments, and each `reread` call reports only
        // what is new, so the names are gathered over the polls until the set is complete.
        heard += reread();
        heard.removeDuplicates();
        heard.sort();
        return heard == all;
    })) << heard.join(", ").toStdString();
    settle();
    // Once everything has settled, no stream has read again beyond what was already gathered, nor
    // has either stream of likes.
    EXPECT_EQ(reread(), QStringList{});
}

}  // namespace
}  // namespace norv::backend
