/*
 * Checks how the embedded engine stores, converts and refuses values, and how it loads a schema
 * folder and brings an older data folder up to date. The EngineTypesTest cases use the fixture's
 * open transport, and some of them close it, rewrite the notes declaration and open it again. The
 * EngineSchemaTest cases build their own transports over temporary folders, since they need a
 * broken, outdated or complete application schema. In the reopening tests the first transport must
 * be gone before the second one opens the same data folder, because the changes to stored rows are
 * expected from that second opening.
 */
#include <QUuid>
#include <functional>

#include "platform/backend/embedded/table_schema.h"
#include "platform/backend/embedded/value_codec.h"
#include "tests/platform/backend/engine_fixture.h"
#include "tests/support/source_tree.h"

namespace norv::test {
namespace {

using backend::BackendError;
using backend::Query;

class EngineTypesTest : public EngineTest {
protected:
    // Closes the database, adds `columns` to the declaration of notes and opens it again as alice.
    void declareNoteColumns(const QJsonArray& added) {
        // value() returns a copy of the array, so the extended array has to be inserted back into
        // the declaration. New columns go after the existing ones.
        redeclareNotes([&](QJsonObject& declaration) {
            QJsonArray columns = declaration.value("columns").toArray();
            for (const QJsonValue& column : added) columns.append(column);
            declaration.insert("columns", columns);
        });
    }

    // Reopens the data folder with the notes' declaration as `change` leaves it.
    void redeclareNotes(const std::function<void(QJsonObject&)>& change) {
        // The old transport goes first, so nothing holds the database while its declaration
        // changes. The transport opened below then meets stored tables that differ from what is
        // declared.
        transport.reset();
        QFile file(QDir(schemaFolder()).filePath("notes.json"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QJsonObject declaration = QJsonDocument::fromJson(file.readAll()).object();
        file.close();
        change(declaration);
        // Truncating matters when the changed declaration is shorter than the old one: leftover
        // text after the closing brace would make the file invalid JSON.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(declaration).toJson());
        file.close();
        transport = open();
        as(kAlice);
    }
};

TEST_F(EngineTypesTest, ValuesRoundTripInTheHostedForms) {
    struct Case {
        const char* column;
        const char* written;
        const char* read;
    };
    // For created_at, an offset is converted to UTC and a missing offset counts as UTC:
    // 05:04:05.5+02:00 becomes 03:04:05.500000+00:00, and 23:30 at -01:00 moves to 00:30 the next
    // day. The due column keeps the clock time and drops the offset, so 10:00+05:00 stays 10:00.
    // Fractions are always written with six digits.
    const Case cases[] = {
        {"is_shared", "true", "true"},
        {"is_shared", "false", "false"},
        {"content", R"j([{"insert": "안녕\n"}])j", R"j([{"insert": "안녕\n"}])j"},
        {"content", R"j({"a": {"b": [1, 2.5, null]}})j", R"j({"a": {"b": [1, 2.5, null]}})j"},
        {"content", R"j("just text")j", R"j("just text")j"},
        {"meta", "null", "null"},
        {"rank", "42", "42"},
        {"score", "2.5", "2.5"},
        {"tags", R"j(["a", "b,c"])j", R"j(["a", "b,c"])j"},
        {"created_at", R"j("2026-01-02T03:04:05Z")j", R"j("2026-01-02T03:04:05.000000+00:00")j"},
        {"created_at", R"j("2026-01-02 03:04:05.123456")j", R"j("2026-01-02T03:04:05.123456+00:00")j"},
        {"created_at", R"j("2026-01-02T05:04:05.5+02:00")j", R"j("2026-01-02T03:04:05.500000+00:00")j"},
        {"created_at", R"j("2026-01-01T23:30:00-01:00")j", R"j("2026-01-02T00:30:00.000000+00:00")j"},
        {"due", R"j("2026-03-04T10:00:00+05:00")j", R"j("2026-03-04T10:00:00.000000")j"},
        {"day", R"j("2026-03-04")j", R"j("2026-03-04")j"},
        {"folder_id", "null", "null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.column) + " = " + c.written);
        QJsonObject note{{"creator_id", kAlice}, {QString::fromUtf8(c.column), jsonValue(c.written)}};
        // The insert returns the stored row, so the value compared is the engine's output form.
        // Each case adds another note, but the result holds only the one just inserted.
        const QJsonObject row = run(insertQuery("notes", {note}, true)).data.toArray().first().toObject();
        EXPECT_EQ(row.value(QString::fromUtf8(c.column)), jsonValue(c.read));
    }
}

TEST_F(EngineTypesTest, DefaultsFillMissingColumns) {
    const QJsonObject row = run(insertQuery("notes", {QJsonObject{{"creator_id", kAlice}}}, true))
                                .data.toArray()
                                .first()
                                .toObject();
    EXPECT_EQ(row.value("title"), QJsonValue(""));
    EXPECT_EQ(row.value("is_shared"), QJsonValue(false));
    EXPECT_EQ(row.value("likes_count"), QJsonValue(0));
    EXPECT_EQ(row.value("meta"), jsonValue(R"j({"v": 1})j"));
    EXPECT_EQ(row.value("tags"), QJsonValue(QJsonArray()));
    // isNull() is false for a key that is absent, so this also checks that the column is present
    // in the returned row.
    EXPECT_TRUE(row.value("folder_id").isNull());
    EXPECT_EQ(QUuid::fromString(row.value("id").toString()).version(), QUuid::Random);
    const QString created = row.value("created_at").toString();
    EXPECT_TRUE(created.endsWith("+00:00")) << created.toStdString();
    // The default has to be the current time, not a fixed one. The 60 seconds leave room for a
    // slow run, and qAbs accepts a difference in either direction.
    EXPECT_LT(qAbs(QDateTime::fromString(created, Qt::ISODateWithMs).secsTo(QDateTime::currentDateTimeUtc())),
              60);
}

TEST_F(EngineTypesTest, TimestampsWithOffsetsOrderByTime) {
    addNote({{"title", "second"}, {"created_at", "2026-01-02T10:00:00+09:00"}});  // 01:00 UTC
    addNote({{"title", "first"}, {"created_at", "2026-01-02T00:30:00"}});
    addNote({{"title", "third"}, {"created_at", "2026-01-01T20:00:00-08:00"}});  // 04:00 UTC next day
    Query q = selectQuery("notes", "title");
    // Sorting the written texts would give third, first, second, because third carries the date of
    // the day before. Only comparing the moments in UTC, 00:30, 01:00 and 04:00, gives the
    // expected order.
    q.order = {{"created_at", true, std::nullopt, {}}};
    QStringList titles;
    for (const QJsonValue& row : rows(q)) titles.append(row.toObject().value("title").toString());
    EXPECT_EQ(titles, (QStringList{"first", "second", "third"}));

    Query after = selectQuery("notes", "title");
    // The notes at 01:00 and 04:00 UTC remain and the one at 00:30 does not. Compared as text,
    // only the note written as 10:00 would pass, so the filter's operand must be converted like a
    // stored value.
    after.filters = {filter("created_at", "gt.2026-01-02T09:45:00+09:00")};  // 00:45 UTC
    EXPECT_EQ(rows(after).size(), 2);
}

TEST_F(EngineTypesTest, WrongTypesFailWithInvalidInputSyntax) {
    struct Case {
        const char* column;
        const char* written;
        const char* message;
    };
    // The message names the column's type and quotes the refused value. A string appears without
    // its JSON quotes, a number as written, and an object as compact JSON, as in the title case.
    const Case cases[] = {
        {"folder_id", R"j("abc")j", R"j(invalid input syntax for type uuid: "abc")j"},
        {"rank", R"j("seven")j", R"j(invalid input syntax for type integer: "seven")j"},
        {"rank", "1.5", R"j(invalid input syntax for type integer: "1.5")j"},
        {"is_shared", R"j("maybe")j", R"j(invalid input syntax for type boolean: "maybe")j"},
        {"created_at", R"j("yesterday-ish")j",
         R"j(invalid input syntax for type timestamp with time zone: "yesterday-ish")j"},
        {"score", R"j("x")j", R"j(invalid input syntax for type double precision: "x")j"},
        {"title", R"j({"a": 1})j", R"j(invalid input syntax for type text: "{"a":1}")j"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        const BackendError error = failure(insertQuery(
            "notes",
            {QJsonObject{{"creator_id", kAlice}, {QString::fromUtf8(c.column), jsonValue(c.written)}}}));
        EXPECT_EQ(error.code, "22P02");
        EXPECT_EQ(error.message, QString::fromUtf8(c.message));
    }
    // Filter operands go through the same type check as written values: a malformed id is an
    // error, not a filter that matches nothing.
    Query badFilter = selectQuery("notes");
    badFilter.filters = {filter("id", "eq.not-a-uuid")};
    EXPECT_EQ(failure(badFilter).message, R"j(invalid input syntax for type uuid: "not-a-uuid")j");
}

// Numbers no integer column holds, however large, are invalid input (and never cast out of range).
TEST_F(EngineTypesTest, NumbersOutOfRangeAreInvalidInput) {
    // 2147483648 is one more than a 32-bit integer can hold, and 9.3e18 lies just above the 64-bit
    // limit of about 9.22e18. 1e300 is beyond both in either direction, and 0.5 is in range but
    // not whole.
    for (const char* number : {"1e300", "-1e300", "9.3e18", "2147483648", "0.5"}) {
        SCOPED_TRACE(number);
        const BackendError error =
            failure(insertQuery("notes", {QJsonObject{{"creator_id", kAlice}, {"rank", jsonValue(number)}}}));
        EXPECT_EQ(error.code, "22P02");
    }
}

// Half of a surrogate pair has no UTF-8 form: refused as the hosted database refuses it, not stored as "?".
TEST_F(EngineTypesTest, LoneSurrogatesAreRefused) {
    // Together, high then low, these two units encode one character, U+1F600. Either alone, or the
    // two in reverse order, is not valid UTF-16.
    const QString high(QChar(0xD83D));
    const QString low(QChar(0xDE00));
    // Covers the places a string can hide: plain text at its end or in its middle, a nested JSON
    // value, an object key and an array element. Checking only top-level strings would miss the
    // last three.
    const QList<QJsonObject> written = {
        {{"title", high}},
        {{"title", u'a' + low + u'b'}},
        {{"title", low + high}},
        {{"content", QJsonArray{QJsonObject{{"insert", high}}}}},
        {{"meta", QJsonObject{{low, 1}}}},
        {{"tags", QJsonArray{"ok", high}}},
    };
    // The row is taken by copy because creator_id is added to it below, while the list stays
    // constant.
    for (QJsonObject row : written) {
        SCOPED_TRACE(QJsonDocument(row).toJson(QJsonDocument::Compact).toStdString());
        row.insert("creator_id", kAlice);
        const BackendError error = failure(insertQuery("notes", {row}));
        EXPECT_EQ(error.status, 400);
        EXPECT_EQ(error.code, "22P05");
        EXPECT_EQ(error.message, "unsupported Unicode escape sequence");
    }
    Query filtered = selectQuery("notes");
    filtered.filters = {filter("title", "eq." + high)};
    EXPECT_EQ(failure(filtered).code, "22P05");
    // No refused insert may leave a row behind. The read further down also relies on this, since
    // it takes the first note as the one just added.
    EXPECT_TRUE(rows(selectQuery("notes")).isEmpty());

    // A whole pair is a character like any other.
    const QString pair = high + low;
    addNote({{"title", pair}, {"meta", QJsonObject{{pair, pair}}}});
    const QJsonObject stored = rows(selectQuery("notes", "title,meta")).first().toObject();
    EXPECT_EQ(stored.value("title").toString(), pair);
    EXPECT_EQ(stored.value("meta").toObject().value(pair).toString(), pair);
}

TEST(EngineSchemaTest, MalformedDeclarationsAreReportedNotCrashed) {
    // In order: an unknown column type, a primary key that names no column, a table name that is
    // not a plain identifier, a default of another type than its column, a reference to a table
    // that is not declared, and text that is not JSON.
    const char* declarations[] = {
        R"j({"name": "t", "primary_key": ["id"], "columns": [{"name": "id", "type": "money"}]})j",
        R"j({"name": "t", "primary_key": ["nope"], "columns": [{"name": "id", "type": "uuid"}]})j",
        R"j({"name": "t; DROP", "primary_key": ["id"], "columns": [{"name": "id", "type": "uuid"}]})j",
        R"j({"name": "t", "primary_key": ["id"], "columns": [{"name": "id", "type": "uuid", "default": "'[]'::jsonb"}]})j",
        R"j({"name": "t", "primary_key": ["id"], "columns": [{"name": "id", "type": "uuid", "references": {"table": "ghost", "column": "id"}}]})j",
        R"j(not json)j",
    };
    for (const char* text : declarations) {
        SCOPED_TRACE(text);
        // Each declaration gets a folder of its own, so it is the only table in the schema and no
        // data from an earlier round is present.
        QTemporaryDir dir;
        QDir().mkpath(dir.filePath("schema"));
        QFile file(dir.filePath("schema/t.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        // The transport is built outside the try block: the constructor must not throw on a bad
        // declaration. The error is expected from the first request instead.
        backend::EmbeddedTransport transport(dir.filePath("data"), dir.filePath("schema"));
        try {
            wait(transport.execute(EngineTest::selectQuery("t")));
            // Reached only when the request succeeds. Without it, an accepted declaration would
            // pass the test unnoticed, because the check on the message sits in the catch block.
            ADD_FAILURE() << "a malformed declaration was accepted";
        } catch (const BackendError& error) {
            EXPECT_TRUE(error.message.contains("malformed table declaration")) << error.what();
        }
    }
}

TEST(EngineSchemaTest, UnwritableDataFolderFailsEveryRequest) {
    QTemporaryDir dir;
    writeFixtureSchema(dir.filePath("schema"));
    QFile blocker(dir.filePath("data"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));  // a file where the folder should be
    blocker.close();
    backend::EmbeddedTransport transport(dir.filePath("data"), dir.filePath("schema"));
    // The second round checks that the failure lasts: a later request must get the same error, not
    // a success or a different failure caused by a half-opened database.
    for (int i = 0; i < 2; ++i) {
        try {
            wait(transport.execute(EngineTest::selectQuery("notes")));
            ADD_FAILURE() << "the request succeeded without a database";
        } catch (const BackendError& error) {
            EXPECT_EQ(error.status, 503);
            EXPECT_TRUE(error.message.contains("cannot open the database")) << error.what();
        }
    }
}

TEST_F(EngineTypesTest, ReopeningAddsDeclaredColumnsAndKeepsRows) {
    const QString id = addNote({{"title", "kept"}});
    // Both columns refuse null, so the note already stored must receive a value when they are
    // added. One default is a constant and the other a function call, which cover two ways of
    // filling existing rows.
    declareNoteColumns(
        {jsonObject(R"j({"name": "pinned", "type": "bool", "nullable": false, "default": "true"})j"),
         jsonObject(
             R"j({"name": "stamp", "type": "uuid", "nullable": false, "default": "gen_random_uuid()"})j")});
    Query q = selectQuery("notes", "title,pinned,stamp");
    q.filters = {filter("id", "eq." + id)};
    const QJsonObject row = run(q).data.toArray().first().toObject();
    EXPECT_EQ(row.value("title"), QJsonValue("kept"));
    EXPECT_EQ(row.value("pinned"), QJsonValue(true));
    // fromString() gives a null id for text it cannot read, and for the empty string of a missing
    // value, so this fails unless the old row received a real id.
    EXPECT_FALSE(QUuid::fromString(row.value("stamp").toString()).isNull());
}

TEST_F(EngineTypesTest, ReopeningAddsDeclaredUniqueGroupsKeepingTheFirstOfRepeatedRows) {
    const QString first = addNote({{"title", "twice"}});
    addNote({{"title", "twice"}});
    addNote({{"title", "once"}});
    // The pair of creator and title becomes unique while two stored rows already share it.
    // Reopening must drop the later "twice" and keep the earlier one, leaving two rows of the
    // three.
    redeclareNotes([](QJsonObject& declaration) {
        declaration.insert("unique", QJsonArray{QJsonArray{"creator_id", "title"}});
    });
    Query q = selectQuery("notes", "id,title");
    q.order = {{"title", true, std::nullopt, {}}};
    const QJsonArray rows = run(q).data.toArray();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.at(0).toObject().value("title"), QJsonValue("once"));
    EXPECT_EQ(rows.at(1).toObject().value("id"), QJsonValue(first));
    // Shows that the group is enforced after the reopening and not merely used to remove the
    // repeated row: another "once" by alice fails as a unique violation.
    EXPECT_EQ(failure(insertQuery("notes", {QJsonObject{{"creator_id", kAlice}, {"title", "once"}}})).code,
              "23505");
}

// A data folder written before anonymous rows kept their author apart: its author columns are NOT NULL and
// its anonymous rows name their author. Reopened, the rows name nobody and each author reads their own.
TEST(EngineSchemaTest, ReopeningMovesTheAuthorsOfStoredAnonymousRowsApart) {
    // The old schema is made from the application's current one by undoing the change, so the
    // other tables stay as they are declared now.
    const QDir current(norv::test::sourcePath(QStringLiteral("backend/schema")));
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("old"));
    for (const QString& name : current.entryList({"*.json"}, QDir::Files)) {
        // Left out of the old folder, so the old database has no such table and the reopening has
        // to create it.
        if (name == QLatin1String("anonymous_authors.json")) continue;
        QFile in(current.filePath(name));
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        QJsonObject declaration = QJsonDocument::fromJson(in.readAll()).object();
        if (declaration.contains("anonymous_author")) {
            declaration.remove("anonymous_author");
            QJsonArray columns = declaration.value("columns").toArray();
            // Walks by index because each element is a copy and must be written back to take
            // effect. Only creator_id changes: it refuses null again, as in the old folder.
            for (qsizetype i = 0; i < columns.size(); ++i) {
                QJsonObject column = columns[i].toObject();
                if (column.value("name") == QJsonValue("creator_id")) column.insert("nullable", false);
                columns[i] = column;
            }
            declaration.insert("columns", columns);
            // The old rules compare creator_id with the user directly, which fits rows that still
            // name their author.
            QJsonObject rules = declaration.value("rules").toObject();
            rules.insert("insert", "creator_id = auth.uid()");
            rules.insert("delete", "creator_id = auth.uid()");
            declaration.insert("rules", rules);
        }
        // The file is closed when it goes out of scope at the end of each round, so the
        // declarations are on disk before a transport reads the folder.
        QFile out(dir.filePath("old/" + name));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QJsonDocument(declaration).toJson());
    }
    const QString board = QStringLiteral("d0000000-0000-4000-8000-000000000001");
    {
        // The braces around this transport end its life before the same data folder is opened with
        // the current schema.
        backend::EmbeddedTransport old(dir.filePath("data"), dir.filePath("old"));
        old.setUserId(kAlice);
        wait(old.execute(
            EngineTest::insertQuery("users", {QJsonObject{{"id", kAlice}, {"user_name", "alice"}}})));
        wait(old.execute(EngineTest::insertQuery(
            "boards", {QJsonObject{{"id", board}, {"creator_id", kAlice}, {"is_anonymous", true}}})));
    }
    backend::EmbeddedTransport reopened(dir.filePath("data"), current.path());
    reopened.setUserId(kAlice);
    // Even the author reads null here. The link between author and board is now found only in
    // anonymous_authors, which the next query checks.
    EXPECT_EQ(wait(reopened.execute(EngineTest::selectQuery("boards", "creator_id"))).data,
              QJsonValue(QJsonArray{QJsonObject{{"creator_id", QJsonValue::Null}}}));
    const QJsonArray authors =
        wait(reopened.execute(EngineTest::selectQuery("anonymous_authors", "author_id,board_id")))
            .data.toArray();
    EXPECT_EQ(authors, (QJsonArray{QJsonObject{{"author_id", kAlice}, {"board_id", board}}}));
    // The column takes null now: a new anonymous post names nobody either.
    wait(reopened.execute(
        EngineTest::insertQuery("boards", {QJsonObject{{"creator_id", kAlice}, {"is_anonymous", true}}})));
    // One row was moved there on reopening and the insert above added the second, so new posts
    // take the same path as converted ones.
    EXPECT_EQ(wait(reopened.execute(EngineTest::selectQuery("anonymous_authors"))).data.toArray().size(), 2);
    reopened.setUserId(kBob);
    EXPECT_EQ(wait(reopened.execute(EngineTest::selectQuery("anonymous_authors"))).data.toArray().size(), 0);
}

// A data folder written before a mention of an anonymous author was marked as such when it was made.
// Reopened, a sender reads back only the mentions whose answered comment is still there with its author
// named: any other may have reached an anonymous author.
TEST(EngineSchemaTest, ReopeningHidesStoredMentionsOfCommentsThatAreGoneOrAnonymousFromTheirSenders) {
    const QDir current(norv::test::sourcePath(QStringLiteral("backend/schema")));
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("old"));
    for (const QString& name : current.entryList({"*.json"}, QDir::Files)) {
        QFile in(current.filePath(name));
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        QJsonObject declaration = QJsonDocument::fromJson(in.readAll()).object();
        if (name == QLatin1String("mentions.json")) {
            // Rebuilds the list without recipient_hidden, so the stored mentions have no such mark
            // and the reopening must work it out. The old select rule lets the sender read every
            // mention they sent.
            QJsonArray columns;
            for (const QJsonValue& column : declaration.value("columns").toArray())
                if (column.toObject().value("name") != QJsonValue("recipient_hidden")) columns.append(column);
            declaration.insert("columns", columns);
            QJsonObject rules = declaration.value("rules").toObject();
            rules.insert("select", "to_user_id = auth.uid() OR from_user_id = auth.uid()");
            declaration.insert("rules", rules);
        }
        QFile out(dir.filePath("old/" + name));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QJsonDocument(declaration).toJson());
    }
    // Pads the number to twelve digits for the last group of the id: id(2) ends in 000000000002.
    const auto id = [](int n) {
        return QStringLiteral("d0000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
    };
    // No comment is ever stored under the id in deleted, so a mention of it looks like one whose
    // comment is gone.
    const QString board = id(1), named = id(2), anonymous = id(3), deleted = id(4);
    {
        backend::EmbeddedTransport old(dir.filePath("data"), dir.filePath("old"));
        for (const QString& user : {kAlice, kBob}) {
            old.setUserId(user);
            wait(old.execute(
                EngineTest::insertQuery("users", {QJsonObject{{"id", user}, {"user_name", user}}})));
        }
        // The loop above ended with Bob signed in, and the board and both comments are created in
        // his name.
        wait(old.execute(
            EngineTest::insertQuery("boards", {QJsonObject{{"id", board}, {"creator_id", kBob}}})));
        for (const auto& [comment, isAnonymous] : {std::pair{named, false}, std::pair{anonymous, true}})
            wait(old.execute(
                EngineTest::insertQuery("comments", {QJsonObject{{"id", comment},
                                                                 {"board_id", board},
                                                                 {"creator_id", kBob},
                                                                 {"is_anonymous", isAnonymous}}})));
        old.setUserId(kAlice);
        QJsonArray mentions;
        for (const QString& comment : {named, anonymous, deleted})
            mentions.append(QJsonObject{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                        {"comment_id", comment},
                                        {"from_user_id", kAlice},
                                        {"to_user_id", kBob},
                                        {"board_id", board}});
        wait(old.execute(EngineTest::insertQuery("mentions", mentions)));
        // Confirms the starting point: under the old rule Alice reads all three mentions, so the
        // shorter list after reopening comes from the reopening.
        ASSERT_EQ(wait(old.execute(EngineTest::selectQuery("mentions"))).data.toArray().size(), 3);
    }
    backend::EmbeddedTransport reopened(dir.filePath("data"), current.path());
    reopened.setUserId(kAlice);
    EXPECT_EQ(wait(reopened.execute(EngineTest::selectQuery("mentions", "comment_id"))).data,
              QJsonValue(QJsonArray{QJsonObject{{"comment_id", named}}}));
    // The mark affects only what the sender reads. Bob, the recipient, still gets all three
    // mentions, so none was deleted.
    reopened.setUserId(kBob);
    EXPECT_EQ(wait(reopened.execute(EngineTest::selectQuery("mentions"))).data.toArray().size(), 3);
    // A mention made from now on is read back by its sender, until the engine marks it otherwise.
    reopened.setUserId(kAlice);
    // This mention also names the missing comment, yet Alice can read it. Her total is two, the
    // named one and this one, so the hiding applies to rows stored before the reopening and not to
    // new inserts.
    wait(reopened.execute(EngineTest::insertQuery(
        "mentions",
        {QJsonObject{
            {"comment_id", deleted}, {"from_user_id", kAlice}, {"to_user_id", kBob}, {"board_id", board}}})));
    EXPECT_EQ(wait(reopened.execute(EngineTest::selectQuery("mentions"))).data.toArray().size(), 2);
}

TEST(EngineSchemaTest, TheApplicationSchemaLoadsAndBuilds) {
    const QString folder = norv::test::sourcePath(QStringLiteral("backend/schema"));
    if (QDir(folder).entryList({"*.json"}).isEmpty())
        GTEST_SKIP() << "no declarations in " << folder.toStdString();
    QTemporaryDir dir;
    backend::EmbeddedTransport transport(dir.path(), folder);
    // The catalog is loaded a second time, apart from the transport, to get the table names, so a
    // newly declared table is covered without changing this test.
    const backend::embedded::SchemaCatalog catalog = backend::embedded::SchemaCatalog::loadFolder(folder);
    for (const auto& table : catalog.tables()) {
        SCOPED_TRACE(table.name.toStdString());
        // Nobody is signed in yet, so a table may well return no rows. What counts is that its
        // read rule runs without an error and the answer is an array.
        const backend::Response response = wait(transport.execute(EngineTest::selectQuery(table.name)));
        EXPECT_TRUE(response.data.isArray());
    }
    // A like through the real rules reaches the note's counter and its embedded count.
    transport.setUserId(kAlice);
    wait(transport.execute(
        EngineTest::insertQuery("users", {QJsonObject{{"id", kAlice}, {"user_name", "alice"}}})));
    const QString note =
        wait(transport.execute(EngineTest::insertQuery("notes", {QJsonObject{{"creator_id", kAlice}}}, true)))
            .data.toArray()
            .first()
            .toObject()
            .value("id")
            .toString();
    wait(transport.execute(
        EngineTest::insertQuery("note_likes", {QJsonObject{{"note_id", note}, {"user_id", kAlice}}})));
    const QJsonObject row =
        wait(transport.execute(EngineTest::selectQuery("notes", "likes_count,note_likes(count)")))
            .data.toArray()
            .first()
            .toObject();
    // The two numbers reach the row in different ways: likes_count is stored on the note and must
    // have been raised by the insert into note_likes, while the embedded count is taken from the
    // likes when the query runs.
    EXPECT_EQ(row, jsonObject(R"j({"likes_count": 1, "note_likes": [{"count": 1}]})j"));
}

// A result of many rows is read whole and in order, each value of its own JSON type, whether it came in
// the first rows or the last, and a yes/no column gives true, false or null.
TEST_F(EngineTypesTest, LongResultsComeWholeInOrderWithTheirTypes) {
    declareNoteColumns({jsonObject(R"j({"name": "pinned", "type": "bool"})j")});
    constexpr int kNotes = 1300;
    QJsonArray notes;
    for (int i = 0; i < kNotes; ++i) {
        // The title mixes multi-byte characters with quotes that need escaping, and its padded
        // number ties it to its row, so text cut short or mixed up between rows shows.
        QJsonObject note{{"title", QStringLiteral("메모 %1 \"q\"").arg(i, 4, 10, QLatin1Char('0'))},
                         {"creator_id", kAlice},
                         {"rank", i},
                         {"is_shared", i % 2 == 0},
                         {"tags", QJsonArray{QString::number(i)}}};
        // pinned cycles through three states: i = 0 gives true, 1 gives false and 2 leaves the
        // column out, which must read back as null since it has no default. is_shared alternates
        // in twos, so the two columns do not move in step.
        if (i % 3 != 2) note.insert("pinned", i % 3 == 0);
        notes.append(note);
    }
    run(insertQuery("notes", notes));
    Query q = selectQuery("notes", "title,rank,is_shared,pinned,tags");
    // Rows have no promised order without this. Sorting by rank, which equals i, lets the loop
    // below match each row to its index.
    q.order = {{"rank", true, std::nullopt, {}}};
    const QJsonArray rows = run(q).data.toArray();
    // Stops the test on a short result, before the loop would report every missing row separately.
    ASSERT_EQ(rows.size(), kNotes);
    for (int i = 0; i < kNotes; ++i) {
        const QJsonObject row = rows.at(i).toObject();
        SCOPED_TRACE(i);
        EXPECT_EQ(row.value("title"),
                  QJsonValue(QStringLiteral("메모 %1 \"q\"").arg(i, 4, 10, QLatin1Char('0'))));
        EXPECT_EQ(row.value("rank"), QJsonValue(i));
        EXPECT_EQ(row.value("is_shared"), QJsonValue(i % 2 == 0));
        // The comparison is by JSON type as well: a yes/no value returned as 1 or 0 would not
        // equal true or false, and an absent key would not equal null.
        EXPECT_EQ(row.value("pinned"), i % 3 == 2 ? QJsonValue(QJsonValue::Null) : QJsonValue(i % 3 == 0));
        EXPECT_EQ(row.value("tags"), QJsonValue(QJsonArray{QString::number(i)}));
    }
}

}  // namespace
}  // namespace norv::test
