/*
 * Checks how a ProviderContainer builds, caches, invalidates and disposes provider values, and how
 * a change travels to the providers that watch it and to listeners. The tests declare small
 * providers whose build lambdas count their runs or write to a log, then drive them through read,
 * listen, setState and invalidate. Build counts matter as much as values here: they show whether a
 * rebuild was eager, lazy or skipped. The lambdas capture locals by reference, so whatever a
 * build, listener or dispose callback touches has to outlive the container that may still call it.
 */
#include "platform/state/provider.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <stdexcept>

#include "platform/state/notifier.h"
#include "platform/state/provider_container.h"
#include "tests/platform/state/state_test_support.h"

namespace norv {
namespace {

// Declared the way the application declares its providers.
inline int answerBuilds = 0;
// The count sits at namespace scope beside the provider and is shared by all containers, so the
// test that checks it sets it back to 0 first.
inline const Provider<int> answerProvider{[](Ref&) {
                                              ++answerBuilds;
                                              return 42;
                                          },
                                          {.name = "answer"}};

TEST(ProviderTest, BuildsOnFirstReadAndCaches) {
    answerBuilds = 0;
    ProviderContainer container;
    EXPECT_FALSE(container.exists(answerProvider));
    EXPECT_EQ(container.read(answerProvider), 42);
    EXPECT_EQ(container.read(answerProvider), 42);
    const Provider<int> copy = answerProvider;  // copies are the same provider
    EXPECT_EQ(container.read(copy), 42);
    EXPECT_EQ(answerBuilds, 1);
    EXPECT_TRUE(container.exists(answerProvider));

    ProviderContainer other;  // each container has its own state
    EXPECT_EQ(other.read(answerProvider), 42);
    // The second container cannot see the 42 cached in the first, so it runs the build again and
    // the shared count goes from 1 to 2.
    EXPECT_EQ(answerBuilds, 2);
}

TEST(ProviderTest, WatchRebuildsDependentsAndTellsTheirListeners) {
    ProviderContainer container;
    const StateProvider<int> base{[](Ref&) { return 1; }};
    int doubledBuilds = 0;
    const Provider<int> doubled{[&](Ref& ref) {
        ++doubledBuilds;
        // watch returns the value and also records the dependency; that record is what lets a
        // later setState on base reach this provider.
        return ref.watch(base) * 2;
    }};
    QList<std::pair<std::optional<int>, int>> changes;
    // Listening builds the provider but, without the extra true argument used in other tests, does
    // not report the value it starts with. The single change expected below therefore comes from
    // setState alone.
    auto subscription = container.listen(doubled, [&](const std::optional<int>& previous, const int& next) {
        changes.append({previous, next});
    });

    container.notifier(base).setState(5);
    // Told synchronously, before setState returned.
    ASSERT_EQ(changes.size(), 1);
    // The build made by listen gave 1 * 2 = 2; setting base to 5 gives 10, so the listener gets 2
    // as previous and 10 as next.
    EXPECT_EQ(changes[0].first, 2);
    EXPECT_EQ(changes[0].second, 10);
    EXPECT_EQ(container.read(doubled), 10);
    // One build for listen and one for the change; the read just above was served from the cache.
    EXPECT_EQ(doubledBuilds, 2);
}

TEST(ProviderTest, UnlistenedDependentsRebuildLazilyOnRead) {
    ProviderContainer container;
    const StateProvider<int> base{[](Ref&) { return 1; }};
    int builds = 0;
    const Provider<int> plusOne{[&](Ref& ref) {
        ++builds;
        return ref.watch(base) + 1;
    }};
    EXPECT_EQ(container.read(plusOne), 2);
    container.notifier(base).setState(2);
    container.notifier(base).setState(3);
    // Nobody listens to plusOne, so both changes only leave it stale. The next read builds once
    // from the latest base, 3 + 1 = 4, and the value 2 in between is never built.
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(container.read(plusOne), 4);
    EXPECT_EQ(builds, 2);
}

TEST(ProviderTest, EqualValuesDoNotNotifyNorRebuildDependents) {
    ProviderContainer container;
    const StateProvider<int> number{[](Ref&) { return 1; }};
    // Sits between number and label as a filter: it is computed again when number changes, but
    // label is rebuilt only when the bool itself differs.
    const Provider<bool> isOdd{[&](Ref& ref) { return ref.watch(number) % 2 == 1; }};
    int labelBuilds = 0;
    const Provider<QString> label{[&](Ref& ref) {
        ++labelBuilds;
        return ref.watch(isOdd) ? QStringLiteral("odd") : QStringLiteral("even");
    }};
    int numberChanges = 0;
    int oddChanges = 0;
    auto numberSub = container.listen(number, [&](const int&) { ++numberChanges; });
    auto oddSub = container.listen(isOdd, [&](const bool&) { ++oddChanges; });
    auto labelSub = container.listen(label, [](const QString&) {});

    container.notifier(number).setState(1);  // same value
    EXPECT_EQ(numberChanges, 0);
    container.notifier(number).setState(3);  // changes, but stays odd
    EXPECT_EQ(numberChanges, 1);
    // 3 is still odd, so the change stops at isOdd: its listener stays silent and label keeps its
    // first build.
    EXPECT_EQ(oddChanges, 0);
    EXPECT_EQ(labelBuilds, 1);
    container.notifier(number).setState(4);
    // 4 turns isOdd from true to false, so this change does go through and label gets its second
    // build.
    EXPECT_EQ(oddChanges, 1);
    EXPECT_EQ(labelBuilds, 2);
    EXPECT_EQ(container.read(label), QStringLiteral("even"));
}

// Has no operator==, so a new value cannot be recognised as equal to the old one.
struct Plain {
    int value = 0;
};

TEST(ProviderTest, TypesWithoutEqualityAlwaysNotify) {
    ProviderContainer container;
    const StateProvider<Plain> plain{[](Ref&) { return Plain{}; }};
    int changes = 0;
    auto subscription = container.listen(plain, [&](const Plain&) { ++changes; });
    // Both calls carry value 0, the same as the initial state, and both still count as changes.
    container.notifier(plain).setState(Plain{});
    container.notifier(plain).setState(Plain{});
    EXPECT_EQ(changes, 2);
}

TEST(ProviderTest, DiamondIsBuiltOnceWithConsistentValues) {
    ProviderContainer container;
    const StateProvider<int> source{[](Ref&) { return 1; }};
    const Provider<int> left{[&](Ref& ref) { return ref.watch(source) * 10; }};
    const Provider<int> right{[&](Ref& ref) { return ref.watch(source) * 100; }};
    int sumBuilds = 0;
    // Reaches source by two paths. Rebuilding it once per path would add a build and could show a
    // mixed string such as 20+100.
    const Provider<QString> sum{[&](Ref& ref) {
        ++sumBuilds;
        return QStringLiteral("%1+%2").arg(ref.watch(left)).arg(ref.watch(right));
    }};
    QStringList seen;
    auto subscription = container.listen(
        sum, [&](const QString& next) { seen << next; }, true);
    container.notifier(source).setState(2);
    // The first entry comes from listening with true, which reports the current value at once. The
    // change then adds exactly one entry with both sides updated: 2 * 10 and 2 * 100.
    EXPECT_EQ(seen, QStringList({"10+100", "20+200"}));
    EXPECT_EQ(sumBuilds, 2);
}

TEST(ProviderTest, ListenersReadFreshDownstreamValues) {
    ProviderContainer container;
    const StateProvider<int> source{[](Ref&) { return 1; }};
    const Provider<int> middle{[&](Ref& ref) { return ref.watch(source) + 1; }};
    const Provider<int> end{[&](Ref& ref) { return ref.watch(middle) + 1; }};
    // Puts 3 in the cache first. Without this read, the one inside the listener would be a first
    // build and would prove nothing about stale values.
    EXPECT_EQ(container.read(end), 3);
    QList<int> readInListener;
    // Reads a provider two steps downstream while the change to source is still being delivered.
    // end must already count as stale by then, giving 10 + 1 + 1 = 12 instead of the cached 3.
    auto subscription = container.listen(source, [&](const int&) { readInListener << container.read(end); });
    container.notifier(source).setState(10);
    EXPECT_EQ(readInListener, QList<int>({12}));
}

TEST(ProviderTest, InvalidateRunsOnDisposeAndRebuildsDependents) {
    int builds = 0;
    QStringList log;
    ProviderContainer container;  // after what its callbacks use: it disposes them on destruction
    const Provider<int> counter{[&](Ref& ref) {
        // Kept in a local and captured by value so that each dispose callback names its own build;
        // reading builds by reference would log whatever the count is at that moment.
        const int build = ++builds;
        ref.onDispose([&log, build] { log << QStringLiteral("dispose %1").arg(build); });
        return build;
    }};
    const Provider<int> dependent{[&](Ref& ref) { return ref.watch(counter) * 10; }};
    QList<int> seen;
    auto subscription = container.listen(dependent, [&](const int& next) { seen << next; });
    EXPECT_EQ(container.read(dependent), 10);

    // Dropping build 1 runs its dispose callback; build 2 then returns 2, which dependent turns
    // into 20.
    container.invalidate(counter);
    EXPECT_EQ(log, QStringList({"dispose 1"}));
    EXPECT_EQ(seen, QList<int>({20}));  // rebuilt at once because someone listens
    // refresh invalidates and hands back the new value in one call: build 2 is disposed, build 3
    // returns 3, and the listener of dependent sees 30.
    EXPECT_EQ(container.refresh(counter), 3);
    EXPECT_EQ(log, QStringList({"dispose 1", "dispose 2"}));
    EXPECT_EQ(seen, QList<int>({20, 30}));

    const Provider<int> unused{[](Ref&) { return 0; }};
    container.invalidate(unused);  // never read: nothing happens
    EXPECT_FALSE(container.exists(unused));
}

TEST(ProviderTest, CircularDependencyThrowsAClearError) {
    ProviderContainer container;
    // The lambdas may name members declared further down because they run only on a read, when
    // loop is complete. They hold its address, so loop has to stay where it is.
    struct Loop {
        Provider<int> a{[this](Ref& ref) { return ref.watch(b) + 1; }, {.name = "a"}};
        Provider<int> b{[this](Ref& ref) { return ref.watch(c) + 1; }, {.name = "b"}};
        Provider<int> c{[this](Ref& ref) { return ref.watch(a) + 1; }, {.name = "c"}};
    } loop;
    try {
        container.read(loop.a);
        FAIL() << "expected CircularDependencyError";
    } catch (const CircularDependencyError& e) {
        // The path starts at the provider that was read and ends where it meets that provider
        // again.
        EXPECT_STREQ(e.what(), "Circular dependency between providers: a -> b -> c -> a");
    }
    // b and c were already reached by the failed read of a. Reading them directly must throw the
    // same error, not return a value or recurse without end.
    EXPECT_THROW(container.read(loop.b), CircularDependencyError);
    EXPECT_THROW(container.read(loop.c), CircularDependencyError);
    // Made in two steps so that the lambda can refer to a variable that is already initialised.
    // When it runs, that variable holds the newly assigned provider, so the provider watches
    // itself.
    Provider<int> itself{[](Ref&) { return 0; }};
    itself = Provider<int>{[&itself](Ref& ref) { return ref.watch(itself); }, {.name = "itself"}};
    EXPECT_THROW(container.read(itself), CircularDependencyError);
}

TEST(ProviderTest, BuildErrorsAreRethrownAndRebuildingLaterWorks) {
    ProviderContainer container;
    bool fail = true;
    const Provider<int> flaky{[&](Ref&) {
        // Captured by reference, so changing fail affects only builds that run after the change.
        if (fail) throw std::runtime_error("not ready");
        return 7;
    }};
    EXPECT_THROW(container.read(flaky), std::runtime_error);
    EXPECT_THROW(container.read(flaky), std::runtime_error);  // cached error

    QStringList errors;
    QList<int> values;
    auto subscription = container.listen(
        flaky, [&](const int& v) { values << v; }, true,
        [&](std::exception_ptr e) { errors << describeError(e); });
    // Listening with true to a provider that holds an error reports it through the error callback;
    // the value callback is not run, and values stays empty until the rebuild below.
    EXPECT_EQ(errors, QStringList({"not ready"}));

    fail = false;
    // Because the error is cached, it takes an invalidate to try again. The open subscription
    // makes the rebuild happen at once, so 7 arrives before the next read.
    container.invalidate(flaky);
    EXPECT_EQ(values, QList<int>({7}));
    EXPECT_EQ(container.read(flaky), 7);
}

TEST(ProviderTest, ReadDoesNotCreateADependency) {
    ProviderContainer container;
    const StateProvider<int> source{[](Ref&) { return 1; }};
    int builds = 0;
    const Provider<int> snapshot{[&](Ref& ref) {
        ++builds;
        // ref.read takes the value without recording a dependency. Although snapshot has a
        // listener, the change to 2 causes no rebuild and it keeps the 1 it was built with.
        return ref.read(source);
    }};
    auto subscription = container.listen(snapshot, [](const int&) {});
    container.notifier(source).setState(2);
    EXPECT_EQ(container.read(snapshot), 1);
    EXPECT_EQ(builds, 1);
}

TEST(ProviderTest, RefListenIsClosedWhenTheListeningProviderRebuilds) {
    ProviderContainer container;
    const StateProvider<int> source{[](Ref&) { return 0; }};
    const StateProvider<int> generation{[](Ref&) { return 0; }};
    QStringList log;
    const Provider<int> logger{[&](Ref& ref) {
        const int current = ref.watch(generation);
        // current is captured by value, so the prefix in the log tells which build registered the
        // callback. Unlike watch, ref.listen does not rebuild the provider when source changes.
        ref.listen(source, [&log, current](const std::optional<int>& previous, const int& next) {
            log << QStringLiteral("g%1: %2->%3").arg(current).arg(previous.value_or(-1)).arg(next);
        });
        return current;
    }};
    auto subscription = container.listen(logger, [](const int&) {});
    container.notifier(source).setState(1);
    container.notifier(generation).setState(1);  // rebuild: the first ref.listen is closed
    container.notifier(source).setState(2);
    // If the registration of the first build were still open, the second change would also log a
    // line starting with g0.
    EXPECT_EQ(log, QStringList({"g0: 0->1", "g1: 1->2"}));
}

TEST(ProviderTest, ListenersMayChangeStateAndSubscriptionsWhileBeingTold) {
    ProviderContainer container;
    const StateProvider<int> first{[](Ref&) { return 0; }};
    const StateProvider<int> second{[](Ref&) { return 0; }};
    QStringList log;
    // Both start empty and inactive. The first listener captures them by reference so that it can
    // close one and open the other in the middle of a delivery.
    ProviderSubscription late;
    ProviderSubscription closing;
    auto chain = container.listen(first, [&](const int& v) {
        log << QStringLiteral("first=%1").arg(v);
        container.notifier(second).setState(v * 10);  // delivered after this listener returns
        // closing listens to the same change but has not had its turn yet; closing it here keeps
        // it from hearing even this one, so no closing=1 appears.
        closing.close();
        // The check makes sure late is opened only once, on the first change. A listener added
        // during a delivery does not hear the change being delivered, so there is no late=1.
        if (!late.isActive()) {
            late = container.listen(first, [&](const int& w) { log << QStringLiteral("late=%1").arg(w); });
        }
        log << QStringLiteral("first done");
    });
    closing = container.listen(first, [&](const int& v) { log << QStringLiteral("closing=%1").arg(v); });
    auto watcher = container.listen(second, [&](const int& v) { log << QStringLiteral("second=%1").arg(v); });

    container.notifier(first).setState(1);
    EXPECT_EQ(log, QStringList({"first=1", "first done", "second=10"}));
    log.clear();
    container.notifier(first).setState(2);
    // late=2 comes before second=20 because a change made inside a listener waits until the
    // current change has reached its remaining listeners.
    EXPECT_EQ(log, QStringList({"first=2", "first done", "late=2", "second=20"}));
}

TEST(ProviderTest, DisposeRunsCleanupAndStartsOver) {
    // Declared before the container, whose destructor still runs the dispose callback of the
    // second build after the last check.
    int disposed = 0;
    int builds = 0;
    ProviderContainer container;
    const Provider<int> resource{[&](Ref& ref) {
        ref.onDispose([&] { ++disposed; });
        return ++builds;
    }};
    auto subscription = container.listen(resource, [](const int&) {});
    // Disposing runs the cleanup, ends the subscription and forgets the value, but the container
    // stays usable: the read below starts over with build 2.
    container.dispose();
    EXPECT_EQ(disposed, 1);
    EXPECT_FALSE(subscription.isActive());
    EXPECT_FALSE(container.exists(resource));
    EXPECT_EQ(container.read(resource), 2);
}

}  // namespace
}  // namespace norv
