/*
 * Feeds select lists to parseSelect and checks the resulting items in three ways: as short
 * pictures built by describe, by printing them with selectToString and parsing again, and by the
 * error thrown for bad text. The picture tests compare whole trees at once, so a wrong alias,
 * cast, hint or join shows up as a string mismatch. The round-trip tests rely on SelectItem's
 * equality instead, and the failure tests expect a BackendError.
 */
#include "platform/backend/select_parser.h"

#include <gtest/gtest.h>

#include "platform/backend/backend_error.h"
#include "platform/backend/query.h"

namespace norv::backend {
namespace {

using Kind = SelectItem::Kind;

// A compact picture of a parsed tree, so each case is one line: kind letter, alias, name, extras.
QString describe(const QList<SelectItem>& items);

// A star returns at once, so nothing else set on it would show in the picture. For the other kinds
// only non-empty parts are written: total:amount::int8 becomes C[total=amount::int8], and a bare
// count() has no name and becomes A[.count].
QString describeItem(const SelectItem& item) {
    QString out;
    switch (item.kind) {
        case Kind::Star:
            return QStringLiteral("*");
        case Kind::Column:
            out = QStringLiteral("C");
            break;
        case Kind::Resource:
            out = QStringLiteral("R");
            break;
        case Kind::Aggregate:
            out = QStringLiteral("A");
            break;
    }
    out += u'[';
    if (!item.alias.isEmpty()) out += item.alias + u'=';
    // A column keeps its name in path, which may hold JSON steps such as delta->0->>insert;
    // resources and aggregates keep theirs in name.
    out += item.kind == Kind::Column ? item.path.toString() : item.name;
    if (!item.aggregate.isEmpty()) out += u'.' + item.aggregate;
    if (!item.cast.isEmpty()) out += QStringLiteral("::") + item.cast;
    if (!item.hint.isEmpty()) out += u'!' + item.hint;
    if (item.leftJoin) out += QStringLiteral("!left");
    if (item.innerJoin) out += QStringLiteral("!inner");
    if (item.spread) out += QStringLiteral("...");
    // Parentheses are written even without children, so lists() stays visible as an embedding with
    // an empty list, R[lists()]. This call and describe recurse into each other, one level per
    // embedding.
    if (item.kind == Kind::Resource) out += u'(' + describe(item.children) + u')';
    return out + u']';
}

QString describe(const QList<SelectItem>& items) {
    QStringList parts;
    for (const SelectItem& item : items) parts.append(describeItem(item));
    return parts.join(u' ');
}

TEST(SelectParser, ParsesTheGrammar) {
    // Empty text is a valid list of no items, and spaces around names and punctuation are dropped.
    // Inside an embedding, count without parentheses is read as the aggregate, hence A[.count]
    // under note_likes.
    const struct {
        const char* text;
        const char* tree;
    } cases[] = {
        {"*", "*"},
        {"", ""},
        {"id,title", "C[id] C[title]"},
        {"*, note_likes: note_likes (count)", "* R[note_likes=note_likes(A[.count])]"},
        {" id , name : title ", "C[id] C[name=title]"},
        {"amount::text,total:amount::int8", "C[amount::text] C[total=amount::int8]"},
        {"ops:delta->0->>insert", "C[ops=delta->0->>insert]"},
        {"meta->-1->color", "C[meta->-1->color]"},
        {"title,lists(name,owners(email))", "C[title] R[lists(C[name] R[owners(C[email])])]"},
        {"*,lists!inner(id)", "* R[lists!inner(C[id])]"},
        {"*,author:users!notes_author_id_fkey!left(name)",
         "* R[author=users!notes_author_id_fkey!left(C[name])]"},
        {"id,lists()", "C[id] R[lists()]"},
        {"id,...lists(list_name:name)", "C[id] R[lists...(C[list_name=name])]"},
        {"list_id,count()", "C[list_id] A[.count]"},
        {"amount.sum(),n:id.count()", "A[amount.sum] A[n=id.count]"},
        {"\"odd name\",x", "C[odd name] C[x]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(describe(parseSelect(QString::fromUtf8(c.text))), QString::fromUtf8(c.tree));
    }
}

TEST(SelectParser, OutputNamesFollowAliasesAndPaths) {
    // An alias wins over the name. A path without one is named by its last key, so
    // delta->0->>insert gives insert, while an array index names nothing and data->3 falls back to
    // data.
    const QList<SelectItem> items =
        parseSelect(QStringLiteral("a:b,delta->0->>insert,data->3,lists(count),x:lists(id),count()"));
    QStringList names;
    for (const SelectItem& item : items) names.append(item.outputName());
    EXPECT_EQ(names, (QStringList{"a", "insert", "data", "lists", "x", "count"}));
}

TEST(SelectParser, PrintsBackWhatItParsed) {
    for (const char* text : {"*,note_likes(count)", "a:b::text,c->d->>e",
                             "x:users!fk!inner(id,n:name),count()", "...lists(name),amount.sum()"}) {
        SCOPED_TRACE(text);
        const QList<SelectItem> parsed = parseSelect(QString::fromUtf8(text));
        EXPECT_EQ(parseSelect(selectToString(parsed)), parsed);
        // Exact text can be compared here because these inputs are already written the way
        // selectToString prints them. That includes both spellings of the count aggregate: count
        // inside an embedding and count() at the top level.
        EXPECT_EQ(selectToString(parsed), QString::fromUtf8(text));
    }
}

// Whatever parses prints back to text that parses to the same items.
TEST(SelectParser, PrintedListsParseToTheSameItems) {
    for (const char* text :
         {"*", "content->\"a,b\"", "content->>\"x y\"->0", "data->-1->>\"-k\"", "\"odd,col\"::text",
          "\"a:b\":\"c(d)\"->\"e\\\"f\"", "n:notes!notes_fk!left(id,users(*))", "...users!inner(name)",
          "count(),rank.sum()::int8", "notes(count)", "a->$x->_y", "\"\\\\\"", "x->\"01\"->\"1a\"",
          "*,ent->\"a,b\"->name2,count(),ran,ent->\"a,b\"->k.sum()", "n::\"a,b\"", "n::\"a b\",m",
          "count()::\"x,y\"", "u:users!\"a,b\"(id)"}) {
        SCOPED_TRACE(text);
        const QList<SelectItem> parsed = parseSelect(QString::fromUtf8(text));
        // The printed form may differ from the input, for instance in its quoting, so only the
        // parsed items are compared. Names holding commas, colons, brackets, quotes or backslashes
        // must come out quoted, or the second parse would split them differently.
        const QString printed = selectToString(parsed);
        SCOPED_TRACE(printed.toStdString());
        EXPECT_EQ(parseSelect(printed), parsed);
    }
}

TEST(SelectParser, EmbeddingNestsAtMostThirtyTwoLevels) {
    // Two levels give a(a(*)).
    const auto nested = [](int levels) {
        return QStringLiteral("a(").repeated(levels) + u'*' + QStringLiteral(")").repeated(levels);
    };
    EXPECT_NO_THROW(parseSelect(nested(kMaxQueryNesting)));
    // One level over the limit pins the boundary; 100000 levels show that depth is checked on the
    // way down, since recursion that deep could exhaust the stack before any later check ran.
    for (int levels : {kMaxQueryNesting + 1, 100000}) {
        try {
            parseSelect(nested(levels));
            ADD_FAILURE() << levels << " levels parsed";
        } catch (const BackendError& error) {
            EXPECT_EQ(error.code, QStringLiteral("PGRST100"));
            EXPECT_TRUE(error.details.contains(QStringLiteral("at most 32 levels")))
                << error.details.toStdString();
        }
    }
}

TEST(SelectParser, RejectsMalformedListsWithPgrst100) {
    // A trailing or leading comma is an error although wholly empty text is not. Quotes do not
    // make an empty name acceptable, whether as column, alias, path key, resource, cast or hint.
    for (const char* text : {"id,", ",id", "lists(id", "lists(id))", "a:", "x!left!inner(id)", "a->",
                             "id.foo()", "\"open", "id title(", "...lists", "a->-x", "*x", "\"\"", "\"\":a",
                             "a->\"\"", "x:\"\"(id)", "a::\"\"", "x!\"\"(id)"}) {
        SCOPED_TRACE(text);
        try {
            parseSelect(QString::fromUtf8(text));
            ADD_FAILURE() << "parsed";
        } catch (const BackendError& error) {
            EXPECT_EQ(error.code, QStringLiteral("PGRST100"));
            EXPECT_EQ(error.status, 400);
            // The quotation mark is part of the message itself, which quotes the select text; what
            // was unexpected is reported separately in details.
            EXPECT_TRUE(error.message.startsWith(QStringLiteral("\"failed to parse select parameter (")))
                << error.message.toStdString();
            EXPECT_TRUE(error.details.startsWith(QStringLiteral("unexpected ")))
                << error.details.toStdString();
        }
    }
}

}  // namespace
}  // namespace norv::backend
