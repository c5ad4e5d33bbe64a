/*
 * Checks how chained builder calls turn into a Query or an rpc call, and what execute() makes of
 * the answer. Most tests never run anything: they build through BackendClient and inspect the
 * value that query() returns. The rest run against a FakeTransport, which records what it is sent,
 * replies with rows set by the test, and can hold a read back until it is released. The last test
 * covers the process-wide instance.
 */
#include <gtest/gtest.h>

#include <QUuid>
#include <limits>
#include <stdexcept>

#include "platform/backend/backend_client.h"
#include "platform/backend/backend_error.h"
#include "platform/backend/filter_parser.h"
#include "tests/platform/backend/fake_transport.h"
#include "tests/support/await_task.h"

namespace norv::backend {
namespace {

using norv::backend::test::FakeTransport;

// Filters as query-string parameters, the most readable spelling of a FilterNode.
QStringList params(const QList<FilterNode>& filters) {
    QStringList out;
    for (const FilterNode& node : filters) {
        const auto [key, value] = toFilterParam(node);
        out.append(key + u'=' + value);
    }
    return out;
}

class ClientBuilder : public ::testing::Test {
protected:
    // Declared before client, whose initializer uses it. The test and the client share the object,
    // so the test can set replies and read what was sent.
    std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
    BackendClient client{transport};
};

// Each case builds a chain and compares its filters as text. Note the comparison with null:
// eq("folder_id", nullptr) becomes "is null and is not null", a condition no row can meet, just as
// `= NULL` matches nothing in SQL. To find rows with a null, a caller has to use is().
TEST_F(ClientBuilder, FilterMethodsBuildConditions) {
    const struct {
        const char* name;
        std::function<FilterBuilder(const BackendClient&)> build;
        QStringList expected;
    } cases[] = {
        {"comparisons",
         [](const BackendClient& c) {
             // Covers one value type after another. The shifted value is 2^40 = 1099511627776, too
             // big for 32 bits, and has to come out digit for digit, not rounded or in exponent
             // form.
             return c.from("notes")
                 .select()
                 .eq("a", 1)
                 .neq("b", "x")
                 .gt("c", 2.5)
                 .gte("d", qint64(1) << 40)
                 .lt("e", true)
                 .lte("f", false);
         },
         {"a=eq.1", "b=neq.x", "c=gt.2.5", "d=gte.1099511627776", "e=lt.true", "f=lte.false"}},
        {"patterns and is",
         [](const BackendClient& c) {
             // Patterns are passed on as written, with either % or * as the wildcard.
             return c.from("notes")
                 .select()
                 .like("t", "%a%")
                 .ilike("u", "*B*")
                 .is("g", nullptr)
                 .is("h", true);
         },
         {"t=like.%a%", "u=ilike.*B*", "g=is.null", "h=is.true"}},
        {"null comparison",
         [](const BackendClient& c) { return c.from("notes").select().eq("folder_id", nullptr); },
         {"and=(folder_id.is.null,folder_id.not.is.null)"}},
        {"in lists",
         [](const BackendClient& c) {
             // List items are quoted one by one, numbers included, so "a,b" stays a single item
             // and the bracket in "c)" does not end the list. An empty list is kept as in.() and
             // not dropped, since dropping it would widen the result to all rows.
             return c.from("notes")
                 .select()
                 .inFilter("id", {1, 2})
                 .inFilter("t", QStringList{"a,b", "c)"})
                 .inFilter("n", QJsonArray{});
         },
         {"id=in.(\"1\",\"2\")", "t=in.(\"a,b\",\"c)\")", "n=in.()"}},
        {"or, not, filter, match",
         [](const BackendClient& c) {
             // Text given to orFilter and to an "in" is parsed, not copied, which is why the
             // expected values come back quoted: "(1,2)" turns into ("1","2"). A second argument
             // to orFilter aims the group at an embedded table and prefixes the key, as in
             // "lists.or". match() adds one equality per key.
             return c.from("notes")
                 .select()
                 .orFilter("creator_id.eq.u1,is_shared.eq.true")
                 .orFilter("name.eq.Home", "lists")
                 .notFilter("deleted_at", "is", nullptr)
                 .notFilter("id", "in", "(1,2)")
                 .filter("title", "like(any)", "{A*,B*}")
                 .match(QJsonObject{{"x", 1}, {"y", "z"}});
         },
         {"or=(creator_id.eq.\"u1\",is_shared.eq.\"true\")", "lists.or=(name.eq.\"Home\")",
          "deleted_at=not.is.null", "id=not.in.(\"1\",\"2\")", "title=like(any).{A*,B*}", "x=eq.1",
          "y=eq.z"}},
        {"JSON path",
         [](const BackendClient& c) { return c.from("notes").select().ilike("content->0->>insert", "%w%"); },
         {"content->0->>insert=ilike.%w%"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(params(c.build(client).query().filters), c.expected);
    }
}

// Numbers take their shortest form, so 0.1 stays "0.1" and the JSON number 2.0 becomes "2". Arrays
// and objects become compact JSON. The JSON, QVariant and nullptr kinds of null agree: the text is
// "null" and isNull() is true.
TEST_F(ClientBuilder, ValuesConvertToFilterText) {
    const QUuid uuid = QUuid::fromString(QStringLiteral("6f1c2a56-1c1e-4d9a-9a63-0f0e3c2f7b10"));
    const struct {
        FilterValue value;
        const char* text;
        bool isNull;
    } cases[] = {
        {FilterValue(7), "7", false},
        {FilterValue(-3L), "-3", false},
        {FilterValue(0.1), "0.1", false},
        {FilterValue(true), "true", false},
        {FilterValue(QJsonValue(2.0)), "2", false},
        {FilterValue(QJsonValue()), "null", true},
        {FilterValue(QVariant()), "null", true},
        {FilterValue(QVariant(uuid)), "6f1c2a56-1c1e-4d9a-9a63-0f0e3c2f7b10", false},
        {FilterValue(QVariant(QStringLiteral("한글"))), "한글", false},
        {FilterValue(QJsonArray{1, "a"}), "[1,\"a\"]", false},
        {FilterValue(QJsonObject{{"k", "v"}}), "{\"k\":\"v\"}", false},
        {FilterValue(uuid), "6f1c2a56-1c1e-4d9a-9a63-0f0e3c2f7b10", false},
        {FilterValue(nullptr), "null", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.value.text(), QString::fromUtf8(c.text));
        EXPECT_EQ(c.value.isNull(), c.isNull);
    }
    // Because the object is const, row["n"] is a QJsonValue, the form a caller has in hand when
    // filtering by a field of a row already read.
    const QJsonObject row{{"n", 5}};
    EXPECT_EQ(FilterValue(row["n"]).text(), QStringLiteral("5"));
}

TEST_F(ClientBuilder, HostileValuesStayOneCondition) {
    // These values contain the filter syntax's own separators, quotes and operators. Pasted in
    // unquoted, "x,id.eq.1" would read as two conditions inside a group. It has to remain one
    // value, unchanged in the query and after a trip through text.
    for (const char* raw : {"x,id.eq.1", "a),or(id.gt.0", "\"", "\\", "not.is.null", "eq.1&id=gt.0"}) {
        SCOPED_TRACE(raw);
        const QString value = QString::fromUtf8(raw);
        const Query query =
            client.from("notes").select().eq("title", value).notFilter("t", "eq", value).query();
        // Fatal on purpose, as the next lines index both filters.
        ASSERT_EQ(query.filters.size(), 2);
        EXPECT_EQ(query.filters[0].value, value);
        EXPECT_EQ(query.filters[1].value, value);
        EXPECT_TRUE(query.filters[1].negated);
        // What the http transport sends inside a tree parses back to the same single condition.
        EXPECT_EQ(parseConditionText(toFilterText(query.filters[0])), query.filters[0]);
    }
}

// The three mistakes are a condition without a value ("b.eq"), a word that is() does not accept,
// and an unknown operator name. Each has to throw while the chain is being built, with the code
// PostgREST uses for a query it cannot parse.
TEST_F(ClientBuilder, MalformedFilterTextFailsBeforeSending) {
    for (auto call : std::initializer_list<std::function<void()>>{
             [&] { client.from("notes").select().orFilter("a.eq.1,b.eq"); },
             [&] { client.from("notes").select().is("a", "maybe"); },
             [&] { client.from("notes").select().filter("a", "equals", 1); },
         }) {
        try {
            call();
            ADD_FAILURE() << "accepted";
        } catch (const BackendError& error) {
            EXPECT_EQ(error.code, QStringLiteral("PGRST100"));
        }
    }
    // Confirms that none of the calls above got as far as the transport.
    EXPECT_TRUE(transport->queries.isEmpty());
}

TEST_F(ClientBuilder, WritesCarryRowsAndOptions) {
    const QJsonObject row{{"title", "a"}};
    // The two rows have different keys: the first lacks is_shared. That is the situation in which
    // defaultToNull matters.
    const QJsonArray rows{row, QJsonObject{{"title", "b"}, {"is_shared", true}}};

    // A single object is wrapped into an array of one, so a transport always finds inserted rows
    // in the same place. Rows are asked for in return only because select() follows the insert.
    Query single = client.from("notes").insert(row).select("id,title").query();
    EXPECT_EQ(single.operation, Operation::Insert);
    EXPECT_EQ(single.rows, QJsonArray{row});
    EXPECT_FALSE(single.defaultToNull);
    EXPECT_TRUE(single.returning);
    EXPECT_EQ(single.columns, QStringLiteral("id,title"));

    // An array turns defaultToNull on, unlike the single object above, and the option can turn it
    // off again. Without select() nothing is returned.
    Query bulk = client.from("notes").insert(rows).query();
    EXPECT_EQ(bulk.rows, rows);
    EXPECT_TRUE(bulk.defaultToNull);
    EXPECT_FALSE(bulk.returning);
    EXPECT_FALSE(client.from("notes").insert(rows, {.defaultToNull = false}).query().defaultToNull);

    // The conflict columns arrive as one string and are split at the comma and trimmed, so
    // "note_id, user_id" gives two names without spaces.
    Query upsert = client.from("likes")
                       .upsert(rows, {.onConflict = "note_id, user_id", .ignoreDuplicates = true})
                       .query();
    EXPECT_EQ(upsert.operation, Operation::Upsert);
    EXPECT_EQ(upsert.onConflict, (QStringList{"note_id", "user_id"}));
    EXPECT_TRUE(upsert.ignoreDuplicates);
    EXPECT_TRUE(client.from("likes").upsert(row).query().onConflict.isEmpty());

    // An update keeps its object in values, not in rows.
    Query update = client.from("notes").update(row).eq("id", "n1").query();
    EXPECT_EQ(update.operation, Operation::Update);
    EXPECT_EQ(update.values, row);
    EXPECT_EQ(params(update.filters), QStringList{"id=eq.n1"});

    Query removal = client.from("notes").remove().eq("id", "n1").query();
    EXPECT_EQ(removal.operation, Operation::Delete);
    EXPECT_EQ(removal.table, QStringLiteral("notes"));
    EXPECT_EQ(params(removal.filters), QStringList{"id=eq.n1"});
}

// Chains most of the shaping calls at once to show that they do not disturb each other, and that
// calls naming a referenced table stay apart from those for the main one.
TEST_F(ClientBuilder, TransformsShapeTheQuery) {
    const Query query = client.from("notes")
                            .select("*, note_likes: note_likes (count)")
                            .order("created_at", {.ascending = true})
                            .order("title", {.ascending = false, .nullsFirst = false})
                            .order("name", {.referencedTable = "lists"})
                            .range(20, 29)
                            .limit(3, "lists")
                            .range(5, 6, "lists")
                            .count()
                            .head()
                            .maybeSingle()
                            .query();
    // The column list is kept as typed, spaces included.
    EXPECT_EQ(query.columns, QStringLiteral("*, note_likes: note_likes (count)"));
    // A term without options for it sorts ascending and leaves the place of nulls unset, which
    // differs from the explicit false in the second term.
    EXPECT_EQ(query.order, (QList<OrderTerm>{{"created_at", true, std::nullopt, {}},
                                             {"title", false, false, {}},
                                             {"name", true, std::nullopt, "lists"}}));
    // Both ends of a range are included: 20 to 29 is 29 - 20 + 1 = 10 rows, starting at 20.
    EXPECT_EQ(query.limit, 10);
    EXPECT_EQ(query.offset, 20);
    // limit(3) and range(5, 6) both name "lists" and share one entry, in which the later call
    // wins: 6 - 5 + 1 = 2 rows from offset 5. The pair holds the limit first and the offset
    // second.
    ASSERT_EQ(query.resourceRanges.size(), 1);
    EXPECT_EQ(query.resourceRanges[0].first, QStringLiteral("lists"));
    EXPECT_EQ(query.resourceRanges[0].second.first, 2);
    EXPECT_EQ(query.resourceRanges[0].second.second, 5);
    EXPECT_EQ(query.count, CountOption::Exact);
    EXPECT_TRUE(query.head);
    EXPECT_EQ(query.cardinality, Cardinality::MaybeSingle);
    EXPECT_EQ(client.from("notes").select().single().query().cardinality, Cardinality::Single);
    // A limit alone leaves the offset unset instead of making it 0.
    EXPECT_EQ(client.from("notes").select().limit(4).query().offset, std::nullopt);
}

// Ranges as wide as the integers ask for every row from their start; their count never wraps.
TEST_F(ClientBuilder, RangeCountsSaturate) {
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    const struct {
        qint64 from, to, limit;
    } cases[] = {{20, 29, 10}, {5, 5, 1}, {min, 0, max}, {0, max, max}, {-1, max, max}, {min, max, max}};
    for (const auto& c : cases) {
        const Query query = client.from("notes").select().range(c.from, c.to).query();
        EXPECT_EQ(query.limit, c.limit) << c.from << ".." << c.to;
        EXPECT_EQ(query.offset, c.from) << c.from << ".." << c.to;
    }
}

// Many returns the array as it is. Single wants exactly one row and unwraps it. MaybeSingle also
// accepts none, which gives null, but still refuses two.
TEST_F(ClientBuilder, SingleAndMaybeSingleCheckTheRowCount) {
    const QJsonObject a{{"id", "a"}};
    const QJsonObject b{{"id", "b"}};
    const struct {
        Cardinality cardinality;
        QJsonArray rows;
        // Undefined can serve as the marker for failure because null is itself a valid result
        // here.
        QJsonValue expected;  // undefined: fails with PGRST116
    } cases[] = {
        {Cardinality::Many, {}, QJsonArray{}},
        {Cardinality::Many, {a, b}, QJsonArray{a, b}},
        {Cardinality::Single, {a}, a},
        {Cardinality::Single, {}, QJsonValue::Undefined},
        {Cardinality::Single, {a, b}, QJsonValue::Undefined},
        {Cardinality::MaybeSingle, {}, QJsonValue::Null},
        {Cardinality::MaybeSingle, {b}, b},
        {Cardinality::MaybeSingle, {a, b}, QJsonValue::Undefined},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.cardinality) << " with " << c.rows.size() << " rows");
        transport->rows = c.rows;
        FilterBuilder builder = client.from("notes").select();
        // The builder is a named variable, so these calls have to change it in place; their return
        // values are not used.
        if (c.cardinality == Cardinality::Single) builder.single();
        if (c.cardinality == Cardinality::MaybeSingle) builder.maybeSingle();
        if (!c.expected.isUndefined()) {
            EXPECT_EQ(norv::test::wait(builder.execute()), c.expected);
            continue;
        }
        try {
            norv::test::wait(builder.execute());
            ADD_FAILURE() << "no error";
        } catch (const BackendError& error) {
            // The caller sees the same code, status and wording as from PostgREST. The details
            // carry the actual number of rows, so two rows give "The result contains 2 rows" and
            // none gives 0.
            EXPECT_EQ(error.code, QStringLiteral("PGRST116"));
            EXPECT_EQ(error.status, 406);
            EXPECT_EQ(error.message, QStringLiteral("JSON object requested, multiple (or no) rows returned"));
            EXPECT_EQ(error.details, QStringLiteral("The result contains %1 rows").arg(c.rows.size()));
        }
    }
}

// The builder chain is a temporary that is gone at the end of the statement that creates the task.
// The read is held back so that the task is certain to finish after that, which works only if it
// owns its query.
TEST_F(ClientBuilder, ExecuteOnATemporaryOutlivesTheBuilder) {
    transport->holdReads = true;
    transport->rows = QJsonArray{QJsonObject{{"id", "n1"}}};
    QCoro::Task<QJsonValue> task = client.from("notes").select("id").eq("id", "n1").single().execute();
    // The read has already reached the transport although nobody has waited for the task yet:
    // execution starts with the call.
    ASSERT_EQ(transport->heldReads(), 1);
    transport->releaseNext();
    EXPECT_EQ(norv::test::wait(task), (QJsonObject{{"id", "n1"}}));
    // The recorded query is still complete, with its table and filter.
    ASSERT_EQ(transport->queries.size(), 1);
    EXPECT_EQ(transport->queries[0].table, QStringLiteral("notes"));
    EXPECT_EQ(params(transport->queries[0].filters), QStringList{"id=eq.n1"});
}

// An rpc call is recorded under calls and leaves queries empty. Its arguments go in params, while
// filters and ordering travel separately in shape, since they apply to the rows that the function
// returns.
TEST_F(ClientBuilder, RpcCallsCarryParamsAndShape) {
    transport->rpcResult = QJsonArray{QJsonObject{{"id", 1}}, QJsonObject{{"id", 2}}};
    const QJsonValue rows =
        norv::test::wait(client.rpc("search_notes", {{"q", "x"}}).gt("id", 0).order("id").execute());
    EXPECT_EQ(rows.toArray().size(), 2);
    ASSERT_EQ(transport->calls.size(), 1);
    EXPECT_EQ(transport->calls[0].function, QStringLiteral("search_notes"));
    EXPECT_EQ(transport->calls[0].params, (QJsonObject{{"q", "x"}}));
    EXPECT_EQ(params(transport->calls[0].shape.filters), QStringList{"id=gt.0"});
    EXPECT_EQ(transport->calls[0].shape.order.size(), 1);
    EXPECT_TRUE(transport->queries.isEmpty());

    // A scalar result passes through single() untouched; a set does not.
    transport->rpcResult = 3;
    EXPECT_EQ(norv::test::wait(client.rpc("count_notes").single().execute()), QJsonValue(3));
    transport->rpcResult = QJsonArray{};
    // An empty array counts as a set with no rows, so single() rejects it.
    EXPECT_THROW(norv::test::wait(client.rpc("list").single().execute()), BackendError);
}

TEST_F(ClientBuilder, ExecuteResponseKeepsTheCount) {
    // Replies with no rows but a count of 42, so the expected number can only come from the
    // response's count field and not from counting rows. The status of 206 has to come through in
    // the same way.
    struct CountingTransport : FakeTransport {
        QCoro::Task<Response> execute(Query query) override {
            queries.append(query);
            co_return Response{QJsonArray{}, 42, 206};
        }
    };
    BackendClient counting(std::make_shared<CountingTransport>());
    // executeResponse() hands over the whole response, where execute() gives just the data.
    const Response response =
        norv::test::wait(counting.from("notes").select().count().head().executeResponse());
    EXPECT_EQ(response.count, 42);
    EXPECT_EQ(response.status, 206);
}

TEST(BackendClientInstance, FailsClearlyBeforeInitialize) {
    // CTest runs every test in a process of its own, where nothing has initialized the client yet.
    if (!BackendClient::isInitialized()) {
        try {
            BackendClient::instance();
            ADD_FAILURE() << "no error";
        } catch (const std::logic_error& error) {
            // The message has to name the call that the programmer forgot.
            EXPECT_NE(std::string(error.what()).find("initialize"), std::string::npos);
        }
    }
    auto transport = std::make_shared<FakeTransport>();
    BackendClient::initialize(transport);
    EXPECT_EQ(BackendClient::instance().transport(), transport);
    // A second initialize() is allowed and replaces the transport; it neither throws nor keeps the
    // first one.
    auto other = std::make_shared<FakeTransport>();
    BackendClient::initialize(other);
    EXPECT_EQ(BackendClient::instance().transport(), other);
    // A client without a transport is refused at construction, before any query could reach a null
    // pointer.
    EXPECT_THROW(BackendClient(nullptr), std::invalid_argument);
}

}  // namespace
}  // namespace norv::backend
