/*
 * Tests how filter text becomes FilterNode trees and how the trees are printed again, along with
 * JSON column paths. Small helpers build the expected nodes, which are compared whole with the
 * parsed ones. parseFilterParam() reads a key and value as in a query string, parseLogicTree() the
 * members of a group, and parseConditionText() one element as it stands inside a group;
 * toFilterParam() and toFilterText() print the first and last of these forms. Printing and parsing
 * have to agree, so many cases go through both.
 */
#include "platform/backend/filter_parser.h"

#include <gtest/gtest.h>

#include "platform/backend/backend_error.h"
#include "platform/backend/json_path.h"

namespace norv::backend {
namespace {

// Builds the node that one comparison should parse to. Negation is a flag and not part of op:
// not.ilike.*x* has the op ilike with negated set.
FilterNode condition(QString column, QString op, QString value, bool negated = false) {
    FilterNode node;
    node.column = std::move(column);
    node.op = std::move(op);
    node.value = std::move(value);
    node.negated = negated;
    return node;
}

// The items go into values and value stays empty, so an item such as "Doe, John" remains one item
// despite its comma.
FilterNode inList(QString column, QStringList values, bool negated = false) {
    FilterNode node = condition(std::move(column), QStringLiteral("in"), {}, negated);
    node.values = std::move(values);
    return node;
}

// Here negated covers the group as a whole, as in not.or; each child carries its own flag.
FilterNode group(FilterNode::Kind kind, QList<FilterNode> children, bool negated = false) {
    FilterNode node;
    node.kind = kind;
    node.children = std::move(children);
    node.negated = negated;
    return node;
}

constexpr auto And = FilterNode::Kind::And;
constexpr auto Or = FilterNode::Kind::Or;

TEST(FilterParser, ParsesPlainParameters) {
    // Dots after the operator belong to the value, as the email case shows. Quotes are ordinary
    // characters in a plain comparison, but within in.(...) they enclose an item and are removed
    // together with the backslash escapes. The word after is ends up in lower case, so TRUE gives
    // true. An empty list is valid.
    const struct {
        const char* key;
        const char* value;
        FilterNode expected;
    } cases[] = {
        {"id", "eq.7", condition("id", "eq", "7")},
        {"email", "eq.a.b@example.com", condition("email", "eq", "a.b@example.com")},
        {"title", "eq.\"quoted\"", condition("title", "eq", "\"quoted\"")},
        {"title", "not.ilike.*x*", condition("title", "ilike", "*x*", true)},
        {"done", "is.TRUE", condition("done", "is", "true")},
        {"deleted_at", "not.is.null", condition("deleted_at", "is", "null", true)},
        {"id", "in.(1,2,3)", inList("id", {"1", "2", "3"})},
        {"name", "in.(\"Doe, John\",\"He said \\\"hi\\\"\")",
         inList("name", {"Doe, John", "He said \"hi\""})},
        {"id", "not.in.()", inList("id", {}, true)},
        {"content->0->>insert", "eq.Hi", condition("content->0->>insert", "eq", "Hi")},
        {"lists.name", "eq.Home", condition("lists.name", "eq", "Home")},
        {"title", "like(any).{A*,B*}", condition("title", "like(any)", "{A*,B*}")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        EXPECT_EQ(parseFilterParam(QString::fromUtf8(c.key), QString::fromUtf8(c.value)), c.expected);
    }
}

TEST(FilterParser, ParsesLogicTrees) {
    // With the key lists.or the table goes into referencedTable of the group, and the columns of
    // the children stay a plain name.
    FilterNode onLists = group(Or, {condition("name", "eq", "Home"), condition("name", "eq", "Work")});
    onLists.referencedTable = QStringLiteral("lists");
    // Inside a group, commas and parentheses are structure, so a value containing them is quoted,
    // and here the quotes are dropped: "[18,21)" gives [18,21). Braces hold commas together too,
    // so tags.cs.{a,b} is one member. A space after a separating comma is skipped, but one before
    // it belongs to the value: "x y " keeps its last space. A column may contain dots, as in
    // owners.name.eq.x.
    const struct {
        const char* key;
        const char* value;
        FilterNode expected;
    } cases[] = {
        {"or", "(status.eq.open,priority.gte.3)",
         group(Or, {condition("status", "eq", "open"), condition("priority", "gte", "3")})},
        {"and", "(n.gte.1, n.lte.9)", group(And, {condition("n", "gte", "1"), condition("n", "lte", "9")})},
        {"not.or", "(a.eq.1,b.eq.2)",
         group(Or, {condition("a", "eq", "1"), condition("b", "eq", "2")}, true)},
        {"or", "(a.eq.1,and(b.gt.2,c.lt.3),not.and(d.is.null,e.eq.x))",
         group(Or,
               {condition("a", "eq", "1"), group(And, {condition("b", "gt", "2"), condition("c", "lt", "3")}),
                group(And, {condition("d", "is", "null"), condition("e", "eq", "x")}, true)})},
        {"lists.or", "(name.eq.Home,name.eq.Work)", onLists},
        {"or", "(title.eq.\"a,b).c\\\\d\",id.not.in.(1,\"x)\"))",
         group(Or, {condition("title", "eq", "a,b).c\\d"), inList("id", {"1", "x)"}, true)})},
        {"or", "(title.ilike.%a%,content->0->>insert.ilike.*b*)",
         group(Or, {condition("title", "ilike", "%a%"), condition("content->0->>insert", "ilike", "*b*")})},
        {"or", "(lists.not.is.null,owners.name.eq.x)",
         group(Or, {condition("lists", "is", "null", true), condition("owners.name", "eq", "x")})},
        {"or", "(tags.cs.{a,b},r.adj.\"[18,21)\")",
         group(Or, {condition("tags", "cs", "{a,b}"), condition("r", "adj", "[18,21)")})},
        {"or", "(a.eq.x y ,b.eq.z)", group(Or, {condition("a", "eq", "x y "), condition("b", "eq", "z")})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        EXPECT_EQ(parseFilterParam(QString::fromUtf8(c.key), QString::fromUtf8(c.value)), c.expected);
    }
    // The `.or()` builder form, without the outer parentheses.
    EXPECT_EQ(parseLogicTree(QStringLiteral("or"), QStringLiteral("a.eq.1,b.eq.2")),
              group(Or, {condition("a", "eq", "1"), condition("b", "eq", "2")}));
}

// One query-string parameter as written.
struct Param {
    const char* key;
    const char* value;
};

TEST(FilterParser, RejectsMalformedTextWithPgrst100) {
    // Many of these are one step away from valid text. As a parameter, or needs its outer
    // parentheses, so a.eq.1 fails here although parseLogicTree() takes members without them. A
    // bare parenthesis inside a value fails as well, as in (a.eq.(b)), and so does text after a
    // closing quote, as in "x"y.
    const Param cases[] = {
        {"id", "7"},
        {"id", "equals.7"},
        {"id", "in.1,2"},
        {"id", "in.(1,2"},
        {"done", "is.yes"},
        {"or", "a.eq.1"},
        {"or", "(a.eq.1"},
        {"or", "(a.eq.1))"},
        {"or", "()"},
        {"or", "(a.1)"},
        {"or", "(a.eq.\"x)"},
        {"or", "(a.eq.\"x\"y)"},
        {"xor", "(a.eq.1)"},
        {"or", "(and(a.eq.1)"},
        {"or", "(a.eq.(b))"},
        {"", "eq.1"},
        // Modifiers belong to the operators that take them, and quoted names are never empty.
        {"c", "in(any).(1,2)"},
        {"c", "is(any).null"},
        {"c", "neq(any).1"},
        {"c", "like(some).a"},
        {"c", "fts().a"},
        {"or", "(c.in(all).(1))"},
        {"or", "(\"\".eq.1)"},
        {"and", "(\"\".is.null)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        try {
            // Returning normally is the failure here, hence the ADD_FAILURE after it. Only a
            // BackendError is caught, so an exception of another type fails the test too.
            parseFilterParam(QString::fromUtf8(c.key), QString::fromUtf8(c.value));
            ADD_FAILURE() << "parsed";
        } catch (const BackendError& error) {
            EXPECT_EQ(error.code, QStringLiteral("PGRST100"));
            EXPECT_EQ(error.status, 400);
            // The opening quotation mark is part of the message itself.
            EXPECT_TRUE(error.message.startsWith(QStringLiteral("\"failed to parse ")))
                << error.message.toStdString();
        }
    }
}

TEST(FilterParser, SerialisedTreesParseBackUnchanged) {
    // The list with a comma, a quote and an empty item checks that the printer quotes items where
    // bare text would split or vanish.
    const QList<FilterNode> nodes = {
        condition("title", "eq", "plain"),
        condition("title", "ilike", "*a*", true),
        inList("id", {"1", "a,b", "q\"uote", ""}),
        condition("done", "is", "null", true),
        group(Or, {condition("a", "eq", "1"),
                   group(And, {condition("b", "gt", "2"), inList("c", {"x"}, true)}, true)}),
        condition("content->0->>insert", "eq", "x"),
        condition("odd,column", "eq", "v"),
    };
    for (const FilterNode& node : nodes) {
        const QString text = toFilterText(node);
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(parseConditionText(text), node);
        const auto [key, value] = toFilterParam(node);
        // A plain condition whose column contains a comma is checked only as an element here; the
        // next test takes odd,column through the parameter form.
        if (node.kind == FilterNode::Kind::Condition && node.column.contains(u',')) continue;
        EXPECT_EQ(parseFilterParam(key, value), node);
    }
}

// Whatever parses prints back to parameters that parse to the same filter: the hosted transport sends
// the print.
TEST(FilterParser, PrintedFiltersParseToTheSameFilter) {
    // These cases start from text, not from nodes. The print need not equal the input, for
    // instance in letter case or in the space after a comma; only the parsed filters must be
    // equal.
    const Param cases[] = {
        {"c", "in.(1,2)"},
        {"c", "not.in.(\"a,b\",\"\",x y)"},
        {"c", "like(any).{A*,B*}"},
        {"c", "not.eq(all).{1,2}"},
        {"body", "wfts(english).fat cat"},
        {"content->\"a,b\"", "eq.x"},
        {"odd,column", "eq.v"},
        {"c", "eq.\"quoted\""},
        {"c", "is.NULL"},
        {"lists.name", "eq.Home"},
        {"or", "(c.in.(1,\"2)\"),d.like(any).{a,b},\"x,y\".eq.1,e.fts(simple).w)"},
        {"not.and", "(a.eq.1,or(b.gt.\"\\\\\",c.not.is.true),not.or(\"q\\\"\".lte.{1,2}))"},
        {"lists.or", "(name.eq.Home, name.eq. Work )"},
        {"or", "(content->0->>insert.ilike.*a*,\"a.b\".eq.c)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        const FilterNode parsed = parseFilterParam(QString::fromUtf8(c.key), QString::fromUtf8(c.value));
        const auto [key, value] = toFilterParam(parsed);
        // Adds the printed form to the trace, so a failure shows both what was read and what was
        // written.
        SCOPED_TRACE((key + u'=' + value).toStdString());
        EXPECT_EQ(parseFilterParam(key, value), parsed);
        // Inside a tree an element names no embedded resource of its own.
        FilterNode element = parsed;
        // Otherwise the lists.or case would compare a node that has a table with one that cannot
        // have it, because the table is written in the parameter key and not in the element.
        element.referencedTable.clear();
        EXPECT_EQ(parseConditionText(toFilterText(element)), element);
    }
}

TEST(FilterParser, GroupsNestAtMostThirtyTwoLevels) {
    // The outermost group is not in the text, since parseLogicTree() gets it as its first
    // argument; hence levels - 1. For example, nested(3) is or(or(a.eq.1)), which makes three
    // groups with the outer one.
    const auto nested = [](int levels) {
        return QStringLiteral("or(").repeated(levels - 1) + QStringLiteral("a.eq.1") +
               QStringLiteral(")").repeated(levels - 1);
    };
    EXPECT_NO_THROW(parseLogicTree(QStringLiteral("or"), nested(kMaxQueryNesting)));
    // The limit itself passes above, and one level more is the first depth refused. A parser that
    // recursed through all 100000 levels could exhaust the stack before it reported anything.
    for (int levels : {kMaxQueryNesting + 1, 100000}) {
        try {
            parseLogicTree(QStringLiteral("or"), nested(levels));
            ADD_FAILURE() << levels << " levels parsed";
        } catch (const BackendError& error) {
            EXPECT_EQ(error.code, QStringLiteral("PGRST100"));
            EXPECT_TRUE(error.details.contains(QStringLiteral("at most 32 levels")))
                << error.details.toStdString();
        }
    }
}

// Values that try to close the condition or the group and add a term of their own.
TEST(FilterParser, ValuesCannotAddTerms) {
    const char* hostile[] = {
        "x,id.eq.1",   "x),or(id.eq.1",
        "a.b.c",       "\"",
        "\\",          "\\\"),id.gt.0,(",
        "or(id.eq.1)", "x\\,y",
        "\" ,b.eq.1",  ")",
        "(",           "*",
        "a:b",         "",
    };
    for (const char* raw : hostile) {
        const QString value = QString::fromUtf8(raw);
        SCOPED_TRACE(raw);
        // Puts the text into a comparison and twice into a list, so both ways of printing a value
        // are tried. A value that breaks out would show up as an extra child, an extra item or a
        // changed value.
        const FilterNode tree = group(Or, {condition("title", "eq", value), inList("tag", {value, value})});
        // The text starts with "or(", and mid(2) cuts off the two letters, leaving the members in
        // their parentheses.
        const FilterNode parsed = parseLogicTree(QStringLiteral("or"), toFilterText(tree).mid(2));
        // Printed bare, x,id.eq.1 would give three children: title.eq.x, id.eq.1 and the list.
        // This has to be an ASSERT because the lines below index the children.
        ASSERT_EQ(parsed.children.size(), 2);
        EXPECT_EQ(parsed.children[0].value, value);
        EXPECT_EQ(parsed.children[1].values, (QStringList{value, value}));
        const auto [key, text] = toFilterParam(tree);
        EXPECT_EQ(parseFilterParam(key, text), tree);
    }
}

// A comparison with null holds for no row (as in SQL), negated or not, and is sent as a term that says so.
TEST(FilterParser, ComparisonWithNullMatchesNothing) {
    for (const char* op : {"eq", "neq", "gt"}) {
        for (bool negated : {false, true}) {
            FilterNode node = condition("folder_id", op, {}, negated);
            // An empty value alone means a comparison with an empty string, which the test above
            // keeps as such. This flag is what makes it a comparison with null.
            node.valueIsNull = true;
            SCOPED_TRACE(testing::Message() << op << negated);
            // No row is both null and not null, so the term holds for none. Operator and negation
            // both disappear, and all six combinations print the same text: a not in front of the
            // term would turn it into one that every row meets.
            EXPECT_EQ(toFilterText(node), QStringLiteral("and(folder_id.is.null,folder_id.not.is.null)"));
            EXPECT_EQ(toFilterParam(node),
                      std::make_pair(QStringLiteral("and"),
                                     QStringLiteral("(folder_id.is.null,folder_id.not.is.null)")));
        }
    }
}

TEST(JsonPath, SplitsColumnAndSteps) {
    // Covers both arrows in one path: -> 0 is an index whose result stays JSON, ->> insert is a
    // key whose result is text. The last step decides endsAsText().
    const JsonPath path = parseColumnPath(QStringLiteral("content->0->>insert"));
    EXPECT_EQ(path.column, QStringLiteral("content"));
    ASSERT_EQ(path.steps.size(), 2);
    EXPECT_TRUE(path.steps[0].isIndex);
    EXPECT_EQ(path.steps[0].index, 0);
    EXPECT_FALSE(path.steps[0].asText);
    EXPECT_EQ(path.steps[1].key, QStringLiteral("insert"));
    EXPECT_TRUE(path.steps[1].asText);
    EXPECT_TRUE(path.endsAsText());
    EXPECT_EQ(path.toString(), QStringLiteral("content->0->>insert"));

    // The minus sign belongs to the number, so -1 is an index and not a key. The path contains no
    // key, and its output takes the name of the column.
    const JsonPath negative = parseColumnPath(QStringLiteral("data->-1"));
    ASSERT_EQ(negative.steps.size(), 1);
    EXPECT_EQ(negative.steps[0].index, -1);
    EXPECT_EQ(negative.outputName(), QStringLiteral("data"));
    EXPECT_TRUE(parseColumnPath(QStringLiteral("title")).isPlain());

    // An arrow needs something on both sides. The first two texts have no column, and the last
    // three end in an arrow with no step after it.
    for (const char* bad : {"", "->a", "a->", "a->>", "a->b->"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(parseColumnPath(QString::fromUtf8(bad)), BackendError);
    }
}

}  // namespace
}  // namespace norv::backend
