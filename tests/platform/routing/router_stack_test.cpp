/*
 * Checks which pages a Router builds, keeps and drops as go, push and pop follow each other. The
 * router's widget is a root QStackedWidget; a shell on it holds a second one for the framed pages,
 * and stackDepths() lists the page counts from the root inward. The RouterStackTest cases share a
 * fixture that starts at /notes on the appConfig() routes and records location changes, while the
 * RouterLifetimeTest cases build routers of their own. Navigation can finish later than the call,
 * so results are read after settle(), and deleted pages are checked after flushDeletes().
 */
#include <gtest/gtest.h>

#include <QPointer>

#include "tests/platform/routing/routing_test_support.h"

namespace norv::routing_test {
namespace {

// Recording starts before the first navigation has settled, so tests that check changes or
// notifications clear them first.
class RouterStackTest : public ::testing::Test {
protected:
    void SetUp() override {
        router = std::make_unique<Router>(appConfig(log));
        // A page counts as visible only when its window is shown too, which the isVisible() check
        // relies on.
        router->widget()->show();
        QObject::connect(router.get(), &Router::locationChanged,
                         [this](const QString& location) { changes.push_back(location); });
        listener = router->locationListenable().addListener([this] { ++notifications; });
        ASSERT_TRUE(settle(*router));
    }

    // Pushed pages still on the stacks hand their (invalid) results over from the event loop.
    void TearDown() override {
        // The callbacks write into this fixture and the page builders into log, so the router goes
        // first, while both still exist.
        router.reset();
        flushDeletes();
    }

    // A failed ASSERT leaves only this helper; the calling test is marked as failed but runs on.
    void goAndSettle(const QString& location, const QVariant& extra = {}) {
        router->go(location, extra);
        ASSERT_TRUE(settle(*router));
    }

    // Looks at the bottom of the root stack, not the top, so it also finds a shell that pushed
    // pages cover. Gives null when the bottom page is no TestShell, as at /login.
    TestShell* shell() {
        return qobject_cast<TestShell*>(qobject_cast<QStackedWidget*>(router->widget())->widget(0));
    }

    BuildLog log;
    std::unique_ptr<Router> router;
    std::vector<QString> changes;
    int notifications = 0;
    ListenerHandle listener;
};

TEST_F(RouterStackTest, StartsAtTheInitialLocationInsideTheShell) {
    EXPECT_EQ(router->location(), "/notes");
    EXPECT_EQ(shownPattern(*router), "/notes");
    EXPECT_TRUE(shownPage(*router)->isVisible());
    EXPECT_EQ(stackDepths(*router), (std::vector<int>{1, 1}));
    ASSERT_NE(shell(), nullptr);
    EXPECT_EQ(shell()->builtFor.location, "/notes");
    // The navigatorKey of the ShellRoute ends up as the object name of the shell's stack.
    EXPECT_EQ(shell()->findChild<QStackedWidget*>()->objectName(), "shell");
    // With a single page on each stack there is nothing to go back to.
    EXPECT_FALSE(router->canPop());
}

TEST_F(RouterStackTest, ShellIsKeptAcrossChildNavigationAndRebuiltWhenReEntered) {
    QPointer<TestShell> first = shell();
    for (const QString location : {"/board", "/board/2", "/calendar", "/calendar?view=week"})
        goAndSettle(location);
    EXPECT_EQ(shell(), first.data());
    EXPECT_EQ(log["shell"], 1);
    // The list starts at /board: /notes, for which the shell was built, is not in it. A change of
    // the query alone is told as well.
    EXPECT_EQ(first->toldLocations,
              (std::vector<QString>{"/board", "/board/2", "/calendar", "/calendar?view=week"}));
    EXPECT_EQ(shownPattern(*router), "/calendar");

    goAndSettle("/login");
    EXPECT_EQ(stackDepths(*router), std::vector<int>{1});
    // A page taken off a stack may be deleted later from the event loop, so the QPointer is
    // checked only after a flush.
    flushDeletes();
    EXPECT_TRUE(first.isNull());

    goAndSettle("/settings");
    EXPECT_EQ(log["shell"], 2);
    EXPECT_EQ(shell()->builtFor.location, "/settings");
    // A new shell learns its first location from its builder; the listener is for the ones that
    // follow.
    EXPECT_TRUE(shell()->toldLocations.empty());
}

// /board/2 stands for the pages /board and /board/2, and /board/3 for /board and /board/3. The
// first page is shared and stays; the second is replaced although both match /board/:index,
// because the index differs.
TEST_F(RouterStackTest, GoKeepsPagesBothStacksShareAndReplacesTheRest) {
    goAndSettle("/board/2");
    EXPECT_EQ(stackDepths(*router), (std::vector<int>{1, 2}));
    QPointer<QWidget> boardPage = shell()->findChild<QStackedWidget*>()->widget(0);
    QPointer<QWidget> itemPage = shownPage(*router);

    goAndSettle("/board/3");
    flushDeletes();
    EXPECT_EQ(shell()->findChild<QStackedWidget*>()->widget(0), boardPage.data());
    EXPECT_TRUE(itemPage.isNull());
    EXPECT_EQ(log["/board"], 1);
    EXPECT_EQ(log["/board/:index"], 2);

    // Going to the location already shown changes nothing.
    changes.clear();
    goAndSettle("/board/3");
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(log["/board/:index"], 2);

    goAndSettle("/board");
    EXPECT_EQ(stackDepths(*router), (std::vector<int>{1, 1}));
    // The same widget as at the start, uncovered again rather than rebuilt.
    EXPECT_EQ(shownPage(*router), boardPage.data());
}

// The depths follow the top pages only. {2} is the shell and /login, with the three pages inside
// the covered shell left out; {3, 1} is shell, /login and a second shell, which holds one page.
TEST_F(RouterStackTest, PushUsesTheShownShellStackOrElseTheRootStack) {
    struct Step {
        QString action;
        QString location;
        std::vector<int> depths;
        QString shown;
        int shells;
    };
    const Step steps[] = {
        {"push", "/board/3", {1, 2}, "/board/3", 1},
        {"push", "/calendar", {1, 3}, "/calendar", 1},
        // Outside the shell: onto the root stack, above the shell.
        {"push", "/login", {2}, "/login", 1},
        // No shell is shown, so a framed route comes with a new shell of its own.
        {"push", "/settings", {3, 1}, "/settings", 2},
        {"pop", "", {2}, "/login", 2},
        {"pop", "", {1, 3}, "/calendar", 2},
        {"pop", "", {1, 2}, "/board/3", 2},
        {"pop", "", {1, 1}, "/notes", 2},
        {"pop", "", {1, 1}, "/notes", 2},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE((step.action + " " + step.location).toStdString());
        if (step.action == "push") {
            router->push(step.location);
        } else {
            router->pop();
        }
        ASSERT_TRUE(settle(*router));
        EXPECT_EQ(stackDepths(*router), step.depths);
        ASSERT_NE(shownTestPage(*router), nullptr);
        EXPECT_EQ(shownTestPage(*router)->state.location, step.shown);
        EXPECT_EQ(router->location(), step.shown);
        // Any stack on the way can allow a pop: at {3, 1} the inner stack has a single page, yet
        // the pop takes the whole second shell away. The last step pops at {1, 1} and must change
        // nothing.
        EXPECT_EQ(router->canPop(), step.depths != (std::vector<int>{1, 1}));
        // The count only grows, so a steady 2 during the pops shows that the first shell is
        // uncovered, not rebuilt.
        EXPECT_EQ(log["shell"], step.shells);
    }
}

TEST_F(RouterStackTest, GoReplacesPushedPagesOnEveryStack) {
    router->push("/board/3");
    router->push("/login");
    ASSERT_TRUE(settle(*router));
    ASSERT_EQ(stackDepths(*router), std::vector<int>{2});
    // Taken while /login covers the shell, to compare with the one shown after the go().
    QPointer<TestShell> kept = shell();

    goAndSettle("/notes");
    EXPECT_EQ(stackDepths(*router), (std::vector<int>{1, 1}));
    EXPECT_EQ(shell(), kept.data());
    // /notes lay beneath the pushed pages and is kept, so it was built just once.
    EXPECT_EQ(log["/notes"], 1);
    EXPECT_FALSE(router->canPop());
}

TEST_F(RouterStackTest, PushFinishesWithThePopResult) {
    auto popped = router->push("/board/3");
    ASSERT_TRUE(settle(*router));
    // The task returned by push() stays open for as long as its page is on the stack.
    EXPECT_FALSE(popped.isReady());
    router->pop(QVariant(42));
    // waitFor() runs the event loop until the task has finished, then gives its value.
    EXPECT_EQ(QCoro::waitFor(popped), QVariant(42));

    // A pushed page that leaves by other means gives an invalid result.
    auto replaced = router->push("/calendar");
    ASSERT_TRUE(settle(*router));
    goAndSettle("/settings");
    EXPECT_FALSE(QCoro::waitFor(replaced).isValid());

    auto unknown = router->push("/nowhere");
    ASSERT_TRUE(settle(*router));
    // An unknown location is pushed as an error page onto the root stack, above the shell. It can
    // be popped with a result like any other page, and /settings beneath it is untouched.
    EXPECT_EQ(shownError(*router), "no route for /nowhere");
    EXPECT_EQ(stackDepths(*router), std::vector<int>{2});
    router->pop(QVariant("back"));
    EXPECT_EQ(QCoro::waitFor(unknown), QVariant("back"));
    EXPECT_EQ(router->location(), "/settings");
}

TEST_F(RouterStackTest, PagesGetPathQueryAndExtra) {
    goAndSettle("/board/7?tab=cards&q=a%20b", QVariant("payload"));
    ASSERT_NE(shownTestPage(*router), nullptr);
    // This reference points into the page, so everything read through it comes before the pop
    // below.
    const RouteState& state = shownTestPage(*router)->state;
    EXPECT_EQ(state.location, "/board/7?tab=cards&q=a%20b");
    EXPECT_EQ(state.uri.path(), "/board/7");
    EXPECT_EQ(state.matchedLocation, "/board/7");
    EXPECT_EQ(state.path, "/board/:index");
    EXPECT_EQ(state.name, "boardItem");
    EXPECT_EQ(state.pathParameters, (QMap<QString, QString>{{"index", "7"}}));
    // Query values arrive decoded, "a b" for a%20b, while location above keeps the encoded
    // spelling.
    EXPECT_EQ(state.queryParameters, (QMap<QString, QString>{{"tab", "cards"}, {"q", "a b"}}));
    EXPECT_EQ(state.extra, QVariant("payload"));
    EXPECT_FALSE(state.error.has_value());
    EXPECT_EQ(router->currentState(), state);
    EXPECT_EQ(shell()->toldLocations.back(), state.location);

    // The parent page stands for its own location.
    router->pop();
    ASSERT_TRUE(settle(*router));
    EXPECT_EQ(router->location(), "/board");
    EXPECT_EQ(router->currentState().matchedLocation, "/board");
    EXPECT_TRUE(router->currentState().pathParameters.isEmpty());
    // The index and the query belonged to the popped page; its parent does not inherit them.
    EXPECT_TRUE(router->currentState().queryParameters.isEmpty());
    EXPECT_EQ(shell()->toldLocations.back(), "/board");
}

// The repeated go to /board/1 gives no signal. The first pop returns to /board/1, the second to
// its parent page /board, and /nowhere signals although it ends on an error page. That makes five,
// for the signal and the listenable alike.
TEST_F(RouterStackTest, LocationChangedFiresOncePerCompletedNavigation) {
    changes.clear();
    notifications = 0;
    goAndSettle("/board/1");
    goAndSettle("/board/1");
    router->push("/calendar");
    ASSERT_TRUE(settle(*router));
    router->pop();
    ASSERT_TRUE(settle(*router));
    router->pop();
    ASSERT_TRUE(settle(*router));
    goAndSettle("/nowhere");
    EXPECT_EQ(changes, (std::vector<QString>{"/board/1", "/calendar", "/board/1", "/board", "/nowhere"}));
    EXPECT_EQ(notifications, 5);
}

TEST_F(RouterStackTest, NamedLocationsResolveThroughTheDeclaredRoutes) {
    // The index fills :index in the joined path of parent and child, giving /board/12, and the
    // query is appended. The result can go straight into go().
    const QString location = router->namedLocation("boardItem", {{"index", "12"}}, {{"tab", "cards"}});
    EXPECT_EQ(location, "/board/12?tab=cards");
    goAndSettle(location);
    ASSERT_NE(shownTestPage(*router), nullptr);
    EXPECT_EQ(shownTestPage(*router)->state.pathParameters.value("index"), "12");
    EXPECT_TRUE(router->namedLocation("missing").isEmpty());
}

// A builder that returns null or throws leaves an error page where its page would be. The second
// navigation starts from the first error, so the router has to keep working after one.
TEST(RouterLifetimeTest, BuilderWithoutPageShowsAnErrorInItsPlace) {
    RouterConfig config{
        .routes = {Route{.path = "/empty", .builder = [](const RouteState&) -> QWidget* { return nullptr; }},
                   Route{.path = "/throws",
                         .builder = [](const RouteState&) -> QWidget* {
                             throw std::runtime_error("no data");
                         }}},
        .initialLocation = "/empty",
    };
    Router router(config);
    ASSERT_TRUE(settle(router));
    EXPECT_EQ(shownError(router), "no page was built for /empty");
    router.go("/throws");
    ASSERT_TRUE(settle(router));
    EXPECT_EQ(shownError(router), "building /throws failed: no data");
}

// The gate is declared before the router and outlives it, so the suspended redirects can be
// resumed after the router is gone.
TEST(RouterLifetimeTest, DestroyingTheRouterMidNavigationIsSafe) {
    BuildLog log;
    Gate gate;
    RouterConfig config = appConfig(log);
    config.redirect = [&gate](const RouteState& state) -> QCoro::Task<std::optional<QString>> {
        if (state.matchedLocation.startsWith("/board")) co_await gate.wait();
        co_return std::nullopt;
    };
    auto router = std::make_unique<Router>(config);
    ASSERT_TRUE(settle(*router));
    QPointer<QWidget> root = router->widget();
    QPointer<QWidget> page = shownPage(*router);
    router->go("/board");
    auto pushed = router->push("/board/2");
    // Both redirects have reached the gate, so the router is destroyed with two of them suspended.
    ASSERT_EQ(gate.waiting(), 2);
    router.reset();
    // Checked without flushDeletes(): the destructor has to delete the widgets itself, not leave
    // them to the event loop.
    EXPECT_TRUE(root.isNull());
    EXPECT_TRUE(page.isNull());
    gate.open();
    // The push still has to finish, with an invalid result, or this wait would not end.
    EXPECT_FALSE(QCoro::waitFor(pushed).isValid());
    EXPECT_EQ(log["/board"] + log["/board/:index"], 0);
}

// The event loop has not run since the constructor, so the navigation to /notes is still pending
// when go() takes over. The zero count shows that its page was not built even briefly.
TEST(RouterLifetimeTest, NavigationRequestedBeforeTheFirstOneReplacesIt) {
    BuildLog log;
    Router router(appConfig(log));
    router.go("/login");
    ASSERT_TRUE(settle(router));
    EXPECT_EQ(router.location(), "/login");
    EXPECT_EQ(log["/notes"], 0);
}

}  // namespace
}  // namespace norv::routing_test
