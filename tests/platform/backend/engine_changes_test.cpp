#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QThread>
#include <cstdlib>
#include <utility>
#include <vector>

#include "tests/platform/backend/engine_fixture.h"
#include "tests/support/wait.h"

namespace norv::test {
namespace {

using backend::BackendError;
using backend::Query;

// When started as the writer of CrossProcess, this executable inserts one note through its own
// connection and leaves before any test runs.
const bool kWriterProcess = [] {
    const QByteArray folder = qgetenv("NORV_ENGINE_WRITER_DATA");
    if (folder.isEmpty()) return false;
    try {
        backend::EmbeddedEngine engine(backend::EmbeddedTransport::databaseFile(QString::fromUtf8(folder)),
                                       QString::fromUtf8(qgetenv("NORV_ENGINE_WRITER_SCHEMA")));
        engine.execute(
            EngineTest::insertQuery("notes", {QJsonObject{{"title", "from afar"}, {"creator_id", kAlice}}}),
            kAlice);
    } catch (const std::exception& error) {
        fprintf(stderr, "writer failed: %s\n", error.what());
        std::_Exit(1);
    }
    std::_Exit(0);
}();

class EngineChangesTest : public EngineTest {
protected:
    // Counts the notices of `table` on this thread's event loop.
    struct Listener {
        int calls = 0;
        std::unique_ptr<backend::ChangeSubscription> subscription;
    };
    std::unique_ptr<Listener> listen(backend::Transport& on, const QString& table) {
        auto listener = std::make_unique<Listener>();
        Listener* raw = listener.get();
        listener->subscription = on.subscribe(table, [raw] {
            EXPECT_EQ(QThread::currentThread(), qApp->thread());
            ++raw->calls;
        });
        return listener;
    }
};

TEST_F(EngineChangesTest, CommittedWritesNotifyThisProcessAtOnce) {
    auto notes = listen(*transport, "notes");
    auto likes = listen(*transport, "note_likes");
    auto folders = listen(*transport, "folders");
    const QString id = addNote({{"title", "n"}});
    EXPECT_TRUE(waitUntil([&] { return notes->calls == 1; }));
    run(insertQuery("note_likes", {QJsonObject{{"note_id", id}, {"user_id", kAlice}}}));
    // The counter column changes too, so the liked table's readers hear of it.
    EXPECT_TRUE(waitUntil([&] { return likes->calls == 1 && notes->calls == 2; }));

    failure(insertQuery("notes", {QJsonObject{{"creator_id", kBob}}}));  // refused: nothing committed
    // The worker sends a request's notices right after its answer, so those of the refused insert were
    // sent before the answer to this read.
    run(selectQuery("notes"));
    EXPECT_EQ(notes->calls, 2);
    EXPECT_EQ(folders->calls, 0);

    // A listener that stays hears the next write: had the notice reached the one that left, it would have
    // come first.
    auto staying = listen(*transport, "notes");
    notes->subscription.reset();
    addNote({});
    ASSERT_TRUE(waitUntil([&] { return staying->calls == 1; }));
    EXPECT_EQ(notes->calls, 2);
}

TEST_F(EngineChangesTest, RowNoticesNameTheWrittenKeysBeforeTheAnswer) {
    QMutex mutex;  // notices come from the worker thread
    QList<backend::RowChanges> heard;
    auto subscription = transport->subscribeRows("notes", {}, [&](const backend::RowChanges& changes) {
        QMutexLocker lock(&mutex);
        heard.append(changes);
    });
    const auto take = [&] {
        QMutexLocker lock(&mutex);
        return std::exchange(heard, {});
    };
    // Each notice is there when the write's answer arrives: no waiting.
    const QString a = addNote({{"title", "a"}});
    const QString b = addNote({{"title", "b"}});
    QList<backend::RowChanges> notices = take();
    ASSERT_EQ(notices.size(), 2);
    EXPECT_EQ(notices[0].keys, QStringList{a});
    EXPECT_EQ(notices[1].keys, QStringList{b});
    EXPECT_FALSE(notices[0].deleted || notices[0].everything);

    Query update;
    update.table = "notes";
    update.operation = backend::Operation::Update;
    update.filters = {filter("title", "eq.b")};
    update.values = QJsonObject{{"title", "B"}};
    run(update);
    Query remove;
    remove.table = "notes";
    remove.operation = backend::Operation::Delete;
    remove.filters = {filter("id", "eq." + a)};
    run(remove);
    run(insertQuery("folders", {QJsonObject{{"name", "f"}, {"owner_id", kAlice}}}));  // another table
    notices = take();
    ASSERT_EQ(notices.size(), 2);
    EXPECT_EQ(notices[0].keys, QStringList{b});
    EXPECT_FALSE(notices[0].deleted);
    EXPECT_TRUE(notices[1].keys.isEmpty());
    EXPECT_TRUE(notices[1].deleted);

    // Another connection's write is told as "anything", before the answer of the next request here.
    auto other = open();
    other->setUserId(kAlice);
    wait(other->execute(insertQuery("notes", {QJsonObject{{"creator_id", kAlice}}})));
    run(selectQuery("folders"));
    notices = take();
    ASSERT_FALSE(notices.isEmpty());
    EXPECT_TRUE(notices.last().everything);

    subscription.reset();
    addNote({});
    EXPECT_TRUE(take().isEmpty());
}

TEST_F(EngineChangesTest, RowNoticesCarryTheAskedColumnsBeforeAndAfterEachWrite) {
    QMutex mutex;
    QList<backend::RowChanges> heard;
    // Timestamps cannot be told apart as text, so the engine leaves created_at out.
    auto subscription =
        transport->subscribeRows("notes", {"folder_id", "is_shared", "likes_count", "created_at"},
                                 [&](const backend::RowChanges& changes) {
                                     QMutexLocker lock(&mutex);
                                     heard.append(changes);
                                 });
    const auto take = [&] {
        QMutexLocker lock(&mutex);
        return std::exchange(heard, {});
    };
    const QString folder = wait(transport->execute(insertQuery(
                                    "folders", {QJsonObject{{"name", "f"}, {"owner_id", kAlice}}}, true)))
                               .data.toArray()
                               .first()["id"]
                               .toString();
    const QString a = addNote({{"title", "a"}});
    QList<backend::RowChanges> notices = take();
    ASSERT_EQ(notices.size(), 1);
    ASSERT_TRUE(notices[0].imagesKnown);
    ASSERT_EQ(notices[0].images.size(), 1);
    EXPECT_FALSE(notices[0].images[0].before);
    EXPECT_EQ(notices[0].images[0].after,
              jsonObject(R"j({"folder_id": null, "is_shared": false, "likes_count": 0})j"));

    // A move into a folder shows both places; a like changes the counter through the engine's own trigger.
    Query move;
    move.table = "notes";
    move.operation = backend::Operation::Update;
    move.filters = {filter("id", "eq." + a)};
    move.values = QJsonObject{{"folder_id", folder}};
    run(move);
    run(insertQuery("note_likes", {QJsonObject{{"note_id", a}, {"user_id", kAlice}}}));
    Query remove;
    remove.table = "notes";
    remove.operation = backend::Operation::Delete;
    remove.filters = {filter("id", "eq." + a)};
    run(remove);
    notices = take();
    ASSERT_EQ(notices.size(), 3);
    const QJsonObject inFolder{{"folder_id", folder}, {"is_shared", false}, {"likes_count", 0}};
    ASSERT_EQ(notices[0].images.size(), 1);
    EXPECT_EQ(notices[0].images[0].before->value("folder_id"), QJsonValue(QJsonValue::Null));
    EXPECT_EQ(notices[0].images[0].after, inFolder);
    ASSERT_FALSE(notices[1].images.isEmpty());
    EXPECT_EQ(notices[1].images.last().after->value("likes_count"), QJsonValue(1));
    ASSERT_EQ(notices[2].images.size(), 1);
    EXPECT_TRUE(notices[2].deleted);
    EXPECT_EQ(notices[2].images[0].before->value("folder_id"), QJsonValue(folder));
    EXPECT_FALSE(notices[2].images[0].after);

    // Without asked columns a notice says nothing of the rows' values.
    auto plain = transport->subscribeRows("folders", {}, [&](const backend::RowChanges& changes) {
        QMutexLocker lock(&mutex);
        heard.append(changes);
    });
    run(insertQuery("folders", {QJsonObject{{"name", "g"}, {"owner_id", kAlice}}}));
    notices = take();
    ASSERT_EQ(notices.size(), 1);
    EXPECT_FALSE(notices[0].imagesKnown);
}

TEST_F(EngineChangesTest, NoticesTellTheWrittenTableBeforeTheTablesItsTriggersWrote) {
    // Row and table subscribers of both tables, subscribed in turns: the order they came in cannot give the
    // order heard. Row notices come on the worker, table notices here after the answer.
    QMutex mutex;
    QStringList rowsHeard;
    QStringList tablesHeard;
    std::vector<std::unique_ptr<backend::ChangeSubscription>> subscriptions;
    for (int i = 0; i < 8; ++i) {
        const QStringList tables =
            i % 2 ? QStringList{"notes", "note_likes"} : QStringList{"note_likes", "notes"};
        for (const QString& table : tables) {
            subscriptions.push_back(
                transport->subscribeRows(table, {}, [&mutex, &rowsHeard, table](const backend::RowChanges&) {
                    QMutexLocker lock(&mutex);
                    rowsHeard.append(table);
                }));
            subscriptions.push_back(
                transport->subscribe(table, [&tablesHeard, table] { tablesHeard.append(table); }));
        }
    }
    // Table notices follow the answer: they are waited for, up to the number expected.
    const auto take = [&](qsizetype expected) {
        EXPECT_TRUE(waitUntil([&] { return tablesHeard.size() >= expected; }));
        QMutexLocker lock(&mutex);
        return std::pair(std::exchange(rowsHeard, {}), std::exchange(tablesHeard, {}));
    };
    const QString id = addNote({});
    const QStringList notesOnly(8, "notes");
    EXPECT_EQ(take(8), std::pair(notesOnly, notesOnly));
    // A like is written first, its note's counter by the trigger after it: in both directions.
    const QStringList likeFirst = QStringList(8, "note_likes") + QStringList(8, "notes");
    run(insertQuery("note_likes", {QJsonObject{{"note_id", id}, {"user_id", kAlice}}}));
    EXPECT_EQ(take(16), std::pair(likeFirst, likeFirst));
    Query remove;
    remove.table = "note_likes";
    remove.operation = backend::Operation::Delete;
    remove.filters = {filter("note_id", "eq." + id)};
    run(remove);
    EXPECT_EQ(take(16), std::pair(likeFirst, likeFirst));
}

TEST_F(EngineChangesTest, AnotherConnectionOnTheFolderIsHeardWithinHalfASecond) {
    auto other = open();
    other->setUserId(kAlice);
    auto notes = listen(*transport, "notes");
    auto folders = listen(*transport, "folders");
    run(selectQuery("notes"));  // the worker has started looking for other connections' writes
    QElapsedTimer clock;
    clock.start();
    wait(other->execute(insertQuery("notes", {QJsonObject{{"creator_id", kAlice}}})));
    ASSERT_TRUE(waitUntil([&] { return notes->calls > 0; }));
    EXPECT_LT(clock.elapsed(), 500);
    // A write of the other connection to another table is heard by a later look at the log, and the
    // notices of one look go out in the order of subscription, notes first: a repeat would be here by then.
    const auto otherWritesAFolder = [&](int heard) {
        wait(other->execute(insertQuery("folders", {QJsonObject{{"name", "f"}, {"owner_id", kAlice}}})));
        return waitUntil([&] { return folders->calls == heard; });
    };
    ASSERT_TRUE(otherWritesAFolder(1));
    EXPECT_EQ(notes->calls, 1);

    // Its own writes are not reported twice through the log.
    addNote({});
    ASSERT_TRUE(waitUntil([&] { return notes->calls == 2; }));
    ASSERT_TRUE(otherWritesAFolder(2));
    EXPECT_EQ(notes->calls, 2);
}

TEST_F(EngineChangesTest, OtherConnectionsAreLookedForOnlyWhenTheDatabaseFilesAreWritten) {
    auto other = open();
    other->setUserId(kAlice);
    auto notes = listen(*transport, "notes");
    run(selectQuery("notes"));  // the worker has started looking for other connections' writes
    // The looks that follow the select's own write to the files are over once none came for a while.
    quint64 checks = transport->externalChecks();
    ASSERT_TRUE(waitUntil([&] {
        processEventsFor(300);
        const quint64 before = std::exchange(checks, transport->externalChecks());
        return before == checks;
    }));
    // Many poll intervals with nothing written: nothing is looked at.
    ASSERT_TRUE(processEventsFor(5 * backend::EmbeddedTransport::kPollIntervalMs));
    EXPECT_EQ(transport->externalChecks(), checks);

    // Another connection's write is heard at once, through the files' notice.
    QElapsedTimer clock;
    clock.start();
    wait(other->execute(insertQuery("notes", {QJsonObject{{"creator_id", kAlice}}})));
    ASSERT_TRUE(waitUntil([&] { return notes->calls > 0; }));
    EXPECT_LT(clock.elapsed(), 500);
    EXPECT_GT(transport->externalChecks(), checks);
}

TEST_F(EngineChangesTest, AnotherProcessIsHeard) {
    auto notes = listen(*transport, "notes");
    run(selectQuery("notes"));  // the worker has started looking for other processes' writes
    QProcess writer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("NORV_ENGINE_WRITER_DATA", dataFolder());
    env.insert("NORV_ENGINE_WRITER_SCHEMA", schemaFolder());
    writer.setProcessEnvironment(env);
    writer.start(QCoreApplication::applicationFilePath(), {});
    ASSERT_TRUE(writer.waitForFinished(10000));
    EXPECT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();
    EXPECT_TRUE(waitUntil([&] { return notes->calls == 1; }));
    Query q = selectQuery("notes", "title");
    EXPECT_EQ(rows(q), QJsonDocument::fromJson(R"j([{"title": "from afar"}])j").array());
}

TEST_F(EngineChangesTest, TheChangeLogIsTrimmed) {
    transport.reset();
    backend::EmbeddedEngine engine(backend::EmbeddedTransport::databaseFile(dataFolder()), schemaFolder());
    for (int i = 0; i < 1100; ++i)
        engine.execute(insertQuery("notes", {QJsonObject{{"creator_id", kAlice}}}), kAlice);
    const qint64 logged = engine.connection().scalar("SELECT count(*) FROM _changes").toLongLong();
    EXPECT_LE(logged, 1001);
    EXPECT_GE(logged, 1000);
}

TEST_F(EngineChangesTest, ProceduresRunInTheRequestTransaction) {
    transport->registerProcedure(
        "add_titled", [](backend::ProcedureContext& context, const QJsonObject& params) -> QJsonValue {
            QJsonArray made;
            for (const QJsonValue& title : params.value("titles").toArray()) {
                Query insert = EngineTest::insertQuery(
                    "notes", {QJsonObject{{"title", title}, {"creator_id", context.userId()}}}, true);
                insert.columns = "title,rank:likes_count";
                made.append(context.execute(insert).data.toArray().first());
            }
            if (params.value("fail").toBool()) throw BackendError("stopped", "P0001");
            return made;
        });
    transport->registerProcedure(
        "count_rows", [](backend::ProcedureContext& context, const QJsonObject&) -> QJsonValue {
            return context.connection().scalar("SELECT count(*) FROM notes").toLongLong();
        });

    backend::RpcCall call{"add_titled", QJsonObject{{"titles", QJsonArray{"b", "a", "c"}}}, {}};
    EXPECT_EQ(wait(transport->rpc(call)).data.toArray().size(), 3);

    call.shape.filters = {filter("title", "neq.c")};
    call.shape.order = {{"title", true, std::nullopt, {}}};
    call.shape.limit = 1;
    EXPECT_EQ(wait(transport->rpc(call)).data,
              QJsonDocument::fromJson(R"j([{"title": "a", "rank": 0}])j").array());
    call.shape.cardinality = backend::Cardinality::Single;
    EXPECT_EQ(wait(transport->rpc(call)).data, jsonObject(R"j({"title": "a", "rank": 0})j"));

    backend::RpcCall failing{"add_titled", QJsonObject{{"titles", QJsonArray{"x"}}, {"fail", true}}, {}};
    try {
        wait(transport->rpc(failing));
        ADD_FAILURE() << "the procedure's error was lost";
    } catch (const BackendError& error) {
        EXPECT_EQ(error.code, "P0001");
    }
    EXPECT_EQ(wait(transport->rpc({"count_rows", {}, {}})).data,
              QJsonValue(9));  // the failed call left nothing

    try {
        wait(transport->rpc({"nope", QJsonObject{{"b", 1}, {"a", 2}}, {}}));
        ADD_FAILURE() << "an unknown procedure ran";
    } catch (const BackendError& error) {
        EXPECT_EQ(error.code, "PGRST202");
        EXPECT_EQ(error.status, 404);
        EXPECT_EQ(error.message, "Could not find the function public.nope(a, b) in the schema cache");
    }
}

}  // namespace
}  // namespace norv::test
