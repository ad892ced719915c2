// The plain driver of a fuzz target built without libFuzzer: runs the target's entry once over
// every file named on the command line and every file in every directory named (the seed corpus).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <stdlib.h>

#include "pc/machine.h"
#include "pc/runtime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// A finding: what broke, then abort so that the fuzzer keeps the input.
inline void fuzz_check(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "broken: %s\n", what);
    abort();
}

// The machine, once per process, headless, with the local console discarded. Nothing a parser does
// may end the program: a halt is a finding.
inline bool fuzz_start_machine() {
    static bool started = false;
    if (started) return false;
    started = true;
    setenv("MOS_CONSOLE", "none", 1);
    pc::machine_start();
    pc::test::set_halt_replacement([](int code) {
        std::fprintf(stderr, "halted with exit code %d\n", code);
        abort();
    });
    pc::set_default_output([](const char*, size_t) {});
    return true;
}

inline int run_fuzz_corpus(int argc, char** argv) {
    int runs = 0;
    auto run_file = [&](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        ++runs;
    };
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path path(argv[i]);
        if (std::filesystem::is_directory(path)) {
            for (const auto& entry : std::filesystem::directory_iterator(path))
                if (entry.is_regular_file()) run_file(entry.path());
        } else {
            run_file(path);
        }
    }
    std::printf("%d inputs run\n", runs);
    return runs > 0 ? 0 : 1;
}
