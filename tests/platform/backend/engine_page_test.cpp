/*
 * Checks that paging and ordering give the right rows, and that SQLite reaches them through
 * indexes. The first group works on seven fixture notes with tied and null ranks, and compares
 * each page with a slice of the full ordered list, embedded rows included. The second group opens
 * the engine directly, traces the statements it runs and asks SQLite for the plan of the latest
 * one that built JSON rows. The plan tests on lists use the application's own schema, since its
 * indexes are what they check.
 */
#include <sqlite3.h>

#include "platform/backend/embedded/embedded_engine.h"
#include "tests/platform/backend/engine_fixture.h"
#include "tests/support/source_tree.h"

namespace norv::test {
namespace {

using backend::OrderTerm;
using backend::Query;

// A row without a title adds an empty string instead of being skipped, so the list stays as long
// as the result and a mismatch shows.
QStringList titles(const QJsonArray& rows) {
    QStringList names;
    for (const QJsonValue& row : rows) names.append(row.toObject().value("title").toString());
    return names;
}

// Seven notes whose ranks tie in pairs and hold two nulls; titles follow the order of writing.
class EnginePageTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // By rank the notes fall into n2 and n5 (1), n0 and n3 (2), n6 (3), and n1 and n4 (null).
        // The expected lists below follow from this.
        const QList<QJsonValue> ranks = {2, QJsonValue::Null, 1, 2, QJsonValue::Null, 1, 3};
        for (int i = 0; i < ranks.size(); ++i) {
            const QString id = addNote({{"title", QStringLiteral("n%1").arg(i)},
                                        {"rank", ranks[i]},
                                        {"is_shared", true},
                                        {"created_at", "2026-01-01T00:00:00Z"}});
            ids.append(id);
            // Bob likes every other note, Alice the ones after the third.
            for (const auto& [user, likes] : {std::pair{kBob, i % 2 == 0}, std::pair{kAlice, i >= 3}}) {
                if (!likes) continue;
                // A like can only be written by its own user, as the rule of note_likes demands
                // user_id = auth.uid().
                as(user);
                run(insertQuery("note_likes", {QJsonObject{{"note_id", id}, {"user_id", user}}}));
            }
            // Back to Alice before the next round; otherwise addNote would make the last liker the
            // creator of the following note.
            as(kAlice);
        }
    }

    QStringList ids;
};

TEST_F(EnginePageTest, PagesAreSlicesOfTheOrderedListWithTiesInWritingOrder) {
    struct Case {
        const char* name;
        QList<OrderTerm> order;
        QStringList expected;
    };
    // An order term holds the column, whether it ascends, whether nulls come first, and the
    // embedded resource it sorts (empty for the rows themselves). Without a choice for nulls they
    // come last when ascending and first when descending. In the last case equal ranks are split
    // by descending title, so rank 1 gives n5 before n2.
    const QList<Case> cases = {
        {"no order", {}, {"n0", "n1", "n2", "n3", "n4", "n5", "n6"}},
        {"ascending, nulls last",
         {{"rank", true, std::nullopt, {}}},
         {"n2", "n5", "n0", "n3", "n6", "n1", "n4"}},
        {"descending, nulls first",
         {{"rank", false, std::nullopt, {}}},
         {"n1", "n4", "n6", "n0", "n3", "n2", "n5"}},
        {"ascending, nulls first", {{"rank", true, true, {}}}, {"n1", "n4", "n2", "n5", "n0", "n3", "n6"}},
        {"descending, nulls last", {{"rank", false, false, {}}}, {"n6", "n0", "n3", "n2", "n5", "n1", "n4"}},
        {"all tied", {{"created_at", false, std::nullopt, {}}}, {"n0", "n1", "n2", "n3", "n4", "n5", "n6"}},
        {"tie broken by a second term",
         {{"rank", true, std::nullopt, {}}, {"title", false, std::nullopt, {}}},
         {"n5", "n2", "n3", "n0", "n6", "n4", "n1"}},
    };
    // Pairs of limit and offset. They include a page that runs past the end (10 from 4 gives three
    // rows), an offset without a limit, and a limit of zero, which must give no rows instead of
    // all of them.
    const QList<std::pair<std::optional<qint64>, std::optional<qint64>>> pages = {
        {3, std::nullopt}, {3, 2}, {2, 5}, {std::nullopt, 6}, {10, 4}, {1, 0}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Query list = selectQuery("notes", "title");
        list.order = c.order;
        // The whole list is checked first, so a wrong order is told apart from a wrong cut in the
        // pages below.
        EXPECT_EQ(titles(rows(list)), c.expected);
        for (const auto& [limit, offset] : pages) {
            SCOPED_TRACE(QStringLiteral("limit %1 offset %2")
                             .arg(limit ? QString::number(*limit) : QStringLiteral("-"))
                             .arg(offset ? QString::number(*offset) : QStringLiteral("-"))
                             .toStdString());
            Query page = list;
            page.limit = limit;
            page.offset = offset;
            // A length of -1 makes mid() run to the end, which stands for a missing limit. For
            // limit 3 and offset 2 the expected page is items 2 to 4.
            EXPECT_EQ(titles(rows(page)), c.expected.mid(offset.value_or(0), limit.value_or(-1)));
        }
    }
}

TEST_F(EnginePageTest, EmbeddedResourcesOfAPageAreTheRowsOwn) {
    Query list = selectQuery(
        "notes", "title, rank, note_likes(user_id), likes: note_likes(count), users!creator_id(name)");
    // The first term orders the notes and the second only the likes inside each note. Descending
    // rank with nulls first gives n1, n4, n6, n0, n3, n2, n5, so index 2 is n6, which both users
    // like.
    list.order = {{"rank", false, std::nullopt, {}}, {"user_id", true, std::nullopt, "note_likes"}};
    const QJsonArray all = rows(list);
    ASSERT_EQ(all.size(), 7);
    EXPECT_EQ(
        all[2].toObject(),
        jsonObject(
            R"j({"title": "n6", "rank": 3, "note_likes": [{"user_id": "aaaaaaaa-0000-4000-8000-000000000001"},
                        {"user_id": "bbbbbbbb-0000-4000-8000-000000000002"}],
                        "likes": [{"count": 2}], "users": {"name": "alice"}})j"));
    Query page = list;
    page.limit = 3;
    page.offset = 3;
    // Whole rows are compared, not just titles, so a page that attached another note's likes or
    // creator would fail.
    EXPECT_EQ(rows(page), QJsonArray({all[3], all[4], all[5]}));

    // An inner join filters the rows before the page is cut.
    Query liked = selectQuery("notes", "title, note_likes!inner(user_id)");
    // Bob likes n0, n2, n4 and n6, which rank orders as n2, n0, n6, n4. Skipping one and taking
    // two gives n0 and n6; cutting the page before the join would start from n5 and n0 and keep
    // only n0.
    liked.filters = {filter("note_likes.user_id", "eq." + kBob)};
    liked.order = {{"rank", true, std::nullopt, {}}};
    liked.limit = 2;
    liked.offset = 1;
    const QJsonArray likedPage = rows(liked);
    EXPECT_EQ(titles(likedPage), QStringList({"n0", "n6"}));
    EXPECT_EQ(likedPage[0].toObject().value("note_likes"),
              jsonValue(R"j([{"user_id": "bbbbbbbb-0000-4000-8000-000000000002"}])j"));

    // A limit on the embedded rows applies inside each row of the page.
    Query limitedLikes = selectQuery("notes", "title, note_likes(user_id)");
    limitedLikes.order = {{"title", true, std::nullopt, {}}, {"user_id", false, std::nullopt, "note_likes"}};
    limitedLikes.limit = 2;
    limitedLikes.offset = 3;
    // One like per note from offset 0. Likes are in descending user order, so n4, liked by both,
    // keeps Bob's, while n3 still has its only one, Alice's. A limit counted over the whole page
    // would leave one of them empty.
    limitedLikes.resourceRanges = {{"note_likes", {1, 0}}};
    EXPECT_EQ(
        rows(limitedLikes),
        QJsonArray(
            {jsonObject(
                 R"j({"title": "n3", "note_likes": [{"user_id": "aaaaaaaa-0000-4000-8000-000000000001"}]})j"),
             jsonObject(
                 R"j({"title": "n4", "note_likes": [{"user_id": "bbbbbbbb-0000-4000-8000-000000000002"}]})j")}));
}

// The plans SQLite chose for the engine's statements, one line per step.
class PlanRecorder {
public:
    // SQLite keeps this object's address as the callback's context, so the recorder must stay
    // where it was built and must not outlive the connection.
    explicit PlanRecorder(sqlite3* db) : db_(db) {
        sqlite3_trace_v2(db_, SQLITE_TRACE_STMT, &PlanRecorder::onStatement, this);
    }
    // An empty mask and a null callback switch tracing off, so SQLite does not call into a
    // destroyed object.
    ~PlanRecorder() { sqlite3_trace_v2(db_, 0, nullptr, nullptr); }

    // The plan of the last statement that built rows as JSON.
    QStringList lastRowsPlan() const {
        QStringList steps;
        sqlite3_stmt* statement = nullptr;
        const QByteArray sql = "EXPLAIN QUERY PLAN " + lastRows_;
        // If the statement cannot be prepared, the error text is returned as the only step. Checks
        // for an index name then fail and print it.
        if (sqlite3_prepare_v2(db_, sql.constData(), int(sql.size()), &statement, nullptr) != SQLITE_OK)
            return {QString::fromUtf8(sqlite3_errmsg(db_))};
        // Column 3 of EXPLAIN QUERY PLAN holds the readable detail of a step, such as which index
        // it searches; the columns before it only number the steps.
        while (sqlite3_step(statement) == SQLITE_ROW)
            steps.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 3))));
        sqlite3_finalize(statement);
        return steps;
    }

private:
    static int onStatement(unsigned, void* self, void* statement, void*) {
        // sqlite3_sql gives the text with its placeholders unfilled, which is enough to prepare it
        // again for a plan. The text belongs to the statement, so it is copied before the
        // statement can go away.
        const QByteArray sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
        // The plan query runs on the same connection and contains the same json_object text, so it
        // reaches this callback too. Without the EXPLAIN check it would replace the statement it
        // is meant to explain.
        if (sql.contains("json_object") && !sql.startsWith("EXPLAIN"))
            static_cast<PlanRecorder*>(self)->lastRows_ = sql;
        return 0;
    }

    sqlite3* db_;
    QByteArray lastRows_;
};

TEST(EnginePlanTest, TheNoteListReadsItsOrderFromAnIndex) {
    QTemporaryDir dir;
    const QString schema = sourcePath(QStringLiteral("backend/schema"));
    backend::EmbeddedEngine engine(dir.filePath("data.db"), schema);
    engine.execute(EngineTest::insertQuery("users", {QJsonObject{{"id", kAlice}, {"user_name", "alice"}}}),
                   kAlice);
    QJsonArray notes;
    for (int i = 0; i < 50; ++i)
        notes.append(QJsonObject{{"creator_id", kAlice}, {"title", QString::number(i)}});
    engine.execute(EngineTest::insertQuery("notes", notes), kAlice);
    // Tracing starts after the inserts, so only the statements of the list queries are recorded.
    // Being declared after the engine, the recorder is also destroyed before it.
    PlanRecorder plans(engine.connection().handle());
    // The notes workspace's list, whole and as a page.
    for (const std::optional<qint64> limit : {std::optional<qint64>(), std::optional<qint64>(20)}) {
        SCOPED_TRACE(limit ? "page" : "whole list");
        Query q = EngineTest::selectQuery("notes", "*, note_likes: note_likes (count)");
        q.filters = {EngineTest::filter("creator_id", "eq." + kAlice)};
        q.order = {{"created_at", true, std::nullopt, {}}};
        q.limit = limit;
        // All 50 notes without a limit, 20 with one. This also makes sure the query ran before its
        // plan is read.
        EXPECT_EQ(engine.execute(q, kAlice).data.toArray().size(), limit.value_or(50));
        const QStringList plan = plans.lastRowsPlan();
        // One step, and no more, may name the index that serves both the creator filter and the
        // created_at order.
        EXPECT_TRUE(plan.filter("notes_creator_id_created_at_idx").size() == 1)
            << plan.join('\n').toStdString();
        // SQLite reports a temporary B-tree when it has to sort or group rows itself, so none may
        // appear in any step.
        EXPECT_TRUE(plan.filter("TEMP B-TREE").isEmpty()) << plan.join('\n').toStdString();
        // On a list, contains() compares whole steps, so this matches a plain table scan and not a
        // step that goes on to name an index.
        EXPECT_FALSE(plan.contains("SCAN notes")) << plan.join('\n').toStdString();
    }
}

// Posts of equal like counts are many: the popular order reads its tie-breaks off the index too, leaving
// SQLite only the rows that tie on all of them (none: the id is unique) to put in their written order.
TEST(EnginePlanTest, TheBoardsOrdersAreReadFromIndexes) {
    QTemporaryDir dir;
    const QString schema = sourcePath(QStringLiteral("backend/schema"));
    backend::EmbeddedEngine engine(dir.filePath("data.db"), schema);
    engine.execute(EngineTest::insertQuery("users", {QJsonObject{{"id", kAlice}, {"user_name", "alice"}}}),
                   kAlice);
    QJsonArray posts;
    for (int i = 0; i < 50; ++i)
        posts.append(QJsonObject{{"creator_id", kAlice}, {"title", QString::number(i)}});
    engine.execute(EngineTest::insertQuery("boards", posts), kAlice);
    PlanRecorder plans(engine.connection().handle());
    const struct {
        const char* name;
        QList<OrderTerm> order;
        const char* index;
    } lists[] = {
        {"newest first", {{"created_at", false, std::nullopt, {}}}, "boards_created_at_idx"},
        {"most liked first",
         {{"like_count", false, std::nullopt, {}},
          {"created_at", false, std::nullopt, {}},
          {"id", false, std::nullopt, {}}},
         "boards_like_count_created_at_id_idx"},
    };
    for (const auto& list : lists) {
        Query q = EngineTest::selectQuery("boards", "*");
        q.order = list.order;
        EXPECT_EQ(engine.execute(q, kAlice).data.toArray().size(), 50) << list.name;
        // Joined into one string, so that contains() looks for part of the text here instead of a
        // whole step.
        const QString plan = plans.lastRowsPlan().join(u'\n');
        EXPECT_TRUE(plan.contains(QString::fromUtf8(list.index))) << list.name << "\n" << plan.toStdString();
        // Only a full sort is ruled out. When SQLite sorts just the trailing terms of the order,
        // the step's wording differs after FOR, so it does not match this text.
        EXPECT_FALSE(plan.contains(QStringLiteral("TEMP B-TREE FOR ORDER BY"))) << list.name << "\n"
                                                                                << plan.toStdString();
    }
}

TEST(EnginePlanTest, DeclaredIndexesAreAddedToExistingDataFolders) {
    QTemporaryDir dir;
    const QString schema = dir.filePath("schema");
    writeFixtureSchema(schema);
    const QString database = dir.filePath("data.db");
    auto indexCount = [&](backend::EmbeddedEngine& engine) {
        return engine.connection()
            .scalar(
                "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = "
                "'notes_creator_id_created_at_idx' AND tbl_name = 'notes'")
            .toLongLong();
    };
    {
        // The block closes this engine before the declaration changes, so the next one really
        // opens an existing database. The fixture declares no indexes, hence the count of 0.
        backend::EmbeddedEngine engine(database, schema);
        EXPECT_EQ(indexCount(engine), 0);
    }
    QFile file(QDir(schema).filePath("notes.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonObject declaration = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    // The index name searched for above is made up of the table, the columns in this order and
    // "idx".
    declaration.insert("indexes", QJsonArray{QJsonArray{"creator_id", "created_at"}});
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(declaration).toJson());
    file.close();
    // The first opening has to add the index and the second has to cope with finding it already
    // there.
    for (int opening = 0; opening < 2; ++opening) {
        backend::EmbeddedEngine engine(database, schema);
        EXPECT_EQ(indexCount(engine), 1);
    }
}

}  // namespace
}  // namespace norv::test
