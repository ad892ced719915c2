// Waits in the kit's delay (10000 ms, or the milliseconds given as the argument), so that the
// idle benchmark can measure what a waiting door costs the host.
#include "kit/services/text_tools.h"
#include "kit/services/time_tools.h"
#include "pc/runtime.h"

namespace {

void wait_body() {
    int32_t ms = pc::param_count() >= 1 ? digits_value(pc::param_str(1)) : 10000;
    delay_ms(ms);
}

}  // namespace

int main(int argc, char** argv) { return pc::run_program(argc, argv, wait_body); }
