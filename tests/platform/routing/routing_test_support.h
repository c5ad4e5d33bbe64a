#pragma once

#include <QCoro/QCoroTask>
#include <QLabel>
#include <QStackedWidget>
#include <coroutine>
#include <map>
#include <optional>
#include <ostream>
#include <vector>

#include "platform/routing/router.h"
#include "tests/support/qt_printers.h"

namespace norv::routing_test {

// A one-shot latch the test opens by hand, for redirects and exit hooks that must wait.
class Gate {
public:
    QCoro::Task<bool> wait();
    // Resumes every waiter right away with `value`; later waits finish at once.
    void open(bool value = true);
    int waiting() const { return static_cast<int>(waiters_.size()); }

private:
    struct Awaiter;
    std::vector<std::coroutine_handle<>> waiters_;
    std::optional<bool> value_;
};

// A route page that remembers the state it was built for.
class TestPage : public QLabel {
    Q_OBJECT
public:
    explicit TestPage(const RouteState& state);
    const RouteState state;
};

// A shell frame laying out its navigator and recording what the router told it.
class TestShell : public QWidget {
    Q_OBJECT
public:
    TestShell(const RouteState& state, QWidget* navigator);
    const RouteState builtFor;
    std::vector<QString> toldLocations;
};

// Counts builds per route pattern (or shell navigator key).
struct BuildLog {
    std::map<QString, int> counts;
    int operator[](const QString& key) const;
    PageBuilder page();
    ShellBuilder shell(const QString& key);
    ShellListener shellListener() const;
};

// Waits (running the event loop) until the router has no navigation in flight; false on time-out.
bool settle(Router& router, int timeoutMs = 3000);
// The widget the user sees: the top of the root stack, followed into shells' stacks.
QWidget* shownPage(Router& router);
TestPage* shownTestPage(Router& router);
// The route pattern of the shown test page, or empty when something else is shown.
QString shownPattern(Router& router);
// The text of the error page on top of the root stack, or nothing when none is shown.
std::optional<QString> shownError(Router& router);
// Pages on each stack from the root down the shown path, e.g. {1, 2} for a shell holding two pages.
std::vector<int> stackDepths(Router& router);
// Runs the event loop until deferred deletions have happened.
void flushDeletes();

// The application's route layout: auth pages, then a shell framing the work areas.
RouterConfig appConfig(BuildLog& log);

}  // namespace norv::routing_test
