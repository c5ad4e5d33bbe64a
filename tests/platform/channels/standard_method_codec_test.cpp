/*
 * Checks the bytes of method calls and reply envelopes in both directions. Round trips show that
 * encoder and decoder agree with each other, and messages written by hand in hex fix the layout
 * itself, so a change made alike on both sides still fails. Broken input has to end in a
 * CodecError, while a well-formed error envelope leaves decodeEnvelope as a thrown
 * PlatformException. The tests share no state.
 */
#include "platform/channels/standard_method_codec.h"

#include "platform/channels/codec_error.h"
#include "platform/channels/platform_exception.h"
#include "tests/platform/channels/channel_test_support.h"

namespace norv {
namespace {

using test::bytes;
using test::sameValue;

TEST(StandardMethodCodec, RoundTripsMethodCalls) {
    // The last name is 300 characters long, more than a single length byte can count, so it takes
    // the longer form of the length. The others cover null arguments, text outside Latin-1 and a
    // 64-bit integer beside a plain one.
    const MethodCall cases[] = {
        {QStringLiteral("getAll"), QVariant()},
        {QStringLiteral("setString"), QVariantMap{{QStringLiteral("key"), QStringLiteral("이름")},
                                                  {QStringLiteral("value"), QStringLiteral("값")}}},
        {QStringLiteral("move"), QVariantList{10, QVariant::fromValue(qint64(20)), 0.5}},
        {QString(300, QLatin1Char('m')), QVariant::fromValue(QList<double>{1.0, 2.0})},
    };
    for (const MethodCall& call : cases) {
        SCOPED_TRACE(call.method.left(20).toStdString());
        const MethodCall decoded =
            StandardMethodCodec::decodeMethodCall(StandardMethodCodec::encodeMethodCall(call));
        EXPECT_EQ(decoded.method, call.method);
        EXPECT_TRUE(sameValue(call.arguments, decoded.arguments));
    }
}

TEST(StandardMethodCodec, WritesACallAsNameThenArguments) {
    // The name takes bytes 0 to 3 and the type of the argument byte 4. Three zero bytes then bring
    // the eight bytes of 1.0 to offset 8.
    EXPECT_EQ(StandardMethodCodec::encodeMethodCall({QStringLiteral("go"), 1.0}).toHex(' '),
              bytes("07 02 676f 06 000000 000000000000f03f").toHex(' '));
}

TEST(StandardMethodCodec, RefusesMalformedCalls) {
    struct Case {
        const char* name;
        QByteArray message;
    };
    // A call without arguments still carries a null after its name: "07 01 61" is cut short, "07
    // 01 61 00" would be whole, and one more byte is too many.
    const Case cases[] = {
        {"empty", QByteArray()},
        {"name is not a string", bytes("0301000000 00")},
        {"arguments missing", bytes("07 01 61")},
        {"trailing bytes", bytes("07 01 61 00 00")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(StandardMethodCodec::decodeMethodCall(c.message), CodecError);
    }
}

TEST(StandardMethodCodec, DecodesSuccessEnvelopes) {
    const QVariant results[] = {QVariant(), 42, QStringLiteral("ok"),
                                QVariantMap{{QStringLiteral("list"), QVariantList{1.5, QByteArray("x")}}}};
    for (const QVariant& result : results) {
        SCOPED_TRACE(describeValue(result).toStdString());
        const QByteArray envelope = StandardMethodCodec::encodeSuccessEnvelope(result);
        // The leading zero marks success; decodeEnvelope chooses by this byte between returning a
        // value and throwing.
        EXPECT_EQ(envelope.at(0), char(0));
        EXPECT_TRUE(sameValue(result, StandardMethodCodec::decodeEnvelope(envelope)));
    }
    // The float64 in the result is aligned counting the envelope byte.
    EXPECT_EQ(StandardMethodCodec::encodeSuccessEnvelope(2.0).toHex(' '),
              bytes("00 06 000000000000 0000000000000040").toHex(' '));
}

TEST(StandardMethodCodec, TurnsErrorEnvelopesIntoPlatformExceptions) {
    struct Case {
        const char* name;
        QByteArray envelope;
        QString code;
        QString message;
        QVariant details;
        QString stacktrace;
    };
    const QVariantMap details{{QStringLiteral("path"), QStringLiteral("/tmp/x")},
                              {QStringLiteral("errno"), 13}};
    // The first two cases pass through the encoder; the rest are fixed bytes. An explicit null for
    // the stack trace has to read the same as one left out.
    const Case cases[] = {
        {"encoded with everything",
         StandardMethodCodec::encodeErrorEnvelope(QStringLiteral("WRITE_FAILED"),
                                                  QStringLiteral("디스크 가득"), details),
         QStringLiteral("WRITE_FAILED"), QStringLiteral("디스크 가득"), details, QString()},
        {"encoded with a stack trace",
         StandardMethodCodec::encodeErrorEnvelope(QStringLiteral("E"), QString(), {},
                                                  QStringLiteral("at f()")),
         QStringLiteral("E"), QString(), QVariant(), QStringLiteral("at f()")},
        {"by hand, null message", bytes("01 07 01 45 00 00"), QStringLiteral("E"), QString(), QVariant(),
         QString()},
        {"by hand, null stack trace", bytes("01 07 01 45 07 01 6d 03 07000000 00"), QStringLiteral("E"),
         QStringLiteral("m"), 7, QString()},
        {"by hand, stack trace", bytes("01 07 01 45 00 00 07 02 7374"), QStringLiteral("E"), QString(),
         QVariant(), QStringLiteral("st")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            StandardMethodCodec::decodeEnvelope(c.envelope);
            // Reached only if decodeEnvelope returns. Without it such a case would pass, because
            // the checks sit in the catch block.
            ADD_FAILURE() << "no exception";
        } catch (const PlatformException& error) {
            EXPECT_EQ(error.code, c.code);
            EXPECT_EQ(error.message, c.message);
            // A null QString equals an empty one, so the comparison above cannot tell them apart.
            EXPECT_EQ(error.message.isNull(), c.message.isNull());
            EXPECT_TRUE(sameValue(c.details, error.details));
            EXPECT_EQ(error.stacktrace, c.stacktrace);
        }
    }
}

TEST(StandardMethodCodec, LeavesOutANullStackTrace) {
    // After the kind come code, null message and null details, and the envelope ends there.
    EXPECT_EQ(StandardMethodCodec::encodeErrorEnvelope(QStringLiteral("E")).toHex(' '),
              bytes("01 07 01 45 00 00").toHex(' '));
}

TEST(StandardMethodCodec, RefusesMalformedEnvelopes) {
    struct Case {
        const char* name;
        QByteArray envelope;
    };
    // Each case breaks one rule. In "02 00" the body is a valid null, so only the kind can be
    // refused. The last case has a null stack trace as its fourth value, which makes the byte
    // after it surplus.
    const Case cases[] = {
        {"empty", QByteArray()},
        {"unknown kind", bytes("02 00")},
        {"success without a result", bytes("00")},
        {"success with trailing bytes", bytes("00 00 00")},
        {"error code is not a string", bytes("01 03 01000000 00 00")},
        {"error message is not a string", bytes("01 07 01 45 01 00")},
        {"error without details", bytes("01 07 01 45 00")},
        {"stack trace is not a string", bytes("01 07 01 45 00 00 03 01000000")},
        {"bytes after the stack trace", bytes("01 07 01 45 00 00 00 00")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(StandardMethodCodec::decodeEnvelope(c.envelope), CodecError);
    }
}

TEST(PlatformException, DescribesItselfReadably) {
    struct Case {
        PlatformException exception;
        const char* text;
    };
    // A missing message and missing details both print as null. QVariantMap keeps its keys sorted,
    // which puts ids before ok in the expected text.
    const Case cases[] = {
        {PlatformException(QStringLiteral("NO_WINDOW")), "PlatformException(NO_WINDOW, null, null)"},
        {PlatformException(
             QStringLiteral("E"), QStringLiteral("보이지 않음"),
             QVariantMap{{QStringLiteral("ids"), QVariantList{1, 2}}, {QStringLiteral("ok"), false}}),
         "PlatformException(E, 보이지 않음, {ids: [1, 2], ok: false})"},
    };
    for (const Case& c : cases) EXPECT_STREQ(c.exception.what(), c.text);
}

}  // namespace
}  // namespace norv
