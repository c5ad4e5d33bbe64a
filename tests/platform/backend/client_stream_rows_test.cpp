// Ordered table streams take in a write by reading again only the written rows where they can; what they
// emit must still be exactly what reading the whole list gives.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <functional>
#include <random>
#include <vector>

#include "platform/backend/backend_client.h"
#include "platform/backend/embedded/embedded_transport.h"
#include "platform/backend/forwarding_transport.h"
#include "tests/platform/backend/engine_fixture.h"
#include "tests/support/await_task.h"
#include "tests/support/wait.h"

namespace norv::backend {
namespace {

using norv::test::kAlice;
using norv::test::wait;
using norv::test::waitUntil;

// Whether a read is one of rows by key (the last filter an `in` on the id) rather than of a whole list.
bool readsRowsByKey(const Query& query) {
    return !query.filters.isEmpty() && query.filters.last().op == QLatin1String("in") &&
           query.filters.last().column == QLatin1String("id");
}

// Passes everything on, counting the reads of notes (whole lists and rows by key) and those in flight.
class ReadCounting : public ForwardingTransport {
public:
    using ForwardingTransport::ForwardingTransport;

    QCoro::Task<Response> execute(Query query) override {
        const bool counted = query.operation == Operation::Select && query.table == QLatin1String("notes");
        if (counted) ++(readsRowsByKey(query) ? rowReads : wholeReads);
        ++inFlight;
        std::exception_ptr failure;
        Response response;
        try {
            auto request = ForwardingTransport::execute(std::move(query));
            response = co_await request;
        } catch (...) {
            failure = std::current_exception();
        }
        --inFlight;
        if (failure) std::rethrow_exception(failure);
        co_return response;
    }

    int wholeReads = 0;
    int rowReads = 0;
    int inFlight = 0;
};

struct ListCase {
    const char* name;
    std::function<void(StreamBuilder&)> shape;
};

class ClientStreamRows : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        norv::test::writeFixtureSchema(dir.filePath(QStringLiteral("schema")));
        engine = std::make_shared<EmbeddedTransport>(dir.filePath(QStringLiteral("data")),
                                                     dir.filePath(QStringLiteral("schema")));
        counting = std::make_shared<ReadCounting>(engine);
        client = std::make_unique<BackendClient>(counting);
        engine->setUserId(kAlice);
        wait(client->from("users").insert(QJsonObject{{"id", kAlice}, {"name", "alice"}}).execute());
        for (const char* name : {"f1", "f2"})
            folders.append(wait(client->from("folders")
                                    .insert(QJsonObject{{"name", name}, {"owner_id", kAlice}})
                                    .select("id")
                                    .single()
                                    .execute())[QStringLiteral("id")]
                               .toString());
    }

    QString addNote(const QJsonObject& values) {
        QJsonObject row = values;
        row.insert(QStringLiteral("creator_id"), kAlice);
        return wait(client->from("notes").insert(row).select("id").single().execute())[QStringLiteral("id")]
            .toString();
    }

    void update(const QString& id, const QJsonObject& values) {
        wait(client->from("notes").update(values).eq("id", id).execute());
    }

    // Waits until every notice was delivered and every read it caused has come back.
    void settle() {
        ASSERT_TRUE(waitUntil([&] { return norv::test::flushEvents() && counting->inFlight == 0; }));
        ASSERT_TRUE(norv::test::flushEvents());
        ASSERT_EQ(counting->inFlight, 0);
    }

    QJsonArray wholeRead(const StreamBuilder& builder) {
        return wait(engine->execute(builder.query())).data.toArray();
    }

    QTemporaryDir dir;
    std::shared_ptr<EmbeddedTransport> engine;
    std::shared_ptr<ReadCounting> counting;
    std::unique_ptr<BackendClient> client;
    QStringList folders;
};

QStringList listedTitles(const QJsonArray& rows) {
    QStringList out;
    for (const QJsonValue& row : rows) out.append(row[QStringLiteral("title")].toString());
    return out;
}

TEST_F(ClientStreamRows, ANewValueOfAListedRowReadsOnlyThatRow) {
    const QString a = addNote({{"title", "a"}, {"rank", 1}});
    addNote({{"title", "b"}, {"rank", 2}});
    addNote({{"title", "c"}, {"rank", 3}});
    QList<QJsonArray> emitted;
    StreamSubscription subscription = client->from("notes").stream({"id"}).order("rank").asStream().listen(
        [&](const QJsonArray& rows) { emitted.append(rows); });
    settle();
    ASSERT_EQ(emitted.size(), 1);
    const int whole = counting->wholeReads;

    update(a, {{"title", "a2"}});
    settle();
    ASSERT_EQ(emitted.size(), 2);
    EXPECT_EQ(listedTitles(emitted.last()), (QStringList{"a2", "b", "c"}));
    EXPECT_EQ(counting->wholeReads, whole);
    EXPECT_EQ(counting->rowReads, 1);

    // A new rank that puts it strictly between others moves it there, still without reading the list.
    update(a, {{"rank", 5}});
    settle();
    EXPECT_EQ(listedTitles(emitted.last()), (QStringList{"b", "c", "a2"}));
    EXPECT_EQ(counting->wholeReads, whole);

    // Equal to a neighbour's, where it lands is the backend's to say: the list is read whole.
    update(a, {{"rank", 2}});
    settle();
    EXPECT_EQ(emitted.last(), wholeRead(client->from("notes").stream({"id"}).order("rank")));
    EXPECT_EQ(counting->wholeReads, whole + 1);

    // A new row of a rank no other has is read alone and placed by it.
    addNote({{"title", "d"}, {"rank", 4}});
    settle();
    EXPECT_EQ(listedTitles(emitted.last()), (QStringList{"a2", "b", "c", "d"}));
    EXPECT_EQ(counting->wholeReads, whole + 1);

    // Beside an equal rank, the list is read whole.
    addNote({{"title", "e"}, {"rank", 4}});
    settle();
    EXPECT_EQ(emitted.last(), wholeRead(client->from("notes").stream({"id"}).order("rank")));
    EXPECT_EQ(counting->wholeReads, whole + 2);

    // A new row of a list with a limit may push another out: the list is read whole.
    QList<QJsonArray> limited;
    StreamSubscription firstThree =
        client->from("notes").stream({"id"}).order("rank").limit(3).asStream().listen(
            [&](const QJsonArray& rows) { limited.append(rows); });
    settle();
    const int wholeBefore = counting->wholeReads;
    addNote({{"title", "f"}, {"rank", 0}});
    settle();
    EXPECT_EQ(listedTitles(limited.last()), (QStringList{"f", "a2", "b"}));
    EXPECT_EQ(listedTitles(emitted.last()).first(), QStringLiteral("f"));
    EXPECT_EQ(counting->wholeReads, wholeBefore + 1);  // the limited list only
}

TEST_F(ClientStreamRows, AListOfThousandsIsPatchedAsAShortOneIs) {
    QJsonArray rows;
    for (int i = 0; i < 1500; ++i)
        rows.append(
            QJsonObject{{"title", QStringLiteral("n%1").arg(i)}, {"rank", i}, {"creator_id", kAlice}});
    const QJsonArray ids = wait(client->from("notes").insert(rows).select("id").execute()).toArray();
    const QString first = ids.first()[QStringLiteral("id")].toString();
    const QString middle = ids[700][QStringLiteral("id")].toString();
    const QString early = ids[100][QStringLiteral("id")].toString();
    const QString late = ids[1400][QStringLiteral("id")].toString();
    QList<QJsonArray> emitted;
    StreamSubscription subscription = client->from("notes").stream({"id"}).order("rank").asStream().listen(
        [&](const QJsonArray& list) { emitted.append(list); });
    ASSERT_TRUE(waitUntil([&] { return emitted.size() == 1; }));
    const int whole = counting->wholeReads;

    // A new value in place, then moves to the top and to the end: each read as its row only, the list
    // patched; each move finds its row where the patches before left it.
    const struct {
        QString id;
        QJsonObject values;
    } writes[] = {{middle, {{"title", "changed"}}},
                  {late, {{"rank", -1}}},
                  {first, {{"rank", 5000}}},
                  {early, {{"rank", 7000}}}};
    for (const auto& write : writes) {
        const qsizetype before = emitted.size();
        update(write.id, write.values);
        ASSERT_TRUE(waitUntil([&] { return emitted.size() > before; }));
        EXPECT_EQ(emitted.last(), wholeRead(client->from("notes").stream({"id"}).order("rank")));
    }
    EXPECT_EQ(counting->wholeReads, whole);
    EXPECT_EQ(counting->rowReads, 4);
    const QStringList titles = listedTitles(emitted.last());
    EXPECT_EQ(titles.size(), 1500);
    EXPECT_EQ(titles[699], QStringLiteral("changed"));
    EXPECT_EQ(titles.first(), QStringLiteral("n1400"));
    EXPECT_EQ(titles.mid(1498), (QStringList{"n0", "n100"}));
}

// A list ordered down to its key has a place for every row: a like among equal counts moves its row by the
// times and keys of its neighbours, read as that row alone.
TEST_F(ClientStreamRows, ALikeAmongEqualCountsIsPatchedIntoItsPlace) {
    const auto at = [](int second) {
        return QStringLiteral("2026-01-01T00:00:%1+00:00").arg(second, 2, 10, QLatin1Char('0'));
    };
    QStringList ids;
    // Two notes share a time, so their keys decide between them.
    for (const int second : {1, 2, 2, 3, 4, 5})
        ids.append(addNote({{"title", QStringLiteral("n%1").arg(ids.size())}, {"created_at", at(second)}}));
    const auto popular = [&] {
        return client->from("notes")
            .stream({"id"})
            .order("likes_count", false)
            .order("created_at", false)
            .order("id", false);
    };
    QList<QJsonArray> emitted;
    StreamSubscription subscription =
        popular().asStream().listen([&](const QJsonArray& rows) { emitted.append(rows); });
    settle();
    ASSERT_EQ(emitted.size(), 1);
    const int whole = counting->wholeReads;

    const struct {
        int note;
        bool like;
    } writes[] = {{4, true}, {1, true}, {2, true}, {0, true}, {1, false}, {4, false}};
    int rowReads = counting->rowReads;
    for (const auto& write : writes) {
        if (write.like)
            wait(client->from("note_likes")
                     .insert(QJsonObject{{"note_id", ids[write.note]}, {"user_id", kAlice}})
                     .execute());
        else
            wait(client->from("note_likes").remove().eq("note_id", ids[write.note]).execute());
        settle();
        EXPECT_EQ(emitted.last(), wholeRead(popular())) << "note " << write.note;
        EXPECT_EQ(counting->rowReads, ++rowReads) << "note " << write.note;
    }
    EXPECT_EQ(counting->wholeReads, whole);
    // Liked: n2 and n0, newest first; then the others.
    const QStringList titles = listedTitles(emitted.last());
    EXPECT_EQ(titles.mid(0, 2), (QStringList{"n2", "n0"}));
    EXPECT_EQ(titles.size(), 6);
}

// Random writes of every kind against lists of every shape: after each, every list's last emission equals
// a fresh read of the whole list.
TEST_F(ClientStreamRows, PatchedListsEqualAWholeReadAfterEveryWrite) {
    const std::vector<ListCase> lists = {
        {"by rank", [](StreamBuilder& b) { b.order("rank"); }},
        {"by likes, most first", [](StreamBuilder& b) { b.order("likes_count", false); }},
        {"by score then rank, first 5",
         [](StreamBuilder& b) { b.order("score", false).order("rank").limit(5); }},
        {"Alice's by creation", [](StreamBuilder& b) { b.eq("creator_id", kAlice).order("created_at"); }},
        {"by likes, newest first, then key",
         [](StreamBuilder& b) {
             b.order("likes_count", false).order("created_at", false).order("id", false);
         }},
        {"rank at least 2, highest 4 first",
         [](StreamBuilder& b) { b.gte("rank", 2).order("rank", false).limit(4); }},
        {"by title, first 6", [](StreamBuilder& b) { b.order("title").limit(6); }},
        {"not shared, by likes then score",
         [](StreamBuilder& b) { b.eq("is_shared", false).order("likes_count").order("score", false); }},
        {"by rank, first 40", [](StreamBuilder& b) { b.order("rank").limit(40); }},
    };
    const QString folder1 = folders[0];
    std::vector<StreamBuilder> builders;
    std::vector<QList<QJsonArray>> emitted(lists.size());
    std::vector<StreamSubscription> subscriptions;

    std::mt19937 random(43);
    const auto pick = [&](int count) { return int(random() % unsigned(count)); };
    const auto someRank = [&]() -> QJsonValue {
        const int r = pick(7);
        return r == 6 ? QJsonValue(QJsonValue::Null) : QJsonValue(r);
    };
    QStringList ids;
    for (int i = 0; i < 12; ++i)
        ids.append(addNote({{"title", QStringLiteral("n%1").arg(i)},
                            {"rank", someRank()},
                            {"score", pick(4) * 0.5},
                            {"folder_id", i % 2 ? folder1 : QJsonValue(QJsonValue::Null)}}));
    for (size_t i = 0; i < lists.size(); ++i) {
        StreamBuilder builder = client->from("notes").stream({"id"});
        lists[i].shape(builder);
        builders.push_back(builder);
        subscriptions.push_back(Stream<QJsonArray>(builder).listen(
            [&emitted, i](const QJsonArray& rows) { emitted[i].append(rows); }));
    }
    settle();
    const int wholeAtStart = counting->wholeReads;

    int writes = 0;
    QHash<QString, bool> liked;
    for (int step = 0; step < 160; ++step) {
        const QString id = ids[pick(int(ids.size()))];
        QString write;
        switch (pick(10)) {
            case 0:
            case 1:
                write = QStringLiteral("a new title");
                update(id, {{"title", QStringLiteral("t%1").arg(pick(20))}});
                break;
            case 2:
            case 3:
                write = QStringLiteral("a new rank");
                update(id, {{"rank", someRank()}});
                break;
            case 4:
                write = QStringLiteral("a new score");
                update(id, {{"score", pick(4) * 0.5}});
                break;
            case 5:
                write = QStringLiteral("shared or not");
                update(id, {{"is_shared", bool(pick(2))}});
                break;
            case 6:
                write = QStringLiteral("a like or its removal");
                if (liked.value(id))
                    wait(client->from("note_likes").remove().eq("note_id", id).execute());
                else
                    wait(client->from("note_likes")
                             .insert(QJsonObject{{"note_id", id}, {"user_id", kAlice}})
                             .execute());
                liked[id] = !liked.value(id);
                break;
            case 7:
                write = QStringLiteral("new ranks for a folder's notes");
                wait(client->from("notes")
                         .update(QJsonObject{{"rank", someRank()}})
                         .eq("folder_id", folder1)
                         .execute());
                break;
            case 8:
                write = QStringLiteral("a new note");
                ids.append(addNote({{"title", QStringLiteral("new%1").arg(step)},
                                    {"rank", someRank()},
                                    {"score", pick(4) * 0.5}}));
                break;
            case 9:
                if (ids.size() <= 4) continue;
                write = QStringLiteral("a note deleted");
                wait(client->from("notes").remove().eq("id", id).execute());
                ids.removeAll(id);
                liked.remove(id);
                break;
        }
        ++writes;
        settle();
        for (size_t i = 0; i < lists.size(); ++i) {
            ASSERT_FALSE(emitted[i].isEmpty()) << lists[i].name;
            ASSERT_EQ(emitted[i].last(), wholeRead(builders[i]))
                << lists[i].name << ", after " << write.toStdString() << " (step " << step << ")";
        }
    }
    // The lists were patched, not only read again whole.
    EXPECT_GT(counting->rowReads, writes);
    EXPECT_LT(counting->wholeReads - wholeAtStart, writes * int(lists.size()) / 2);
}

}  // namespace
}  // namespace norv::backend
