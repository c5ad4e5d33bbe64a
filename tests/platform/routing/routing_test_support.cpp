/*
 * Gives the routing tests a gate to hold coroutines, pages and shells that count their builds, and
 * functions that read what a router shows. Builders from BuildLog note each build under the
 * route's pattern or the shell's key and return a TestPage or TestShell. The reading functions
 * walk from the root stack through each TestShell on top, so they depend on those types. The log
 * has to outlive any router that uses its builders.
 */
#include "tests/platform/routing/routing_test_support.h"

#include <QCoreApplication>
#include <QVBoxLayout>

#include "platform/routing/error_page.h"
#include "tests/support/wait.h"

namespace norv::routing_test {

// Once a value is set, await_ready() lets later waits through without suspending. await_resume()
// may read the value because open() stores it before resuming anyone.
struct Gate::Awaiter {
    Gate& gate;
    bool await_ready() const noexcept { return gate.value_.has_value(); }
    void await_suspend(std::coroutine_handle<> waiter) { gate.waiters_.push_back(waiter); }
    bool await_resume() const { return *gate.value_; }
};

QCoro::Task<bool> Gate::wait() {
    co_return co_await Awaiter{*this};
}

void Gate::open(bool value) {
    value_ = value;
    // The list is emptied before the first resume, so a resumed coroutine cannot disturb the loop.
    // Waiters run right here, in order of arrival.
    for (auto waiter : std::exchange(waiters_, {})) waiter.resume();
}

TestPage::TestPage(const RouteState& routeState) : state(routeState) {
    setObjectName(state.path);
    setText(state.location);
}

TestShell::TestShell(const RouteState& state, QWidget* navigator) : builtFor(state) {
    auto* layout = new QVBoxLayout(this);
    // Makes the navigator a child of the shell, which is how findChild() reaches it later and why
    // it is deleted along with the shell.
    layout->addWidget(navigator);
}

int BuildLog::operator[](const QString& key) const {
    const auto found = counts.find(key);
    return found == counts.end() ? 0 : found->second;
}

PageBuilder BuildLog::page() {
    return [this](const RouteState& state) -> QWidget* {
        // Counted by pattern: /board/2 and /board/3 both add to "/board/:index".
        ++counts[state.path];
        return new TestPage(state);
    };
}

ShellBuilder BuildLog::shell(const QString& key) {
    return [this, key](const RouteState& state, QWidget* navigator) -> QWidget* {
        ++counts[key];
        return new TestShell(state, navigator);
    };
}

ShellListener BuildLog::shellListener() const {
    return [](QWidget* shell, const RouteState& state) {
        // The unchecked cast needs each shell to come from BuildLog::shell().
        static_cast<TestShell*>(shell)->toldLocations.push_back(state.location);
    };
}

bool settle(Router& router, int timeoutMs) {
    return norv::test::waitUntil([&] { return !router.isNavigating(); }, timeoutMs);
}

// Goes inward while the top page is a TestShell. An empty root stack gives null, an empty shell
// the shell itself.
QWidget* shownPage(Router& router) {
    auto* stack = qobject_cast<QStackedWidget*>(router.widget());
    QWidget* shown = nullptr;
    while (stack && stack->currentWidget()) {
        shown = stack->currentWidget();
        stack = qobject_cast<TestShell*>(shown) ? shown->findChild<QStackedWidget*>() : nullptr;
    }
    return shown;
}

TestPage* shownTestPage(Router& router) {
    return qobject_cast<TestPage*>(shownPage(router));
}

QString shownPattern(Router& router) {
    TestPage* page = shownTestPage(router);
    return page ? page->state.path : QString();
}

std::optional<QString> shownError(Router& router) {
    if (auto* error = qobject_cast<ErrorPage*>(shownPage(router))) return error->message();
    return std::nullopt;
}

// Shells covered by another page are not entered, so their pages are missing from the result.
std::vector<int> stackDepths(Router& router) {
    std::vector<int> depths;
    auto* stack = qobject_cast<QStackedWidget*>(router.widget());
    while (stack) {
        depths.push_back(stack->count());
        QWidget* top = stack->currentWidget();
        stack = qobject_cast<TestShell*>(top) ? top->findChild<QStackedWidget*>() : nullptr;
    }
    return depths;
}

void flushDeletes() {
    // processEvents() alone can leave deferred deletes waiting, so they are sent explicitly first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Tests rely on /login lying outside the shell, on /board having a child page, and on "/" having
// no route.
RouterConfig appConfig(BuildLog& log) {
    RouterConfig config{
        .routes =
            {
                Route{.path = "/login", .builder = log.page(), .name = "login"},
                Route{.path = "/reset-password", .builder = log.page()},
                Route{.path = "/signup", .builder = log.page()},
                ShellRoute{
                    .navigatorKey = "shell",
                    .builder = log.shell("shell"),
                    .onLocationChanged = log.shellListener(),
                    .routes =
                        {
                            Route{.path = "/command", .builder = log.page()},
                            Route{.path = "/automation", .builder = log.page()},
                            Route{.path = "/calendar", .builder = log.page()},
                            Route{.path = "/board",
                                  .builder = log.page(),
                                  .routes = {Route{
                                      .path = ":index", .builder = log.page(), .name = "boardItem"}}},
                            Route{.path = "/notes", .builder = log.page()},
                            Route{.path = "/extension", .builder = log.page()},
                            Route{.path = "/settings", .builder = log.page()},
                        },
                },
            },
        .initialLocation = "/notes",
    };
    return config;
}

}  // namespace norv::routing_test
