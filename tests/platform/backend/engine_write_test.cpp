/*
 * Runs inserts, updates, deletes and upserts through the engine fixture and checks the status, the
 * returned rows, the errors and what is stored afterwards. A test builds a Query, adjusts its
 * fields and hands it to run() when it should succeed, or to failure() when the error is the
 * result under test. Writes that ask for rows are compared with the response; others show their
 * effect in a later select. The order of statements matters, since later expectations read or
 * count rows that earlier ones left.
 */
#include "tests/platform/backend/engine_fixture.h"

namespace norv::test {
namespace {

using backend::BackendError;
using backend::Operation;
using backend::Query;

class EngineWriteTest : public EngineTest {
protected:
    // Asks for the affected rows back, so the response alone tells which notes matched. The caller
    // still sets the values of an update, and with the default empty list the query has no filter
    // at all.
    Query writeQuery(Operation operation, const QList<backend::FilterNode>& filters = {}) {
        Query q;
        q.table = "notes";
        q.operation = operation;
        q.filters = filters;
        q.returning = true;
        return q;
    }
    // Reads the stored note back by id. A missing note is no error under MaybeSingle, and
    // toObject() turns an answer that is not an object into an empty one, so isEmpty() on the
    // result means that the note is gone.
    QJsonObject note(const QString& id, const QString& columns = "*") {
        Query q = selectQuery("notes", columns);
        q.filters = {filter("id", "eq." + id)};
        q.cardinality = backend::Cardinality::MaybeSingle;
        return run(q).data.toObject();
    }
};

TEST_F(EngineWriteTest, InsertReturnsRowsInInputOrderShapedBySelect) {
    QJsonArray input;
    // The titles are in neither ascending nor descending order, so rows sorted by title could not
    // pass for rows in input order.
    for (const char* title : {"c", "a", "b"})
        input.append(QJsonObject{{"title", title}, {"creator_id", kAlice}});
    Query q = insertQuery("notes", input, true);
    // Embeds the users row under the name creator, so inserted rows must be shaped as a select
    // would shape them: creator_id is written but does not come back.
    q.columns = "title,creator:users(name)";
    const backend::Response response = run(q);
    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.data.toArray(),
              QJsonDocument::fromJson(R"j([{"title": "c", "creator": {"name": "alice"}},
        {"title": "a", "creator": {"name": "alice"}}, {"title": "b", "creator": {"name": "alice"}}])j")
                  .array());

    // Without the third argument the answer carries null, not an empty array. The select below
    // shows that the row was stored all the same: 3 + 1 = 4.
    const backend::Response silent = run(insertQuery("notes", {QJsonObject{{"creator_id", kAlice}}}));
    EXPECT_TRUE(silent.data.isNull());
    EXPECT_EQ(rows(selectQuery("notes")).size(), 4);
}

TEST_F(EngineWriteTest, BulkInsertMissingKeysBecomeNullOrDefault) {
    // Only the second row lacks a title, so the first one makes title part of the insert as a
    // whole.
    QJsonArray input{QJsonObject{{"creator_id", kAlice}, {"rank", 1}, {"title", "t"}},
                     QJsonObject{{"creator_id", kAlice}, {"rank", 2}}};
    Query q = insertQuery("notes", input, true);
    q.defaultToNull = false;
    EXPECT_EQ(run(q).data.toArray().at(1).toObject().value("title"), QJsonValue(""));
    // The same rows are sent again, so this flag alone decides between the column's default and a
    // refused insert.
    q.defaultToNull = true;
    EXPECT_EQ(failure(q).code, "23502");  // title is not null and the missing key means null
}

TEST_F(EngineWriteTest, UpdateAndDeleteWithFiltersReturnTheirRows) {
    const QString a = addNote({{"title", "a"}, {"rank", 1}});
    const QString b = addNote({{"title", "b"}, {"rank", 2}});
    // Only b has a rank of 2 or more; a, with rank 1, must stay as it was.
    Query update = writeQuery(Operation::Update, {filter("rank", "gte.2")});
    update.values = QJsonObject{{"title", "B"}, {"content", jsonValue(R"j({"k": [1]})j")}};
    update.columns = "title,content";
    EXPECT_EQ(run(update).data.toArray(),
              QJsonDocument::fromJson(R"j([{"title": "B", "content": {"k": [1]}}])j").array());
    EXPECT_EQ(note(a).value("title"), QJsonValue("a"));

    // No note has rank 99. A write that matches nothing still succeeds, with an empty array,
    // unlike the Single case further down.
    Query nothing = writeQuery(Operation::Update, {filter("rank", "eq.99")});
    nothing.values = QJsonObject{{"title", "x"}};
    EXPECT_EQ(run(nothing).data.toArray().size(), 0);

    // The title that comes back is the "B" set by the update above: a delete answers with the row
    // as it stood just before it went.
    Query remove = writeQuery(Operation::Delete, {filter("id", "eq." + b)});
    remove.columns = "title";
    EXPECT_EQ(run(remove).data.toArray(), QJsonDocument::fromJson(R"j([{"title": "B"}])j").array());
    EXPECT_TRUE(note(b).isEmpty());

    // Single allows exactly one row. The query is built here but runs after the next addNote(),
    // when ranks 1 and 5 are both below 10: two matches, so the whole update must fail.
    Query single = writeQuery(Operation::Update, {filter("rank", "lt.10")});
    single.values = QJsonObject{{"title", "never"}};
    single.cardinality = backend::Cardinality::Single;
    addNote({{"rank", 5}});
    EXPECT_EQ(failure(single).code, "PGRST116");
    EXPECT_EQ(note(a).value("title"), QJsonValue("a"));  // rolled back
}

TEST_F(EngineWriteTest, UpsertMergesOrSkipsDuplicates) {
    const QString id = addNote({{"title", "old"}, {"rank", 1}});
    // The first row repeats a stored id and collides; the second has no id and is simply inserted.
    Query upsert = insertQuery("notes",
                               {QJsonObject{{"id", id}, {"creator_id", kAlice}, {"title", "new"}},
                                QJsonObject{{"creator_id", kAlice}, {"title", "fresh"}}},
                               true);
    upsert.operation = Operation::Upsert;
    upsert.defaultToNull = false;  // the new row takes a generated id
    // Neither input row names a rank. The merged note therefore keeps its stored 1, while the new
    // one has null.
    upsert.columns = "title,rank";
    backend::Response response = run(upsert);
    // One of the two rows is new, which makes the status 201; the users upsert below only changes
    // an existing row and gets 200.
    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.data.toArray(),
              QJsonDocument::fromJson(R"j([{"title": "new", "rank": 1}, {"title": "fresh", "rank": null}])j")
                  .array());

    // The id collides again, but now the row is dropped instead of merged: nothing is returned and
    // the title from the first upsert stays.
    upsert.rows = {QJsonObject{{"id", id}, {"creator_id", kAlice}, {"title", "ignored"}}};
    upsert.ignoreDuplicates = true;
    response = run(upsert);
    EXPECT_EQ(response.data.toArray().size(), 0);
    EXPECT_EQ(note(id).value("title"), QJsonValue("new"));

    // Conflict on a unique column other than the key.
    as(kAlice);
    Query users = insertQuery(
        "users", {QJsonObject{{"id", kAlice}, {"name", "alice"}, {"email", "new@mail.test"}}}, true);
    users.operation = Operation::Upsert;
    // Existing rows are matched by name here. The id and the name equal the stored ones, so the
    // email is what shows that the merge took place.
    users.onConflict = {"name"};
    users.columns = "email";
    response = run(users);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.data.toArray().first().toObject().value("email"), QJsonValue("new@mail.test"));
}

TEST_F(EngineWriteTest, ConstraintErrorsCarryTheHostedCodes) {
    const QString id = addNote({{"title", "x"}});
    // One refused insert with the complete error it must give. Empty details are compared too, so
    // those errors must come without any.
    struct Case {
        Query query;
        const char* code;
        QString message;
        QString details;
        int status;
    };
    // An id in the usual form that belongs to no folder, so the insert gets as far as the foreign
    // key check.
    const QString ghost = "cccccccc-0000-4000-8000-000000000003";
    Query nullTitle =
        insertQuery("notes", {QJsonObject{{"creator_id", kAlice}, {"title", QJsonValue::Null}}});
    Query duplicate = insertQuery("notes", {QJsonObject{{"creator_id", kAlice}, {"id", id}}});
    Query badFolder = insertQuery("notes", {QJsonObject{{"creator_id", kAlice}, {"folder_id", ghost}}});
    Query duplicateLike = insertQuery("note_likes", {QJsonObject{{"note_id", id}, {"user_id", kAlice}}});
    Query unknownColumn = insertQuery("notes", {QJsonObject{{"creator_id", kAlice}, {"nope", 1}}});
    // Stores the like once, so that the same query in the list below is the second attempt. It has
    // to run before the loop.
    run(duplicateLike);
    const QList<Case> cases = {
        {nullTitle,
         "23502",
         R"j(null value in column "title" of relation "notes" violates not-null constraint)j",
         {},
         400},
        {duplicate, "23505", R"j(duplicate key value violates unique constraint "notes_pkey")j",
         "Key (id)=(" + id + ") already exists.", 409},
        {badFolder, "23503",
         R"j(insert or update on table "notes" violates foreign key constraint "notes_folder_id_fkey")j",
         "Key (folder_id)=(" + ghost + R"j() is not present in table "folders".)j", 409},
        {duplicateLike, "23505",
         R"j(duplicate key value violates unique constraint "note_likes_note_id_user_id_key")j",
         "Key (note_id, user_id)=(" + id + ", " + kAlice + ") already exists.", 409},
        {unknownColumn,
         "PGRST204",
         "Could not find the 'nope' column of 'notes' in the schema cache",
         {},
         400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        const BackendError error = failure(c.query);
        EXPECT_EQ(error.code, QString::fromUtf8(c.code));
        EXPECT_EQ(error.message, c.message);
        EXPECT_EQ(error.details, c.details);
        EXPECT_EQ(error.status, c.status);
    }
    // Only the note added at the start is there: no refused insert left a row behind.
    EXPECT_EQ(rows(selectQuery("notes")).size(), 1);
}

TEST_F(EngineWriteTest, DeletesFollowTheDeclaredActions) {
    const QString folder =
        run(insertQuery("folders", {QJsonObject{{"name", "f"}, {"owner_id", kAlice}}}, true))
            .data.toArray()
            .first()
            .toObject()
            .value("id")
            .toString();
    const QString source = addNote({{"folder_id", folder}});
    const QString target = addNote({});
    // The relation treats its two ends differently: its target cannot be deleted while it exists,
    // whereas deleting its source removes it too. The order of the deletes below depends on this.
    run(insertQuery("note_relations",
                    {QJsonObject{{"id", 1}, {"source_id", source}, {"target_id", target}}}));

    // Built by hand because writeQuery() is tied to notes.
    Query dropFolder;
    dropFolder.table = "folders";
    dropFolder.operation = Operation::Delete;
    dropFolder.filters = {filter("id", "eq." + folder)};
    run(dropFolder);
    EXPECT_TRUE(note(source).value("folder_id").isNull());  // set null

    const BackendError restricted = failure(writeQuery(Operation::Delete, {filter("id", "eq." + target)}));
    EXPECT_EQ(restricted.code, "23503");
    EXPECT_EQ(
        restricted.message,
        R"j(update or delete on table "notes" violates foreign key constraint "note_relations_target_id_fkey" on table "note_relations")j");

    run(writeQuery(Operation::Delete, {filter("id", "eq." + source)}));  // cascades to the relation
    EXPECT_EQ(rows(selectQuery("note_relations")).size(), 0);
    // The delete that was refused above now succeeds, as no relation points at the target any
    // more.
    run(writeQuery(Operation::Delete, {filter("id", "eq." + target)}));
    EXPECT_TRUE(note(target).isEmpty());
}

TEST_F(EngineWriteTest, CounterColumnsFollowTheCountedRows) {
    // The 99 must have no effect: a note without likes reads 0, whatever the insert claims.
    const QString id = addNote({{"likes_count", 99}});
    EXPECT_EQ(note(id).value("likes_count"), QJsonValue(0));
    const auto likes = [&] { return note(id, "likes_count").value("likes_count").toInteger(); };
    for (const QString& user : {kAlice, kBob}) {
        as(user);
        run(insertQuery("note_likes", {QJsonObject{{"note_id", id}, {"user_id", user}}}));
    }
    as(kAlice);
    EXPECT_EQ(likes(), 2);

    Query cheat = writeQuery(Operation::Update, {filter("id", "eq." + id)});
    // The update is accepted, not refused, yet the count stays at the two stored likes.
    cheat.values = QJsonObject{{"likes_count", 1000}, {"title", "t"}};
    run(cheat);
    EXPECT_EQ(likes(), 2);

    Query unlike;
    unlike.table = "note_likes";
    unlike.operation = Operation::Delete;
    // Alice has a single like, so this removes one row and the count drops from 2 to 1.
    unlike.filters = {filter("user_id", "eq." + kAlice)};
    run(unlike);
    EXPECT_EQ(likes(), 1);
}

}  // namespace
}  // namespace norv::test
