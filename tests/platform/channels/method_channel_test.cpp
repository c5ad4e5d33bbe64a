/*
 * Runs method calls through a MethodChannel and a Messenger in one process and checks what the
 * caller gets back. A call is encoded, delivered from the event loop to the handler registered in
 * the messenger under the channel's name, answered through a MethodResult, and decoded into the
 * caller's task or callback. Because nothing is delivered inside invokeMethod, the tests pump
 * events with awaitOutcome or waitUntil before they look at a result. Later tests bypass one end,
 * by answering or sending raw bytes on the messenger, to reach malformed messages that a channel
 * would not produce itself.
 */
#include "platform/channels/method_channel.h"

#include <QDate>
#include <QTimer>

#include "platform/channels/codec_error.h"
#include "platform/channels/missing_plugin_exception.h"
#include "platform/channels/platform_exception.h"
#include "platform/channels/standard_method_codec.h"
#include "tests/platform/channels/channel_test_support.h"
#include "tests/support/wait.h"

namespace norv {
namespace {

using test::awaitOutcome;
using test::exceptionAs;
using test::sameValue;

// Some tests build a second channel or talk to the messenger directly. They reach the same handler
// only because they use this same name.
const QString kMethodChannelName = QStringLiteral("test/method");

class MethodChannelTest : public ::testing::Test {
protected:
    // Declared before the channel, so it is constructed first and destroyed last. The channel is
    // given a pointer to it.
    Messenger messenger;
    MethodChannel channel{kMethodChannelName, &messenger};
};

TEST_F(MethodChannelTest, ReturnsTheHandlersResult) {
    // The handler sends back both the method name and the arguments, so one comparison shows that
    // both arrived intact.
    channel.setMethodCallHandler([](const MethodCall& call, MethodResult result) {
        result.success(
            QVariantMap{{QStringLiteral("method"), call.method}, {QStringLiteral("echo"), call.arguments}});
    });
    // Mixes an int, a qint64 and non-ASCII text, because the two integer widths have different
    // wire tags and the text takes several bytes per character.
    const QVariantList arguments{1, QVariant::fromValue(qint64(2)), QStringLiteral("셋")};
    const auto outcome = awaitOutcome(channel.invokeMethod(QStringLiteral("echo"), arguments));
    // The outcome and its value are both tested before the dereference below. A call that ended in
    // an error has no value to read.
    ASSERT_TRUE(outcome && outcome->value);
    EXPECT_TRUE(sameValue(
        QVariantMap{{QStringLiteral("method"), QStringLiteral("echo")}, {QStringLiteral("echo"), arguments}},
        *outcome->value));
}

// The callback overload returns nothing to wait on, so a flag set in the callback marks
// completion.
TEST_F(MethodChannelTest, AnswersTheCallbackFormLaterOnTheEventLoop) {
    channel.setMethodCallHandler([](const MethodCall&, MethodResult result) { result.success(7); });
    std::optional<QVariant> result;
    bool called = false;
    channel.invokeMethod(QStringLiteral("seven"), {},
                         [&](std::optional<QVariant> value, std::exception_ptr error) {
                             called = true;
                             result = value;
                             EXPECT_FALSE(error);
                         });
    // Must stay directly after the call and before any event processing, since it proves that the
    // callback is not run synchronously.
    EXPECT_FALSE(called);
    ASSERT_TRUE(test::waitUntil([&] { return called; }));
    EXPECT_TRUE(sameValue(7, result.value_or(QVariant())));
}

// Callers may rely on invokeMethod returning before the handler has any effect, for instance when
// they hold a state that the handler also touches.
TEST_F(MethodChannelTest, DoesNotRunTheHandlerInsideTheCall) {
    bool handled = false;
    channel.setMethodCallHandler([&](const MethodCall&, MethodResult result) {
        handled = true;
        result.success();
    });
    auto task = channel.invokeMethod(QStringLiteral("m"));
    // No events have run since the call, so the handler is still pending and the task cannot have
    // a result.
    EXPECT_FALSE(handled);
    EXPECT_FALSE(task.isReady());
    // Waiting turns the event loop, which is what finally lets the handler run.
    const auto outcome = awaitOutcome(std::move(task));
    ASSERT_TRUE(outcome && outcome->value);
    EXPECT_TRUE(handled);
}

// An error answer reaches the caller as a PlatformException stored in the outcome, with code,
// message and structured details all preserved.
TEST_F(MethodChannelTest, GivesTheCallerTheErrorAnswered) {
    const QVariantMap details{{QStringLiteral("path"), QStringLiteral("/nope")},
                              {QStringLiteral("errno"), 2}};
    channel.setMethodCallHandler([&](const MethodCall&, MethodResult result) {
        result.error(QStringLiteral("WRITE_FAILED"), QStringLiteral("저장 실패"), details);
    });
    const auto outcome = awaitOutcome(channel.invokeMethod(QStringLiteral("save")));
    ASSERT_TRUE(outcome);
    const auto error = exceptionAs<PlatformException>(outcome->error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, QStringLiteral("WRITE_FAILED"));
    EXPECT_EQ(error->message, QStringLiteral("저장 실패"));
    EXPECT_TRUE(sameValue(details, error->details));
}

// Having no handler and having a handler that declines the method must look the same to the
// caller, in both the task form and the callback form.
TEST_F(MethodChannelTest, ReportsAMissingImplementation) {
    struct Case {
        const char* name;
        MethodCallHandler handler;
    };
    const Case cases[] = {
        {"no handler", nullptr},
        {"handler says not implemented",
         [](const MethodCall&, MethodResult result) { result.notImplemented(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the handler of the previous pass. A null handler clears the registration, which
        // is how the first case gets a channel with nobody listening.
        channel.setMethodCallHandler(c.handler);
        const auto outcome = awaitOutcome(channel.invokeMethod(QStringLiteral("frobnicate")));
        ASSERT_TRUE(outcome);
        const auto error = exceptionAs<MissingPluginException>(outcome->error);
        ASSERT_TRUE(error);
        // The text is compared exactly, so changing its wording, or leaving out the method or the
        // channel name, fails here.
        EXPECT_STREQ(error->what(), "No implementation found for method frobnicate on channel test/method");

        std::exception_ptr callbackError;
        channel.invokeMethod(QStringLiteral("frobnicate"), {},
                             [&](std::optional<QVariant>, std::exception_ptr e) { callbackError = e; });
        // The callback stores whatever error it receives, so the wait ends only when a non-null
        // one has arrived. A success would leave the pointer null and fail the wait.
        ASSERT_TRUE(test::waitUntil([&] { return bool(callbackError); }));
        EXPECT_TRUE(exceptionAs<MissingPluginException>(callbackError));
    }
}

// An exception leaving a handler must not escape into the event loop or leave the caller waiting.
// It becomes an error answer whose content depends on the type thrown.
TEST_F(MethodChannelTest, TurnsAThrowingHandlerIntoAnErrorAnswer) {
    struct Case {
        const char* name;
        // Throws the exception under test when the handler calls it.
        std::function<void()> fail;
        QString code;
        QString message;
        QVariant details;
    };
    // A standard exception gives the code "error" with its what() text. A PlatformException keeps
    // its own code, message and details, here NO_WINDOW, gone and 3. A thrown int carries no text,
    // so a fixed message stands in.
    const Case cases[] = {
        {"standard exception", [] { throw std::runtime_error("disk on fire"); }, QStringLiteral("error"),
         QStringLiteral("disk on fire"), QVariant()},
        {"platform exception",
         [] { throw PlatformException(QStringLiteral("NO_WINDOW"), QStringLiteral("gone"), 3); },
         QStringLiteral("NO_WINDOW"), QStringLiteral("gone"), 3},
        {"anything else", [] { throw 42; }, QStringLiteral("error"), QStringLiteral("Unknown exception"),
         QVariant()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case is captured by reference, which works because the call is awaited within the
        // same pass. The MethodResult is left unanswered, so the exception is the only source of a
        // reply.
        channel.setMethodCallHandler([&](const MethodCall&, MethodResult) { c.fail(); });
        const auto outcome = awaitOutcome(channel.invokeMethod(QStringLiteral("m")));
        ASSERT_TRUE(outcome);
        const auto error = exceptionAs<PlatformException>(outcome->error);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, c.code);
        EXPECT_EQ(error->message, c.message);
        EXPECT_TRUE(sameValue(c.details, error->details));
    }
}

// Only the first answer counts. Both a second explicit answer and the error made from a later
// exception are dropped, and neither disturbs the value already given.
TEST_F(MethodChannelTest, KeepsTheFirstAnswerWhenAHandlerThrowsAfterAnswering) {
    channel.setMethodCallHandler([](const MethodCall&, MethodResult result) {
        result.success(QStringLiteral("kept"));
        result.error(QStringLiteral("ignored"));
        throw std::runtime_error("late failure");
    });
    const auto outcome = awaitOutcome(channel.invokeMethod(QStringLiteral("m")));
    ASSERT_TRUE(outcome && outcome->value);
    EXPECT_EQ(*outcome->value, QStringLiteral("kept"));
}

TEST_F(MethodChannelTest, WaitsForADelayedAnswer) {
    channel.setMethodCallHandler([](const MethodCall& call, MethodResult result) {
        // The call and the result are captured by copy because the timer fires after the handler
        // has returned. Returning without an answer is therefore not treated as a failure.
        QTimer::singleShot(50, [call, result] { result.success(call.arguments.toInt() * 2); });
    });
    const auto outcome = awaitOutcome(channel.invokeMethod(QStringLiteral("double"), 21));
    ASSERT_TRUE(outcome && outcome->value);
    EXPECT_TRUE(sameValue(42, *outcome->value));
}

// A pending call does not depend on the channel object that started it, so a short-lived caller
// may be destroyed before the answer comes.
TEST_F(MethodChannelTest, CompletesACallWhoseChannelObjectIsGone) {
    channel.setMethodCallHandler([](const MethodCall&, MethodResult result) { result.success(true); });
    // A second object with the same name, used only to call. The handler was set through the
    // fixture's channel.
    auto caller = std::make_unique<MethodChannel>(kMethodChannelName, &messenger);
    auto task = caller->invokeMethod(QStringLiteral("m"));
    // Destroyed before any event has run, so delivery and reply both happen without it.
    caller.reset();
    const auto outcome = awaitOutcome(std::move(task));
    ASSERT_TRUE(outcome && outcome->value);
    EXPECT_TRUE(sameValue(true, *outcome->value));
}

TEST_F(MethodChannelTest, ReportsMalformedAnswersAsCodecErrors) {
    // An empty answer, a lone unknown byte, and a string header that promises 9 bytes with none
    // following. The explicit length 3 is needed because the last one starts with a zero byte,
    // which would otherwise end the literal.
    const QByteArray answers[] = {QByteArray(), QByteArray("\x05"), QByteArray("\x00\x07\x09", 3)};
    for (const QByteArray& answer : answers) {
        SCOPED_TRACE(answer.toHex().toStdString());
        // Answers with raw bytes at the messenger level, below the layer where a MethodResult
        // would have encoded a proper envelope.
        messenger.setMessageHandler(kMethodChannelName,
                                    [answer](const QByteArray&, BinaryReply reply) { reply(answer); });
        const auto outcome = awaitOutcome(channel.invokeMethod(QStringLiteral("m")));
        ASSERT_TRUE(outcome);
        EXPECT_TRUE(exceptionAs<CodecError>(outcome->error));
    }
}

// The receiving side decodes a call before running the handler, so a broken one is answered with
// an error and the sender is not left without a reply.
TEST_F(MethodChannelTest, AnswersAMalformedCallWithAnErrorWithoutRunningTheHandler) {
    bool handled = false;
    channel.setMethodCallHandler([&](const MethodCall&, MethodResult result) {
        handled = true;
        result.success();
    });
    std::optional<QByteArray> answer;
    // 03 is the tag of an int32, which needs four more bytes, but only one follows. The message
    // goes straight to the messenger because invokeMethod encodes well-formed calls.
    messenger.send(kMethodChannelName, QByteArray("\x03\x01", 2),
                   [&](std::optional<QByteArray> reply) { answer = reply; });
    ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(handled);
    try {
        // Decoding an error envelope throws the PlatformException it holds, so reaching the next
        // line means the answer was a success.
        StandardMethodCodec::decodeEnvelope(*answer);
        FAIL() << "not an error";
    } catch (const PlatformException& error) {
        EXPECT_EQ(error.code, QStringLiteral("error"));
        EXPECT_TRUE(error.message.startsWith(QStringLiteral("Malformed method call"))) << error.what();
    }
}

// The two forms report this differently: the task form delivers the CodecError in its outcome,
// while the callback form throws it from the call itself.
TEST_F(MethodChannelTest, RefusesArgumentsItCannotEncode) {
    bool handled = false;
    channel.setMethodCallHandler([&](const MethodCall&, MethodResult result) {
        handled = true;
        result.success();
    });
    const QVariant date = QDate(2024, 5, 1);
    const auto outcome = awaitOutcome(channel.invokeMethod(QStringLiteral("m"), date));
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(exceptionAs<CodecError>(outcome->error));
    EXPECT_THROW(channel.invokeMethod(QStringLiteral("m"), date, [](auto, auto) {}), CodecError);
    ASSERT_TRUE(test::flushEvents());  // a call sent anyway would have been delivered by now
    EXPECT_FALSE(handled);
}

// The handler has already answered when encoding fails, so the failure is turned into an error
// envelope. The message names the offending type so that the handler's author can find it.
TEST_F(MethodChannelTest, AnswersAnUnencodableResultAsAnError) {
    channel.setMethodCallHandler(
        [](const MethodCall&, MethodResult result) { result.success(QDate(2024, 5, 1)); });
    const auto outcome = awaitOutcome(channel.invokeMethod(QStringLiteral("m")));
    ASSERT_TRUE(outcome);
    const auto error = exceptionAs<PlatformException>(outcome->error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, QStringLiteral("error"));
    EXPECT_TRUE(error->message.contains(QStringLiteral("QDate"))) << error->what();
}

// Unencodable details do not cost the caller the error itself: code and message still arrive, and
// the details come back as an invalid QVariant.
TEST_F(MethodChannelTest, LeavesOutErrorDetailsItCannotEncode) {
    channel.setMethodCallHandler([](const MethodCall&, MethodResult result) {
        result.error(QStringLiteral("E"), QStringLiteral("kept"), QDate(2024, 5, 1));
    });
    const auto outcome = awaitOutcome(channel.invokeMethod(QStringLiteral("m")));
    ASSERT_TRUE(outcome);
    const auto error = exceptionAs<PlatformException>(outcome->error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, QStringLiteral("E"));
    EXPECT_EQ(error->message, QStringLiteral("kept"));
    EXPECT_FALSE(error->details.isValid());
}

TEST_F(MethodChannelTest, KeepsTheHandlerWhenTheChannelObjectIsDestroyed) {
    // The temporary channel is destroyed at the end of this statement, yet the handler stays,
    // because the messenger holds it under the channel name.
    MethodChannel(kMethodChannelName, &messenger).setMethodCallHandler([](const MethodCall&, MethodResult r) {
        r.success(1);
    });
    EXPECT_TRUE(messenger.hasMessageHandler(kMethodChannelName));
    const auto outcome = awaitOutcome(channel.invokeMethod(QStringLiteral("m")));
    ASSERT_TRUE(outcome && outcome->value);
    // Clearing through a different channel object works for the same reason: the name identifies
    // the registration, not the object that made it.
    channel.setMethodCallHandler(nullptr);
    EXPECT_FALSE(messenger.hasMessageHandler(kMethodChannelName));
}

}  // namespace
}  // namespace norv
