/*
 * Exercises the byte-level messenger: a message is queued by send(), handed on the event loop to
 * the handler of its channel, and answered through a reply object whose result returns to the
 * sender, again through the event loop. The tests cover which handler is used, replies that are
 * late, repeated, dropped or given from another thread, exceptions on either side, and destruction
 * with work still queued. Tests check before the loop runs that nothing has happened yet, then
 * wait and compare.
 */
#include "platform/channels/messenger.h"

#include <QThread>
#include <thread>

#include "tests/platform/channels/channel_test_support.h"
#include "tests/support/wait.h"

namespace norv {
namespace {

using Answer = std::optional<std::optional<QByteArray>>;

const QString kChannel = QStringLiteral("test/messenger");

// Sends `message` on `channel` and records the answer when it arrives.
std::shared_ptr<Answer> sendAndRecord(Messenger& messenger, const QByteArray& message,
                                      const QString& channel = kChannel) {
    // There are two levels of optional: the outer one is set when the callback runs, the inner one
    // is empty if the handler gave no answer. So `answer->has_value()` asks whether it arrived and
    // `**answer` what it was. The callback shares ownership, which lets it run after this function
    // has returned.
    auto answer = std::make_shared<Answer>();
    messenger.send(channel, message,
                   [answer](std::optional<QByteArray> reply) { *answer = std::move(reply); });
    return answer;
}

TEST(Messenger, DeliversOnTheEventLoopAndAnswersTheSenderLater) {
    Messenger messenger;
    QList<QByteArray> received;
    messenger.setMessageHandler(kChannel, [&](const QByteArray& message, BinaryReply reply) {
        received << message;
        reply(message + "!");
    });
    auto answer = sendAndRecord(messenger, "ping");
    EXPECT_TRUE(received.isEmpty()) << "the handler ran inside send()";
    ASSERT_TRUE(test::waitUntil([&] { return answer->has_value(); }));
    EXPECT_EQ(received, QList<QByteArray>{"ping"});
    EXPECT_EQ(**answer, QByteArray("ping!"));
}

TEST(Messenger, AnswersNothingWhenNoHandlerIsSet) {
    Messenger messenger;
    messenger.setMessageHandler(kChannel,
                                [](const QByteArray&, BinaryReply reply) { reply(QByteArray("x")); });
    // An empty handler removes the one set before.
    messenger.setMessageHandler(kChannel, {});
    EXPECT_FALSE(messenger.hasMessageHandler(kChannel));
    // A channel whose handler was removed and one that never had any must behave alike.
    for (const QString& channel : {kChannel, QStringLiteral("test/never-set")}) {
        auto answer = sendAndRecord(messenger, "hello", channel);
        // Even the empty answer comes through the event loop and not from inside send().
        EXPECT_FALSE(answer->has_value());
        ASSERT_TRUE(test::waitUntil([&] { return answer->has_value(); }));
        EXPECT_EQ(**answer, std::nullopt);
    }
}

TEST(Messenger, UsesTheHandlerInstalledWhenTheMessageIsDelivered) {
    Messenger messenger;
    messenger.setMessageHandler(kChannel,
                                [](const QByteArray&, BinaryReply reply) { reply(QByteArray("old")); });
    auto answer = sendAndRecord(messenger, "m");
    // Replaces the handler while the message is still queued. The answer "new" shows that the
    // handler is looked up at delivery and not when send() is called.
    messenger.setMessageHandler(kChannel,
                                [](const QByteArray&, BinaryReply reply) { reply(QByteArray("new")); });
    ASSERT_TRUE(test::waitUntil([&] { return answer->has_value(); }));
    EXPECT_EQ(**answer, QByteArray("new"));
}

TEST(Messenger, LetsAHandlerAnswerLaterAndIgnoresASecondAnswer) {
    Messenger messenger;
    // Keeps the reply alive after the handler has returned, which leaves the message open until
    // the test answers it.
    BinaryReply kept;
    messenger.setMessageHandler(kChannel,
                                [&](const QByteArray&, BinaryReply reply) { kept = std::move(reply); });
    int answers = 0;
    messenger.send(kChannel, "m", [&](std::optional<QByteArray> reply) {
        ++answers;
        EXPECT_EQ(reply, QByteArray("first"));
    });
    ASSERT_TRUE(test::waitUntil([&] { return bool(kept); }));
    ASSERT_TRUE(test::flushEvents());  // an answer of the messenger's own would have come by now
    EXPECT_EQ(answers, 0);
    // Copies of a reply count as one: after `kept` has answered, the call through `copy` is
    // ignored.
    const BinaryReply copy = kept;
    kept(QByteArray("first"));
    copy(QByteArray("second"));
    EXPECT_EQ(answers, 0) << "answered inside reply()";
    ASSERT_TRUE(test::waitUntil([&] { return answers > 0; }));
    ASSERT_TRUE(test::flushEvents());  // the second answer was given before: it would have come by now
    EXPECT_EQ(answers, 1);
}

TEST(Messenger, AnswersNothingWhenAHandlerDropsTheReplyOrThrows) {
    struct Case {
        const char* name;
        BinaryMessageHandler handler;
    };
    // In both cases the last reply object goes away unused. The sender must then get an empty
    // answer instead of waiting forever.
    const Case cases[] = {
        {"drops the reply", [](const QByteArray&, BinaryReply) {}},
        {"throws",
         [](const QByteArray&, BinaryReply) -> void { throw std::runtime_error("handler failed"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Messenger messenger;
        messenger.setMessageHandler(kChannel, c.handler);
        auto answer = sendAndRecord(messenger, "m");
        ASSERT_TRUE(test::waitUntil([&] { return answer->has_value(); }));
        EXPECT_EQ(**answer, std::nullopt);
    }
}

TEST(Messenger, SurvivesAReplyCallbackThatThrows) {
    Messenger messenger;
    messenger.setMessageHandler(kChannel,
                                [](const QByteArray&, BinaryReply reply) { reply(QByteArray("x")); });
    bool called = false;
    messenger.send(kChannel, "m", [&](std::optional<QByteArray>) {
        // Set before the throw, so the wait below sees that the callback ran.
        called = true;
        throw std::runtime_error("callback failed");
    });
    ASSERT_TRUE(test::waitUntil([&] { return called; }));
    // A second round trip shows that the exception neither left the event loop nor stopped the
    // messenger from delivering.
    auto answer = sendAndRecord(messenger, "again");
    ASSERT_TRUE(test::waitUntil([&] { return answer->has_value(); }));
    EXPECT_EQ(**answer, QByteArray("x"));
}

TEST(Messenger, BringsAnAnswerFromAWorkerThreadBackToTheSendersThread) {
    Messenger messenger;
    std::thread worker;
    messenger.setMessageHandler(kChannel, [&](const QByteArray& message, BinaryReply reply) {
        // Message and reply are captured by copy, since the handler's parameters are gone once it
        // returns, possibly before the thread runs.
        worker = std::thread([message, reply] { reply(message + " from worker"); });
    });
    QThread* answeredOn = nullptr;
    std::optional<QByteArray> answer;
    messenger.send(kChannel, "job", [&](std::optional<QByteArray> reply) {
        // A plain pointer is enough here because the callback is expected on the test's own
        // thread, the one that polls it.
        answeredOn = QThread::currentThread();
        answer = std::move(reply);
    });
    ASSERT_TRUE(test::waitUntil([&] { return answeredOn != nullptr; }));
    // A std::thread that is still joinable when destroyed terminates the program.
    worker.join();
    EXPECT_EQ(answeredOn, QThread::currentThread());
    EXPECT_EQ(answer, QByteArray("job from worker"));
}

TEST(Messenger, AnswersASenderOnAnotherThreadOnThatThread) {
    Messenger messenger;
    QThread* handledOn = nullptr;
    messenger.setMessageHandler(kChannel, [&](const QByteArray&, BinaryReply reply) {
        handledOn = QThread::currentThread();
        reply(QByteArray("done"));
    });
    QThread thread;
    // QThread's default run() starts an event loop, which the thread needs to receive both the
    // call queued below and the answer.
    thread.start();
    QObject onThread;
    // Gives invokeMethod an object that lives on the other thread, so the lambda is queued there
    // and send() is called from that thread.
    onThread.moveToThread(&thread);
    // Atomic because the other thread writes it while this one polls.
    std::atomic<QThread*> answeredOn = nullptr;
    QMetaObject::invokeMethod(&onThread, [&] {
        messenger.send(kChannel, "m", [&](std::optional<QByteArray> reply) {
            // Any other answer leaves the pointer null, and the wait below then fails.
            if (reply == QByteArray("done")) answeredOn = QThread::currentThread();
        });
    });
    ASSERT_TRUE(test::waitUntil([&] { return answeredOn.load() != nullptr; }));
    // The handler ran on the test's thread although the message was sent from the other one; just
    // the answer travels back.
    EXPECT_EQ(handledOn, QThread::currentThread());
    EXPECT_EQ(answeredOn.load(), &thread);
    // Ends the thread's event loop and waits for it to finish, as a QThread must not be destroyed
    // while running.
    thread.quit();
    thread.wait();
}

TEST(Messenger, DropsWhatIsStillQueuedWhenDestroyed) {
    // Held by pointer so that the test can destroy it while a message is queued.
    auto messenger = std::make_unique<Messenger>();
    bool handled = false;
    bool answered = false;
    messenger->setMessageHandler(kChannel, [&](const QByteArray&, BinaryReply reply) {
        handled = true;
        reply(QByteArray());
    });
    messenger->send(kChannel, "m", [&](std::optional<QByteArray>) { answered = true; });
    // The event loop has not run since send(), so neither handler nor callback was called. Unlike
    // a missing handler, destruction does not even produce an empty answer.
    messenger.reset();
    ASSERT_TRUE(test::flushEvents());  // what was queued before would have run by now
    EXPECT_FALSE(handled);
    EXPECT_FALSE(answered);
}

TEST(Messenger, DefaultMessengerIsOneObjectForTheWholeProcess) {
    EXPECT_EQ(&defaultMessenger(), &defaultMessenger());
    // Uses a channel name of its own because this messenger is shared by the whole process, and a
    // handler set elsewhere under a common name would change the result.
    auto answer = sendAndRecord(defaultMessenger(), "m", QStringLiteral("test/default-unhandled"));
    ASSERT_TRUE(test::waitUntil([&] { return answer->has_value(); }));
    EXPECT_EQ(**answer, std::nullopt);
}

}  // namespace
}  // namespace norv
