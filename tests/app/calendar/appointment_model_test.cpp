// The appointment record: colour codec, JSON keys, reminder lead and local wall-clock times.

#include "app/features/calendar/models/appointment_model.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#include "tests/app/calendar/local_zone.h"
#include "tests/support/case_name.h"
#include "tests/support/qt_printers.h"

namespace app {
namespace {

using namespace std::chrono_literals;

QJsonObject row() {
    QJsonObject json;
    json.insert(QStringLiteral("id"), QStringLiteral("a1"));
    json.insert(QStringLiteral("creator_id"), QStringLiteral("u1"));
    json.insert(QStringLiteral("partner_id"), QJsonArray{QStringLiteral("u1"), QStringLiteral("u2")});
    json.insert(QStringLiteral("title"), QStringLiteral("회의"));
    json.insert(QStringLiteral("color"), QStringLiteral("#4caf50"));
    json.insert(QStringLiteral("location"), QJsonValue::Null);
    json.insert(QStringLiteral("detail_content"), QStringLiteral("notes"));
    json.insert(QStringLiteral("created_at"), QStringLiteral("2026-01-01T08:00:00.000000"));
    json.insert(QStringLiteral("start_time"), QStringLiteral("2026-03-01T09:00:00.000000"));
    json.insert(QStringLiteral("end_time"), QStringLiteral("2026-03-01T10:00:00.000000"));
    return json;
}

struct ColorCase {
    const char* name;
    QColor color;
    QString stored;
    QColor readBack;
};

class AppointmentColorTest : public ::testing::TestWithParam<ColorCase> {};

TEST_P(AppointmentColorTest, StoresSixDigitsAndReadsOpaque) {
    const ColorCase& c = GetParam();
    EXPECT_EQ(AppointmentModel::colorToHex(c.color), c.stored);
    EXPECT_EQ(AppointmentModel::colorFromHex(c.stored), std::optional<QColor>(c.readBack));
}

INSTANTIATE_TEST_SUITE_P(Colors, AppointmentColorTest,
                         ::testing::Values(ColorCase{"Opaque green", QColor(0x4C, 0xAF, 0x50),
                                                     QStringLiteral("#4caf50"), QColor(0x4C, 0xAF, 0x50)},
                                           ColorCase{"Blue", QColor(0x21, 0x96, 0xF3),
                                                     QStringLiteral("#2196f3"), QColor(0x21, 0x96, 0xF3)},
                                           ColorCase{"Half transparent", QColor(0x10, 0x20, 0x30, 0x80),
                                                     QStringLiteral("#102030"), QColor(0x10, 0x20, 0x30)},
                                           ColorCase{"Black", QColor(0, 0, 0), QStringLiteral("#000000"),
                                                     QColor(0, 0, 0)}),
                         norv::test::CaseName());

TEST(AppointmentModelTest, RefusesAColourWithoutSixHexDigits) {
    EXPECT_FALSE(AppointmentModel::colorFromHex(QStringLiteral("#12")));
    EXPECT_FALSE(AppointmentModel::colorFromHex(QStringLiteral("#zzzzzz")));
    QJsonObject json = row();
    json.insert(QStringLiteral("color"), QStringLiteral("blue"));
    EXPECT_THROW(AppointmentModel::fromJson(json), AppointmentFormatError);
}

TEST(AppointmentModelTest, WritesNineKeysOrElevenWithEventAndLead) {
    AppointmentModel m = AppointmentModel::fromJson(row());
    EXPECT_EQ(m.toJson().size(), 9);
    EXPECT_FALSE(m.toJson().contains(QStringLiteral("id")));
    EXPECT_TRUE(m.toJson().value(QStringLiteral("location")).isNull());
    m.googleEventId = QStringLiteral("ev");
    m.preNotificationTime = 30min;
    const QJsonObject json = m.toJson();
    EXPECT_EQ(json.size(), 11);
    EXPECT_EQ(json.value(QStringLiteral("pre_notification_time")).toInteger(), 1800);
    EXPECT_EQ(json.value(QStringLiteral("partner_id")).toArray(),
              QJsonArray({QStringLiteral("u1"), QStringLiteral("u2")}));
}

TEST(AppointmentModelTest, ReadsTheLeadAsSeconds) {
    QJsonObject json = row();
    json.insert(QStringLiteral("pre_notification_time"), 1800);
    EXPECT_EQ(AppointmentModel::fromJson(json).preNotificationTime,
              std::optional<std::chrono::seconds>(30min));
    EXPECT_FALSE(AppointmentModel::fromJson(row()).preNotificationTime);
}

TEST(AppointmentModelTest, FailsWithoutARequiredKey) {
    for (const char* key :
         {"creator_id", "partner_id", "title", "color", "created_at", "start_time", "end_time"}) {
        SCOPED_TRACE(key);
        QJsonObject json = row();
        json.remove(QLatin1String(key));
        EXPECT_THROW(AppointmentModel::fromJson(json), AppointmentFormatError);
    }
}

// Wall-clock texts read in Berlin's zone and written back.
struct LocalTimeCase {
    const char* name;
    QString stored;
    QString shown;      // the local wall clock read
    int offsetSeconds;  // the offset of the moment read
    QString writtenBack;
};

class AppointmentLocalTimeTest : public ::testing::TestWithParam<LocalTimeCase> {};

TEST_P(AppointmentLocalTimeTest, ReadsAWallClockTimeAsAValidLocalMoment) {
    const test::LocalZone zone("Europe/Berlin");
    const LocalTimeCase& c = GetParam();
    QJsonObject json = row();
    json.insert(QStringLiteral("start_time"), c.stored);
    const AppointmentModel m = AppointmentModel::fromJson(json);
    ASSERT_TRUE(m.startTime.isValid());
    EXPECT_EQ(m.startTime.toString(QStringLiteral("yyyy-MM-dd HH:mm")), c.shown);
    EXPECT_EQ(m.startTime.offsetFromUtc(), c.offsetSeconds);
    EXPECT_EQ(m.toJson().value(QStringLiteral("start_time")).toString(), c.writtenBack);
}

INSTANTIATE_TEST_SUITE_P(
    Zones, AppointmentLocalTimeTest,
    ::testing::Values(
        LocalTimeCase{"Winter", QStringLiteral("2026-03-01T09:00:00.000000"),
                      QStringLiteral("2026-03-01 09:00"), 3600, QStringLiteral("2026-03-01T09:00:00.000")},
        LocalTimeCase{"Skipped hour reads as its end", QStringLiteral("2026-03-29T02:30:00"),
                      QStringLiteral("2026-03-29 03:00"), 7200, QStringLiteral("2026-03-29T03:00:00.000")},
        LocalTimeCase{"Repeated hour reads as the earlier", QStringLiteral("2026-10-25T02:30:00"),
                      QStringLiteral("2026-10-25 02:30"), 7200, QStringLiteral("2026-10-25T02:30:00.000")},
        LocalTimeCase{"Microseconds kept", QStringLiteral("2026-03-01T09:00:00.123456"),
                      QStringLiteral("2026-03-01 09:00"), 3600, QStringLiteral("2026-03-01T09:00:00.123456")},
        LocalTimeCase{"One microsecond kept", QStringLiteral("2026-03-01T09:00:00.000001"),
                      QStringLiteral("2026-03-01 09:00"), 3600, QStringLiteral("2026-03-01T09:00:00.000001")},
        LocalTimeCase{"A comma before a short fraction", QStringLiteral("2026-03-01T09:00:00,5"),
                      QStringLiteral("2026-03-01 09:00"), 3600, QStringLiteral("2026-03-01T09:00:00.500")},
        LocalTimeCase{"Digits past the sixth dropped", QStringLiteral("2026-03-01T09:00:00.1234567"),
                      QStringLiteral("2026-03-01 09:00"), 3600, QStringLiteral("2026-03-01T09:00:00.123456")},
        LocalTimeCase{"Skipped hour with a fraction reads as its end",
                      QStringLiteral("2026-03-29T02:30:00.250"), QStringLiteral("2026-03-29 03:00"), 7200,
                      QStringLiteral("2026-03-29T03:00:00.000")}),
    norv::test::CaseName());

TEST(AppointmentModelTest, AWallClockTimeIsReadInTheZoneOfTheMoment) {
    // The same text on the same day, read in a zone without a change of offset, then in one that skips the
    // hour, then in the first again: each reading follows the zone in force.
    QJsonObject json = row();
    json.insert(QStringLiteral("start_time"), QStringLiteral("2026-03-29T02:30:00"));
    const auto shown = [&](const char* zoneName) {
        const test::LocalZone zone(zoneName);
        const QDateTime time = AppointmentModel::fromJson(json).startTime;
        return time.toString(QStringLiteral("HH:mm")) + QStringLiteral(" %1").arg(time.offsetFromUtc());
    };
    EXPECT_EQ(shown("Asia/Seoul"), QStringLiteral("02:30 32400"));
    EXPECT_EQ(shown("Europe/Berlin"), QStringLiteral("03:00 7200"));
    EXPECT_EQ(shown("Asia/Seoul"), QStringLiteral("02:30 32400"));
}

TEST(AppointmentModelTest, WritesATimeOfAnotherZoneAsTheLocalWallClock) {
    const test::LocalZone zone("Asia/Seoul");
    AppointmentModel m = AppointmentModel::fromJson(row());
    // An event time with an offset is one moment: 09:00 in Berlin's summer is 16:00 in Seoul.
    m.startTime = QDateTime::fromString(QStringLiteral("2026-06-03T09:00:00+02:00"), Qt::ISODate);
    m.endTime = QDateTime::fromString(QStringLiteral("2026-06-03T07:30:00Z"), Qt::ISODate);
    const QJsonObject json = m.toJson();
    EXPECT_EQ(json.value(QStringLiteral("start_time")).toString(), QStringLiteral("2026-06-03T16:00:00.000"));
    EXPECT_EQ(json.value(QStringLiteral("end_time")).toString(), QStringLiteral("2026-06-03T16:30:00.000"));
}

}  // namespace
}  // namespace app
