/*
 * Drives asynchronous providers by hand through loading, data, error and reload, so each state in
 * between can be checked without timers. Builds and guarded saves suspend on gates; opening or
 * failing a gate resumes the coroutine inside that call, and the next read of the container sees
 * the result. The notifier tests share a fixture whose subscription starts the first build, which
 * therefore takes gate 0, and records the states announced after it. The provider tests use
 * containers of their own for disposal during an await, synchronous throws, late cycles and
 * families.
 */
#include "platform/state/async_notifier.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <stdexcept>

#include "platform/state/future_provider.h"
#include "platform/state/provider.h"
#include "platform/state/provider_container.h"
#include "tests/platform/state/state_test_support.h"

namespace norv {
namespace {

using test::failure;

using test::Gate;
using test::GateSequence;

// A view model whose n-th build waits for the test to open gate n.
class ProfileViewModel : public AsyncNotifier<QString> {
public:
    explicit ProfileViewModel(std::shared_ptr<GateSequence<QString>> loads) : loads_(std::move(loads)) {}

    QCoro::Task<QString> build() override { co_return co_await loads_->next(); }

    // The gate is held by pointer and must outlive the coroutine suspended on it, so callers
    // declare it before they call this.
    QCoro::Task<> rename(Gate<QString>* save) {
        // guard() shows a reloading state while the lambda runs, then stores its value or its
        // exception as the new state. The lambda is a temporary of this co_await expression, so
        // its capture lives until the wait is over.
        co_await guard([save]() -> QCoro::Task<QString> { co_return co_await save->wait(); });
    }

private:
    std::shared_ptr<GateSequence<QString>> loads_;
};

struct AsyncNotifierTest : ::testing::Test {
    // Runs before any member is destroyed, so builds that a test left waiting can finish while the
    // container and the gates still exist.
    ~AsyncNotifierTest() override { loads->openWaiting(QString()); }

    std::shared_ptr<GateSequence<QString>> loads = std::make_shared<GateSequence<QString>>();
    AsyncNotifierProvider<ProfileViewModel> profile{
        [this] { return std::make_shared<ProfileViewModel>(loads); }};
    ProviderContainer container;
    QList<AsyncValue<QString>> seen;
    // Declared last because its initialiser needs the container and the profile and its callback
    // writes to the list above; it is therefore destroyed first. It does not ask to be told at
    // once, so the initial loading state is missing from the list.
    ProviderSubscription subscription =
        container.listen(profile, [this](const AsyncValue<QString>& next) { seen << next; });
};

TEST_F(AsyncNotifierTest, LoadingThenData) {
    EXPECT_EQ(container.read(profile), AsyncValue<QString>::loading());
    loads->gate(0).open(QStringLiteral("Kim"));
    EXPECT_EQ(container.read(profile), AsyncValue<QString>::data(QStringLiteral("Kim")));
    EXPECT_EQ(seen, QList<AsyncValue<QString>>({AsyncValue<QString>::data(QStringLiteral("Kim"))}));
}

TEST_F(AsyncNotifierTest, ThrownErrorBecomesErrorState) {
    loads->gate(0).fail(failure("network down"));
    const auto state = container.read(profile);
    EXPECT_TRUE(state.hasError());
    EXPECT_FALSE(state.isLoading());
    EXPECT_EQ(state.errorMessage(), QStringLiteral("network down"));
}

TEST_F(AsyncNotifierTest, ReloadKeepsThePreviousValueUntilTheNewOneArrives) {
    loads->gate(0).open(QStringLiteral("Kim"));
    // The fixture is still listening, so invalidating starts the second build, which waits on gate
    // 1, without a read to trigger it.
    container.invalidate(profile);
    auto state = container.read(profile);
    EXPECT_TRUE(state.isLoading());
    EXPECT_TRUE(state.isReloading());
    EXPECT_EQ(state.valueOrNull(), QStringLiteral("Kim"));

    loads->gate(1).fail(failure("timeout"));
    state = container.read(profile);
    EXPECT_TRUE(state.hasError());
    EXPECT_EQ(state.valueOrNull(), QStringLiteral("Kim"));  // the error keeps the last value

    container.invalidate(profile);
    loads->gate(2).open(QStringLiteral("Lee"));
    // Equality with plain data also shows that the loading flag of the third build is gone,
    // because a reloading value never equals plain data.
    EXPECT_EQ(container.read(profile), AsyncValue<QString>::data(QStringLiteral("Lee")));
}

TEST_F(AsyncNotifierTest, SupersededBuildNeverOverwritesTheNewerState) {
    // Each row: the order in which the first (superseded) and second build finish.
    const bool firstFinishesFirst[] = {true, false};
    for (const bool oldFirst : firstFinishesFirst) {
        SCOPED_TRACE(oldFirst ? "old build finishes first" : "new build finishes first");
        // Gates are numbered across the whole test. The fixture's build took gate 0, so the first
        // row uses gates 1 and 2 and the second row gates 3 and 4.
        const std::size_t base = loads->taken();
        container.invalidate(profile);  // build `base` starts
        container.invalidate(profile);  // build `base + 1` supersedes it
        auto& oldBuild = loads->gate(base);
        auto& newBuild = loads->gate(base + 1);
        if (oldFirst) {
            oldBuild.open(QStringLiteral("stale"));
            // The stale result is dropped, and it must not end the loading state that belongs to
            // the newer build.
            EXPECT_TRUE(container.read(profile).isLoading());
            newBuild.open(QStringLiteral("fresh"));
        } else {
            newBuild.open(QStringLiteral("fresh"));
            oldBuild.open(QStringLiteral("stale"));
        }
        // In the second row "fresh" is already the previous value, but a state still reloading
        // would not equal plain data, so this check needs the new build to have finished.
        EXPECT_EQ(container.read(profile), AsyncValue<QString>::data(QStringLiteral("fresh")));
        EXPECT_FALSE(seen.contains(AsyncValue<QString>::data(QStringLiteral("stale"))));
    }
}

TEST_F(AsyncNotifierTest, GuardShowsLoadingThenDataOrErrorKeepingTheValue) {
    loads->gate(0).open(QStringLiteral("Kim"));
    auto& vm = container.notifier(profile);

    Gate<QString> save;
    // A QCoro task starts running when it is called, so rename() has reached the gate, and the
    // state is reloading, before the next line.
    auto renaming = vm.rename(&save);
    EXPECT_TRUE(container.read(profile).isReloading());
    save.open(QStringLiteral("Park"));
    EXPECT_EQ(container.read(profile), AsyncValue<QString>::data(QStringLiteral("Park")));

    Gate<QString> failingSave;
    auto failing = vm.rename(&failingSave);
    failingSave.fail(failure("conflict"));
    const auto state = container.read(profile);
    EXPECT_FALSE(state.isLoading());
    EXPECT_EQ(state.errorMessage(), QStringLiteral("conflict"));
    EXPECT_EQ(state.valueOrNull(), QStringLiteral("Park"));
}

TEST_F(AsyncNotifierTest, GuardReturnsTheFinalState) {
    loads->gate(0).open(QStringLiteral("Kim"));
    struct Renamer : AsyncNotifier<int> {
        QCoro::Task<int> build() override { co_return 1; }
        QCoro::Task<AsyncValue<int>> fail() {
            return guard([]() -> QCoro::Task<int> {
                throw std::runtime_error("rejected");
                // Never reached, but a co_return makes the lambda a coroutine: the exception is
                // then stored in its task and not thrown at the call.
                co_return 0;
            });
        }
    };
    const AsyncNotifierProvider<Renamer> renamer;
    // Listening builds the notifier, whose state becomes 1 at once. That is the value the error
    // below must keep.
    auto keep = container.listen(renamer, [](const AsyncValue<int>&) {});
    const AsyncValue<int> result = QCoro::waitFor(container.notifier(renamer).fail());
    EXPECT_EQ(result.errorMessage(), QStringLiteral("rejected"));
    EXPECT_EQ(result.valueOrNull(), 1);
    EXPECT_EQ(container.read(renamer), result);
}

TEST_F(AsyncNotifierTest, WatchedDependencyChangeReloads) {
    const StateProvider<int> userId{[](Ref&) { return 1; }};
    const FutureProvider<QString> user{[&](Ref& ref) -> QCoro::Task<QString> {
        const int id = ref.watch(userId);
        co_return QStringLiteral("user %1").arg(id);
    }};
    QList<AsyncValue<QString>> changes;
    // The last argument asks for the current value immediately, which is why "user 1" is the first
    // entry in the list.
    auto keep = container.listen(
        user, [&](const AsyncValue<QString>& next) { changes << next; }, true);
    container.notifier(userId).setState(2);
    EXPECT_EQ(container.read(user), AsyncValue<QString>::data(QStringLiteral("user 2")));
    // Synchronous coroutines complete inside the build: no loading state is announced.
    EXPECT_EQ(changes, QList<AsyncValue<QString>>({AsyncValue<QString>::data(QStringLiteral("user 1")),
                                                   AsyncValue<QString>::data(QStringLiteral("user 2"))}));
}

TEST(FutureProviderTest, LoadingDataErrorAndReload) {
    ProviderContainer container;
    GateSequence<int> fetches;
    const FutureProvider<int> count{[&](Ref&) { return fetches.next(); }};
    EXPECT_TRUE(container.read(count).isLoading());
    fetches.gate(0).open(3);
    EXPECT_EQ(container.read(count), AsyncValue<int>::data(3));

    // refresh() invalidates and returns the state of the new build in one step: still waiting on
    // gate 1, with the 3 kept as previous value.
    EXPECT_TRUE(container.refresh(count).isReloading());
    fetches.gate(1).fail(failure("gone"));
    EXPECT_EQ(container.read(count).errorMessage(), QStringLiteral("gone"));
    EXPECT_EQ(container.read(count).valueOrNull(), 3);
}

TEST(FutureProviderTest, BuildOutlivingItsProviderNeitherCrashesNorWrites) {
    auto container = std::make_unique<ProviderContainer>();
    const StateProvider<int> other{[](Ref&) { return 5; }};
    Gate<int> gate;
    QStringList log;
    const FutureProvider<int> slow{[&, capture = QStringLiteral("captured")](Ref& ref) -> QCoro::Task<int> {
                                       const int value = co_await gate.wait();
                                       log << capture;  // the builder's captures are still alive
                                       log << QString::number(ref.read(other));
                                       try {
                                           ref.watch(other);
                                       } catch (const ProviderDisposedError&) {
                                           log << QStringLiteral("disposed");
                                       }
                                       co_return value;
                                   },
                                   {.autoDispose = true}};
    container->read(other);
    EXPECT_TRUE(container->read(slow).isLoading());
    // Nobody listens to the provider, so this turn disposes it while its coroutine is still
    // suspended on the gate.
    test::turnEventLoop();
    EXPECT_FALSE(container->exists(slow));
    // Resumes the orphaned coroutine. Its read still works because the container is alive, while
    // its watch throws because there is no provider left to attach a dependency to.
    gate.open(1);
    EXPECT_EQ(log, QStringList({"captured", "5", "disposed"}));
}

TEST(FutureProviderTest, SynchronousThrowFromTheBuilderIsAnErrorValue) {
    ProviderContainer container;
    // Without co_await or co_return this is an ordinary function, so it throws before any task
    // exists. The return type must be spelled out because the body returns nothing.
    const FutureProvider<int> broken{[](Ref&) -> QCoro::Task<int> { throw std::runtime_error("no client"); }};
    const auto state = container.read(broken);  // no rethrow: async providers report errors as values
    EXPECT_FALSE(state.isLoading());
    EXPECT_EQ(state.errorMessage(), QStringLiteral("no client"));
}

TEST(FutureProviderTest, LoopClosedAfterAnAwaitIsReportedAsCircular) {
    ProviderContainer container;
    Gate<int> gate;
    // Holds two providers that refer to each other. Their lambdas capture the pointer declared
    // below and follow it only when they are built, which is after reset() has filled it.
    struct Loop {
        FutureProvider<int> first;
        Provider<int> second;
    };
    std::unique_ptr<Loop> loop;
    loop.reset(
        new Loop{FutureProvider<int>{[&](Ref& ref) -> QCoro::Task<int> {
                                         co_await gate.wait();
                                         co_return ref.watch(loop->second);
                                     },
                                     {.name = "first"}},
                 Provider<int>{[&](Ref& ref) { return ref.watch(loop->first).valueOrNull().value_or(0); },
                               {.name = "second"}}});
    // Builds the second provider, which watches the first while that one is still loading and so
    // falls back to 0. No cycle exists yet.
    auto subscription = container.listen(loop->second, [](const int&) {});
    // The first provider now resumes and watches the second, which already depends on it. The
    // error lands in the first provider's value, not in this call.
    gate.open(1);
    const auto state = container.read(loop->first);
    EXPECT_EQ(state.errorMessage(),
              QStringLiteral("Circular dependency between providers: first -> second -> first"));
}

TEST(FutureProviderTest, FamilyMembersLoadIndependently) {
    ProviderContainer container;
    const FutureProviderFamily<QString, int> notes{
        [](Ref&, const int& id) -> QCoro::Task<QString> { co_return QStringLiteral("note %1").arg(id); }};
    // These coroutines never suspend, so the data is there on the first read; value() would throw
    // on a loading state.
    EXPECT_EQ(container.read(notes(1)).value(), QStringLiteral("note 1"));
    EXPECT_EQ(container.read(notes(2)).value(), QStringLiteral("note 2"));
}

}  // namespace
}  // namespace norv
