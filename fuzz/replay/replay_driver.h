#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace norv::fuzz {

// A fuzz target as libFuzzer sees it: its entry point and the optional set-up run once before it.
struct FuzzTarget {
    const char* name;
    int (*testOneInput)(const uint8_t* data, size_t size);
    int (*initialize)(int* argc, char*** argv);  // null when the target defines none
};

// `<program> <target> <file or folder>...`: calls the target once for every file named or found below the
// folders, in path order, as libFuzzer does when it replays inputs. A crash on an input is reported with the
// input's path and ends the program by the same signal; bad arguments and no inputs at all exit with 2.
// After the last input the program ends with 0 at once, without running static destructors.
int replayMain(int argc, char** argv, std::span<const FuzzTarget> targets);

}  // namespace norv::fuzz
