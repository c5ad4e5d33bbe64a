/*
 * Checks watch, which ties a provider listener to the life of a QObject: the callback runs at once
 * with the current value and again on each change, until the view is destroyed or the returned
 * holder is deleted. The callbacks record or count what they are told while the tests change state
 * through the container's notifier. The last test covers the process-wide container that watch
 * uses when none is passed.
 */
#include "platform/state/view_watch.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QStringList>

#include "platform/state/notifier.h"
#include "platform/state/provider.h"
#include "platform/state/provider_container.h"
#include "tests/platform/state/state_test_support.h"

namespace norv {
namespace {

TEST(ViewWatchTest, ToldNowAndOnEveryChangeOfEachWatchedProvider) {
    ProviderContainer container;
    const StateProvider<QString> title{[](Ref&) { return QStringLiteral("untitled"); }};
    const StateProvider<int> count{[](Ref&) { return 0; }};
    QObject view;
    QStringList shown;
    watch(&view, container, title, [&](const QString& t) { shown << "title " + t; });
    watch(&view, container, count, [&](const int& c) { shown << QStringLiteral("count %1").arg(c); });
    container.notifier(title).setState(QStringLiteral("memo"));
    container.notifier(count).setState(3);
    EXPECT_EQ(shown, QStringList({"title untitled", "count 0", "title memo", "count 3"}));
}

TEST(ViewWatchTest, DestroyingTheViewClosesTheSubscriptionAndDisposes) {
    int disposals = 0;
    ProviderContainer container;
    const StateProvider<int> selection{[&](Ref& ref) {
                                           ref.onDispose([&] { ++disposals; });
                                           return 0;
                                       },
                                       {.autoDispose = true}};
    int calls = 0;
    auto view = std::make_unique<QObject>();
    watch(view.get(), container, selection, [&](const int&) { ++calls; });
    // The reference stays usable after the view is gone, because disposal waits for the event
    // loop; setState(2) below relies on that.
    StateController<int>& controller = container.notifier(selection);
    controller.setState(1);
    view.reset();
    controller.setState(2);  // the destroyed view is not called
    // One call came from watch itself and one from setState(1).
    EXPECT_EQ(calls, 2);
    test::turnEventLoop();
    EXPECT_FALSE(container.exists(selection));
    EXPECT_EQ(disposals, 1);
}

TEST(ViewWatchTest, DeletingTheReturnedHolderStopsWatchingEarly) {
    ProviderContainer container;
    const StateProvider<int> value{[](Ref&) { return 0; }};
    QObject view;
    int calls = 0;
    delete watch(&view, container, value, [&](const int&) { ++calls; });
    container.notifier(value).setState(1);
    // The single call is the immediate one from watch. The view is still alive, so it was deleting
    // the holder that ended the subscription.
    EXPECT_EQ(calls, 1);
}

// Declared at namespace scope because its state goes into the process-wide container, which
// outlives the test body.
inline const StateProvider<int> sharedCounter{[](Ref&) { return 0; }};

TEST(ProcessContainerTest, IsOneObjectForTheWholeProcess) {
    ProviderContainer& first = container();
    EXPECT_EQ(&first, &container());
    first.notifier(sharedCounter).setState(9);
    EXPECT_EQ(container().read(sharedCounter), 9);

    QObject view;
    int seen = -1;
    watch(&view, sharedCounter, [&](const int& v) { seen = v; });  // the process-wide container by default
    EXPECT_EQ(seen, 9);
}

}  // namespace
}  // namespace norv
