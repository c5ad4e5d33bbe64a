/*
 * Checks synchronous notifiers, objects that own a state and change it through their own methods.
 * The container builds the state, hands out the notifier and tells listeners about changes. A
 * rebuild, asked for directly or caused by a watched provider, replaces the state but keeps the
 * notifier object. The last tests cover a build that throws and a notifier held longer than its
 * container.
 */
#include "platform/state/notifier.h"

#include <gtest/gtest.h>

#include <QStringList>

#include "platform/state/provider.h"
#include "platform/state/provider_container.h"

namespace norv {
namespace {

class Counter : public Notifier<int> {
public:
    int build() override {
        ++builds;
        return 0;
    }
    void increment() { setState(state() + 1); }
    void add(int amount) { setState(state() + amount); }
    void set(int value) { setState(value); }

    // Lives in the notifier and not in the state, so it keeps counting across rebuilds.
    int builds = 0;
};

// Shared by several tests without leaking between them, because the state lives in each test's own
// container.
inline const NotifierProvider<Counter> counterProvider;

TEST(NotifierTest, MethodsChangeTheStateAndTellListeners) {
    ProviderContainer container;
    QList<std::pair<std::optional<int>, int>> changes;
    auto subscription =
        container.listen(counterProvider, [&](const std::optional<int>& previous, const int& next) {
            changes.append({previous, next});
        });
    Counter& counter = container.notifier(counterProvider);
    counter.increment();
    counter.add(5);
    EXPECT_EQ(container.read(counterProvider), 6);
    EXPECT_EQ(counter.state(), 6);
    ASSERT_EQ(changes.size(), 2);
    EXPECT_EQ(changes[0], std::make_pair(std::optional<int>(0), 1));
    // The second change goes from 1 to 6, so add() worked on the state that increment() had just
    // set.
    EXPECT_EQ(changes[1], std::make_pair(std::optional<int>(1), 6));
}

TEST(NotifierTest, RebuildKeepsTheNotifierAndResetsTheState) {
    ProviderContainer container;
    Counter& counter = container.notifier(counterProvider);
    counter.add(3);
    container.invalidate(counterProvider);
    EXPECT_EQ(container.read(counterProvider), 0);
    EXPECT_EQ(&container.notifier(counterProvider), &counter);
    EXPECT_EQ(counter.builds, 2);
}

class Scaled : public Notifier<int> {
public:
    explicit Scaled(StateProvider<int> factor) : factor_(std::move(factor)) {}
    // Watching ties the state to the factor: when it changes, the build runs again and a nudge is
    // lost. Factor 1 gives 100, a nudge 101, and factor 2 then gives 200, not 201.
    int build() override { return ref().watch(factor_) * 100; }
    void nudge() { setState(state() + 1); }

private:
    StateProvider<int> factor_;
};

TEST(NotifierTest, BuildWatchesOtherProvidersAndFactoriesPassArguments) {
    ProviderContainer container;
    const StateProvider<int> factor{[](Ref&) { return 1; }};
    const NotifierProvider<Scaled> scaled{[factor] { return std::make_shared<Scaled>(factor); }};
    EXPECT_EQ(container.read(scaled), 100);
    container.notifier(scaled).nudge();
    EXPECT_EQ(container.read(scaled), 101);
    container.notifier(factor).setState(2);
    EXPECT_EQ(container.read(scaled), 200);
}

TEST(NotifierTest, StateProviderSetAndUpdateWithPreviousAndNext) {
    ProviderContainer container;
    const StateProvider<QString> query{[](Ref&) { return QString(); }};
    QStringList changes;
    auto subscription =
        container.listen(query, [&](const std::optional<QString>& previous, const QString& next) {
            // Dereferencing is fine here because the listener is called only for changes, which
            // have a previous value; it did not ask for the current one at once.
            changes << *previous + "->" + next;
        });
    auto& controller = container.notifier(query);
    controller.setState(QStringLiteral("ab"));
    controller.update([](const QString& current) { return current + "c"; });
    controller.setState(QStringLiteral("abc"));  // equal: not told
    EXPECT_EQ(controller.state(), QStringLiteral("abc"));
    EXPECT_EQ(container.read(query), QStringLiteral("abc"));
    EXPECT_EQ(changes, QStringList({"->ab", "ab->abc"}));
}

TEST(NotifierTest, StateProviderResetsWhenItsInitialValueDependencyChanges) {
    ProviderContainer container;
    const StateProvider<int> folder{[](Ref&) { return 1; }};
    // The initial value depends on the folder, so a new folder replaces the chosen 11 with 2 * 10
    // = 20.
    const StateProvider<int> selection{[&](Ref& ref) { return ref.watch(folder) * 10; }};
    container.notifier(selection).setState(11);
    EXPECT_EQ(container.read(selection), 11);
    container.notifier(folder).setState(2);
    EXPECT_EQ(container.read(selection), 20);
}

TEST(NotifierTest, BuildErrorIsRethrownButTheNotifierStaysReachable) {
    ProviderContainer container;
    struct Failing : Notifier<int> {
        int build() override { throw std::runtime_error("no data"); }
        void recover() { setState(1); }
    };
    const NotifierProvider<Failing> failing;
    EXPECT_THROW(container.read(failing), std::runtime_error);
    // Getting the notifier does not throw even though its build failed; only reading the state
    // does. That is what lets recover() replace the error with a value.
    EXPECT_THROW(container.notifier(failing).state(), std::runtime_error);
    container.notifier(failing).recover();
    EXPECT_EQ(container.read(failing), 1);
}

TEST(NotifierTest, DisposedNotifierIgnoresSetStateAndReportsDisposal) {
    auto container = std::make_unique<ProviderContainer>();
    Counter& counter = container->notifier(counterProvider);
    // Shares ownership so that the notifier survives the container. The cast is needed because
    // shared_from_this() returns a pointer to a base type.
    auto keep = std::static_pointer_cast<Counter>(counter.shared_from_this());
    container->dispose();
    EXPECT_FALSE(keep->mounted());
    keep->set(1);  // ignored
    EXPECT_THROW(keep->state(), ProviderDisposedError);
    // Disposing ends the providers but leaves the container object in place, so it can still be
    // reached. Only after the reset below is it gone, and asking for it throws.
    EXPECT_NO_THROW(keep->ref().container());
    container.reset();
    EXPECT_THROW(keep->ref().container(), ProviderDisposedError);
}

}  // namespace
}  // namespace norv
