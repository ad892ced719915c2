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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_start_machine();
    parse_pcboard_dat(std::string_view(reinterpret_cast<const char*>(data), size));
    const pcboard_setup_record& s = pcboard_setup;
    fuzz_check(heap_text(s.sysop_name).size() <= 254 && heap_text(s.users_path).size() <= 254, "heap text width");
    fuzz_check(heap_text(s.caller_log_path).size() <= 255, "caller-log path width");
    fuzz_check(s.default_colour.size() <= 8 && s.event_time.size() <= 7 && s.archive_extension.size() <= 4,
          "fixed setting width");
    return 0;
}

#if !defined(ACDOOR_LIBFUZZER)
int main(int argc, char** argv) { return run_fuzz_corpus(argc, argv); }
#endif
