/*
 * Checks how location strings are parsed, matched against a tree of routes and built again from
 * route names. A string goes through Location::parse() into RouteTree::match(), which yields the
 * entries from the outermost down to the leaf, or nothing. locationOf() works the other way, and
 * its results are fed back through parsing and matching to show that both directions agree. The
 * tests run on tables of inputs and need no widgets.
 */
#include "platform/routing/route_tree.h"

#include <gtest/gtest.h>

#include "platform/routing/location.h"
#include "tests/platform/routing/routing_test_support.h"

namespace norv {
namespace {

// The text and path stay percent-encoded where needed, while segments and query values are
// decoded. Empty segments and a trailing slash are dropped, so "/board//3/" becomes "/board/3".
// "a%2Fb" stays a single segment and decodes to "a/b", and of two values for one query key the
// first is kept.
TEST(LocationTest, NormalisesPathAndSplitsQuery) {
    struct Case {
        QString input;
        QString text;
        QString path;
        QStringList segments;
        QMap<QString, QString> query;
    };
    const Case cases[] = {
        {"", "/", "/", {}, {}},
        {"/", "/", "/", {}, {}},
        {"notes", "/notes", "/notes", {"notes"}, {}},
        {"/board//3/", "/board/3", "/board/3", {"board", "3"}, {}},
        {"/board/3?tab=2&q=a%20b",
         "/board/3?tab=2&q=a%20b",
         "/board/3",
         {"board", "3"},
         {{"tab", "2"}, {"q", "a b"}}},
        {"/notes?x=1&x=2", "/notes?x=1&x=2", "/notes", {"notes"}, {{"x", "1"}}},
        {"/board/a%2Fb", "/board/a%2Fb", "/board/a%2Fb", {"board", "a/b"}, {}},
        {"/my notes/a b", "/my%20notes/a%20b", "/my%20notes/a%20b", {"my notes", "a b"}, {}},
        {"/notes/%EB%A9%94%EB%AA%A8", "/notes/메모", "/notes/메모", {"notes", "메모"}, {}},
        {"/notes#top", "/notes#top", "/notes", {"notes"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        const Location location = Location::parse(c.input);
        EXPECT_EQ(location.text, c.text);
        EXPECT_EQ(location.path, c.path);
        EXPECT_EQ(location.segments, c.segments);
        EXPECT_EQ(location.query, c.query);
        // Parsing a normalised text again must change nothing, or a location would drift each time
        // it is passed on.
        EXPECT_EQ(Location::parse(location.text).text, location.text);
    }
}

class RouteTreeTest : public ::testing::Test {
protected:
    // The builder returns null because these tests only match routes and never build a page.
    static PageBuilder page() {
        return [](const RouteState&) -> QWidget* { return nullptr; };
    }

    // Child paths may be relative, like "new", or absolute, like the one for cards. Order matters:
    // "new" stands before ":index", which would otherwise take "/board/new" with index "new".
    std::vector<RouteNode> routes{
        Route{.path = "/", .builder = page()},
        Route{.path = "/login", .builder = page(), .name = "login"},
        ShellRoute{.navigatorKey = "shell",
                   .routes =
                       {
                           Route{.path = "/board",
                                 .builder = page(),
                                 .routes = {Route{.path = "new", .builder = page()},
                                            Route{.path = ":index",
                                                  .builder = page(),
                                                  .routes = {Route{.path = "/board/:index/cards/:card",
                                                                   .builder = page(),
                                                                   .name = "card"}},
                                                  .name = "boardItem"}}},
                           Route{.path = "/notes", .builder = page()},
                       }},
        Route{.path = "/:user/profile", .builder = page()},
    };
    // Initialised from the routes, so it has to be declared after them.
    RouteTree tree{routes};
};

TEST_F(RouteTreeTest, MatchesWholePathsInDeclarationOrder) {
    struct Case {
        QString location;
        // Pattern of every entry down to the leaf; shells show as "shell".
        QStringList chain;
        // The part of the actual path each entry covers, still encoded; a shell has no path of its
        // own and shows "/".
        QStringList matched;
        QMap<QString, QString> parameters;
    };
    const Case cases[] = {
        {"/", {"/"}, {"/"}, {}},
        {"/login?next=/notes", {"/login"}, {"/login"}, {}},
        {"/notes", {"shell", "/notes"}, {"/", "/notes"}, {}},
        {"/board", {"shell", "/board"}, {"/", "/board"}, {}},
        // A literal declared before the parameter wins.
        {"/board/new", {"shell", "/board", "/board/new"}, {"/", "/board", "/board/new"}, {}},
        {"/board/7", {"shell", "/board", "/board/:index"}, {"/", "/board", "/board/7"}, {{"index", "7"}}},
        {"/board/7/cards/x%2Fy",
         {"shell", "/board", "/board/:index", "/board/:index/cards/:card"},
         {"/", "/board", "/board/7", "/board/7/cards/x%2Fy"},
         {{"index", "7"}, {"card", "x/y"}}},
        {"/kim/profile", {"/:user/profile"}, {"/kim/profile"}, {{"user", "kim"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location.toStdString());
        const auto match = tree.match(Location::parse(c.location));
        ASSERT_TRUE(match.has_value());
        QStringList chain;
        QStringList matched;
        for (const MatchedEntry& entry : *match) {
            chain.append(entry.entry->shell ? QStringLiteral("shell") : entry.entry->pattern);
            matched.append(entry.matchedLocation);
        }
        EXPECT_EQ(chain, c.chain);
        EXPECT_EQ(matched, c.matched);
        // The leaf carries the parameters of its parents as well: for "/board/7/cards/x%2Fy" it
        // holds both index "7" and card "x/y", decoded.
        EXPECT_EQ(match->back().pathParameters, c.parameters);
    }
}

// A matching prefix is not enough: "/board/7" fits, but "extra" is left over. "/profile" lacks the
// user segment, and "/Notes" fails because matching is case-sensitive.
TEST_F(RouteTreeTest, RejectsPathsThatNoRouteMatchesWhole) {
    for (const QString location : {"/missing", "/board/7/extra", "/login/x", "/profile", "/Notes"}) {
        SCOPED_TRACE(location.toStdString());
        EXPECT_FALSE(tree.match(Location::parse(location)).has_value());
    }
}

// Values are encoded as they are filled in, so card "x/y" becomes "x%2Fy" and remains one segment.
// A missing parameter, an unknown name or an empty name gives an empty string; the empty name must
// not pick one of the unnamed routes.
TEST_F(RouteTreeTest, BuildsLocationsOfNamedRoutes) {
    struct Case {
        QString name;
        QMap<QString, QString> parameters;
        QMap<QString, QString> query;
        QString expected;
    };
    const Case cases[] = {
        {"login", {}, {}, "/login"},
        {"login", {}, {{"next", "/board/1"}, {"q", "a b"}}, "/login?next=%2Fboard%2F1&q=a%20b"},
        {"boardItem", {{"index", "3"}}, {}, "/board/3"},
        {"card", {{"index", "3"}, {"card", "x/y"}}, {}, "/board/3/cards/x%2Fy"},
        {"boardItem", {}, {}, ""},
        {"unknown", {}, {}, ""},
        {"", {}, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString location = tree.locationOf(c.name, c.parameters, c.query);
        EXPECT_EQ(location, c.expected);
        // An empty result was the expected refusal and has nothing to match; the other locations
        // must lead back to the same route, parameters and query.
        if (location.isEmpty()) continue;
        const auto match = tree.match(Location::parse(location));
        ASSERT_TRUE(match.has_value());
        EXPECT_EQ(match->back().entry->route->name, c.name);
        EXPECT_EQ(match->back().pathParameters, c.parameters);
        EXPECT_EQ(Location::parse(location).query, c.query);
    }
}

}  // namespace
}  // namespace norv
