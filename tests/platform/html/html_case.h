#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace norv::test {

// One case of a table: HTML in, the text expected out.
struct HtmlCase {
    const char* name;
    const char16_t* input;
    const char16_t* expected;
};

// Names a case of a table after its `name` field, with everything but letters and digits made '_'.
struct CaseName {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        std::string name;
        for (const char* p = info.param.name; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    }
};

}  // namespace norv::test
