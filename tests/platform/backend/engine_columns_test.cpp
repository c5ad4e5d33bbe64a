// Rows read as column values: the same rows, order, rule and values as the JSON rows of execute().

#include <QJsonArray>
#include <QJsonObject>

#include "platform/backend/embedded/column_rows.h"
#include "tests/platform/backend/engine_fixture.h"

namespace norv::test {
namespace {

using backend::ColumnRows;
using backend::Query;

// A table of every kind of column the column read takes, beside the fixture's tables.
void writeChecksTable(const QString& folder) {
    // SetUp() calls this before the fixture's own set-up, so the folder is made here: QFile
    // creates a missing file but no missing directory.
    QDir().mkpath(folder);
    QFile file(QDir(folder).filePath(QStringLiteral("checks.json")));
    file.open(QIODevice::WriteOnly);
    // The select rule shows a row to its owner and, once done is true, to everyone else too. That
    // lets one table hold rows Alice cannot see, rows of Bob's she can see, and a private column
    // inside the latter.
    file.write(R"j({"name": "checks", "primary_key": ["id"], "owner_column": "owner_id",
      "columns": [
        {"name": "id", "type": "uuid", "nullable": false, "default": "gen_random_uuid()"},
        {"name": "owner_id", "type": "uuid", "nullable": false},
        {"name": "label", "type": "text", "nullable": false},
        {"name": "done", "type": "bool"},
        {"name": "amount", "type": "int8"},
        {"name": "level", "type": "int4"},
        {"name": "due", "type": "timestamp"},
        {"name": "day", "type": "date"},
        {"name": "at", "type": "timestamptz"},
        {"name": "secret", "type": "text", "private": true}],
      "indexes": [["label"]],
      "rules": {"select": "owner_id = auth.uid() OR done", "insert": "owner_id = auth.uid()",
                "update": "owner_id = auth.uid()", "delete": "owner_id = auth.uid()"}})j");
}

class EngineColumnsTest : public EngineTest {
protected:
    void SetUp() override {
        // The definition is written first, so that it is already in the schema folder when the
        // fixture's set-up runs.
        writeChecksTable(schemaFolder());
        EngineTest::SetUp();
    }

    // Waits for the answer. An empty optional means the engine leaves this query to execute(),
    // which is different from a result without rows; a failure comes out of wait() as an
    // exception.
    std::optional<ColumnRows> columns(Query query) {
        return wait(transport->selectColumns(std::move(query)));
    }

    // The owner is whoever the transport acts for at this moment, as the insert rule demands, so
    // as() decides whose row is written. An owner_id already in `check` would be replaced.
    void addCheck(QJsonObject check) {
        check.insert("owner_id", transport->userId());
        run(insertQuery("checks", {check}));
    }
};

// The cell as the JSON row holds it.
QJsonValue jsonOf(const ColumnRows& rows, const ColumnRows::Cell& cell) {
    // Numbers are held as text in the cells and are parsed here, so that a level of "-3" compares
    // equal to the JSON number -3.
    switch (cell.kind) {
        case ColumnRows::Kind::Null:
            return QJsonValue::Null;
        case ColumnRows::Kind::Bool:
            return cell.flag;
        case ColumnRows::Kind::Integer:
            // Parsed in 64 bits: the amount 1234567890123 used below does not fit in 32.
            return QJsonValue(rows.text(cell).toLongLong());
        case ColumnRows::Kind::Real:
            return QJsonValue(rows.text(cell).toDouble());
        case ColumnRows::Kind::Text:
            // The length is passed along, so the conversion does not depend on a terminating zero
            // after the cell's bytes.
            return QString::fromUtf8(rows.text(cell).data(), rows.text(cell).size());
    }
    return QJsonValue::Undefined;
}

// Equal column counts together with a lookup by name leave no room for a missing or an extra key
// on either side. The ASSERT on the row count keeps json.at(r) in range, but it ends only this
// function: the calling test goes on.
void expectSameRows(const ColumnRows& rows, const QJsonArray& json) {
    ASSERT_EQ(rows.size(), json.size());
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const QJsonObject object = json.at(r).toObject();
        EXPECT_EQ(rows.columns.size(), object.size());
        for (qsizetype c = 0; c < rows.columns.size(); ++c) {
            SCOPED_TRACE(QStringLiteral("row %1 column %2").arg(r).arg(rows.columns[c]).toStdString());
            EXPECT_EQ(jsonOf(rows, rows.cell(r, c)), object.value(rows.columns[c]));
        }
    }
}

TEST_F(EngineColumnsTest, GivesTheValuesOrderAndRuleOfTheJsonRows) {
    // The one row with a value in every column. Its due time, 02:30 on 29 March 2026, is skipped
    // by the change to summer time in zones such as Europe/Berlin, so a detour through local time
    // there could not keep it.
    addCheck({{"label", "plain"},
              {"done", false},
              {"amount", 1234567890123LL},
              {"level", -3},
              {"due", "2026-03-29T02:30:00"},
              {"day", "2026-02-28"},
              {"at", "2026-01-01T00:00:00Z"},
              {"secret", "alice's"}});
    // Holds characters that JSON must escape beside letters of three and four UTF-8 bytes, so a
    // cell's length in bytes differs from its length in characters.
    addCheck({{"label", "quote \" backslash \\ newline \n tab \t nul-free 회의 😀"}, {"done", true}});
    // With done null the rule's second half is not true; Alice sees this row only because she owns
    // it.
    addCheck({{"label", "nulls"}, {"done", QJsonValue::Null}});
    // Longer than the room the read makes at first.
    addCheck({{"label", QString(70000, u'가')}, {"done", false}});
    // From here on addCheck() writes rows owned by Bob.
    as(kBob);
    // Neither Alice's nor done, so the rule keeps it from her: six rows are written and she reads
    // five.
    addCheck({{"label", "bob's hidden"}, {"done", false}, {"secret", "bob's"}});
    addCheck({{"label", "bob's shown"}, {"done", true}, {"secret", "bob's"}});
    // The reads below must run as Alice again, or the rule would select other rows.
    as(kAlice);

    Query all = selectQuery("checks");
    const std::optional<ColumnRows> read = columns(all);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->columns, QStringList({"id", "owner_id", "label", "done", "amount", "level", "due", "day",
                                          "at", "secret"}));
    // Alice's four and Bob's shown one, in the order written; Bob's secret stays his.
    EXPECT_EQ(read->size(), 5);
    expectSameRows(*read, rows(all));

    Query filtered = selectQuery("checks");
    // Three labels match, Bob's shown row among them. In descending order they are plain, nulls,
    // bob's shown, and the limit of 2 cuts off the last, so filter, order and limit all have to
    // work for the page to agree.
    filtered.filters.append(filter("label", "in.(plain,nulls,\"bob's shown\")"));
    backend::OrderTerm byLabel;
    byLabel.column = QStringLiteral("label");
    byLabel.ascending = false;
    filtered.order.append(byLabel);
    filtered.limit = 2;
    const std::optional<ColumnRows> page = columns(filtered);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->size(), 2);
    expectSameRows(*page, rows(filtered));

    Query none = selectQuery("checks");
    none.filters.append(filter("label", "eq.nothing"));
    const std::optional<ColumnRows> empty = columns(none);
    // The optional is filled although nothing matched: the read was done and found no rows.
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->size(), 0);
}

// Every refusal here is an empty optional and not an error, so a caller can turn to execute() with
// the same query. The checks table itself is readable, as the test above shows, so its refusals
// come from the one thing each query changes.
TEST_F(EngineColumnsTest, LeavesOtherSelectsToExecute) {
    Query jsonColumns = selectQuery("notes");  // json, float and array columns
    EXPECT_FALSE(columns(jsonColumns));
    Query someColumns = selectQuery("checks", "id,label");
    EXPECT_FALSE(columns(someColumns));
    Query embedding = selectQuery("folders", "*, notes(*)");
    EXPECT_FALSE(columns(embedding));
    Query counted = selectQuery("checks");
    counted.count = backend::CountOption::Exact;
    EXPECT_FALSE(columns(counted));
    Query one = selectQuery("checks");
    one.cardinality = backend::Cardinality::Single;
    EXPECT_FALSE(columns(one));
    // The counterpart: a plain select of a fixture table is taken, so the refusals are not owed to
    // the fixture's tables as such.
    EXPECT_TRUE(columns(selectQuery("folders")));
}

TEST_F(EngineColumnsTest, GivesAResultInPiecesOfTheRowsAskedForAndThenTheRest) {
    // A long text among short ones: a piece's room for text is measured on the read before.
    for (int i = 0; i < 7; ++i)
        addCheck({{"label", i == 4 ? QString(70000, u'가') : QStringLiteral("check %1").arg(i)},
                  {"done", i % 2 == 0},
                  {"amount", i}});
    const Query all = selectQuery("checks");
    // The JSON rows are the reference the pieces are compared with, slice by slice.
    const QJsonArray json = rows(all);
    ASSERT_EQ(json.size(), 7);
    struct Case {
        qsizetype rowsPerPiece;
        QList<qsizetype> sizes;
    };
    // Read twice each: the second read makes its room from the first.
    for (const Case& c : {Case{3, {3, 3, 1}}, Case{3, {3, 3, 1}}, Case{7, {7}}, Case{100, {7}},
                          Case{1, {1, 1, 1, 1, 1, 1, 1}}, Case{100, {7}}}) {
        // Seven rows in pieces of 3 give 3, 3 and 1. A piece size of exactly 7 gives one piece
        // with no empty one after it, and 100 gives a single piece of 7.
        SCOPED_TRACE(c.rowsPerPiece);
        QList<ColumnRows> pieces;  // filled on the backend's thread, read once the call has answered
        ASSERT_TRUE(wait(transport->selectColumnPieces(all, c.rowsPerPiece,
                                                       [&](ColumnRows piece) { pieces.append(piece); })));
        QList<qsizetype> sizes;
        // Offset of the current piece in the reference: for pieces of 3, 3 and 1 it is 0, 3 and 6.
        qsizetype at = 0;
        for (const ColumnRows& piece : pieces) {
            sizes.append(piece.size());
            EXPECT_EQ(piece.columns, QStringList({"id", "owner_id", "label", "done", "amount", "level", "due",
                                                  "day", "at", "secret"}));
            expectSameRows(piece, QJsonArray::fromVariantList(json.toVariantList().mid(at, piece.size())));
            at += piece.size();
        }
        EXPECT_EQ(sizes, c.sizes);
    }

    // No rows: one empty piece.
    Query none = selectQuery("checks");
    none.filters.append(filter("label", "eq.nothing"));
    QList<qsizetype> emptySizes;
    // The call still answers true, and its one empty piece tells a finished read without rows from
    // a query that was refused.
    ASSERT_TRUE(wait(
        transport->selectColumnPieces(none, 3, [&](ColumnRows piece) { emptySizes.append(piece.size()); })));
    EXPECT_EQ(emptySizes, QList<qsizetype>({0}));

    // A query the column read leaves to execute() hands no piece.
    int handed = 0;
    EXPECT_FALSE(wait(transport->selectColumnPieces(selectQuery("notes"), 2, [&](ColumnRows) { ++handed; })));
    EXPECT_EQ(handed, 0);
}

// An unknown name must throw and not give the empty optional, which would pass for a query that
// execute() can answer. The last check sends the same filter through execute() to show that it
// fails there as well.
TEST_F(EngineColumnsTest, FailsAsExecuteDoesOnAnUnknownTableOrColumn) {
    EXPECT_THROW(wait(transport->selectColumns(selectQuery("nowhere"))), backend::BackendError);
    Query unknown = selectQuery("checks");
    unknown.filters.append(filter("colour", "eq.red"));
    EXPECT_THROW(wait(transport->selectColumns(unknown)), backend::BackendError);
    EXPECT_THROW(rows(unknown), backend::BackendError);
}

}  // namespace
}  // namespace norv::test
