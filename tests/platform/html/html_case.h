#pragma once

#include "tests/support/case_name.h"

namespace norv::test {

// One case of a table: HTML in, the text expected out.
struct HtmlCase {
    const char* name;
    const char16_t* input;
    const char16_t* expected;
};

inline void PrintTo(const HtmlCase& c, std::ostream* out) {
    *out << c.name;
}

}  // namespace norv::test
