/*
 * Pins down the binary format of StandardMessageCodec, which writes a QVariant as a tag byte
 * followed by its content and reads it back. Round trips show that values and types survive, and
 * fixed byte tables hold the layout itself in place, which a round trip alone would not notice
 * changing. The remaining tests cover the limits: types that are converted or refused, and
 * malformed, truncated or randomly corrupted input, which must end in a value or a CodecError.
 * Small builders supply nested and numbered data large enough to cross the size boundaries.
 */
#include <QDate>
#include <QPoint>
#include <QtEndian>
#include <limits>
#include <random>

#include "platform/channels/codec_error.h"
#include "platform/channels/standard_message_codec.h"
#include "tests/platform/channels/channel_test_support.h"

namespace norv {
namespace {

using test::bytes;
using test::sameValue;

// Wraps the int 7 in the given number of single-element lists. For levels = 2 the result is [[7]].
QVariant nestedLists(int levels) {
    QVariant value = 7;
    for (int i = 0; i < levels; ++i) value = QVariantList{value};
    return value;
}

// Writes the bytes of nested one-element lists by hand, since the encoder refuses depths that the
// decoder must be tested with. Each level adds 0c 01, a list with one item, and the innermost item
// is 00, null. Two levels give 0c 01 0c 01 00.
QByteArray nestedListBytes(int levels) {
    QByteArray message;
    for (int i = 0; i < levels; ++i) message += bytes("0c 01");
    return message + bytes("00");
}

// Even positions hold strings and odd ones ints, as in "0", 1, "2", 3, so a lost or shifted
// element also shows up as a wrong type.
QVariantList numberedList(int count) {
    QVariantList items;
    for (int i = 0; i < count; ++i) items << (i % 2 ? QVariant(i) : QVariant(QString::number(i)));
    return items;
}

// Shifting by 33 takes the values past 32 bits from key1 on (1 << 33 is 8589934592), so a codec
// that narrowed them would be caught.
QVariantMap numberedMap(int count) {
    QVariantMap map;
    for (int i = 0; i < count; ++i)
        map.insert(QStringLiteral("key%1").arg(i), QVariant::fromValue(qint64(i) << 33));
    return map;
}

TEST(StandardMessageCodec, RoundTripsEveryKindOfValueWithItsType) {
    struct Case {
        const char* name;
        QVariant value;
    };
    // Lengths sit on both sides of the points where the size field grows, 253 to 254 and 65535 to
    // 65536. The Korean character takes 3 bytes in UTF-8, so 30000 of them make 90000 bytes, which
    // shows that sizes count bytes and not characters. 1000 nested lists is the deepest value
    // accepted.
    const Case cases[] = {
        {"null", QVariant()},
        {"true", true},
        {"false", false},
        {"int zero", 0},
        {"int minimum", std::numeric_limits<qint32>::min()},
        {"int maximum", std::numeric_limits<qint32>::max()},
        {"small qint64 stays 64-bit", QVariant::fromValue(qint64(5))},
        {"qint64 minimum", QVariant::fromValue(std::numeric_limits<qint64>::min())},
        {"qint64 maximum", QVariant::fromValue(std::numeric_limits<qint64>::max())},
        {"double", -1.5},
        {"double infinity", std::numeric_limits<double>::infinity()},
        {"double smallest", std::numeric_limits<double>::denorm_min()},
        {"double NaN", std::numeric_limits<double>::quiet_NaN()},
        {"empty string", QString(QLatin1StringView(""))},
        {"ascii string", QStringLiteral("hi")},
        {"korean string", QStringLiteral("일정 알림 — 오늘")},
        {"emoji string", QString::fromUtf8("\xF0\x9F\x93\x85 calendar")},
        {"string of 253 bytes", QString(253, QLatin1Char('a'))},
        {"string of 254 bytes", QString(254, QLatin1Char('b'))},
        {"string of 65535 bytes", QString(65535, QLatin1Char('c'))},
        {"string of 65536 bytes", QString(65536, QLatin1Char('d'))},
        {"multi-byte string past 65536 bytes", QString(30000, QChar(0xAC00))},
        {"empty bytes", QByteArray()},
        {"bytes with every value",
         [] {
             QByteArray all;
             for (int i = 0; i < 256; ++i) all.append(char(i));
             return QVariant(all);
         }()},
        {"empty int32 list", QVariant::fromValue(QList<qint32>())},
        {"int32 list", QVariant::fromValue(QList<qint32>{1, -2, std::numeric_limits<qint32>::max()})},
        {"int64 list", QVariant::fromValue(QList<qint64>{std::numeric_limits<qint64>::min(), 0, 1LL << 40})},
        {"float64 list", QVariant::fromValue(QList<double>{0.5, -2.25, 1e300})},
        {"float32 list", QVariant::fromValue(QList<float>{0.5f, -3.0f, 1e30f})},
        {"long int32 list", QVariant::fromValue(QList<qint32>(300, -9))},
        {"empty list", QVariantList()},
        {"mixed list",
         QVariantList{QVariant(), true, 1, QVariant::fromValue(qint64(2)), 3.5, QStringLiteral("x")}},
        {"list crossing the one-byte size", numberedList(254)},
        {"list crossing the two-byte size", numberedList(65536)},
        {"empty map", QVariantMap()},
        {"map",
         QVariantMap{{QStringLiteral("title"), QStringLiteral("회의")}, {QStringLiteral("all"), false}}},
        {"map with 300 entries", numberedMap(300)},
        {"nested",
         QVariantMap{{QStringLiteral("list"), QVariantList{QVariantMap{{QStringLiteral("a"), QVariantList{}}},
                                                           QVariant::fromValue(QList<double>{1.0})}},
                     {QStringLiteral("map"), QVariantMap{{QStringLiteral("b"), QByteArray("\x00\x01", 2)}}},
                     {QStringLiteral(""), QVariant()}}},
        {"1000 nested lists", nestedLists(1000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray encoded = StandardMessageCodec::encode(c.value);
        // NaN differs from itself under ==, so the comparison has to go through sameValue.
        EXPECT_TRUE(sameValue(c.value, StandardMessageCodec::decode(encoded)));
    }
}

// Both directions are checked against the same bytes, so the encoder and decoder cannot drift
// together into another format.
TEST(StandardMessageCodec, WritesTheDocumentedBytes) {
    struct Case {
        const char* name;
        QVariant value;
        const char* hex;
    };
    // Numbers are little-endian. Eight-byte floats and typed list items are padded to their own
    // size, counted from the start of the message. In the list holding 1.5, the bytes 0c 01 06
    // fill offsets 0 to 2, so five zeros follow and the number starts at 8. Plain int32 and int64
    // values get no padding.
    const Case cases[] = {
        {"null", QVariant(), "00"},
        {"true", true, "01"},
        {"false", false, "02"},
        {"int32 1", 1, "03 01000000"},
        {"int32 -2", -2, "03 feffffff"},
        {"int64 1", QVariant::fromValue(qint64(1)), "04 0100000000000000"},
        {"double aligned after the tag", 1.0, "06 00000000000000 000000000000f03f"},
        {"string hi", QStringLiteral("hi"), "07 02 6869"},
        {"utf-8 string", QStringLiteral("가"), "07 03 eab080"},
        {"bytes", QByteArray("\x01\x02\x03"), "08 03 010203"},
        {"int32 list aligned to 4", QVariant::fromValue(QList<qint32>{1}), "09 01 0000 01000000"},
        {"int64 list aligned to 8", QVariant::fromValue(QList<qint64>{-1}),
         "0a 01 000000000000 ffffffffffffffff"},
        {"float64 list aligned to 8", QVariant::fromValue(QList<double>{2.0}),
         "0b 01 000000000000 0000000000000040"},
        {"float32 list aligned to 4", QVariant::fromValue(QList<float>{1.0f}), "0e 01 0000 0000803f"},
        {"list", QVariantList{1, QVariant()}, "0c 02 0301000000 00"},
        {"double in a list after a one-byte prefix", QVariantList{1.5},
         "0c 01 06 0000000000 000000000000f83f"},
        {"map", QVariantMap{{QStringLiteral("a"), 1}}, "0d 01 07 01 61 0301000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Compared as spaced hex so that a failure prints readable bytes.
        EXPECT_EQ(StandardMessageCodec::encode(c.value).toHex(' '), bytes(c.hex).toHex(' '));
        EXPECT_TRUE(sameValue(c.value, StandardMessageCodec::decode(bytes(c.hex))));
    }
}

// A size up to 253 is a single byte. 254 and 255 cannot be, since fe and ff mark a two-byte or
// four-byte size that follows.
TEST(StandardMessageCodec, EncodesSizesCompactly) {
    struct Case {
        int size;
        const char* header;
    };
    // 70000 is 0x00011170, stored with the low byte first as 70 11 01 00.
    const Case cases[] = {
        {0, "07 00"},
        {253, "07 fd"},
        {254, "07 fe fe00"},
        {65535, "07 fe ffff"},
        {65536, "07 ff 00000100"},
        {70000, "07 ff 70110100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const QByteArray header = bytes(c.header);
        const QByteArray encoded = StandardMessageCodec::encode(QString(c.size, QLatin1Char('z')));
        EXPECT_EQ(encoded.left(header.size()).toHex(' '), header.toHex(' '));
        // With one-byte characters the text length equals the byte count, so this also shows that
        // nothing is written after the text.
        EXPECT_EQ(encoded.size(), header.size() + c.size);
    }
}

TEST(StandardMessageCodec, AlignsEveryFloat64ToEightBytesFromTheMessageStart) {
    // Ten prefix lengths push the float64 tag over offsets 4 to 13, which covers each possible
    // remainder modulo 8 and so each amount of padding from 0 to 7.
    for (int prefix = 0; prefix <= 9; ++prefix) {
        SCOPED_TRACE(prefix);
        const QVariantList value{QString(prefix, QLatin1Char('p')), 0.1,
                                 QVariant::fromValue(QList<double>{0.25, 4.0})};
        const QByteArray encoded = StandardMessageCodec::encode(value);
        // list tag, count, string tag, size, text, float64 tag.
        const qsizetype tagOffset = 4 + prefix;
        ASSERT_EQ(encoded[tagOffset], char(6));
        // Rounds the offset after the tag up to a multiple of 8. With prefix 0 the tag is at 4 and
        // the number at 8, after 3 padding bytes. With prefix 3 the tag is at 7 and no padding is
        // needed. With prefix 4 the tag is at 8 and the number at 16, after 7.
        const qsizetype doubleOffset = (tagOffset + 1 + 7) / 8 * 8;
        // Padding must be zero, so that equal values give equal bytes.
        EXPECT_EQ(encoded.mid(tagOffset + 1, doubleOffset - tagOffset - 1),
                  QByteArray(doubleOffset - tagOffset - 1, 0));
        // Compares bit patterns and not doubles, so the check is exact.
        EXPECT_EQ(qFromLittleEndian<quint64>(encoded.constData() + doubleOffset),
                  std::bit_cast<quint64>(0.1));
        // The float64 list: tag, count, padding, then its numbers on an 8-byte boundary.
        const qsizetype listOffset = doubleOffset + 8;
        ASSERT_EQ(encoded[listOffset], char(11));
        // Two bytes, tag and count, come before the padding. With prefix 0 the list starts at 16,
        // its header ends at 18, and the data begins at 24 after 6 zeros.
        const qsizetype dataOffset = (listOffset + 2 + 7) / 8 * 8;
        // Two doubles of 8 bytes each end the message, with nothing after them.
        EXPECT_EQ(encoded.size(), dataOffset + 16);
        EXPECT_EQ(qFromLittleEndian<quint64>(encoded.constData() + dataOffset), std::bit_cast<quint64>(0.25));
        EXPECT_TRUE(sameValue(value, StandardMessageCodec::decode(encoded)));
    }
}

// These types have no tag of their own, so they come back as a different type than went in.
// Callers cannot expect the original type after a round trip.
TEST(StandardMessageCodec, EncodesOtherQtTypesAsTheNearestWireType) {
    struct Case {
        const char* name;
        QVariant input;
        QVariant decoded;
    };
    // 4000000000 is above the int32 maximum of 2147483647, so a uint becomes a 64-bit integer. A
    // single float is widened to double, although a list of floats has its own tag.
    const Case cases[] = {
        {"uint", QVariant(uint(4000000000u)), QVariant::fromValue(qint64(4000000000LL))},
        {"qulonglong that fits", QVariant(qulonglong(1) << 62), QVariant::fromValue(qint64(1) << 62)},
        {"float", QVariant(0.5f), QVariant(0.5)},
        {"nullptr", QVariant::fromValue(nullptr), QVariant()},
        {"string list", QStringList{QStringLiteral("a"), QStringLiteral("b")},
         QVariantList{QStringLiteral("a"), QStringLiteral("b")}},
        {"hash", QVariantHash{{QStringLiteral("k"), 1}}, QVariantMap{{QStringLiteral("k"), 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(
            sameValue(c.decoded, StandardMessageCodec::decode(StandardMessageCodec::encode(c.input))));
    }
}

TEST(StandardMessageCodec, RefusesValuesItCannotCarry) {
    struct Case {
        const char* name;
        QVariant value;
        // Text the error must contain, so that the message tells which type, number or limit was
        // the cause.
        const char* mentioned;
    };
    // Containers are checked all the way down, so a point inside a list or map is refused like a
    // bare one. An unsigned value above the qint64 maximum is refused, not wrapped to a negative
    // number. 1001 levels is one past the limit.
    const Case cases[] = {
        {"date", QDate(2024, 1, 2), "QDate"},
        {"point inside a map", QVariantMap{{QStringLiteral("p"), QPoint(1, 2)}}, "QPoint"},
        {"point inside a list", QVariantList{1, QPoint(1, 2)}, "QPoint"},
        {"qulonglong past qint64", QVariant(std::numeric_limits<qulonglong>::max()), "18446744073709551615"},
        {"1001 nested lists", nestedLists(1001), "1000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            StandardMessageCodec::encode(c.value);
            // Does not return from the test, so the remaining cases still run.
            ADD_FAILURE() << "encoded";
        } catch (const CodecError& error) {
            EXPECT_TRUE(error.message().contains(QLatin1StringView(c.mentioned))) << error.what();
        }
    }
}

TEST(StandardMessageCodec, RefusesMalformedMessages) {
    struct Case {
        const char* name;
        QByteArray message;
    };
    // The huge counts claim far more data than follows, such as 2147483647 string bytes with one
    // present. The decoder must end these with a CodecError and not with a failed allocation.
    // Leftover bytes after a complete value are refused too, and so are map keys that are not
    // strings.
    const Case cases[] = {
        {"empty", QByteArray()},
        {"unused tag 5", bytes("05")},
        {"tag past the last", bytes("0f")},
        {"tag 255", bytes("ff")},
        {"truncated int32", bytes("03 0100")},
        {"truncated int64", bytes("04 01000000")},
        {"float64 without its padding", bytes("06 0000")},
        {"float64 truncated after padding", bytes("06 00000000000000 0000f0")},
        {"string size past the end", bytes("07 05 6869")},
        {"two-byte size cut short", bytes("07 fe 01")},
        {"four-byte size cut short", bytes("07 ff 0100")},
        {"huge string size", bytes("07 ff ffffff7f 61")},
        {"huge bytes size", bytes("08 ff ffffffff")},
        {"huge list count", bytes("0c ff ffffffff 00")},
        {"huge map count", bytes("0d ff ffffffff 00")},
        {"huge int64 list count", bytes("0a ff ffffff0f 000000 0000000000000000")},
        {"huge float32 list count", bytes("0e ff ffffffff 000000 0000803f")},
        {"int32 list missing padding", bytes("09 01 00")},
        {"list shorter than its count", bytes("0c 02 00")},
        {"map missing a value", bytes("0d 01 070161")},
        {"trailing bytes", bytes("00 00")},
        {"trailing bytes after a list", bytes("0c 00 01")},
        {"1001 nested lists", nestedListBytes(1001)},
        {"integer map key", bytes("0d 01 0301000000 00")},
        {"null map key", bytes("0d 01 00 00")},
        {"list as map key", bytes("0d 01 0c00 00")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(StandardMessageCodec::decode(c.message), CodecError);
    }
}

// A message using every tag, with aligned numbers at several depths.
QVariant richValue() {
    return QVariantMap{
        {QStringLiteral("flags"), QVariantList{true, false, QVariant()}},
        {QStringLiteral("numbers"), QVariantList{-7, QVariant::fromValue(qint64(1) << 50), 2.5}},
        {QStringLiteral("text"), QStringLiteral("일정")},
        {QStringLiteral("bytes"), QByteArray("\x00\xff", 2)},
        {QStringLiteral("typed"),
         QVariantList{QVariant::fromValue(QList<qint32>{1, 2}), QVariant::fromValue(QList<qint64>{3}),
                      QVariant::fromValue(QList<double>{4.5}), QVariant::fromValue(QList<float>{5.5f})}},
    };
}

// The outer map states its entry count up front, so no shorter prefix can pass as a complete
// message.
TEST(StandardMessageCodec, RefusesEveryTruncationOfAValidMessage) {
    const QByteArray message = StandardMessageCodec::encode(richValue());
    for (qsizetype length = 0; length < message.size(); ++length) {
        SCOPED_TRACE(length);
        EXPECT_THROW(StandardMessageCodec::decode(message.left(length)), CodecError);
    }
    // Confirms that the full message decodes, so the refusals above come from the cut alone.
    EXPECT_TRUE(sameValue(richValue(), StandardMessageCodec::decode(message)));
}

// A CodecError is the only exception caught here. Any other one leaves the loop and fails the
// test.
TEST(StandardMessageCodec, DecodesOrRefusesCorruptedMessagesWithoutAnyOtherFailure) {
    const QByteArray message = StandardMessageCodec::encode(richValue());
    // The fixed seed makes each run corrupt the same bytes, so a failure can be repeated.
    std::mt19937 random(20240501);
    // Checked against loose bounds at the end. Too few refusals would mean that damage goes
    // unnoticed, and 3000 would mean that no corrupted message was ever decoded.
    int refused = 0;
    for (int round = 0; round < 3000; ++round) {
        QByteArray corrupted = message;
        // Changes one to four bytes. Positions may repeat, and a new byte may happen to equal the
        // old one.
        const int changes = 1 + int(random() % 4);
        for (int i = 0; i < changes; ++i) corrupted[random() % corrupted.size()] = char(random() % 256);
        try {
            StandardMessageCodec::decode(corrupted);
        } catch (const CodecError&) {
            ++refused;
        }
    }
    // Most corruptions hit a tag or a size; some only change a number or a character.
    EXPECT_GT(refused, 300);
    EXPECT_LT(refused, 3000);
}

// An int key is well-formed on the wire but has no place in a QVariantMap, so the message states
// the restriction instead of calling the data damaged.
TEST(StandardMessageCodec, ExplainsThatOnlyStringMapKeysAreSupported) {
    try {
        StandardMessageCodec::decode(bytes("0d 01 0301000000 00"));
        FAIL() << "decoded";
    } catch (const CodecError& error) {
        EXPECT_TRUE(error.message().contains(QLatin1StringView("only string keys"))) << error.what();
    }
}

TEST(StandardMessageCodec, ReplacesInvalidUtf8InsteadOfRefusingIt) {
    // The size 3 counts the bytes 61 ff 62. The byte ff cannot occur in UTF-8, so it becomes
    // U+FFFD while the letters around it are kept.
    const QVariant decoded = StandardMessageCodec::decode(bytes("07 03 61ff62"));
    ASSERT_EQ(decoded.typeId(), QMetaType::QString);
    EXPECT_EQ(decoded.toString(), QStringLiteral("a\uFFFDb"));
}

}  // namespace
}  // namespace norv
