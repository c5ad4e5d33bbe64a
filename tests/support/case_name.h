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

// Names each case of a table after its `name` field, which says what the case checks.
struct CaseName {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return testName(info.param.name);
    }
};

}  // namespace norv::test
