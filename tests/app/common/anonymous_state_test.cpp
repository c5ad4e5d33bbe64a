/*
 * Checks how the anonymous state in a provider container changes as its notifier is called. Each
 * table row gets a fresh container, replays its calls through the notifier, then reads the state
 * back and compares the number of notifications. In these rows a call without a name keeps the
 * stored one. Further tests cover the copy operation alone and a state that outlives its last
 * listener.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QString>
#include <optional>
#include <vector>

#include "app/common/anonymous/view_models/anonymous_notifier.h"
#include "platform/state/provider_container.h"
#include "tests/support/qt_printers.h"

namespace {

// One setAnonymous call; an empty optional leaves the name out, which is not the same as passing a
// name of spaces.
struct Call {
    bool anonymous;
    std::optional<QString> name;
};

// The flag and the name are independent, so a name can be stored while the flag is false.
struct Expected {
    bool anonymous;
    std::optional<QString> name;
};

struct StateCase {
    const char* label;
    std::vector<Call> calls;
    Expected after;
};

// Built on first use and kept for the process, so the returned reference stays valid.
const std::vector<StateCase>& stateCases() {
    static const std::vector<StateCase> cases = {
        {"nothing set", {}, {false, std::nullopt}},
        {"on with a name", {{true, QStringLiteral("익명123")}}, {true, QStringLiteral("익명123")}},
        {"off without a name keeps it",
         {{true, QStringLiteral("익명123")}, {false, std::nullopt}},
         {false, QStringLiteral("익명123")}},
        {"on again without a name restores it",
         {{true, QStringLiteral("익명123")}, {false, std::nullopt}, {true, std::nullopt}},
         {true, QStringLiteral("익명123")}},
        {"a new name replaces the old",
         {{true, QStringLiteral("a")}, {true, QStringLiteral("b")}},
         {true, QStringLiteral("b")}},
        {"spaces only are a name", {{true, QStringLiteral("  ")}}, {true, QStringLiteral("  ")}},
        {"off with a name stores it",
         {{false, QStringLiteral("later")}, {true, std::nullopt}},
         {true, QStringLiteral("later")}},
        {"on without any name", {{true, std::nullopt}}, {true, std::nullopt}},
    };
    return cases;
}

TEST(AnonymousState, SetAnonymousFollowsTheTable) {
    for (const auto& c : stateCases()) {
        SCOPED_TRACE(c.label);
        norv::ProviderContainer container;
        int notifications = 0;
        // The listener is attached before the first call and kept alive through the row. Attaching
        // alone does not fire it: the row without calls expects a count of 0.
        auto subscription =
            container.listen(app::anonymousProvider, [&](const app::AnonymousState&) { ++notifications; });
        auto& notifier = container.notifier(app::anonymousProvider);
        // The calls build on each other: storing "later" with the flag off and then switching on
        // without a name ends as true with "later".
        for (const auto& call : c.calls) notifier.setAnonymous(call.anonymous, call.name);
        const app::AnonymousState state = container.read(app::anonymousProvider);
        EXPECT_EQ(state.isAnonymous(), c.after.anonymous);
        EXPECT_EQ(state.name(), c.after.name);
        // Every call replaces the state and tells the listeners, even one that changes nothing.
        EXPECT_EQ(notifications, static_cast<int>(c.calls.size()));
    }
}

TEST(AnonymousState, CopyWithKeepsWhatIsLeftOut) {
    const app::AnonymousState start(true, QStringLiteral("처음"));
    // The two inputs come first, then the outcome. The expected name is not optional, because the
    // starting state has one and leaving the argument out cannot erase it.
    struct CopyCase {
        std::optional<bool> flag;
        std::optional<QString> name;
        bool anonymous;
        QString expectedName;
    };
    const CopyCase cases[] = {
        {std::nullopt, std::nullopt, true, QStringLiteral("처음")},
        {false, std::nullopt, false, QStringLiteral("처음")},
        {std::nullopt, QStringLiteral("둘"), true, QStringLiteral("둘")},
        {false, QStringLiteral("셋"), false, QStringLiteral("셋")},
    };
    for (const auto& c : cases) {
        // With false and no name, the flag turns from true to false and the name stays as it was
        // in start.
        const app::AnonymousState copy = start.copyWith(c.flag, c.name);
        EXPECT_EQ(copy.isAnonymous(), c.anonymous);
        EXPECT_EQ(copy.name(), c.expectedName);
    }
    // Every copy is taken from the same start, so it has to be unchanged after the loop.
    EXPECT_EQ(start.name(), QStringLiteral("처음"));
    EXPECT_FALSE(app::AnonymousState().isAnonymous());
    EXPECT_FALSE(app::AnonymousState().name().has_value());
}

// The provider is never disposed: the state survives the last listener going away.
TEST(AnonymousState, SurvivesWithoutListeners) {
    norv::ProviderContainer container;
    {
        // The inner scope ends the only subscription before the state is read.
        auto subscription = container.listen(app::anonymousProvider, [](const app::AnonymousState&) {});
        container.notifier(app::anonymousProvider).setAnonymous(true, QStringLiteral("게시자"));
    }
    // A disposal could be queued rather than immediate, so pending events are delivered first;
    // reading straight away would not show that the state outlives them.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    const app::AnonymousState state = container.read(app::anonymousProvider);
    EXPECT_TRUE(state.isAnonymous());
    EXPECT_EQ(state.name(), QStringLiteral("게시자"));
}

}  // namespace
