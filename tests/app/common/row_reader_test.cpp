/*
 * Checks how RowReader turns the columns of a JSON row into typed values or errors, and how
 * BackendTime reads, keeps and writes times. In the table test each case names a row, a readV
 * instance and an expected text, and the describe overloads turn every result into text, so
 * columns of different types can share one table. Failures come back through the error type given
 * to the reader and are compared by message. The BackendTime tests then compare the times read
 * with Qt values and with what parseBackendTime gives for the same moment.
 */
#include "app/common/row_reader.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <stdexcept>

#include "tests/support/qt_printers.h"

namespace app {
namespace {

// A type of its own, handed to the reader as throwAs<TestRowError>. The table test catches only
// this type, so an exception of another kind escapes the loop and fails the test instead of
// passing for a row error.
class TestRowError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The quotes keep an empty text, written "", apart from an absent one, written none.
QString describe(const QString& text) {
    return u'"' + text + u'"';
}
QString describe(bool flag) {
    return flag ? QStringLiteral("true") : QStringLiteral("false");
}
QString describe(qint64 number) {
    return QString::number(number);
}
// QString::number writes at most six significant digits by default, so expected numbers in the
// table have to be short ones such as 1.5.
QString describe(double number) {
    return QString::number(number);
}
// The written form shows how the time is held: no suffix for a wall-clock time, "Z" for UTC.
QString describe(const BackendTime& time) {
    return formatBackendTime(time);
}
// The compact form has no spaces or line breaks, so [1, "a"] in a row is expected back as [1,"a"].
QString describe(const QJsonArray& list) {
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}
QString describe(const QJsonObject& object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}
// Unlike the JSON form of a QJsonArray, the texts have no quotes and are parted by bars: "a" and
// "b" give [a|b].
QString describe(const QStringList& texts) {
    return u'[' + texts.join(u'|') + u']';
}
// The overloads for the held types must stay above this template. For qint64, double or QString,
// argument-dependent lookup does not search this namespace, so only overloads already declared
// here are found.
template <typename T>
QString describe(const std::optional<T>& value) {
    return value ? describe(*value) : QStringLiteral("none");
}

// Reads the column "v" with one of the reader's methods and describes the outcome.
template <auto Method>
QString readV(const RowReader& row) {
    // Method is a template argument, so each readV instance is a plain function with the same
    // signature and fits Case::read. The return type of the method picks the describe overload.
    return describe((row.*Method)("v"));
}

// A missing column and a null one are treated alike: text fails on both, the optional readers give
// none, flag gives false and texts an empty list. A value of the wrong type fails even for an
// optional column. The "t" in the messages is the name given to the reader, and "v" is the column.
TEST(RowReader, ReadsEachKindOfColumnAndTakesDefaultsOnlyForOptionalOnes) {
    struct Case {
        const char* row;
        QString (*read)(const RowReader&);
        const char* expected;  // the value described, or "fails: " and the message
    };
    // Some values sit at limits. -9007199254740991 is -(2^53 - 1), the end of the range in which a
    // double holds each integer exactly, while 1e19 is beyond the qint64 maximum of about 9.22e18
    // and must fail. In the times, 10:00 at +09:00 becomes 01:00Z, .5 is written .500, and .123000
    // is written .123 because nothing is left below the millisecond.
    const Case cases[] = {
        {R"({"v": "a"})", readV<&RowReader::text>, "\"a\""},
        {R"({"v": ""})", readV<&RowReader::text>, "\"\""},
        {R"({})", readV<&RowReader::text>, "fails: t.v: expected text"},
        {R"({"v": null})", readV<&RowReader::text>, "fails: t.v: expected text"},
        {R"({"v": 5})", readV<&RowReader::text>, "fails: t.v: expected text"},

        {R"({"v": "a"})", readV<&RowReader::optionalText>, "\"a\""},
        {R"({})", readV<&RowReader::optionalText>, "none"},
        {R"({"v": null})", readV<&RowReader::optionalText>, "none"},
        {R"({"v": false})", readV<&RowReader::optionalText>, "fails: t.v: expected text or null"},

        {R"({"v": true})", readV<&RowReader::flag>, "true"},
        {R"({})", readV<&RowReader::flag>, "false"},
        {R"({"v": null})", readV<&RowReader::flag>, "false"},
        {R"({"v": "yes"})", readV<&RowReader::flag>, "fails: t.v: expected a boolean"},
        {R"({"v": 1})", readV<&RowReader::flag>, "fails: t.v: expected a boolean"},

        {R"({"v": 7})", readV<&RowReader::optionalInteger>, "7"},
        {R"({"v": -9007199254740991})", readV<&RowReader::optionalInteger>, "-9007199254740991"},
        {R"({})", readV<&RowReader::optionalInteger>, "none"},
        {R"({"v": null})", readV<&RowReader::optionalInteger>, "none"},
        {R"({"v": 1.5})", readV<&RowReader::optionalInteger>, "fails: t.v: expected an integer"},
        {R"({"v": "3"})", readV<&RowReader::optionalInteger>, "fails: t.v: expected an integer"},
        {R"({"v": 1e19})", readV<&RowReader::optionalInteger>, "fails: t.v: expected an integer"},

        {R"({"v": 1.5})", readV<&RowReader::optionalNumber>, "1.5"},
        {R"({})", readV<&RowReader::optionalNumber>, "none"},
        {R"({"v": "1.5"})", readV<&RowReader::optionalNumber>, "fails: t.v: expected a number"},

        // A time without a zone stays a wall-clock time; one with a zone is held in UTC.
        {R"({"v": "2026-01-01T10:00:00"})", readV<&RowReader::time>, "2026-01-01T10:00:00.000"},
        {R"({"v": "2026-01-01T10:00:00+09:00"})", readV<&RowReader::time>, "2026-01-01T01:00:00.000Z"},
        // A hosted backend's microseconds are written back as read.
        {R"({"v": "2026-01-02T03:04:05.123456+00:00"})", readV<&RowReader::time>,
         "2026-01-02T03:04:05.123456Z"},
        {R"({"v": "2026-01-02T03:04:05.123456"})", readV<&RowReader::time>, "2026-01-02T03:04:05.123456"},
        {R"({"v": "2026-12-31T23:59:59.999999+00:00"})", readV<&RowReader::time>,
         "2026-12-31T23:59:59.999999Z"},
        {R"({"v": "2026-01-01T09:00:00.000001+09:00"})", readV<&RowReader::time>,
         "2026-01-01T00:00:00.000001Z"},
        {R"({"v": "2026-01-02T03:04:05.123000+00:00"})", readV<&RowReader::time>, "2026-01-02T03:04:05.123Z"},
        {R"({"v": "2026-01-01T10:00:00.5Z"})", readV<&RowReader::time>, "2026-01-01T10:00:00.500Z"},
        {R"({"v": "someday"})", readV<&RowReader::time>, "fails: t.v: expected an ISO-8601 time"},
        {R"({})", readV<&RowReader::time>, "fails: t.v: expected text"},

        {R"({"v": [1, "a"]})", readV<&RowReader::list>, "[1,\"a\"]"},
        {R"({"v": []})", readV<&RowReader::list>, "[]"},
        {R"({"v": "[]"})", readV<&RowReader::list>, "fails: t.v: expected a list"},
        {R"({"v": null})", readV<&RowReader::list>, "fails: t.v: expected a list"},

        {R"({"v": {"k": 1}})", readV<&RowReader::object>, "{\"k\":1}"},
        {R"({"v": []})", readV<&RowReader::object>, "fails: t.v: expected an object"},
        {R"({})", readV<&RowReader::object>, "fails: t.v: expected an object"},

        {R"({"v": ["a", "b"]})", readV<&RowReader::texts>, "[a|b]"},
        {R"({})", readV<&RowReader::texts>, "[]"},
        {R"({"v": null})", readV<&RowReader::texts>, "[]"},
        {R"({"v": ["a", 1]})", readV<&RowReader::texts>, "fails: t.v: expected a list of texts"},
        {R"({"v": "a"})", readV<&RowReader::texts>, "fails: t.v: expected a list of texts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        // JSON that does not parse gives an empty object here, so a mistyped row in the table
        // would behave like {} rather than stop the test.
        const RowReader row(QJsonDocument::fromJson(QByteArray(c.row)).object(), "t", throwAs<TestRowError>);
        QString outcome;
        try {
            outcome = c.read(row);
        } catch (const TestRowError& error) {
            outcome = QStringLiteral("fails: ") + QString::fromStdString(error.what());
        }
        EXPECT_EQ(outcome, QString::fromUtf8(c.expected));
    }
}

// Rows of a few columns and of many give each column's own value
// whatever order the columns are read in, and a column the row lacks as missing.
TEST(RowReader, FindsEachColumnOfShortAndLongRows) {
    for (const int columns : {1, 8, 16, 17, 40}) {
        SCOPED_TRACE(columns);
        QJsonObject json;
        for (int i = 0; i < columns; ++i)
            json.insert(QStringLiteral("c%1").arg(i), QStringLiteral("v%1").arg(i));
        const RowReader row(json, "t", throwAs<TestRowError>);
        // Read from the last column to the first, which is neither the order of insertion nor that
        // of the object, whose keys are sorted as text: c10 comes before c2.
        for (int i = columns - 1; i >= 0; --i) {
            // The bytes need a name, since constData() points into them and both reads below use
            // that pointer.
            const QByteArray key = QStringLiteral("c%1").arg(i).toLatin1();
            EXPECT_EQ(row.text(key.constData()), QStringLiteral("v%1").arg(i));
            EXPECT_EQ(row.optionalText(key.constData()), QStringLiteral("v%1").arg(i));
        }
        // Near misses: "c" is the start of each key, "c1x" goes on past c1, and "v0" is a value
        // and not a key. None may match, so the flag falls back to false and the required text
        // throws.
        EXPECT_EQ(row.optionalText("c"), std::nullopt);
        EXPECT_EQ(row.optionalText("c1x"), std::nullopt);
        EXPECT_THROW(row.text("c999"), TestRowError);
        EXPECT_FALSE(row.flag("v0"));
    }
    // A copied reader reads its own copy of the row.
    const RowReader first(QJsonObject{{"a", "1"}, {"b", "2"}}, "t", throwAs<TestRowError>);
    EXPECT_EQ(first.text("b"), QStringLiteral("2"));
    // The copy is made from a reader that has already been used, and must find "a", not read
    // before, as well as "b".
    const RowReader copy = first;
    EXPECT_EQ(copy.text("a"), QStringLiteral("1"));
    EXPECT_EQ(copy.text("b"), QStringLiteral("2"));
}

// The 456 microseconds after .123 survive a plain copy, but a changed time is written with
// milliseconds only.
TEST(BackendTime, KeepsItsMicrosecondsOnlyWhileUnchanged) {
    const BackendTime read = BackendTime::read(QStringLiteral("2026-01-02T03:04:05.123456+00:00"));
    // The comparison is with a time of whole milliseconds, so the extra 456 microseconds take no
    // part in it.
    EXPECT_EQ(read, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 123), Qt::UTC));
    const BackendTime copied = read;
    EXPECT_EQ(formatBackendTime(copied), QStringLiteral("2026-01-02T03:04:05.123456Z"));
    BackendTime moved = read;
    moved = moved.addSecs(60);
    EXPECT_EQ(formatBackendTime(moved), QStringLiteral("2026-01-02T03:05:05.123Z"));
    BackendTime changedInPlace = read;
    // No assignment happens here, the object itself is altered, and still the old 456 must not be
    // written after 04:00:00.000.
    changedInPlace.setTime(QTime(4, 0));
    EXPECT_EQ(formatBackendTime(changedInPlace), QStringLiteral("2026-01-02T04:00:00.000Z"));
    // A stray character within the fraction makes the whole time invalid; the digits before it are
    // not used alone.
    EXPECT_FALSE(BackendTime::read(QStringLiteral("2026-01-02T03:04:05.1234x")).isValid());
}

TEST(BackendTime, ReadsZonedTimesAsTheGeneralParserDoes) {
    struct Case {
        const char* text;
        const char* general;  // the same moment to the millisecond, read by the general parser
        // The microseconds beyond the whole millisecond, 0 to 999: .123456 gives 456.
        int subMilliseconds;
    };
    // Digits past the sixth are cut, not rounded: .9999999 is .999 and 999 microseconds, where
    // rounding would move to the next second. Two cases cross a year in UTC: 23:30 at -01:00 on
    // December 31 is 00:30 on January 1, and 00:15 at +14:00 on January 1 is 10:15 the day before.
    const Case cases[] = {
        {"2026-01-02T03:04:05+00:00", "2026-01-02T03:04:05+00:00", 0},
        {"2026-01-02T03:04:05Z", "2026-01-02T03:04:05Z", 0},
        {"2026-01-02T03:04:05.5+09:00", "2026-01-02T03:04:05.500+09:00", 0},
        {"2026-01-02T03:04:05.123456-03:30", "2026-01-02T03:04:05.123-03:30", 456},
        {"2026-01-02T03:04:05.9999999+00:00", "2026-01-02T03:04:05.999+00:00", 999},
        {"2026-12-31T23:30:00-01:00", "2026-12-31T23:30:00-01:00", 0},
        {"2026-01-01T00:15:00+14:00", "2026-01-01T00:15:00+14:00", 0},
        // Forms left to the general parser.
        {"2026-01-02T03:04:05+0900", "2026-01-02T03:04:05+0900", 0},
        {"2026-01-02 03:04:05+00:00", "2026-01-02 03:04:05+00:00", 0},
        {"2026-01-02T03:04:05,25+00:00", "2026-01-02T03:04:05,250+00:00", 0},
        // No such moment: invalid either way.
        {"2026-02-30T03:04:05+00:00", "2026-02-30T03:04:05+00:00", 0},
        {"2026-01-02T03:04:60+00:00", "2026-01-02T03:04:60+00:00", 0},
        {"2026-01-02T03:04:05+00:61", "2026-01-02T03:04:05+00:61", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QDateTime general = parseBackendTime(QString::fromUtf8(c.general));
        // Both overloads, for a QString and for raw bytes, must give the same result.
        for (const BackendTime& read :
             {BackendTime::read(QString::fromUtf8(c.text)), BackendTime::read(QByteArrayView(c.text))}) {
            EXPECT_EQ(read.isValid(), general.isValid());
            // An invalid time has no moment to compare, so agreeing that it is invalid is enough.
            if (!general.isValid()) continue;
            EXPECT_EQ(read.toMSecsSinceEpoch(), general.toMSecsSinceEpoch());
            // Equal moments can be held in different ways, so the kind of time is compared too.
            EXPECT_EQ(read.timeSpec(), general.timeSpec());
            EXPECT_EQ(read.subMilliseconds(), c.subMilliseconds);
        }
    }
}

TEST(RowReader, OptionalTextsAreWrittenAsNullWhenAbsent) {
    EXPECT_EQ(orNull(QStringLiteral("a")), QJsonValue(QStringLiteral("a")));
    // A default QString still counts as present and becomes a JSON string; only nullopt becomes
    // null.
    EXPECT_EQ(orNull(QString()), QJsonValue(QString()));
    EXPECT_TRUE(orNull(std::nullopt).isNull());
}

}  // namespace
}  // namespace app
