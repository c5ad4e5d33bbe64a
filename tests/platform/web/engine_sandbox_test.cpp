#include "platform/web/engine_sandbox.h"

#include <gtest/gtest.h>

namespace norv::web {
namespace {

// The engine ends the program where its sandbox cannot start: as root, or without user namespaces. There
// the views go without it; what the user set stays as it is.
TEST(EngineSandboxTest, GoesWithoutTheSandboxOnlyWhereItCannotRun) {
    const struct {
        const char* name;
        SandboxFacts facts;
        const char* obstacle;
    } cases[] = {
        {"user with namespaces", {false, true, "", ""}, ""},
        {"root", {true, true, "", ""}, "the program runs as root"},
        {"root without namespaces", {true, false, "", ""}, "the program runs as root"},
        {"no namespaces",
         {false, false, "", "--log-level=3"},
         "this system does not let the program make user namespaces"},
        {"root, switched off by the variable", {true, true, "1", ""}, ""},
        {"root, switched off by a flag", {true, true, "", "--log-level=3 --no-sandbox"}, ""},
        {"no namespaces, switched off", {false, false, "", "--no-sandbox"}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(sandboxObstacle(c.facts), QString::fromUtf8(c.obstacle)) << c.name;
}

}  // namespace
}  // namespace norv::web
