/*
 * Checks the value type that carries loading, data or error, together with what is left from an
 * earlier state. A table first fixes the flags and the branch of when() for each shape. The later
 * tests cover how values are lent or moved out, how errors become text, how a new state merges
 * with the previous one and when two states are equal. They need neither a container nor an event
 * loop.
 */
#include "platform/state/async_value.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "tests/platform/state/state_test_support.h"

namespace norv {
namespace {

using test::failure;

using Value = AsyncValue<int>;

// Flags left out of a row stay false, so each row names just the ones that must be true.
struct FlagCase {
    const char* name;
    Value value;
    bool loading = false;
    bool hasValue = false;
    bool hasError = false;
    bool reloading = false;
    const char* shown;  // what when() picks
};

TEST(AsyncValueTest, FlagsAndWhenForEveryShape) {
    const auto error = failure("boom");
    const FlagCase cases[] = {
        {.name = "loading", .value = Value::loading(), .loading = true, .shown = "loading"},
        {.name = "data", .value = Value::data(4), .hasValue = true, .shown = "data"},
        {.name = "error", .value = Value::error(error), .hasError = true, .shown = "error"},
        {.name = "error keeping value",
         .value = Value::error(error, 4),
         .hasValue = true,
         .hasError = true,
         .shown = "error"},
        {.name = "reloading data",
         .value = Value::loading().copyWithPrevious(Value::data(4)),
         .loading = true,
         .hasValue = true,
         .reloading = true,
         .shown = "data"},
        {.name = "retrying error",
         .value = Value::loading().copyWithPrevious(Value::error(error)),
         .loading = true,
         .hasError = true,
         .reloading = true,
         .shown = "loading"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.isLoading(), c.loading);
        EXPECT_EQ(c.value.hasValue(), c.hasValue);
        EXPECT_EQ(c.value.hasError(), c.hasError);
        EXPECT_EQ(c.value.isReloading(), c.reloading);
        // A kept value wins over loading but not over an error: reloading 4 picks "data", while an
        // error that keeps 4 still picks "error". Retrying an error without a value picks
        // "loading".
        const QString shown = c.value.when([](int v) { return QStringLiteral("data"); },
                                           [] { return QStringLiteral("loading"); },
                                           [](std::exception_ptr) { return QStringLiteral("error"); });
        EXPECT_EQ(shown, QString::fromLatin1(c.shown));
    }
}

TEST(AsyncValueTest, ValueAccess) {
    EXPECT_EQ(Value::data(7).value(), 7);
    EXPECT_EQ(Value::error(failure("x"), 7).value(), 7);
    // With neither a value nor an error there is nothing to return or rethrow, so this is a logic
    // error of the caller. An error that keeps a value, as above, returns that value and does not
    // throw.
    EXPECT_THROW((void)Value::loading().value(), std::logic_error);
    try {
        (void)Value::error(failure("disk full")).value();
        FAIL() << "value() of an error must rethrow it";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "disk full");
    }
    EXPECT_EQ(Value::loading().valueOrNull(), std::nullopt);
    EXPECT_EQ(Value::data(7).valueOrNull(), 7);
}

// A reference into a temporary would dangle in `for (x : provider().value())`: the temporary gives its
// value away instead, a held one lends it.
TEST(AsyncValueTest, ATemporaryGivesItsValueAwayAHeldOneLendsIt) {
    using Names = AsyncValue<QStringList>;
    static_assert(std::is_same_v<decltype(Names::data({}).value()), QStringList>);
    static_assert(std::is_same_v<decltype(Names::data({}).valueOrNull()), std::optional<QStringList>>);
    static_assert(std::is_same_v<decltype(std::declval<const Names&>().value()), const QStringList&>);
    static_assert(std::is_same_v<decltype(std::declval<const Names&>().valueOrNull()),
                                 const std::optional<QStringList>&>);

    QStringList seen;
    // The loop keeps the returned list alive until it ends, because value() on a temporary returns
    // the list itself and not a reference into the temporary.
    for (const QString& name : Names::data({QStringLiteral("a"), QStringLiteral("b")}).value())
        seen.append(name);
    EXPECT_EQ(seen, (QStringList{"a", "b"}));
    EXPECT_THROW((void)Names::error(failure("gone")).value(), std::runtime_error);

    const Names held = Names::data({QStringLiteral("kept")});
    // Both accessors lend the same stored object, so the addresses match and no copy is made.
    EXPECT_EQ(&held.value(), &*held.valueOrNull());
    EXPECT_EQ(held.value(), QStringList{"kept"});
}

TEST(AsyncValueTest, ErrorMessageIsUtf8OfWhat) {
    const auto value = Value::error(std::make_exception_ptr(std::runtime_error("저장 실패")));
    EXPECT_EQ(value.errorMessage(), QStringLiteral("저장 실패"));
    // An exception that is not derived from std::exception has no what(), so a fixed text stands
    // in for it.
    EXPECT_EQ(Value::error(std::make_exception_ptr(42)).errorMessage(), QStringLiteral("unknown error"));
    EXPECT_TRUE(Value::data(1).errorMessage().isEmpty());
    // The parameter type of the error handler decides what it gets: this one takes the message,
    // where the table test takes the exception pointer.
    const QString shown = value.when([](int) { return QString(); }, [] { return QString(); },
                                     [](const QString& message) { return message; });
    EXPECT_EQ(shown, QStringLiteral("저장 실패"));
}

TEST(AsyncValueTest, CopyWithPrevious) {
    const auto error = failure("e");
    // Data ignores the previous state. An error takes over the previous value only when it has
    // none of its own, so 5 beats 1. Loading takes over both the value and the error.
    EXPECT_EQ(Value::data(2).copyWithPrevious(Value::data(1)), Value::data(2));
    EXPECT_EQ(Value::error(error).copyWithPrevious(Value::data(1)), Value::error(error, 1));
    EXPECT_EQ(Value::error(error, 5).copyWithPrevious(Value::data(1)), Value::error(error, 5));
    const auto reloading = Value::loading().copyWithPrevious(Value::error(error, 1));
    EXPECT_TRUE(reloading.isLoading());
    EXPECT_EQ(reloading.valueOrNull(), 1);
    EXPECT_EQ(reloading.error(), error);
}

TEST(AsyncValueTest, Equality) {
    const auto error = failure("e");
    EXPECT_EQ(Value::loading(), Value());
    EXPECT_NE(Value::data(1), Value::data(2));
    EXPECT_NE(Value::data(1), Value::loading().copyWithPrevious(Value::data(1)));
    EXPECT_EQ(Value::error(error), Value::error(error));
    // Errors are equal when they hold the same exception object; the same message in two
    // exceptions is not enough.
    EXPECT_NE(Value::error(error), Value::error(failure("e")));

    struct NoEquality {};
    // Comparison is available only when the value type has it, so a type without it can still be
    // wrapped but not compared.
    static_assert(!std::equality_comparable<AsyncValue<NoEquality>>);
    static_assert(std::equality_comparable<Value>);
}

}  // namespace
}  // namespace norv
