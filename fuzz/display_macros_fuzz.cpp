// Lines of a sysop's display file through the dollar-macro expansion, on a headless machine with
// caller data of full widths. Whatever the line: the result stays within 255 characters, and a line
// without '$' comes back unchanged.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "formats/counted_string.h"
#include "fuzz_driver.h"
#include "kit/core/kit_state.h"
#include "kit/io/display_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (fuzz_start_machine()) {
        user_name = "$NAME$ $FIRST$ $TIME$ $NAME$ $NAME$ $C$";  // values that hold macros again
        first_name = "$FIRST$$SYSOP$";
    }
    std::string_view input(reinterpret_cast<const char*>(data), size);
    counted_string<255> line = input;
    counted_string<255> before = line;
    expand_macros(line);
    fuzz_check(line.size() <= 255, "line width");
    if (before.view().find('$') == std::string_view::npos) fuzz_check(line == before, "a line without macros changed");
    return 0;
}

#if !defined(ACDOOR_LIBFUZZER)
int main(int argc, char** argv) { return run_fuzz_corpus(argc, argv); }
#endif
