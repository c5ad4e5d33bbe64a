/*
 * Checks when a provider marked auto-dispose gives up its state: once nothing listens to it,
 * watches it or holds it by a link, and then only when the event loop turns. Each test removes or
 * adds such a holder, turns the loop by hand and asks the container whether the state still
 * exists. The fixture's counters tell a kept state from one that was disposed and built again.
 */
#include <gtest/gtest.h>

#include "platform/state/notifier.h"
#include "platform/state/provider.h"
#include "platform/state/provider_container.h"
#include "tests/platform/state/state_test_support.h"

namespace norv {
namespace {

using test::turnEventLoop;

struct AutoDisposeTest : ::testing::Test {
    int builds = 0;
    int disposals = 0;
    // The build number is also the value, so reading 1 means the first state survived and 2 means
    // it was rebuilt.
    Provider<int> session{[this](Ref& ref) {
                              ref.onDispose([this] { ++disposals; });
                              return ++builds;
                          },
                          {.autoDispose = true, .name = "session"}};
    // Declared last and so destroyed first, while the counters and the provider that its callbacks
    // use still exist.
    ProviderContainer container;
};

TEST_F(AutoDisposeTest, DisposedAfterTheLastListenerGoesAndTheLoopTurns) {
    auto first = container.listen(session, [](const int&) {});
    auto second = container.listen(session, [](const int&) {});
    first.close();
    turnEventLoop();
    EXPECT_TRUE(container.exists(session));
    second.close();
    EXPECT_TRUE(container.exists(session));  // not before the loop turns
    turnEventLoop();
    EXPECT_FALSE(container.exists(session));
    EXPECT_EQ(disposals, 1);
    EXPECT_EQ(container.read(session), 2);  // used again: built anew
}

TEST_F(AutoDisposeTest, ListenerReaddedInTheSameTurnKeepsTheState) {
    auto subscription = container.listen(session, [](const int&) {});
    subscription.close();
    // Disposal is decided when the loop turns, not on close, so a listener added before that turn
    // saves the state.
    subscription = container.listen(session, [](const int&) {});
    turnEventLoop();
    EXPECT_EQ(disposals, 0);
    EXPECT_EQ(container.read(session), 1);
}

TEST_F(AutoDisposeTest, ReadWithoutListeningIsDisposedAfterTheTurn) {
    EXPECT_EQ(container.read(session), 1);
    turnEventLoop();
    EXPECT_FALSE(container.exists(session));
}

TEST_F(AutoDisposeTest, NotDisposedWhileWatchedByAnotherProvider) {
    const Provider<int> user{[this](Ref& ref) { return ref.watch(session) * 10; }, {.autoDispose = true}};
    auto subscription = container.listen(user, [](const int&) {});
    turnEventLoop();
    EXPECT_TRUE(container.exists(session));
    subscription.close();
    // One turn is enough for the whole chain: disposing the watcher drops its hold on the session,
    // which is then disposed as well.
    turnEventLoop();  // the watcher goes, and with it what it watched
    EXPECT_FALSE(container.exists(user));
    EXPECT_FALSE(container.exists(session));
    EXPECT_EQ(disposals, 1);
}

TEST_F(AutoDisposeTest, KeptAliveProviderWatchingItDoesNotLetItGo) {
    const Provider<int> cache{[this](Ref& ref) { return ref.watch(session); }};  // not auto-dispose
    container.read(cache);
    turnEventLoop();
    // Being watched counts as being used even though nobody listens to the watcher, because the
    // watcher itself is never auto-disposed here.
    EXPECT_TRUE(container.exists(session));
}

TEST_F(AutoDisposeTest, KeepAliveLinkHoldsUntilClosed) {
    KeepAliveLink link;
    const Provider<int> cached{[&](Ref& ref) {
                                   // The link is stored outside the builder so that the test can
                                   // close it later; until then it replaces a listener.
                                   link = ref.keepAlive();
                                   return 1;
                               },
                               {.autoDispose = true}};
    container.read(cached);
    turnEventLoop();
    EXPECT_TRUE(container.exists(cached));
    link.close();
    turnEventLoop();
    EXPECT_FALSE(container.exists(cached));
}

TEST_F(AutoDisposeTest, NonAutoDisposeProvidersLiveWithTheContainer) {
    const Provider<int> lasting{[](Ref&) { return 1; }};
    auto subscription = container.listen(lasting, [](const int&) {});
    subscription.close();
    turnEventLoop();
    EXPECT_TRUE(container.exists(lasting));
}

TEST_F(AutoDisposeTest, AutoDisposeNotifierStateSurvivesOnlyWhileListened) {
    struct Draft : Notifier<QString> {
        QString build() override { return {}; }
        void type(const QString& text) { setState(state() + text); }
    };
    const NotifierProvider<Draft> draft{{.autoDispose = true}};
    auto subscription = container.listen(draft, [](const QString&) {});
    container.notifier(draft).type(QStringLiteral("hi"));
    turnEventLoop();
    EXPECT_EQ(container.read(draft), QStringLiteral("hi"));
    subscription.close();
    turnEventLoop();
    // This read builds a new state, so the typed text is gone.
    EXPECT_EQ(container.read(draft), QString());
}

}  // namespace
}  // namespace norv
