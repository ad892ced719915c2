// PCBOARD.DAT bytes through the reader's parsing (the line stream, the typed conversions, the
// table of lines and the checks), on a headless machine. A libFuzzer target when built with clang;
// otherwise a plain program that runs the same entry over the files and directories it is given.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "fuzz_driver.h"

#include "kit/core/pcboard_dat.h"
#include "kit/core/pcboard_setup.h"
#include "kit/services/heap_string.h"
#include "pc/machine.h"
#include "pc/runtime.h"

namespace {

void discard(const char*, size_t) {}

// Nothing in the parse may end the program: a halt is a finding.
void halt_is_a_finding(int code) {
    std::fprintf(stderr, "the PCBOARD.DAT parse halted with exit code %d\n", code);
    abort();
}

void start_machine_once() {
    static bool started = false;
    if (started) return;
    started = true;
    setenv("MOS_CONSOLE", "none", 1);
    pc::machine_start();
    pc::test::set_halt_replacement(halt_is_a_finding);
    pc::set_default_output(discard);
}

void check(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "broken after the PCBOARD.DAT parse: %s\n", what);
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    start_machine_once();
    parse_pcboard_dat(std::string_view(reinterpret_cast<const char*>(data), size));
    const pcboard_setup_record& s = pcboard_setup;
    check(heap_text(s.sysop_name).size() <= 254 && heap_text(s.users_path).size() <= 254, "heap text width");
    check(heap_text(s.caller_log_path).size() <= 255, "caller-log path width");
    check(s.default_colour.size() <= 8 && s.event_time.size() <= 7 && s.archive_extension.size() <= 4,
          "fixed setting width");
    return 0;
}

#if !defined(ACDOOR_LIBFUZZER)
int main(int argc, char** argv) { return run_fuzz_corpus(argc, argv); }
#endif
