#include "fuzz/replay/replay_driver.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace norv::fuzz {
namespace {

// What a crash reports, written before each input so that the signal handler only has to copy it out.
char crashReport[4096];
size_t crashReportLength = 0;

void reportCrash(int signal) {
    (void)!write(STDERR_FILENO, crashReport, crashReportLength);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void setCrashReport(const char* target, const std::string& when) {
    const int length =
        std::snprintf(crashReport, sizeof crashReport, "fuzz_replay: %s crashed %s\n", target, when.c_str());
    crashReportLength = std::min(size_t(std::max(length, 0)), sizeof crashReport - 1);
}

// The files named, and those below the folders named, each group in path order; false when a name is missing.
bool collectInputs(char** names, int count, std::vector<std::filesystem::path>& inputs) {
    namespace fs = std::filesystem;
    for (int i = 0; i < count; ++i) {
        const fs::path name(names[i]);
        std::error_code error;
        if (fs::is_regular_file(name, error)) {
            inputs.push_back(name);
            continue;
        }
        if (!fs::is_directory(name, error)) {
            std::fprintf(stderr, "fuzz_replay: no such file or folder: %s\n", names[i]);
            return false;
        }
        std::vector<fs::path> found;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(name))
            if (entry.is_regular_file()) found.push_back(entry.path());
        std::sort(found.begin(), found.end());
        inputs.insert(inputs.end(), found.begin(), found.end());
    }
    return true;
}

bool readFile(const std::filesystem::path& path, std::vector<uint8_t>& bytes) {
    std::ifstream file(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad();
}

}  // namespace

int replayMain(int argc, char** argv, std::span<const FuzzTarget> targets) {
    const auto target =
        argc < 2 ? targets.end() : std::find_if(targets.begin(), targets.end(), [&](const FuzzTarget& t) {
            return std::strcmp(t.name, argv[1]) == 0;
        });
    if (target == targets.end()) {
        std::fprintf(stderr,
                     "usage: %s <target> <file or folder>...\ntargets:", argc > 0 ? argv[0] : "fuzz_replay");
        for (const FuzzTarget& t : targets) std::fprintf(stderr, " %s", t.name);
        std::fprintf(stderr, "\n");
        return 2;
    }
    std::vector<std::filesystem::path> inputs;
    if (!collectInputs(argv + 2, argc - 2, inputs)) return 2;
    if (inputs.empty()) {
        std::fprintf(stderr, "fuzz_replay: no inputs for %s\n", target->name);
        return 2;
    }

    for (const int signal : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) std::signal(signal, &reportCrash);
    setCrashReport(target->name, "while initialising");
    if (target->initialize) target->initialize(&argc, &argv);
    std::vector<uint8_t> bytes;
    for (const std::filesystem::path& input : inputs) {
        if (!readFile(input, bytes)) {
            std::fprintf(stderr, "fuzz_replay: cannot read %s\n", input.c_str());
            return 2;
        }
        setCrashReport(target->name, "on input " + input.string());
        // A buffer of exactly the input's size, never null, as libFuzzer hands it over.
        const std::unique_ptr<uint8_t[]> data(new uint8_t[bytes.size()]);
        std::copy(bytes.begin(), bytes.end(), data.get());
        target->testOneInput(data.get(), bytes.size());
    }
    std::printf("fuzz_replay: %s passed %zu inputs\n", target->name, inputs.size());
    // Ends without the static destructors: this program links all of App, and the teardown of the Qt
    // modules that brings (a target's static application dies after the statics its destructor uses) is
    // no part of what a target checks; under libFuzzer each target links only the sources it reads.
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace norv::fuzz
