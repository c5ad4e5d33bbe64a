/*
 * Checks that typed values sent on a named channel reach a handler through a Messenger and that
 * its answers come back decoded. Both ends are channel objects sharing just a name and a
 * messenger. Delivery happens on the event loop, so most tests send, wait for a callback and then
 * compare. Some go to the messenger directly, below the encoding, to put bytes on the channel that
 * the typed side cannot decode.
 */
#include "platform/channels/basic_message_channel.h"

#include <QDate>

#include "platform/channels/codec_error.h"
#include "tests/platform/channels/channel_test_support.h"
#include "tests/support/wait.h"

namespace norv {
namespace {

using test::sameValue;

const QString kChannelName = QStringLiteral("test/lifecycle");

// Sends `message` and waits for the answer.
std::optional<QVariant> sendAndWait(const BasicMessageChannel& channel, const QVariant& message) {
    // An engaged optional means that a reply came, even if it holds a null QVariant; a result of
    // nullopt means the wait ran out.
    std::optional<QVariant> answer;
    channel.send(message, [&](QVariant reply) { answer = std::move(reply); });
    if (!test::waitUntil([&] { return answer.has_value(); })) return std::nullopt;
    return answer;
}

TEST(BasicMessageChannel, CarriesMessagesAndAnswersBothWays) {
    Messenger messenger;
    BasicMessageChannel app(kChannelName, &messenger);
    QVariantList received;
    app.setMessageHandler([&](const QVariant& message, BasicMessageChannel::Reply reply) {
        received << message;
        reply(QVariantMap{{QStringLiteral("seen"), message}});
    });
    // The number is a qint64 on purpose: sameValue compares exact types, so a 3 that came back as
    // int would fail.
    const QVariant messages[] = {QStringLiteral("AppLifecycleState.paused"), QVariant(),
                                 QVariantMap{{QStringLiteral("state"), QVariant::fromValue(qint64(3))}}};
    // A separate object that reaches the handler set through `app`, because both use the same name
    // on the same messenger.
    BasicMessageChannel host(kChannelName, &messenger);
    for (const QVariant& message : messages) {
        SCOPED_TRACE(describeValue(message).toStdString());
        const auto answer = sendAndWait(host, message);
        ASSERT_TRUE(answer);
        EXPECT_TRUE(sameValue(QVariantMap{{QStringLiteral("seen"), message}}, *answer));
    }
    EXPECT_EQ(received.size(), 3);
}

TEST(BasicMessageChannel, DeliversWithoutWaitingForAnAnswer) {
    Messenger messenger;
    BasicMessageChannel channel(kChannelName, &messenger);
    QVariant received;
    channel.setMessageHandler(
        [&](const QVariant& message, BasicMessageChannel::Reply) { received = message; });
    channel.send(QStringLiteral("resumed"));
    // The message is still queued here; the wait on the next line runs the event loop that
    // delivers it.
    EXPECT_FALSE(received.isValid());
    ASSERT_TRUE(test::waitUntil([&] { return received.isValid(); }));
    EXPECT_EQ(received, QStringLiteral("resumed"));
}

TEST(BasicMessageChannel, AnswersNullWhenNothingUsableComesBack) {
    // `raw` is set on the messenger and answers in bytes, `typed` is set on the channel and
    // answers in values. With both null, nobody serves the channel.
    struct Case {
        const char* name;
        BinaryMessageHandler raw;
        BasicMessageChannel::MessageHandler typed;
    };
    const Case cases[] = {
        {"no handler", nullptr, nullptr},
        {"malformed answer", [](const QByteArray&, BinaryReply reply) { reply(QByteArray("\x03\x01", 2)); },
         nullptr},
        {"unencodable answer", nullptr,
         [](const QVariant&, BasicMessageChannel::Reply reply) { reply(QDate(2024, 1, 1)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Messenger messenger;
        BasicMessageChannel channel(kChannelName, &messenger);
        if (c.raw) messenger.setMessageHandler(kChannelName, c.raw);
        if (c.typed) channel.setMessageHandler(c.typed);
        const auto answer = sendAndWait(channel, QStringLiteral("hello"));
        ASSERT_TRUE(answer);
        // A null value that did arrive, as opposed to no reply at all, which the line above rules
        // out.
        EXPECT_FALSE(answer->isValid());
    }
}

TEST(BasicMessageChannel, KeepsMalformedMessagesFromTheHandler) {
    Messenger messenger;
    BasicMessageChannel channel(kChannelName, &messenger);
    bool handled = false;
    channel.setMessageHandler([&](const QVariant&, BasicMessageChannel::Reply reply) {
        handled = true;
        reply({});
    });
    std::optional<std::optional<QByteArray>> answer;
    // Goes through the messenger because the channel would encode the value and so could not
    // produce malformed bytes.
    messenger.send(kChannelName, QByteArray("\x07\x09", 2),
                   [&](std::optional<QByteArray> reply) { answer = reply; });
    ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(handled);
    // The inner optional is empty: the sender is still answered, but without any bytes.
    EXPECT_EQ(*answer, std::nullopt);
}

TEST(BasicMessageChannel, RefusesAMessageItCannotEncode) {
    Messenger messenger;
    // The exception leaves send() itself, so there is no reply to wait for.
    EXPECT_THROW(BasicMessageChannel(kChannelName, &messenger).send(QDate(2024, 1, 1)), CodecError);
}

}  // namespace
}  // namespace norv
