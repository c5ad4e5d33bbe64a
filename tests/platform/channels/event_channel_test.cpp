/*
 * Follows event streams from a platform-side StreamHandler to an application-side listener over
 * one messenger. Listening makes the handler receive the arguments and a sink; what is pushed into
 * that sink comes out in the listener's event, error and done callbacks. The tests then end or
 * disturb the stream in different ways (end of stream, cancel, refusal, replacement, a removed
 * handler, a malformed event) and check that both sides agree on whether it is still active. Steps
 * cross the event loop, so most checks follow a wait.
 */
#include "platform/channels/event_channel.h"

#include "platform/channels/codec_error.h"
#include "platform/channels/missing_plugin_exception.h"
#include "platform/channels/platform_exception.h"
#include "tests/platform/channels/channel_test_support.h"
#include "tests/support/wait.h"

namespace norv {
namespace {

using test::exceptionAs;
using test::sameValue;

const QString kEventChannelName = QStringLiteral("test/events");

// Records what the channel asks of it and keeps the sink for the test to push events.
class RecordingStreamHandler : public StreamHandler {
public:
    // Records the arguments before it may throw, so a refused listen is logged as well but leaves
    // `sink` as it was.
    void onListen(const QVariant& arguments, EventSink newSink) override {
        listens << arguments;
        if (refusal) throw *refusal;
        sink = newSink;
        // These events are pushed before onListen has returned, so the listener must already be
        // able to take them.
        for (const QVariant& event : eventsOnListen) sink->success(event);
    }
    void onCancel(const QVariant& arguments) override { cancels << arguments; }

    QVariantList listens;
    QVariantList cancels;
    // Empty until a listen is accepted. It stays set after the stream has ended, so test
    // isActive() to learn whether anyone listens, and it is overwritten by the next accepted
    // listen.
    std::optional<EventSink> sink;
    QVariantList eventsOnListen;
    // While set, every listen is refused with this exception.
    std::optional<PlatformException> refusal;
};

// What the application side received, in order.
struct Received {
    QVariantList events;
    QList<std::exception_ptr> errors;
    int done = 0;

    // The callbacks keep a pointer to this object, so it must outlive the subscription and must
    // not move. The tests declare it first, which destroys it last.
    EventSubscription listen(const EventChannel& channel, const QVariant& arguments = {}) {
        return channel.listen([this](const QVariant& event) { events << event; },
                              [this](std::exception_ptr error) { errors << error; }, [this] { ++done; },
                              arguments);
    }
};

class EventChannelTest : public ::testing::Test {
protected:
    // The channel object used here is a temporary; the handler stays registered after it is gone.
    void SetUp() override { EventChannel(kEventChannelName, &messenger).setStreamHandler(handler); }

    // Waits until the platform side has a listener.
    bool listening() {
        return test::waitUntil([&] { return handler->sink && handler->sink->isActive(); });
    }

    // Declared before `channel`, which is built with its address and is destroyed first.
    Messenger messenger;
    EventChannel channel{kEventChannelName, &messenger};
    std::shared_ptr<RecordingStreamHandler> handler = std::make_shared<RecordingStreamHandler>();
};

TEST_F(EventChannelTest, DeliversEventsAndErrorsInOrderUntilTheStreamEnds) {
    Received received;
    // Pushed from inside onListen, so it has to arrive ahead of everything pushed further down.
    handler->eventsOnListen = {QStringLiteral("first")};
    EventSubscription subscription = received.listen(channel, QVariantMap{{QStringLiteral("rate"), 5}});
    ASSERT_TRUE(listening());
    EXPECT_TRUE(sameValue(QVariantList{QVariantMap{{QStringLiteral("rate"), 5}}}, handler->listens));

    // All four calls are made before the next wait. The end comes last, so once `done` rises the
    // earlier ones must have arrived. The event after the error shows that an error does not close
    // the stream.
    handler->sink->success(QVariantMap{{QStringLiteral("width"), 1280}});
    handler->sink->error(QStringLiteral("UNSUPPORTED"), QStringLiteral("no tray"), 9);
    handler->sink->success(QVariant::fromValue(qint64(3)));
    handler->sink->endOfStream();
    ASSERT_TRUE(test::waitUntil([&] { return received.done > 0; }));

    EXPECT_TRUE(sameValue(QVariantList{QStringLiteral("first"), QVariantMap{{QStringLiteral("width"), 1280}},
                                       QVariant::fromValue(qint64(3))},
                          received.events));
    ASSERT_EQ(received.errors.size(), 1);
    const auto error = exceptionAs<PlatformException>(received.errors[0]);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, QStringLiteral("UNSUPPORTED"));
    EXPECT_EQ(error->message, QStringLiteral("no tray"));
    EXPECT_TRUE(sameValue(9, error->details));
    // The end of the stream clears up both sides: the subscription, the sink, and the listener's
    // handler on the messenger.
    EXPECT_FALSE(subscription.isActive());
    EXPECT_FALSE(handler->sink->isActive());
    EXPECT_FALSE(messenger.hasMessageHandler(EventChannel::eventsChannel(kEventChannelName)));
}

TEST_F(EventChannelTest, CancelStopsTheEventsAndTellsThePlatformSide) {
    Received received;
    EventSubscription subscription = received.listen(channel, QStringLiteral("args"));
    ASSERT_TRUE(listening());
    // A copy made before the cancel, to check that it turns inactive too and does not keep a state
    // of its own.
    const EventSink sink = *handler->sink;
    subscription.cancel();
    // The subscription is inactive as soon as cancel() returns; the platform side hears of it
    // later, through the event loop.
    EXPECT_FALSE(subscription.isActive());
    ASSERT_TRUE(test::waitUntil([&] { return !handler->cancels.isEmpty(); }));
    // onCancel is given the same arguments as the listen it ends.
    EXPECT_TRUE(sameValue(QVariantList{QStringLiteral("args")}, handler->cancels));
    EXPECT_FALSE(sink.isActive());
    sink.success(QStringLiteral("too late"));
    ASSERT_TRUE(test::flushEvents());  // an event sent anyway would have been delivered by now
    EXPECT_TRUE(received.events.isEmpty());
    // Cancelling is not an end of stream, so the done callback stays silent.
    EXPECT_EQ(received.done, 0);
}

TEST_F(EventChannelTest, DestroyingTheSubscriptionCancels) {
    Received received;
    {
        EventSubscription subscription = received.listen(channel);
        ASSERT_TRUE(listening());
    }
    // Leaving the scope above ran the destructor, which has the same effect on the platform side
    // as cancel().
    ASSERT_TRUE(test::waitUntil([&] { return handler->cancels.size() == 1; }));
    EXPECT_FALSE(handler->sink->isActive());
}

TEST_F(EventChannelTest, ReportsARefusedListen) {
    handler->refusal.emplace(QStringLiteral("NO_WINDOW"), QStringLiteral("창 없음"));
    Received received;
    EventSubscription subscription = received.listen(channel);
    ASSERT_TRUE(test::waitUntil([&] { return !received.errors.isEmpty(); }));
    // The exception thrown in onListen reaches the listener's error callback with its type and
    // code intact.
    const auto error = exceptionAs<PlatformException>(received.errors[0]);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, QStringLiteral("NO_WINDOW"));
    EXPECT_FALSE(subscription.isActive());
    EXPECT_FALSE(messenger.hasMessageHandler(EventChannel::eventsChannel(kEventChannelName)));
}

TEST_F(EventChannelTest, ReportsAChannelNobodyServes) {
    // Takes away the handler that SetUp installed, again through a temporary channel.
    EventChannel(kEventChannelName, &messenger).setStreamHandler(nullptr);
    Received received;
    EventSubscription subscription = received.listen(channel);
    ASSERT_TRUE(test::waitUntil([&] { return !received.errors.isEmpty(); }));
    const auto error = exceptionAs<MissingPluginException>(received.errors[0]);
    ASSERT_TRUE(error);
    EXPECT_STREQ(error->what(), "No implementation found for method listen on channel test/events");
    EXPECT_FALSE(subscription.isActive());
}

TEST_F(EventChannelTest, ANewListenerReplacesTheOldOne) {
    Received older, newer;
    EventSubscription first = older.listen(channel, 1);
    ASSERT_TRUE(listening());
    // Copied because the second onListen overwrites handler->sink.
    const EventSink firstSink = *handler->sink;
    EventSubscription second = newer.listen(channel, 2);
    // The older subscription ends inside the second listen() call, before the platform side has
    // seen anything.
    EXPECT_FALSE(first.isActive());
    ASSERT_TRUE(test::waitUntil([&] { return handler->listens.size() == 2; }));
    EXPECT_FALSE(firstSink.isActive());
    // The replaced stream is cancelled with null arguments, not with the 1 it was opened with.
    EXPECT_TRUE(sameValue(QVariantList{QVariant()}, handler->cancels));

    // Both subscriptions use the same channel name, so a cancel from the replaced one must do
    // nothing, or it would cut off the newer listener.
    first.cancel();
    handler->sink->success(QStringLiteral("for the newer"));
    ASSERT_TRUE(test::waitUntil([&] { return !newer.events.isEmpty(); }));
    EXPECT_TRUE(older.events.isEmpty());
    EXPECT_EQ(handler->cancels.size(), 1) << "the replaced subscription must not cancel its successor";
    EXPECT_TRUE(second.isActive());
}

TEST_F(EventChannelTest, EndsTheStreamWhenThePlatformStopsServing) {
    Received received;
    EventSubscription subscription = received.listen(channel);
    ASSERT_TRUE(listening());
    channel.setStreamHandler(nullptr);
    // Removing the handler looks like a normal end of stream to the listener, while the handler
    // itself still gets its onCancel.
    ASSERT_TRUE(test::waitUntil([&] { return received.done == 1; }));
    EXPECT_EQ(handler->cancels.size(), 1);
    EXPECT_FALSE(subscription.isActive());
}

TEST_F(EventChannelTest, ReportsAMalformedEventAndGoesOn) {
    Received received;
    EventSubscription subscription = received.listen(channel);
    ASSERT_TRUE(listening());
    // Sent past the sink, which would have encoded a proper event. The valid event follows it, so
    // when that one has arrived the error must be there already.
    messenger.send(EventChannel::eventsChannel(kEventChannelName), QByteArray("\x07", 1));
    handler->sink->success(true);
    ASSERT_TRUE(test::waitUntil([&] { return !received.events.isEmpty(); }));
    ASSERT_EQ(received.errors.size(), 1);
    EXPECT_TRUE(exceptionAs<CodecError>(received.errors[0]));
    EXPECT_TRUE(subscription.isActive());
}

}  // namespace
}  // namespace norv
