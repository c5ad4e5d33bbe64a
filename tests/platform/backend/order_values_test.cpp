// Two column values are placed in a list's order only where both backends agree on it from the values alone.

#include "platform/backend/order_values.h"

#include <gtest/gtest.h>

#include <QJsonValue>
#include <optional>

namespace norv::backend {
namespace {

// Checks compareOrderValues and zonedInstant against tables of literal inputs. An expected order
// of -1, 0 or 1 means the pair can be placed, and std::nullopt means the values alone do not
// settle it. Each pair is compared in both directions. Zoned times are read as microseconds since
// the epoch, with std::nullopt for text that is refused.
struct OrderCase {
    const char* name;
    QJsonValue a;
    QJsonValue b;
    std::optional<int> order;
};

TEST(OrderValues, ComparesOnlyWhatNeedsNoCollation) {
    const QJsonValue null(QJsonValue::Null);
    const OrderCase cases[] = {
        {"numbers", 2, 10, -1},
        {"equal numbers", 3.5, 3.5, 0},
        {"uuids by their hex digits", "0f000000-0000-4000-8000-000000000000",
         "a0000000-0000-4000-8000-000000000000", -1},
        {"uuids differing late", "12345678-1234-4234-8234-123456789abd",
         "12345678-1234-4234-8234-123456789abc", 1},
        {"the same uuid", "12345678-1234-4234-8234-123456789abc", "12345678-1234-4234-8234-123456789abc", 0},
        {"upper-case hex is no canonical uuid", "0F000000-0000-4000-8000-000000000000",
         "a0000000-0000-4000-8000-000000000000", std::nullopt},
        {"times of the embedded backend", "2026-01-01T00:00:01.000000+00:00",
         "2026-01-01T00:00:00.500000+00:00", 1},
        {"times with and without a fraction", "2026-01-01T00:00:00+00:00", "2026-01-01T00:00:00.25+00:00",
         -1},
        {"times ending in Z", "2025-12-31T23:59:59Z", "2026-01-01T00:00:00Z", -1},
        // By instant the first is later, by text earlier: a text column would sort them the other way.
        {"instant and text disagree", "2026-01-01T08:00:00+09:00", "2025-12-31T23:30:00+00:00", std::nullopt},
        {"one instant in two zones", "2026-01-01T09:00:00+09:00", "2026-01-01T00:00:00+00:00", std::nullopt},
        {"wall-clock times", "2026-01-01T00:00:00", "2026-01-02T00:00:00", std::nullopt},
        {"plain texts", "apple", "banana", std::nullopt},
        {"the same text", "apple", "apple", 0},
        {"a number and a text", 1, "1", std::nullopt},
        {"nulls", null, null, std::nullopt},
        {"a null and a number", null, 1, std::nullopt},
        {"booleans", false, true, std::nullopt},
    };
    for (const OrderCase& c : cases) {
        // The case name goes into the message because the loop runs every pair in one test, and a
        // failure would otherwise not tell which pair it was.
        EXPECT_EQ(compareOrderValues(c.a, c.b), c.order) << c.name;
        // Swapping the arguments must flip the sign: -1 becomes 1, and 0 stays 0. An undecided
        // pair has nothing to negate and must stay undecided.
        const std::optional<int> reversed = c.order ? std::optional<int>(-*c.order) : std::nullopt;
        EXPECT_EQ(compareOrderValues(c.b, c.a), reversed) << c.name << ", reversed";
    }
}

TEST(OrderValues, ReadsZonedTimes) {
    const struct {
        const char* text;
        // Counted from 1970-01-01T00:00:00Z. The offset is taken off the wall time, so midnight at
        // -0130 is 90 minutes later in UTC: 5400 s * 1000000. Digits past the sixth are cut, not
        // rounded: .0000019 gives 1.
        std::optional<qint64> micros;
    } cases[] = {
        {"1970-01-01T00:00:00Z", 0},
        {"1970-01-01 00:00:01.5+00", 1500000},
        {"1970-01-01T09:00:00+09:00", 0},
        {"1970-01-01T00:00:00-0130", 5400LL * 1000000},
        {"1970-01-01T00:00:00.0000019Z", 1},
        {"2026-02-30T00:00:00Z", std::nullopt},
        {"2026-01-01T24:00:00Z", std::nullopt},
        {"2026-01-01T00:00:00", std::nullopt},
        {"2026-01-01T00:00:00.Z", std::nullopt},
        {"2026-01-01T00:00:00+9", std::nullopt},
        {"2026-01-01", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(zonedInstant(QString::fromUtf8(c.text)), c.micros) << c.text;
}

}  // namespace
}  // namespace norv::backend
