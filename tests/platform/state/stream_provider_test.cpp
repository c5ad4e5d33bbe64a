/*
 * Checks that a StreamProvider turns the events of a stream into AsyncValue states, and that its
 * subscription to the stream begins and ends with the provider's life in the container. The
 * fixture pairs a controller the tests push into with an auto-disposing provider over it, and
 * results are seen through read or a listener. The last test looks at which thread frees a list
 * that a newer one has replaced.
 */
#include "platform/state/stream_provider.h"

#include <gtest/gtest.h>

#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <memory>

#include "platform/async/background.h"
#include "platform/state/provider.h"
#include "platform/state/provider_container.h"
#include "tests/platform/state/state_test_support.h"

namespace norv {
namespace {

// The container is the last member and so is destroyed first, while the feed, the counters and the
// provider that its callbacks use still exist.
struct StreamProviderTest : ::testing::Test {
    int builds = 0;
    int listens = 0;
    int cancels = 0;
    StreamController<int> feed;
    StreamProvider<int> latest{[this](Ref&) {
                                   ++builds;
                                   return feed.stream();
                               },
                               {.autoDispose = true}};
    ProviderContainer container;
};

TEST_F(StreamProviderTest, LoadingUntilFirstEventThenEveryEventIsData) {
    QList<AsyncValue<int>> seen;
    auto subscription = container.listen(
        latest, [&](const AsyncValue<int>& next) { seen << next; }, true);
    feed.add(1);
    feed.add(2);
    EXPECT_EQ(seen, QList<AsyncValue<int>>(
                        {AsyncValue<int>::loading(), AsyncValue<int>::data(1), AsyncValue<int>::data(2)}));
}

TEST_F(StreamProviderTest, ErrorEventKeepsTheLastValueAndLaterDataRecovers) {
    auto subscription = container.listen(latest, [](const AsyncValue<int>&) {});
    feed.add(7);
    feed.addError(QStringLiteral("connection lost"));
    auto state = container.read(latest);
    // The error and the last value are held side by side: the state is not loading, has a message
    // and still offers 7.
    EXPECT_FALSE(state.isLoading());
    EXPECT_EQ(state.errorMessage(), QStringLiteral("connection lost"));
    EXPECT_EQ(state.valueOrNull(), 7);
    feed.add(8);
    // Being equal to a plain data(8) shows that the earlier error is gone from the state.
    EXPECT_EQ(container.read(latest), AsyncValue<int>::data(8));
}

TEST_F(StreamProviderTest, SubscriptionIsCancelledWhenTheProviderIsDisposed) {
    feed.setOnCancel([&] { ++cancels; });
    auto subscription = container.listen(latest, [](const AsyncValue<int>&) {});
    EXPECT_TRUE(feed.hasListener());
    subscription.close();
    EXPECT_TRUE(feed.hasListener());  // disposal waits for the event loop
    // Closing the last subscription leaves the provider in place for now. Running the event loop
    // lets the container remove it, and that cancels its subscription to the feed.
    test::turnEventLoop();
    EXPECT_FALSE(container.exists(latest));
    EXPECT_FALSE(feed.hasListener());
    EXPECT_EQ(cancels, 1);
}

TEST_F(StreamProviderTest, RebuildResubscribesAndKeepsTheValueWhileReloading) {
    feed.setOnListen([&] { ++listens; });
    auto subscription = container.listen(latest, [](const AsyncValue<int>&) {});
    feed.add(3);
    container.invalidate(latest);
    EXPECT_EQ(builds, 2);
    // The hook fires only when the audience goes from none to one. Had the new build listened
    // before the old subscription ended, the count would have stayed at 1.
    EXPECT_EQ(listens, 2);  // the old subscription was cancelled before the new one
    EXPECT_TRUE(container.read(latest).isReloading());
    EXPECT_EQ(container.read(latest).valueOrNull(), 3);
    feed.add(4);
    EXPECT_EQ(container.read(latest), AsyncValue<int>::data(4));
}

TEST_F(StreamProviderTest, DependentsFollowTheStream) {
    const Provider<QString> label{[this](Ref& ref) {
        return ref.watch(latest).when([](int v) { return QString::number(v); },
                                      [] { return QStringLiteral("…"); },
                                      [](const QString& message) { return message; });
    }};
    QStringList seen;
    auto subscription = container.listen(
        label, [&](const QString& next) { seen << next; }, true);
    feed.add(1);
    feed.addError(QStringLiteral("x"));
    // The error branch is taken although the state still holds the value 1, so the last text is
    // the message.
    EXPECT_EQ(seen, QStringList({"…", "1", "x"}));
}

TEST(StreamProviderFamilyTest, EachKeyListensToItsOwnStream) {
    ProviderContainer container;
    // The controller for a key is created by operator[] on first use. Adding further keys to a
    // std::map does not move the ones already there.
    std::map<int, StreamController<QString>> channels;
    const StreamProviderFamily<QString, int> channel{
        [&](Ref&, const int& id) { return channels[id].stream(); }};
    auto a = container.listen(channel(1), [](const AsyncValue<QString>&) {});
    auto b = container.listen(channel(2), [](const AsyncValue<QString>&) {});
    channels[1].add(QStringLiteral("hello"));
    // Calling channel(1) again reaches the same state the listener above keeps, so it is the key
    // that identifies the provider.
    EXPECT_EQ(container.read(channel(1)), AsyncValue<QString>::data(QStringLiteral("hello")));
    EXPECT_TRUE(container.read(channel(2)).isLoading());
}

// An item that tells on which thread it was freed.
struct FreedItem {
    // The counters are atomic because items may be destroyed on a pool thread. They are static, so
    // each round has to set them back to 0.
    static inline std::atomic<int> freedHere{0};
    static inline std::atomic<int> freedAway{0};
    static inline QThread* home = nullptr;
    ~FreedItem() { (QThread::currentThread() == home ? freedHere : freedAway)++; }
};

using FreedList = QList<std::shared_ptr<FreedItem>>;

// The returned list holds the only reference to each item, so letting go of the last copy of the
// list destroys exactly count items.
FreedList freedList(int count) {
    FreedList list;
    for (int i = 0; i < count; ++i) list.append(std::make_shared<FreedItem>());
    return list;
}

TEST(StreamProviderRelease, AReplacedLargeListIsFreedAwayFromTheThreadThatReplacedIt) {
    struct Case {
        int count;
        bool away;
    };
    // The longer list must be freed on another thread and the short one on the spot; where the
    // limit between 10 and 3000 lies is not checked.
    for (const Case& c : {Case{3000, true}, Case{10, false}}) {
        SCOPED_TRACE(c.count);
        StreamController<FreedList> feed;
        StreamProvider<FreedList> latest{[&](Ref&) { return feed.stream(); }};
        ProviderContainer container;
        FreedList shown;
        auto subscription = container.listen(
            latest,
            [&](const AsyncValue<FreedList>& next) { shown = next.valueOrNull().value_or(FreedList()); },
            true);
        FreedItem::home = QThread::currentThread();
        FreedItem::freedHere = 0;
        FreedItem::freedAway = 0;
        feed.add(freedList(c.count));
        // The listener lets go of its copy before the element does: the element's is the last.
        feed.add(freedList(1));
        ASSERT_EQ(shown.size(), 1);
        // Items may still be on their way out on the pool, so the counters are final only once it
        // has finished.
        ASSERT_TRUE(backgroundPool().waitForDone(10000));
        // The one item of the replacing list is not in the sum, as shown still holds it.
        EXPECT_EQ(FreedItem::freedHere + FreedItem::freedAway, c.count);
        EXPECT_EQ(FreedItem::freedAway, c.away ? c.count : 0);
        FreedItem::home = nullptr;
    }
}

}  // namespace

}  // namespace norv
