#pragma once

#include <cstdio>
#include <cstdlib>

// A broken invariant is a finding: report it and stop, so the fuzzer keeps the input.
#define NORV_FUZZ_CHECK(condition)                                                             \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (false)
