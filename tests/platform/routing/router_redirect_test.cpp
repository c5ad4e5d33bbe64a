/*
 * Drives a Router through its top-level and per-route redirects and checks which location, page or
 * error it ends on. A typical test sets up a RouterConfig whose redirect is a coroutine, lets
 * settle() wait until the router stops navigating, and reads the outcome through the
 * routing_test_support helpers. An answer that names another location starts the redirects over
 * for that location; an empty one, or the location being visited, ends the chain. Redirects and
 * builders write to locals by reference, so those locals are declared before the Router and
 * outlive it.
 */
#include <gtest/gtest.h>

#include <QCoro/QCoroTimer>

#include "platform/routing/location.h"
#include "tests/platform/routing/routing_test_support.h"

namespace norv::routing_test {
namespace {

using namespace std::chrono_literals;

// The limit counts redirects that are followed, not calls. With a limit of 3 the answers /b, /a
// and /b are followed, and the fourth answer, /a, is one too many. So the redirect runs 4 times,
// and the message lists five locations: the start and the four answers.
TEST(RouterRedirectTest, RedirectLoopEndsOnErrorPageWithTheChain) {
    BuildLog log;
    int redirects = 0;
    RouterConfig config{
        .routes = {Route{.path = "/a", .builder = log.page()}, Route{.path = "/b", .builder = log.page()}},
        .initialLocation = "/a",
        .redirect = [&](const RouteState& state) -> QCoro::Task<std::optional<QString>> {
            ++redirects;
            co_return state.matchedLocation == "/a" ? "/b" : "/a";
        },
        .redirectLimit = 3,
    };
    Router router(config);
    ASSERT_TRUE(settle(router));
    EXPECT_EQ(shownError(router), "redirect loop detected: /a => /b => /a => /b => /a");
    EXPECT_EQ(router.location(), "/a");
    // The state carries the same text as the page, so code that reads only currentState() learns
    // of the failure too.
    EXPECT_EQ(router.currentState().error, "redirect loop detected: /a => /b => /a => /b => /a");
    EXPECT_EQ(redirects, 4);
    EXPECT_EQ(log["/a"] + log["/b"], 0);
}

// For a limit L, L steps have to arrive and L + 1 have to fail. Row {1, 2, true} starts at
// /step/2, moves to /step/1 within the limit, and is then sent to /step/0, which is the second
// redirect and one over. The two nullopt rows pin the default limit of RouterConfig at 5.
TEST(RouterRedirectTest, AllowsExactlyTheLimitOfRedirectsInARow) {
    struct Case {
        std::optional<int> limit;
        int steps;
        bool fails;
    };
    const Case cases[] = {
        {0, 0, false},
        {0, 1, true},
        {1, 1, false},
        {1, 2, true},
        {3, 3, false},
        {3, 4, true},
        {std::nullopt, 5, false},
        {std::nullopt, 6, true},
    };
    for (const Case& c : cases) {
        // The -1 only marks "default" in the trace; it is not handed to the config.
        SCOPED_TRACE(::testing::Message() << "limit " << c.limit.value_or(-1) << ", steps " << c.steps);
        BuildLog log;
        RouterConfig config{
            .routes = {Route{.path = "/step/:n", .builder = log.page()}},
            .initialLocation = QStringLiteral("/step/%1").arg(c.steps),
            // Each step moves one down until /step/0.
            .redirect = [](const RouteState& state) -> QCoro::Task<std::optional<QString>> {
                const int n = state.pathParameters.value("n").toInt();
                // The call that answers nothing is not counted as a redirect, which is why limit 0
                // with 0 steps passes.
                if (n == 0) co_return std::nullopt;
                co_return QStringLiteral("/step/%1").arg(n - 1);
            },
        };
        // Assigned only when the case names a limit, so that the nullopt rows really run with the
        // default.
        if (c.limit) config.redirectLimit = *c.limit;
        Router router(config);
        ASSERT_TRUE(settle(router));
        if (c.fails) {
            ASSERT_TRUE(shownError(router).has_value());
            EXPECT_TRUE(shownError(router)->startsWith("redirect loop detected: "));
            // BuildLog counts by route pattern, so this one key covers every /step/N. Zero means
            // that no step on the way was built either.
            EXPECT_EQ(log["/step/:n"], 0);
        } else {
            ASSERT_NE(shownTestPage(router), nullptr);
            EXPECT_EQ(router.location(), "/step/0");
            // One build, however many steps were passed through: only the location where the chain
            // rests gets a page.
            EXPECT_EQ(log["/step/:n"], 1);
        }
    }
}

// With a limit of 0, one counted redirect would already bring up the error page. Resting at /notes
// after a single call therefore shows that these answers neither count nor start another round.
// The second answer gives "/notes/", so a trailing slash must not make a location different.
TEST(RouterRedirectTest, RedirectToTheVisitedLocationCountsAsStaying) {
    // Answers that name the location being visited, in any spelling, or name nothing.
    const std::function<std::optional<QString>(const RouteState&)> answers[] = {
        [](const RouteState& s) { return s.location; },
        [](const RouteState& s) { return s.matchedLocation + "/"; },
        [](const RouteState&) { return QString(); },
        [](const RouteState&) { return std::nullopt; },
    };
    for (const auto& answer : answers) {
        BuildLog log;
        int redirects = 0;
        RouterConfig config = appConfig(log);
        config.redirectLimit = 0;
        config.redirect = [&](const RouteState& state) -> QCoro::Task<std::optional<QString>> {
            ++redirects;
            co_return answer(state);
        };
        Router router(config);
        ASSERT_TRUE(settle(router));
        EXPECT_EQ(router.location(), "/notes");
        EXPECT_EQ(redirects, 1);
        ASSERT_NE(shownTestPage(router), nullptr);
    }
}

// The redirect reads signedIn by reference, but flipping the flag moves nothing until the router
// asks again. The test makes it ask in both ways: first through the listenable, then by calling
// refresh().
TEST(RouterRedirectTest, RefreshNotificationReRunsTheRedirect) {
    BuildLog log;
    bool signedIn = true;
    auto refresh = std::make_shared<ChangeNotifier>();
    RouterConfig config = appConfig(log);
    config.refreshListenable = refresh;
    config.redirect = [&](const RouteState& state) -> QCoro::Task<std::optional<QString>> {
        const bool authPage = state.matchedLocation == "/login";
        // The two conditions cannot send each other in circles. Signed out at /notes, the first
        // one answers /login; in the next round, at /login, neither holds and the chain ends.
        if (!signedIn && !authPage) co_return "/login";
        if (signedIn && authPage) co_return "/notes";
        co_return std::nullopt;
    };
    Router router(config);
    ASSERT_TRUE(settle(router));
    ASSERT_EQ(router.location(), "/notes");

    signedIn = false;
    refresh->notifyListeners();
    ASSERT_TRUE(settle(router));
    EXPECT_EQ(router.location(), "/login");
    EXPECT_EQ(shownPattern(router), "/login");

    signedIn = true;
    router.refresh();
    ASSERT_TRUE(settle(router));
    EXPECT_EQ(router.location(), "/notes");
    // /login lies outside the shell, so the first shell went away with /notes, and coming back
    // needs a second one.
    EXPECT_EQ(log["shell"], 2);
}

// A refresh asks the redirect again for the shown location. When the answer is to stay, it must
// not signal a change or drop a pushed page.
TEST(RouterRedirectTest, RefreshThatStaysKeepsEveryPage) {
    BuildLog log;
    int redirects = 0;
    RouterConfig config = appConfig(log);
    config.redirect = [&](const RouteState&) -> QCoro::Task<std::optional<QString>> {
        ++redirects;
        co_return std::nullopt;
    };
    Router router(config);
    ASSERT_TRUE(settle(router));
    router.push("/board/2");
    ASSERT_TRUE(settle(router));
    int changes = 0;
    // Connected only after the push has settled, so that the count covers the refresh alone.
    QObject::connect(&router, &Router::locationChanged, [&] { ++changes; });
    router.refresh();
    ASSERT_TRUE(settle(router));
    // One call each for the initial location, the push and the refresh. The refresh asks about the
    // shown /board/2 only, not about /notes beneath it.
    EXPECT_EQ(redirects, 3);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(router.location(), "/board/2");
    // The root stack holds the shell; the shell's stack holds /notes with the pushed page on top.
    EXPECT_EQ(stackDepths(router), (std::vector<int>{1, 2}));
    // Takes the pushed page off and lets the event loop finish what that leaves queued while the
    // router still exists.
    router.pop();
    flushDeletes();
}

// The redirect sleeps on each call, so go("/") takes two rounds, one for "/" and one for
// /calendar. The old location and page have to stay up through both.
TEST(RouterRedirectTest, AsyncRedirectIsAwaitedBeforeAnythingChanges) {
    BuildLog log;
    RouterConfig config = appConfig(log);
    config.redirect = [](const RouteState& state) -> QCoro::Task<std::optional<QString>> {
        co_await QCoro::sleepFor(30ms);
        // appConfig() declares no route for "/", so this answer is all that keeps it from the
        // error page.
        if (state.matchedLocation == "/") co_return "/calendar";
        co_return std::nullopt;
    };
    Router router(config);
    ASSERT_TRUE(settle(router));
    ASSERT_EQ(router.location(), "/notes");

    router.go("/");
    // Read before the event loop turns again: the timer cannot have fired yet, so the redirect is
    // surely still pending here.
    EXPECT_TRUE(router.isNavigating());
    EXPECT_EQ(router.location(), "/notes");
    EXPECT_EQ(shownPattern(router), "/notes");
    ASSERT_TRUE(settle(router));
    EXPECT_EQ(router.location(), "/calendar");
    EXPECT_EQ(shownPattern(router), "/calendar");
}

// The gate stops the first navigation inside its redirect, so that the second one overtakes it at
// a fixed point instead of depending on timing.
TEST(RouterRedirectTest, NewerNavigationSupersedesOneAwaitingItsRedirect) {
    // However the overtaken redirect ends, nothing of it shows.
    for (const bool throws : {false, true}) {
        SCOPED_TRACE(throws);
        BuildLog log;
        Gate gate;
        RouterConfig config = appConfig(log);
        config.redirect = [&](const RouteState& state) -> QCoro::Task<std::optional<QString>> {
            if (state.matchedLocation == "/calendar") {
                co_await gate.wait();
                if (throws) throw std::runtime_error("late failure");
                co_return "/settings";
            }
            co_return std::nullopt;
        };
        Router router(config);
        ASSERT_TRUE(settle(router));
        std::vector<QString> changes;
        QObject::connect(&router, &Router::locationChanged,
                         [&](const QString& location) { changes.push_back(location); });

        router.go("/calendar");
        // go() runs the redirect up to the gate before it returns. Calling settle() here would
        // only run into its timeout, as this navigation cannot finish while the gate is closed.
        ASSERT_EQ(gate.waiting(), 1);
        router.go("/board");
        // This settles although the first redirect is still suspended: an overtaken navigation no
        // longer counts as navigating.
        ASSERT_TRUE(settle(router));
        EXPECT_EQ(router.location(), "/board");

        // Resumes the overtaken redirect on the spot, which now throws or answers /settings while
        // /board is already shown.
        gate.open();
        ASSERT_TRUE(settle(router));
        EXPECT_EQ(router.location(), "/board");
        EXPECT_EQ(shownPattern(router), "/board");
        EXPECT_EQ(changes, std::vector<QString>{"/board"});
        EXPECT_EQ(log["/calendar"] + log["/settings"], 0);
    }
}

// A refresh that arrives while a navigation awaits its redirect is held back: it neither cancels
// that navigation nor gets lost.
TEST(RouterRedirectTest, RefreshDuringANavigationRunsAfterIt) {
    BuildLog log;
    Gate gate;
    std::vector<QString> redirected;
    auto refresh = std::make_shared<ChangeNotifier>();
    RouterConfig config = appConfig(log);
    config.refreshListenable = refresh;
    config.redirect = [&](const RouteState& state) -> QCoro::Task<std::optional<QString>> {
        redirected.push_back(state.location);
        // The location is recorded first, so the size includes the current call. The initial
        // /notes is call 1, go("/board") is call 2 and waits, and the refresh is call 3 and passes
        // although the location is the same.
        if (state.matchedLocation == "/board" && redirected.size() == 2) co_await gate.wait();
        co_return std::nullopt;
    };
    Router router(config);
    ASSERT_TRUE(settle(router));
    router.go("/board");
    refresh->notifyListeners();
    // Still two entries: the notification must not start a redirect beside the waiting one.
    EXPECT_EQ(redirected, (std::vector<QString>{"/notes", "/board"}));
    gate.open();
    ASSERT_TRUE(settle(router));
    // The third entry is /board, not /notes, so the late refresh asks about the place the
    // navigation arrived at.
    EXPECT_EQ(redirected, (std::vector<QString>{"/notes", "/board", "/board"}));
    EXPECT_EQ(router.location(), "/board");
}

// The redirect is asked even when no route matches, so an old path can be forwarded without
// declaring a route for it. The last case shows that the comparison takes the whole path:
// /old-notes/deeper is not forwarded.
TEST(RouterRedirectTest, UnknownLocationShowsTheErrorPageUnlessARedirectMovesIt) {
    struct Case {
        QString location;
        QString shownPath;
        QString error;
    };
    const Case cases[] = {
        {"/nowhere", "", "no route for /nowhere"},
        {"/nowhere?x=1", "", "no route for /nowhere?x=1"},
        {"/old-notes", "/notes", ""},
        {"/old-notes/deeper", "", "no route for /old-notes/deeper"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location.toStdString());
        BuildLog log;
        std::vector<RouteState> seen;
        RouterConfig config = appConfig(log);
        config.redirect = [&](const RouteState& state) -> QCoro::Task<std::optional<QString>> {
            seen.push_back(state);
            if (state.matchedLocation == "/old-notes") co_return "/notes";
            co_return std::nullopt;
        };
        Router router(config);
        ASSERT_TRUE(settle(router));
        router.go(c.location);
        ASSERT_TRUE(settle(router));
        // An unmatched location reaches the redirect with its path and no pattern.
        EXPECT_EQ(seen.at(1).matchedLocation, Location::parse(c.location).path);
        // Entry 0 belongs to the initial /notes, entry 1 to the go() under test. For /old-notes a
        // further entry for /notes follows.
        EXPECT_EQ(seen.at(1).path, "");
        if (c.error.isEmpty()) {
            EXPECT_EQ(shownPattern(router), c.shownPath);
        } else {
            EXPECT_EQ(shownError(router), c.error);
            // The error page stands alone on the root stack, in place of the shell that was there
            // before.
            EXPECT_EQ(stackDepths(router), std::vector<int>{1});
        }
    }
}

// A configured errorBuilder takes the place of the default error page. Its state has the address
// in parts, the path in matchedLocation and the query in queryParameters, while the error text
// quotes the location in full.
TEST(RouterRedirectTest, ErrorBuilderGetsTheFailedState) {
    std::vector<RouteState> errors;
    RouterConfig config{
        .routes = {Route{.path = "/home",
                         .builder = [](const RouteState& s) -> QWidget* { return new TestPage(s); }}},
        .initialLocation = "/missing?from=start",
        .errorBuilder = [&](const RouteState& state) -> QWidget* {
            errors.push_back(state);
            return new QLabel("error");
        },
    };
    Router router(config);
    ASSERT_TRUE(settle(router));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].error, "no route for /missing?from=start");
    EXPECT_EQ(errors[0].matchedLocation, "/missing");
    EXPECT_EQ(errors[0].queryParameters.value("from"), "start");
    // shownError() recognizes only ErrorPage, so the custom label is read through shownPage().
    EXPECT_EQ(qobject_cast<QLabel*>(shownPage(router))->text(), "error");
}

// Each round asks the top-level redirect first, then those of the matched routes from the outside
// in; the first answer that moves ends the round. For /board/0, top stays and board answers
// /board, so item is not asked. The second round asks top and board about /board, and both stay.
TEST(RouterRedirectTest, RouteRedirectsRunAlongTheMatchAfterTheTopLevelOne) {
    struct Case {
        QString location;
        QString shown;
        std::vector<QString> calls;
    };
    const Case cases[] = {
        {"/", "/notes", {"top /", "root /", "top /notes"}},
        {"/board/0", "/board", {"top /board/0", "board /board/0", "top /board", "board /board"}},
        {"/board/4", "/board/4", {"top /board/4", "board /board/4", "item /board/4"}},
        // The top-level redirect moves first; route redirects of the first location never run.
        {"/board/9", "/calendar", {"top /board/9", "top /calendar"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location.toStdString());
        std::vector<QString> calls;
        // Wraps a decision in a redirect that logs its label and location before deciding, so one
        // that stays leaves an entry as well. The label and the decision are copied because they
        // are parameters of this helper; calls is shared by reference so that all redirects write
        // into one ordered list.
        auto recordingRedirect = [&calls](QString label,
                                          std::function<std::optional<QString>(const RouteState&)> decide) {
            return [&calls, label, decide](const RouteState& state) -> QCoro::Task<std::optional<QString>> {
                calls.push_back(label + " " + state.location);
                co_return decide(state);
            };
        };
        auto page = [](const RouteState& s) -> QWidget* { return new TestPage(s); };
        RouterConfig config{
            .routes =
                {
                    Route{.path = "/", .redirect = recordingRedirect("root", [](auto&) { return "/notes"; })},
                    Route{.path = "/notes", .builder = page},
                    Route{.path = "/calendar", .builder = page},
                    Route{.path = "/board",
                          .builder = page,
                          .redirect = recordingRedirect("board",
                                                        [](const RouteState& s) -> std::optional<QString> {
                                                            // The parent route's redirect gets the state of the
                                                            // whole match, so it can read the index that its
                                                            // child's segment supplies. For /board itself the
                                                            // value is empty and the redirect stays.
                                                            if (s.pathParameters.value("index") == "0")
                                                                return "/board";
                                                            return std::nullopt;
                                                        }),
                          .routes = {Route{
                              .path = ":index",
                              .builder = page,
                              .redirect = recordingRedirect("item", [](auto&) { return std::nullopt; })}}},
                },
            .initialLocation = c.location,
            .redirect = recordingRedirect("top",
                                          [](const RouteState& s) -> std::optional<QString> {
                                              if (s.location == "/board/9") return "/calendar";
                                              return std::nullopt;
                                          }),
        };
        Router router(config);
        ASSERT_TRUE(settle(router));
        EXPECT_EQ(router.location(), c.shown);
        EXPECT_EQ(calls, c.calls);
    }
}

// An exception from the redirect ends on the error page with its what() text. A route without a
// builder can group others but cannot be shown itself, so /group fails while /group/page works.
TEST(RouterRedirectTest, FailingRedirectOrMissingPageShowsTheErrorPage) {
    struct Case {
        QString location;
        QString error;
    };
    const Case cases[] = {
        {"/throws", "redirect failed: preferences unreadable"},
        {"/group", "no page for /group"},
        {"/group/page", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location.toStdString());
        RouterConfig config{
            .routes = {Route{.path = "/group",
                             .routes = {Route{.path = "page",
                                              .builder = [](const RouteState& s) -> QWidget* {
                                                  return new TestPage(s);
                                              }}}}},
            .initialLocation = c.location,
            .redirect = [](const RouteState& state) -> QCoro::Task<std::optional<QString>> {
                // /throws has no route either, yet the error names the redirect, because that runs
                // before a missing route is reported. The co_return below makes this lambda a
                // coroutine, so the exception surfaces when the task is awaited, not at the call.
                if (state.location == "/throws") throw std::runtime_error("preferences unreadable");
                co_return std::nullopt;
            },
        };
        Router router(config);
        ASSERT_TRUE(settle(router));
        if (c.error.isEmpty()) {
            ASSERT_NE(shownTestPage(router), nullptr);
            // The parent without a builder puts no page under its child, so the depth is 1.
            EXPECT_EQ(stackDepths(router), std::vector<int>{1});
        } else {
            EXPECT_EQ(shownError(router), c.error);
        }
    }
}

}  // namespace
}  // namespace norv::routing_test
