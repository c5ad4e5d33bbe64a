// A planted fuzz target for the replay driver's test: it fails on the inputs "abort" (a broken check),
// "throw" (an exception that escapes) and "segv" (a memory fault), and passes on any other input.
// "abort at exit" leaves an abort behind for the program's teardown, which the driver does not run.
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "fuzz/replay/replay_driver.h"

namespace {

bool initialized = false;

int initialize(int*, char***) {
    initialized = true;
    return 0;
}

int testOneInput(const uint8_t* data, size_t size) {
    NORV_FUZZ_CHECK(initialized && data != nullptr);
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    NORV_FUZZ_CHECK(input != "abort");
    if (input == "throw") throw std::runtime_error("planted exception");
    if (input == "segv") std::raise(SIGSEGV);
    if (input == "abort at exit") std::atexit(&std::abort);
    return 0;
}

const norv::fuzz::FuzzTarget kTargets[] = {{"planted", &testOneInput, &initialize}};

}  // namespace

int main(int argc, char** argv) {
    return norv::fuzz::replayMain(argc, argv, kTargets);
}
