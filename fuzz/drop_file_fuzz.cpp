// Drop-file bytes through the three readers, from memory. The first byte picks the kind. Whatever
// the bytes, a file the readers take must give what start-up relies on: a caller's name, minutes
// left from 1 to 32767, a node and record number from 1, a comm type of 0 to 2 and a handle of -1
// or more for DOOR32.SYS; a file they refuse must say why.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_driver.h"
#include "kit/core/drop_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    constexpr drop_file_kind kinds[] = {drop_file_kind::door32_sys, drop_file_kind::door_sys,
                                        drop_file_kind::dorinfo_def};
    drop_file_kind kind = kinds[data[0] % 3];
    std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    drop_file d;
    counted_string<80> problem;
    if (!parse_drop_file(kind, bytes, d, problem)) {
        fuzz_check(!problem.empty(), "a refusal says why");
        return 0;
    }
    fuzz_check(!d.user_name.empty(), "a caller's name");
    fuzz_check(d.minutes_left >= 1 && d.minutes_left <= 32767, "minutes left");
    fuzz_check(d.node >= 1 && d.record_number >= 1 && d.security >= 0, "node, record, security");
    if (kind == drop_file_kind::door32_sys)
        fuzz_check(d.comm_type >= 0 && d.comm_type <= 2 && d.handle >= -1, "comm type and handle");
    return 0;
}

#if !defined(ACDOOR_LIBFUZZER)
int main(int argc, char** argv) {
    return run_fuzz_corpus(argc, argv);
}
#endif
