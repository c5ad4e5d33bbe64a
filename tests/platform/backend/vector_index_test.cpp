// The in-memory vectors of the embedded engine on a table of their own: exact results whatever the
// number of threads, the candidate pruning and near-ties, and following writes of another connection,
// also when the change log it reads has been cut short.

#include "platform/backend/embedded/vector_index.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <cmath>
#include <random>
#include <vector>

#include "platform/backend/backend_error.h"
#include "platform/backend/embedded/schema_migrator.h"
#include "platform/backend/embedded/sqlite_connection.h"
#include "platform/backend/embedded/table_schema.h"
#include "tests/platform/backend/vector_reference.h"
#include "tests/support/qt_printers.h"

namespace norv::backend::embedded {
namespace {

// The expected error text "3 and 40" in the last test depends on this number.
constexpr int kDimensions = 40;

using Row = norv::test::VectorRow;

// The vector's column form is its bare floats in machine byte order without a header: 40
// components give 160 bytes.
QByteArray blobOf(const std::vector<float>& values) {
    return QByteArray(reinterpret_cast<const char*>(values.data()), qsizetype(values.size() * sizeof(float)));
}

// Runs the index against a real SQLite table while rows keeps a copy of what that table should
// hold. Changes made through write() and erase() reach both, so expectReference() can compare the
// index with a brute-force search over the copy.
class VectorIndexTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The primary key on id is what the ON CONFLICT clause in write() relies on.
        catalog_.add(
            SchemaCatalog::parseTable(QJsonDocument::fromJson(R"j({"name": "chunks", "primary_key": ["id"],
            "columns": [{"name": "id", "type": "text", "nullable": false},
                        {"name": "grp", "type": "text", "nullable": false},
                        {"name": "embedding", "type": "vector", "nullable": false}],
            "rules": {"select": "true"}})j")
                                          .object(),
                                      QStringLiteral("chunks.json")));
        SchemaMigrator::migrate(connection, catalog_);
    }

    // Inserts or replaces by key, on whichever connection is given. QHash::insert replaces in the
    // same way, so the copy stays equal to the table.
    void write(SqliteConnection& on, const Row& row) {
        SqlParams params;
        const QString sql =
            QStringLiteral(
                "INSERT INTO chunks (id, grp, embedding) VALUES (%1, %2, %3) ON CONFLICT (id) "
                "DO UPDATE SET grp = excluded.grp, embedding = excluded.embedding")
                .arg(params.add(row.key), params.add(row.group), params.add(blobOf(row.values)));
        on.exec(sql, params);
        rows.insert(row.key, row);
    }
    void erase(SqliteConnection& on, const QString& key) {
        SqlParams params;
        on.exec(QStringLiteral("DELETE FROM chunks WHERE id = %1").arg(params.add(key)), params);
        rows.remove(key);
    }
    std::vector<float> randomValues() {
        std::vector<float> v(kDimensions);
        for (float& x : v) x = normal_(random_);
        return v;
    }
    // Syncs, searches and compares with the reference: same length, same order of keys, same
    // scores.
    void expectReference(const QSet<QString>& groups, const std::vector<double>& query, double threshold,
                         qint64 count, int threads) {
        SCOPED_TRACE(QStringLiteral("threshold %1, count %2, threads %3")
                         .arg(threshold)
                         .arg(count)
                         .arg(threads)
                         .toStdString());
        // The search has to see writes made since the last call, so the sync comes first.
        index.sync(connection);
        const auto matches = index.search(connection, {query, groups, threshold, count, threads});
        // QHash gives its values in no particular order; that does no harm, because the reference
        // sorts by score and then by key.
        const auto expected = norv::test::bruteForceMatches(rows.values(), groups, query, threshold, count);
        ASSERT_EQ(matches.size(), expected.size());
        for (size_t i = 0; i < matches.size(); ++i) {
            // Stops at the first wrong key, since the rows after it would be shifted too.
            ASSERT_EQ(matches[i].key, expected[i].first) << "at " << i;
            // Compared for exact equality, with no tolerance: the score must match the
            // double-precision reference bit for bit.
            EXPECT_EQ(matches[i].similarity, expected[i].second);
        }
    }

    // Has to come before connection, whose initialiser takes its path from here, and so also
    // outlives it.
    QTemporaryDir dir_;
    SchemaCatalog catalog_;
    SqliteConnection connection{dir_.filePath(QStringLiteral("db.sqlite3"))};
    VectorIndex index{QStringLiteral("chunks"), QStringLiteral("id"), QStringLiteral("grp"),
                      QStringLiteral("embedding")};
    QHash<QString, Row> rows;
    // A fixed seed, so a failure can be repeated with the same rows.
    std::mt19937 random_{7};
    std::normal_distribution<float> normal_;
};

TEST_F(VectorIndexTest, ResultsAreExactForAnyThreadCountPruningAndNearTies) {
    // One transaction for all 12300 inserts; without it each would be a commit of its own.
    connection.exec(QStringLiteral("BEGIN"));
    for (int i = 0; i < 12000; ++i)
        write(connection, {QStringLiteral("r%1").arg(i, 5, 10, QLatin1Char('0')),
                           QStringLiteral("g%1").arg(i % 4), randomValues()});
    // Rows a float scan cannot tell apart: the base direction with changes far below float precision of
    // the score, some of them exactly equal (ties by key).
    const std::vector<float> base = randomValues();
    // Every third row is an exact copy of base; the others have one component raised to the next
    // float. Components repeat after 40 rows, so near1 and near41 both change component 1 and are
    // equal. Both are in g1, so their order has to come from the key.
    for (int i = 0; i < 300; ++i) {
        std::vector<float> v = base;
        if (i % 3 != 0) v[size_t(i % kDimensions)] = std::nextafter(v[size_t(i % kDimensions)], 100.0f);
        write(connection, {QStringLiteral("near%1").arg(i), QStringLiteral("g%1").arg(i % 4), v});
    }
    connection.exec(QStringLiteral("COMMIT"));
    const std::vector<double> nearQuery(base.begin(), base.end());
    const std::vector<float> other = randomValues();
    const std::vector<double> randomQuery(other.begin(), other.end());
    // Two queries, three thread counts and five pairs of threshold and count make 30 searches over
    // half of the rows. A count of -1 means no limit. For the base query, 0.999999 leaves the 150
    // near rows of g1 and g3, and the count of 50 cuts right through them.
    for (const std::vector<double>* query : {&nearQuery, &randomQuery})
        for (int threads : {1, 3, 8})
            for (const auto& [threshold, count] :
                 {std::pair{-1.0, qint64(1)}, std::pair{-1.0, qint64(10)}, std::pair{0.2, qint64(5000)},
                  std::pair{-1.0, qint64(-1)}, std::pair{0.999999, qint64(50)}})
                expectReference({QStringLiteral("g1"), QStringLiteral("g3")}, *query, threshold, count,
                                threads);
}

TEST_F(VectorIndexTest, FollowsAnotherConnectionAlsoAfterItsLogWasCut) {
    for (int i = 0; i < 200; ++i)
        write(connection, {QStringLiteral("r%1").arg(i), QStringLiteral("g%1").arg(i % 2), randomValues()});
    const std::vector<float> probe = randomValues();
    const std::vector<double> query(probe.begin(), probe.end());
    const QSet<QString> both{QStringLiteral("g0"), QStringLiteral("g1")};
    // The first search makes the index load the table, so what follows tests catching up and not a
    // first read.
    expectReference(both, query, -1.0, 20, 1);

    // The index is only ever handed connection, so it can learn of these writes only through the
    // database.
    SqliteConnection other(dir_.filePath(QStringLiteral("db.sqlite3")));
    // One change of each kind: a new row, a deletion, new values, a row moved to a group outside
    // the search with its values unchanged, and a row whose zero vector can never match.
    write(other, {QStringLiteral("new"), QStringLiteral("g0"), probe});
    erase(other, QStringLiteral("r5"));
    write(other, {QStringLiteral("r6"), QStringLiteral("g1"), randomValues()});
    write(other, {QStringLiteral("r7"), QStringLiteral("g9"), rows.value(QStringLiteral("r7")).values});
    write(other, {QStringLiteral("r8"), QStringLiteral("g0"), std::vector<float>(kDimensions, 0.0f)});
    expectReference(both, query, -1.0, 300, 2);
    // The size counts stored rows, not possible matches: r7 in g9 and the zero vector r8 are
    // included, which gives 200 - 1 + 1 = 200.
    EXPECT_EQ(index.size(), rows.size());

    // Entries it has not read are gone: it reads the whole table again.
    write(other, {QStringLiteral("late"), QStringLiteral("g1"), probe});
    erase(other, QStringLiteral("r9"));
    // Takes away the entries for "late" and for the deletion of r9 before the index has read them.
    // Going by the log alone, it would miss the first and keep the second.
    other.exec(QStringLiteral("DELETE FROM _vector_log"));
    // Puts a fresh entry after the gap, so the log is not simply empty when the index looks at it.
    write(other, {QStringLiteral("later"), QStringLiteral("g1"), randomValues()});
    expectReference(both, query, -1.0, 300, 1);
    EXPECT_EQ(index.size(), rows.size());
}

TEST_F(VectorIndexTest, RowsOfAnotherDimensionCountFailTheSearchOnlyWhenTheyAreCandidates) {
    write(connection, {QStringLiteral("a"), QStringLiteral("g0"), randomValues()});
    write(connection, {QStringLiteral("b"), QStringLiteral("g1"), {1.0f, 2.0f, 3.0f}});
    index.sync(connection);
    const std::vector<float> probe = randomValues();
    const std::vector<double> query(probe.begin(), probe.end());
    // Row b has three components but lies in g1, so a search of g0 alone must not stumble over it.
    EXPECT_EQ(index.search(connection, {query, {QStringLiteral("g0")}, -1.0, 5, 1}).size(), 1u);
    try {
        index.search(connection, {query, {QStringLiteral("g0"), QStringLiteral("g1")}, -1.0, 5, 1});
        ADD_FAILURE() << "a three-dimensional row was compared with a forty-dimensional query";
    } catch (const BackendError& error) {
        EXPECT_EQ(error.code, "22000");
        // The stored row's dimension count comes first, the query's second.
        EXPECT_EQ(error.message, "different vector dimensions 3 and 40");
    }
}

}  // namespace
}  // namespace norv::backend::embedded
