/*
 * Checks the stream primitive: a StreamController sends values, errors and a closing event to
 * whoever listens at that moment, and a subscription ends when it is cancelled, when it is
 * destroyed or when the stream closes. Recorder turns the callbacks into text, so that kind and
 * order can be compared in one list. Later tests add events or cancel listeners from inside a
 * callback, and check that a mapped stream listens to its source only while it has a listener
 * itself.
 */
#include "platform/state/stream.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <stdexcept>

#include "platform/state/errors.h"

namespace norv {
namespace {

// Records what one listener receives, as text.
struct Recorder {
    QStringList events;
    // The callbacks capture this, so the recorder has to stay in place and outlive the
    // subscription it returns.
    StreamSubscription listen(const Stream<int>& stream) {
        return stream.listen([this](const int& v) { events << QString::number(v); },
                             [this](std::exception_ptr e) { events << "error:" + describeError(e); },
                             [this] { events << QStringLiteral("done"); });
    }
};

TEST(StreamTest, BroadcastsToEveryCurrentListenerOnly) {
    StreamController<int> controller;
    Recorder first;
    Recorder second;
    controller.add(0);  // nobody listens: dropped
    auto a = first.listen(controller.stream());
    controller.add(1);
    auto b = second.listen(controller.stream());
    controller.add(2);
    a.cancel();
    controller.addError(QStringLiteral("offline"));
    controller.close();
    // first was cancelled before the error and the close, so it gets neither. second joined after
    // 1 and starts with 2, because earlier events are not replayed.
    EXPECT_EQ(first.events, QStringList({"1", "2"}));
    EXPECT_EQ(second.events, QStringList({"2", "error:offline", "done"}));
    EXPECT_FALSE(a.isActive());
    // b was never cancelled; closing the controller ended it.
    EXPECT_FALSE(b.isActive());
}

TEST(StreamTest, ListenAndCancelHooksFollowTheAudience) {
    StreamController<int> controller;
    QStringList hooks;
    // The hooks mark the edges of the audience: listen when it goes from none to one, cancel when
    // the last one leaves. The second listener and the cancelling of s1 therefore add nothing.
    controller.setOnListen([&] { hooks << QStringLiteral("listen"); });
    controller.setOnCancel([&] { hooks << QStringLiteral("cancel"); });
    {
        Recorder r1;
        Recorder r2;
        auto s1 = r1.listen(controller.stream());
        auto s2 = r2.listen(controller.stream());
        EXPECT_TRUE(controller.hasListener());
        s1.cancel();
        EXPECT_EQ(hooks, QStringList({"listen"}));
    }  // s2 destroyed: RAII cancel
    EXPECT_EQ(hooks, QStringList({"listen", "cancel"}));
    EXPECT_FALSE(controller.hasListener());
}

TEST(StreamTest, ClosedStreamsEndAtOnceAndIgnoreEvents) {
    Recorder late;
    // The stream can still be listened to after its controller is gone; a late listener gets done
    // from within the listen call and ends up with an inactive subscription.
    Stream<int> stream = [] {
        StreamController<int> controller;
        return controller.stream();
    }();  // controller destroyed: stream closed
    auto subscription = late.listen(stream);
    EXPECT_EQ(late.events, QStringList({"done"}));
    EXPECT_FALSE(subscription.isActive());

    StreamController<int> controller;
    Recorder r;
    auto s = r.listen(controller.stream());
    controller.close();
    controller.add(5);
    controller.addError(QStringLiteral("late"));
    EXPECT_EQ(r.events, QStringList({"done"}));
    EXPECT_TRUE(controller.isClosed());
}

TEST(StreamTest, EventsAddedDuringDeliveryAreDeliveredInOrder) {
    StreamController<int> controller;
    QStringList seen;
    auto echo = controller.stream().listen([&](const int& v) {
        seen << "a" + QString::number(v);
        // Adding from inside a callback queues the value until the other listeners have had the
        // current one. Delivering it on the spot would give a1, a2, b2, b1.
        if (v == 1) controller.add(2);
    });
    auto other = controller.stream().listen([&](const int& v) { seen << "b" + QString::number(v); });
    controller.add(1);
    EXPECT_EQ(seen, QStringList({"a1", "b1", "a2", "b2"}));
}

TEST(StreamTest, ListenerMayCancelOthersDuringDelivery) {
    StreamController<int> controller;
    QStringList seen;
    // Declared empty ahead of the first listener, whose callback captures it by reference, and
    // assigned only after that listener is registered.
    StreamSubscription second;
    auto first = controller.stream().listen([&](const int& v) {
        seen << "first" + QString::number(v);
        second.cancel();
    });
    second = controller.stream().listen([&](const int& v) { seen << "second" + QString::number(v); });
    controller.add(1);
    controller.add(2);
    // second is cancelled during the delivery of 1, before its turn comes, so not even second1
    // appears. Cancelling it again on the next value has no effect.
    EXPECT_EQ(seen, QStringList({"first1", "first2"}));
}

TEST(StreamTest, MapTransformsAndFollowsItsListeners) {
    StreamController<int> controller;
    int listens = 0;
    int cancels = 0;
    controller.setOnListen([&] { ++listens; });
    controller.setOnCancel([&] { ++cancels; });
    const Stream<QString> labels =
        controller.stream().map([](int v) { return QStringLiteral("#%1").arg(v); });
    EXPECT_EQ(listens, 0);  // nothing listens to the mapped stream yet

    QStringList seen;
    auto subscription = labels.listen([&](const QString& v) { seen << v; },
                                      [&](std::exception_ptr e) { seen << describeError(e); },
                                      [&] { seen << QStringLiteral("done"); });
    EXPECT_EQ(listens, 1);
    controller.add(1);
    controller.addError(QStringLiteral("bad"));
    controller.add(2);
    subscription.cancel();
    // Cancelling the only listener of the mapped stream also ends its subscription to the source,
    // so the 3 sent next is lost.
    EXPECT_EQ(cancels, 1);
    controller.add(3);
    EXPECT_EQ(seen, QStringList({"#1", "bad", "#2"}));

    // The same mapped stream can be listened to again after its audience has gone; it subscribes
    // to the source anew and passes on the close.
    auto again =
        labels.listen([&](const QString& v) { seen << v; }, {}, [&] { seen << QStringLiteral("done"); });
    controller.close();
    EXPECT_EQ(seen, QStringList({"#1", "bad", "#2", "done"}));
}

}  // namespace
}  // namespace norv
