// A small program on the kit that ends through the fatal exit, for the end-to-end tests.
//   fatal_demo MODE      caller on COM1 (line from MOS_COM1), BIOS serial services
//   MODE fatal:    greets the caller, waits for one key, then fatal_error("Demo stopped on
//   purpose") MODE runtime:  the same, but ends in run-time error 200 through the exit chain
// The caller log is CALLER in the current directory; "$door.err" is written there too.
// Events go to standard error, one per line, for the scripts to read.
#include <cstdio>
#include <string>

#include "kit/core/fatal_exit.h"
#include "kit/core/kit_state.h"
#include "kit/core/pcboard_setup.h"
#include "kit/core/pcboard_sys.h"
#include "kit/io/caller_output.h"
#include "kit/io/local_console.h"
#include "kit/io/serial_driver.h"
#include "kit/services/heap_strings.h"
#include "pc/runtime.h"

namespace {

void note(const std::string& event) {
    std::fprintf(stderr, "%s\n", event.c_str());
}

void body() {
    std::string mode(pc::param_str(1));
    bind_local_screen();
    previous_exit_proc = pc::exit_proc;
    pc::exit_proc = runtime_error_exit;
    set_initial_pcboard_sys();
    local_login = false;
    program_name = "FatalDemo";
    savestr(pcboard_setup.caller_log_path, "CALLER");
    pcboard_setup.comm_port = 0;
    use_bios_serial = true;
    open_port();
    display_line("fatal demo ready, press a key");
    note("ready");
    uint8_t key = read_caller_byte();
    note("key " + std::to_string(key));
    if (mode == "runtime") pc::runtime_error(200);
    fatal_error("Demo stopped on purpose");
}

}  // namespace

int main(int argc, char** argv) {
    return pc::run_program(argc, argv, body);
}
