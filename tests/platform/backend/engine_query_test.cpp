/*
 * Checks what the embedded engine answers to select queries: filters, pattern matching, null
 * placement, paging with counts, single-row results, select lists, error codes and statement
 * limits. Four notes with different ranks, contents, tags and creation times are written before
 * most tests, and a helper turns filters and an order into a list of titles to compare. Many
 * expectations come from tables of cases, so a new case is usually one more line. The pattern
 * tests swap the four notes for titles of their own.
 */
#include <limits>

#include "tests/platform/backend/engine_fixture.h"

namespace norv::test {
namespace {

using backend::BackendError;
using backend::Cardinality;
using backend::FilterNode;
using backend::Query;

class EngineQueryTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // The four notes are created on successive days, so the default order by created_at gives
        // Alpha, beta, the Korean title, gamma. Fields left out matter as well: the third note has
        // a null rank, and the last two have no content.
        addNote({{"title", "Alpha plan"},
                 {"rank", 3},
                 {"score", 1.5},
                 {"is_shared", true},
                 {"tags", QJsonArray{"work", "x"}},
                 {"content", jsonValue(R"j([{"insert": "hello"}, {"n": 5}])j")},
                 {"created_at", "2026-01-01T00:00:00Z"}});
        addNote({{"title", "beta 50% off_sale"},
                 {"rank", 1},
                 {"score", -2.0},
                 {"content", jsonValue(R"j([{"insert": "bye"}, {"n": 12}])j")},
                 {"created_at", "2026-01-02T00:00:00Z"}});
        addNote({{"title", "한글 메모 ABC"},
                 {"rank", QJsonValue::Null},
                 {"tags", QJsonArray{"home"}},
                 {"created_at", "2026-01-03T00:00:00Z"}});
        addNote({{"title", "gamma\\slash"},
                 {"rank", 2},
                 {"is_shared", true},
                 {"created_at", "2026-01-04T00:00:00Z"}});
    }

    // Ordered by creation time unless told otherwise, so the expected lists can be written in one
    // fixed order. Passing an empty list leaves the order to the engine.
    QStringList titles(const QList<FilterNode>& filters,
                       const QList<backend::OrderTerm>& order = {{"created_at", true, std::nullopt, {}}}) {
        Query q = selectQuery("notes", "title");
        q.filters = filters;
        q.order = order;
        QStringList out;
        for (const QJsonValue& row : rows(q)) out.append(row.toObject().value("title").toString());
        return out;
    }
};

TEST_F(EngineQueryTest, FiltersSelectTheMatchingRows) {
    // Short names for the four titles in creation order: ranks 3, 1, null and 2.
    const QString A = "Alpha plan", B = "beta 50% off_sale", K = "한글 메모 ABC", G = "gamma\\slash";
    struct Case {
        const char* key;
        QString value;
        QStringList expected;
    };
    // A null rank satisfies neither a comparison nor its negation, so K is missing from neq.3 and
    // from not.in.(1,3). Times are compared as instants: 09:00 at +09:00 is midnight UTC, which
    // still includes B. The content->1->n case compares numbers: 12 is above 10 and 5 is not,
    // whereas as text "5" would be above "10" and let A in.
    const QList<Case> cases = {
        {"rank", "eq.3", {A}},
        {"rank", "neq.3", {B, G}},
        {"rank", "gt.1", {A, G}},
        {"rank", "gte.1", {A, B, G}},
        {"rank", "lt.3", {B, G}},
        {"rank", "lte.2", {B, G}},
        {"rank", "is.null", {K}},
        {"rank", "not.is.null", {A, B, G}},
        {"rank", "in.(1,3)", {A, B}},
        {"rank", "not.in.(1,3)", {G}},
        {"rank", "in.()", {}},
        {"score", "lt.0", {B}},
        {"is_shared", "eq.true", {A, G}},
        {"is_shared", "is.false", {B, K}},
        {"created_at", "gte.2026-01-02T09:00:00+09:00", {B, K, G}},
        {"created_at", "lt.2026-01-02", {A}},
        {"title", "like.*plan", {A}},
        {"title", "like.alpha*", {}},
        {"title", "ilike.ALPHA*", {A}},
        {"title", "like.%50\\%%", {B}},
        {"title", "like.%off\\_sale", {B}},
        {"title", "like.b_ta%", {B}},
        {"title", "like.%\\\\%", {G}},
        {"title", "ilike.*abc", {K}},
        {"title", "ilike.한글*", {K}},
        {"title", "not.ilike.*a*", {}},
        {"content->0->>insert", "eq.hello", {A}},
        {"content->1->n", "gt.10", {B}},
        {"content->-1->>n", "eq.5", {A}},
        {"tags", "cs.{work}", {A}},
        {"tags", "ov.{home,x}", {A, K}},
        // jsonb containment, as @> reads it: every wanted element is held by some element of the row's.
        {"content", R"j(cs.[{"n":5}])j", {A}},
        {"content", R"j(cs.[{"n":12},{"insert":"bye"}])j", {B}},
        {"content", R"j(cs.[{"insert":"bye"},{"n":5}])j", {}},
        // Rows without content (null) match neither way, as in the hosted database.
        {"content", "cs.[]", {A, B}},
        {"content", R"j(cs.{"n":5})j", {}},
        {"content", R"j(cd.[{"insert":"hello"},{"n":5},{"x":1}])j", {A}},
        {"or", "(rank.eq.1,title.ilike.*ABC)", {B, K}},
        {"or", "(rank.eq.3,and(is_shared.is.true,rank.lt.3))", {A, G}},
        {"not.or", "(rank.eq.3,rank.is.null)", {B, G}},
        {"and", "(rank.gte.1,not.and(rank.gte.2,is_shared.is.true))", {B}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value.toStdString());
        EXPECT_EQ(titles({filter(c.key, c.value)}), c.expected);
    }
}

// LIKE and ILIKE over non-ASCII text, escapes, `_`, empty patterns and `%` runs; the same pattern is
// tried on every row of one statement, and several terms of one row share its folded text.
// The query fixture's helpers on a table of its own.
class EngineLikeTest : public EngineQueryTest {
protected:
    // Calls the base setup directly and so skips the four notes of the query tests, leaving the
    // table empty for the titles below.
    void SetUp() override { EngineTest::SetUp(); }
};

TEST_F(EngineLikeTest, PatternsMatchAsTheHostedDatabaseDoes) {
    const QString E = "ÉCOLE Straße", S = "ΣΊΣΥΦΟΣ 😀 emoji", Z = "", W = "a%b_c\\d", U = "Ünïcödé ABC",
                  A = "aba", T = "x\\";
    // Written one by one in this order, which is also the order of the expected lists, because the
    // queries below name no order.
    for (const QString& title : {E, S, Z, W, U, A, T}) addNote({{"title", title}});
    const QStringList all{E, S, Z, W, U, A, T};
    // The empty order is passed on purpose: it replaces the helper's default of created_at, so
    // rows come back as they were written.
    auto titlesWhere = [&](const QString& key, const QString& value) {
        return titles({filter(key, value)}, {});
    };
    struct Case {
        QString value;
        QStringList expected;
    };
    // A pattern has to cover the whole title, so a\%b\_c does not match W, which goes on after the
    // c. Folding is letter by letter: ß does not match SS. The parts around a % may not overlap,
    // so ab%ba does not match "aba", where both would need the same b. A backslash before an
    // ordinary letter stands for that letter, and one at the very end stands for itself.
    const QList<Case> cases = {
        {"ilike.*école*", {E}},
        {"like.*école*", {}},
        {"ilike.*ÉCOLE STRASSE*", {}},
        {"ilike.école straße", {E}},
        {"ilike.*σίσυφοσ*", {S}},
        {"ilike.*😀 EMOJI", {S}},
        {"like.*😀_emoji", {S}},
        {"like.ΣΊΣΥΦΟΣ_😀*", {S}},
        {"ilike.ünïcödé abc", {U}},
        {"like.ünïcödé abc", {}},
        {"ilike.*ÏCÖ*", {U}},
        {"like.", {Z}},
        {"ilike.", {Z}},
        {"like.%", all},
        {"ilike.%%%", all},
        {"like.*%", all},
        {"like._", {}},
        {"like.___", {A}},
        {"ilike._b_", {A}},
        {"like.a\\%b\\_c\\\\d", {W}},
        {"like.a%b_c%", {W}},
        {"like.a\\%b\\_c", {}},
        {"like.a\\_%", {}},
        {"like.*\\", {T}},
        {"like.x\\\\", {T}},
        {"like.\\x\\\\", {T}},
        {"like.ab%ba", {}},
        {"like.a%a", {A}},
        {"ilike.A%A", {A}},
        {"like.%a%a%", {A}},
        {"ilike.%b%b%", {}},
        {"ilike.%C%%D", {W}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        EXPECT_EQ(titlesWhere("title", c.value), c.expected);
    }
    // One or-group tries several patterns on each row.
    EXPECT_EQ(titlesWhere("or", "(title.ilike.*ÉCOLE*,title.like.*😀*,title.ilike.A_A,title.like.a*d)"),
              (QStringList{E, S, W, A}));
    // A missing value matches no pattern and fails their negation too.
    EXPECT_EQ(
        titlesWhere("or", "(content->0->>insert.ilike.*x*,content->0->>insert.ilike.*y*,title.ilike.ABA)"),
        QStringList{A});
    // No note here has content, so both terms are null, and so are their "or" and its negation.
    // With plain true and false logic this query would return every note.
    EXPECT_EQ(titlesWhere("not.or", "(content->0->>insert.ilike.*x*,content->0->>insert.like.*y*)"),
              QStringList());
}

TEST_F(EngineQueryTest, OrderPutsNullsWhereTheHostedDatabaseDoes) {
    struct Case {
        backend::OrderTerm term;
        QStringList expected;
    };
    // The first two cases leave nulls to the default, last when ascending and first when
    // descending, and the next two turn that round. The last sorts by a number inside the JSON:
    // 12, then 5, then the two notes without content.
    const QList<Case> cases = {
        {{"rank", true, std::nullopt, {}},
         {"beta 50% off_sale", "gamma\\slash", "Alpha plan", "한글 메모 ABC"}},
        {{"rank", false, std::nullopt, {}},
         {"한글 메모 ABC", "Alpha plan", "gamma\\slash", "beta 50% off_sale"}},
        {{"rank", true, true, {}}, {"한글 메모 ABC", "beta 50% off_sale", "gamma\\slash", "Alpha plan"}},
        {{"rank", false, false, {}}, {"Alpha plan", "gamma\\slash", "beta 50% off_sale", "한글 메모 ABC"}},
        {{"content->1->n", false, false, {}},
         {"beta 50% off_sale", "Alpha plan", "한글 메모 ABC", "gamma\\slash"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.term.column.toStdString());
        // Creation time breaks ties, which fixes the order of the two notes without content in the
        // last case.
        QList<backend::OrderTerm> order{c.term, {"created_at", true, std::nullopt, {}}};
        EXPECT_EQ(titles({}, order), c.expected);
    }
    // True sorts above false, so the two shared notes lead when descending. Within each group the
    // newest comes first.
    EXPECT_EQ(titles({}, {{"is_shared", false, std::nullopt, {}}, {"created_at", false, std::nullopt, {}}}),
              (QStringList{"gamma\\slash", "Alpha plan", "한글 메모 ABC", "beta 50% off_sale"}));
}

TEST_F(EngineQueryTest, LimitOffsetAndCounts) {
    struct Case {
        std::optional<qint64> limit, offset;
        QStringList expected;
        int status;
    };
    // The status tells whether the page holds everything: 206 when some of the four rows are left
    // out, by limit or by offset, and 200 when the limit of 10 takes them all in.
    const QList<Case> cases = {
        {2, std::nullopt, {"Alpha plan", "beta 50% off_sale"}, 206},
        {2, 1, {"beta 50% off_sale", "한글 메모 ABC"}, 206},
        {std::nullopt, 3, {"gamma\\slash"}, 206},
        {10, std::nullopt, {"Alpha plan", "beta 50% off_sale", "한글 메모 ABC", "gamma\\slash"}, 200},
    };
    for (const Case& c : cases) {
        Query q = selectQuery("notes", "title");
        q.order = {{"created_at", true, std::nullopt, {}}};
        q.limit = c.limit;
        q.offset = c.offset;
        q.count = backend::CountOption::Exact;
        const backend::Response response = run(q);
        QStringList got;
        for (const QJsonValue& row : response.data.toArray())
            got.append(row.toObject().value("title").toString());
        EXPECT_EQ(got, c.expected);
        // The count is of all matching rows, whatever the page, so it stays 4 even where one row
        // is returned.
        EXPECT_EQ(response.count, 4);
        EXPECT_EQ(response.status, c.status);
    }
    // An offset past the end is only an error once a count is asked for. Without one the result is
    // an empty list; with one the same query fails with status 416.
    Query beyond = selectQuery("notes");
    beyond.offset = 10;
    EXPECT_TRUE(rows(beyond).isEmpty());
    beyond.count = backend::CountOption::Exact;
    const BackendError error = failure(beyond);
    EXPECT_EQ(error.code, "PGRST103");
    EXPECT_EQ(error.status, 416);
    Query head = selectQuery("notes");
    head.filters = {filter("rank", "gte.2")};
    // A head query returns the count and no rows. Ranks 3 and 2 pass the filter, so the count is 2
    // and the data is null.
    head.head = true;
    head.count = backend::CountOption::Exact;
    const backend::Response counted = run(head);
    EXPECT_TRUE(counted.data.isNull());
    EXPECT_EQ(counted.count, 2);
    // A negative offset is none, as SQLite reads it; counting with it must not wrap.
    head.filters.clear();
    // The two extremes together test the sums made from offset and limit. With the offset taken as
    // zero the page covers all four rows, so the status is 200 and not 206.
    head.offset = std::numeric_limits<qint64>::min();
    head.limit = std::numeric_limits<qint64>::max();
    const backend::Response everything = run(head);
    EXPECT_EQ(everything.count, 4);
    EXPECT_EQ(everything.status, 200);
}

TEST_F(EngineQueryTest, SingleAndMaybeSingle) {
    Query one = selectQuery("notes", "title");
    one.filters = {filter("rank", "eq.3")};
    // With one matching row the data is the object itself and not an array holding it.
    one.cardinality = Cardinality::Single;
    EXPECT_EQ(run(one).data.toObject().value("title"), QJsonValue("Alpha plan"));

    // The two settings differ when nothing matches: MaybeSingle gives null data, while Single
    // fails with status 406.
    Query none = one;
    none.filters = {filter("rank", "eq.99")};
    none.cardinality = Cardinality::MaybeSingle;
    EXPECT_TRUE(run(none).data.isNull());
    none.cardinality = Cardinality::Single;
    BackendError error = failure(none);
    EXPECT_EQ(error.code, "PGRST116");
    EXPECT_EQ(error.status, 406);
    EXPECT_EQ(error.details, "The result contains 0 rows");

    // MaybeSingle forgives a missing row but not several: four matches fail with the same code as
    // no match does under Single, and only the details tell them apart.
    Query many = selectQuery("notes", "title");
    many.cardinality = Cardinality::MaybeSingle;
    error = failure(many);
    EXPECT_EQ(error.code, "PGRST116");
    EXPECT_EQ(error.details, "Results contain 4 rows, application/vnd.pgrst.object+json requires 1 row");
}

TEST_F(EngineQueryTest, SelectListsAliasesAndJsonPaths) {
    // A name before the colon renames the column, and a path without one is named after its last
    // key, here n. The double arrow gives text, and the single arrow keeps the JSON type, so n
    // stays the number 5.
    Query q = selectQuery("notes", "heading:title,first:content->0->>insert,content->1->n,is_shared");
    q.filters = {filter("rank", "eq.3")};
    const QJsonObject row = rows(q).first().toObject();
    EXPECT_EQ(row, jsonObject(R"j({"heading": "Alpha plan", "first": "hello", "n": 5, "is_shared": true})j"));
}

TEST_F(EngineQueryTest, UnknownNamesGiveTheHostedErrors) {
    struct Case {
        Query query;
        const char* code;
        const char* message;
    };
    // The same unknown column is tried in the select list, in a filter and in the order, and each
    // must give the same error.
    Query badColumn = selectQuery("notes", "title,foo");
    Query badFilter = selectQuery("notes");
    badFilter.filters = {filter("foo", "eq.1")};
    Query badOrder = selectQuery("notes");
    badOrder.order = {{"foo", true, std::nullopt, {}}};
    // The whole text, quote and all, is taken as one column name, so it is reported back as a name
    // that does not exist.
    Query injectedColumn = selectQuery("notes");
    injectedColumn.filters = {filter("title\" OR 1=1 --", "eq.x")};
    // sqlite_master exists in every SQLite database but is not a declared table, so it must be
    // answered just like the made-up name.
    const QList<Case> cases = {
        {badColumn, "42703", "column notes.foo does not exist"},
        {badFilter, "42703", "column notes.foo does not exist"},
        {badOrder, "42703", "column notes.foo does not exist"},
        {injectedColumn, "42703", "column notes.title\" OR 1=1 -- does not exist"},
        {selectQuery("nope"), "PGRST205", "Could not find the table 'public.nope' in the schema cache"},
        {selectQuery("sqlite_master"), "PGRST205",
         "Could not find the table 'public.sqlite_master' in the schema cache"},
        {selectQuery("_changes"), "PGRST205",
         "Could not find the table 'public._changes' in the schema cache"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const BackendError error = failure(c.query);
        EXPECT_EQ(error.code, QString::fromUtf8(c.code));
        EXPECT_EQ(error.message, QString::fromUtf8(c.message));
    }
}

TEST_F(EngineQueryTest, ValuesNeverBecomeSql) {
    // Strings holding quotes, statement ends, comment marks, parameter names and a JSON path: each
    // would change the statement if it were pasted into it.
    const QStringList attacks = {
        "x' OR '1'='1", "x\" OR \"1\"=\"1", "'); DROP TABLE notes; --", "%' OR 1=1 --", ":uid", "?", "$[0]",
    };
    for (const QString& attack : attacks) {
        SCOPED_TRACE(attack.toStdString());
        // Must run before the note with this title is added below, as the filter would then find
        // it.
        EXPECT_TRUE(titles({filter("title", "eq." + attack)}).isEmpty());
        // The value is quoted because a list separates its items with commas and ends at a
        // bracket, so a bracket inside the text would otherwise cut the list short.
        EXPECT_TRUE(titles({filter("title", "in.(" + backend::quoteFilterValue(attack) + ")")}).isEmpty());
        const QString id = addNote({{"title", attack}});
        Query q = selectQuery("notes", "title");
        // Read back by id, so this shows the title was stored unchanged without depending on a
        // title filter.
        q.filters = {filter("id", "eq." + id)};
        EXPECT_EQ(rows(q).first().toObject().value("title").toString(), attack);
        // The string also serves as an alias, in double quotes with its inner quotes escaped. Just
        // one key in the row shows that it was read as one name and did not add a column.
        Query byAlias = selectQuery("notes", "\"" + QString(attack).replace("\"", "\\\"") + "\":title");
        byAlias.filters = {filter("id", "eq." + id)};
        EXPECT_EQ(rows(byAlias).first().toObject().keys().size(), 1);
    }
    // The four notes of the setup plus one for each string: the table is still there, and each
    // insert added exactly one row.
    EXPECT_EQ(rows(selectQuery("notes")).size(), 4 + attacks.size());
}

// The database's own limits on statement size are the caller's to meet: long lists of conditions
// work, and what is still too much is a 400 with a message, never a server error.
TEST_F(EngineQueryTest, StatementLimitsAreTheCallers) {
    QStringList terms;
    // Ranks from 1000 to 2999 match none of the notes, so only the last term, the title, can find
    // a row. This shows that the end of the long list is read too.
    for (int i = 0; i < 2000; ++i) terms.append(QStringLiteral("rank.eq.%1").arg(1000 + i));
    terms.append(QStringLiteral("title.eq.\"Alpha plan\""));
    EXPECT_EQ(titles({backend::parseLogicTree("or", terms.join(u','))}), QStringList{"Alpha plan"});
    // The same length as separate filters, which must all hold. None of the titles is a bare
    // number, so all four notes pass.
    QList<FilterNode> each;
    for (int i = 0; i < 2000; ++i) each.append(filter("title", QStringLiteral("neq.%1").arg(i)));
    EXPECT_EQ(titles(each).size(), 4);

    const auto columns = [](int count) { return QStringList(count, QStringLiteral("title")).join(u','); };
    // The largest list that works; 64 columns, tried below, is the smallest that fails, so the two
    // together pin the limit.
    EXPECT_EQ(rows(selectQuery("notes", columns(63))).size(), 4);

    QString embeds = QStringLiteral("id");
    // Each turn wraps the text in two more levels, so the first gives id,users(id,notes(id)) and
    // eight turns nest sixteen resources.
    for (int i = 0; i < 8; ++i) embeds = QStringLiteral("id,users(id,notes(%1))").arg(embeds);
    Query deepGroups = selectQuery("notes");
    // Builds 31 groups inside one another around a single condition, all within an outer "or".
    deepGroups.filters = {backend::parseLogicTree("or", QStringLiteral("not.or(").repeated(31) +
                                                            QStringLiteral("id.is.null") +
                                                            QStringLiteral(")").repeated(31))};
    // Puts the nested groups on the innermost users, three levels down, so that their depth comes
    // on top of the depth of the embedding. The select list that follows has to embed that same
    // path.
    deepGroups.filters.first().referencedTable = QStringLiteral("users.notes.users");
    deepGroups.columns = QStringLiteral("id,users(id,notes(id,users(id)))");
    // In PostgreSQL's error codes 54011 means too many columns and 54001 a statement that is too
    // complex. The second case shows that the column limit holds inside an embedded resource as
    // well.
    const struct {
        Query query;
        const char* code;
    } cases[] = {
        {selectQuery("notes", columns(64)), "54011"},
        {selectQuery("users", QStringLiteral("notes(%1)").arg(columns(64))), "54011"},
        {selectQuery("notes", embeds), "54001"},
        {deepGroups, "54001"},
    };
    for (const auto& c : cases) {
        // Only the start of the select list is printed, since some of these run to hundreds of
        // characters.
        SCOPED_TRACE(c.query.columns.left(80).toStdString());
        const BackendError error = failure(c.query);
        EXPECT_EQ(error.status, 400);
        EXPECT_EQ(error.code, QString::fromUtf8(c.code));
        EXPECT_FALSE(error.message.isEmpty());
    }
}

}  // namespace
}  // namespace norv::test
