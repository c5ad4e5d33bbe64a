/*
 * Checks how the router consults exit hooks before a page is removed, with answers that the tests
 * control. A navigation calls the hook, which records the page's location and suspends on a new
 * gate; opening the gate with true or false resumes the navigation. Tests look at the router while
 * it waits, open gates, let it settle and then check location, stacks and change count. Gates left
 * from an earlier step have to be cleared before the next one counts them.
 */
#include <gtest/gtest.h>

#include <QPointer>
#include <deque>

#include "tests/platform/routing/routing_test_support.h"

namespace norv::routing_test {
namespace {

// The application's layout with exit hooks on /notes and on board items. Each hook call waits on a
// gate of its own, so a test decides when and how it answers.
class RouterExitTest : public ::testing::Test {
protected:
    void SetUp() override {
        RouterConfig config = appConfig(log);
        // Taken by reference so that the hooks land in the configuration itself, before the router
        // is built from it. std::get throws if the layout no longer has the shell at index 3.
        auto& shellRoutes = std::get<ShellRoute>(config.routes[3]).routes;
        for (RouteNode& node : shellRoutes) {
            Route& route = std::get<Route>(node);
            if (route.path == "/notes") route.onExit = hook();
            if (route.path == "/board") std::get<Route>(route.routes[0]).onExit = hook();
        }
        router = std::make_unique<Router>(config);
        router->widget()->show();
        QObject::connect(router.get(), &Router::locationChanged, [this] { ++changes; });
        ASSERT_TRUE(settle(*router));
    }

    // Pushed pages still on the stacks hand their (invalid) results over from the event loop.
    void TearDown() override {
        router.reset();
        flushDeletes();
    }

    ExitHook hook() {
        return [this](const RouteState& state) -> QCoro::Task<bool> {
            asked.push_back(state.location);
            // Throws before a gate is added, so a failing hook leaves nothing to open. The flag is
            // not reset here: hooks keep throwing while it is set.
            if (throwNext) throw std::runtime_error("hook broke");
            // A deque keeps references to its elements valid when more are appended, so a
            // suspended hook's gate stays put while later hooks add theirs.
            Gate& gate = gates.emplace_back();
            co_return co_await gate.wait();
        };
    }

    // Answers yes to every hook until the router settles.
    void approveAll() {
        // The gates are moved out before they are opened, because a hook that appends during the
        // loop would invalidate its iterators. The loop repeats for gates that were added
        // meanwhile.
        while (router->isNavigating() && !gates.empty()) {
            // Opening one gate may run the next hook, which adds a gate of its own.
            std::deque<Gate> waiting = std::exchange(gates, {});
            for (Gate& gate : waiting) gate.open(true);
        }
        ASSERT_TRUE(settle(*router));
    }

    // The location is compared as text, so it has to be passed in its normalised form.
    void goApproved(const QString& location) {
        router->go(location);
        approveAll();
        ASSERT_EQ(router->location(), location);
    }

    // Counts page builds by location; 0 shows that a page was never built.
    BuildLog log;
    std::deque<Gate> gates;
    std::vector<QString> asked;
    bool throwNext = false;
    std::unique_ptr<Router> router;
    // Starts counting during SetUp, so tests compare it with an earlier value.
    int changes = 0;
};

TEST_F(RouterExitTest, HookIsAwaitedWhileTheOldPageStaysShown) {
    // The refusal comes first because it leaves the notes page in place for the approved round.
    for (const bool allowed : {false, true}) {
        SCOPED_TRACE(allowed);
        const int before = changes;
        QPointer<QWidget> notes = shownPage(*router);
        router->go("/calendar");
        // The hook runs within go() itself, so its gate is there without any event processing.
        ASSERT_EQ(gates.size(), 1u);
        ASSERT_EQ(gates.back().waiting(), 1);
        EXPECT_TRUE(router->isNavigating());
        EXPECT_EQ(router->location(), "/notes");
        EXPECT_EQ(shownPage(*router), notes.data());
        EXPECT_TRUE(notes->isVisible());
        EXPECT_EQ(log["/calendar"], 0);

        gates.back().open(allowed);
        ASSERT_TRUE(settle(*router));
        gates.clear();
        EXPECT_EQ(router->location(), allowed ? "/calendar" : "/notes");
        EXPECT_EQ(changes - before, allowed ? 1 : 0);
        if (!allowed) {
            EXPECT_EQ(shownPage(*router), notes.data());
        }
    }
    EXPECT_EQ(asked, (std::vector<QString>{"/notes", "/notes"}));
}

TEST_F(RouterExitTest, OnlyNavigationsThatRemoveTheRouteAskIt) {
    struct Case {
        QString action;
        QString location;
        bool asks;
    };
    const Case cases[] = {
        {"go", "/notes", false},
        {"go", "/notes?draft=1", true},  // a new page replaces the old one
        {"push", "/board/1", false},     // the notes page stays below
        {"push", "/login", false},
        {"go", "/login", true},  // the whole shell goes, the note page inside it too
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.action + " " + c.location).toStdString());
        goApproved("/notes");
        // Getting back to the notes page may itself ask a hook, such as that of "/board/1" from
        // the case before, so those entries are dropped.
        asked.clear();
        if (c.action == "go") {
            router->go(c.location);
        } else {
            router->push(c.location);
        }
        EXPECT_EQ(!asked.empty(), c.asks);
        approveAll();
        EXPECT_EQ(router->location(), c.location);
    }
}

TEST_F(RouterExitTest, PopAwaitsTheHookOfThePageItRemoves) {
    goApproved("/board");
    router->push("/board/5");
    asked.clear();
    ASSERT_TRUE(settle(*router));
    for (const bool allowed : {false, true}) {
        SCOPED_TRACE(allowed);
        router->pop();
        ASSERT_EQ(gates.size(), 1u);
        EXPECT_EQ(router->location(), "/board/5");
        // The popped page stays on the inner stack, above "/board", until its hook agrees.
        EXPECT_EQ(stackDepths(*router), (std::vector<int>{1, 2}));
        gates.back().open(allowed);
        gates.clear();
        ASSERT_TRUE(settle(*router));
        EXPECT_EQ(router->location(), allowed ? "/board" : "/board/5");
    }
    EXPECT_EQ(asked, (std::vector<QString>{"/board/5", "/board/5"}));
    EXPECT_FALSE(router->canPop());
}

TEST_F(RouterExitTest, FailingHookIsLoggedAndTheNavigationGoesOn) {
    throwNext = true;
    router->go("/settings");
    ASSERT_TRUE(settle(*router));
    EXPECT_EQ(router->location(), "/settings");
    // The location is recorded before the throw, so the hook was asked; its failure counts as
    // consent.
    EXPECT_EQ(asked, std::vector<QString>{"/notes"});
}

TEST_F(RouterExitTest, HooksOfEveryLeavingPageRunTopmostFirstAndOneNoStopsTheRest) {
    goApproved("/board/2");
    asked.clear();
    router->push("/notes");
    ASSERT_TRUE(settle(*router));
    ASSERT_EQ(stackDepths(*router), (std::vector<int>{1, 3}));

    // Leaving for "/login" removes the whole shell with its three pages; "/board" has no hook, so
    // at most two are asked.
    router->go("/login");
    ASSERT_EQ(asked, std::vector<QString>{"/notes"});
    gates.back().open(true);
    // Opening the first gate runs the next hook at once, so back() now refers to the gate of
    // "/board/2".
    ASSERT_EQ(asked, (std::vector<QString>{"/notes", "/board/2"}));
    gates.back().open(false);
    ASSERT_TRUE(settle(*router));
    EXPECT_EQ(router->location(), "/notes");
    // The notes page had already agreed, yet it is still there: nothing is removed until every
    // hook has said yes.
    EXPECT_EQ(stackDepths(*router), (std::vector<int>{1, 3}));
}

TEST_F(RouterExitTest, NavigationWaitingOnAHookIsSupersededByANewerOne) {
    router->go("/calendar");
    ASSERT_EQ(gates.size(), 1u);
    router->go("/settings");
    ASSERT_EQ(gates.size(), 2u);
    // The second go() asked the same notes page again, so gate 1 belongs to the newer navigation.
    gates[1].open(true);
    ASSERT_TRUE(settle(*router));
    EXPECT_EQ(router->location(), "/settings");
    const int changesBefore = changes;
    // A late yes to the superseded navigation must have no effect: no move, no change signal and
    // no calendar page built.
    gates[0].open(true);
    ASSERT_TRUE(settle(*router));
    EXPECT_EQ(router->location(), "/settings");
    EXPECT_EQ(changes, changesBefore);
    EXPECT_EQ(log["/calendar"], 0);
}

}  // namespace
}  // namespace norv::routing_test
