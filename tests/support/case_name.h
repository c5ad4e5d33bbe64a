#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace norv::test {

// `text` as a test name, which gtest allows only letters, digits and '_' in: every run of other characters
// becomes one '_', none at either end.
inline std::string testName(std::string_view text) {
    std::string name;
    bool gap = false;
    for (const char c : text) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!kept) {
            gap = !name.empty();
            continue;
        }
        if (gap) name += '_';
        gap = false;
        name += c;
    }
    return name;
}

// The one name generator of parameterised suites, so test names say what a case checks and carry no bytes.
// A case is named after its `name` field; a parameter without one (an enum, a size) after what
// `caseName(parameter)` says, a function declared beside the parameter's type.
struct CaseName {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        if constexpr (requires { std::string_view(info.param.name); })
            return testName(std::string_view(info.param.name));
        else
            return testName(caseName(info.param));
    }
};

}  // namespace norv::test
