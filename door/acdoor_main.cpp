// acdoor's entry point: the machine runs the door; the kit's program initialisation comes first,
// then the door's main program from kit_start to kit_stop.
#include "door/area_search.h"
#include "door/banner.h"
#include "door/door_settings.h"
#include "door/menus.h"
#include "kit/core/kit_state.h"
#include "kit/core/startup.h"
#include "kit/io/caller_output.h"
#include "kit/io/local_console.h"
#include "kit/io/serial_driver.h"
#include "kit/services/time_tools.h"
#include "pc/node_attach.h"
#include "pc/runtime.h"

namespace {
// The closing lines stay readable for a moment before the kit hands the node back (not when the
// line is known gone: nobody reads them).
constexpr int32_t closing_pause_ms = 500;

void centred_line(counted_string<20> (*colour)(), std::string_view text) {
    counted_string<255> line = colour();
    line += centre_text(text, screen_text_width).view();
    display_line(line);
}

void acdoor_main() {
    bind_local_screen();
    kit_core_init();
    kit_io_init();

    kit_start();
    program_name = "TR09-14";
    clear_screen();
    read_door_settings();
    load_area_table();
    graphics_mode = true;  // colour and cursor sequences go to every caller
    show_banner();
    display_newline();
    main_menu();

    show_banner();
    centred_line(colour_blue, "Thank you for using");
    display_newline();
    centred_line(colour_white, "PCBoard Roster ");
    line_wait_ms(closing_pause_ms);
    kit_stop(false);
}
}  // namespace

namespace {
// What --help and --version print; every other command line goes to the door.
constexpr std::string_view usage_text =
    "Usage: acdoor CONFIG_FILE SYSTEM_DIR [MODE] [LOCAL]\n"
    "       acdoor --attach [NODE|PATH]\n"
    "       acdoor --nodes [--json]\n"
    "       acdoor --help | --version\n"
    "The area code door for PCBoard: the caller looks up bulletin boards by telephone area code.\n"
    "  CONFIG_FILE  the door's settings file\n"
    "  SYSTEM_DIR   PCBoard's directory (PCBOARD.SYS, PCBOARD.DAT), a DOS or host path; or the\n"
    "               path of a host's drop file: DOOR32.SYS, DOOR.SYS, DORINFOn.DEF, PCBOARD.SYS\n"
    "  MODE         the mode letter (-, N, R or G) as PCBoard passes it; a second letter G\n"
    "               turns off the page-length More: pauses of display files (not those of the\n"
    "               board listings)\n"
    "  LOCAL        a local run for the sysop at the node's keyboard\n"
    "      --attach   show a running node's local screen here and type as its keyboard\n"
    "                 (Ctrl-] detaches; the call goes on)\n"
    "      --nodes    list the running nodes (--json for scripts)\n"
    "      --help     display this help and exit\n"
    "      --version  output version information and exit\n"
    "The machine is set up through the environment (MOS_DRIVE_C, MOS_COM1, MOS_CONSOLE, ...).\n"
    "Exit status: 0 every orderly return, 1 a refused drop file (--attach: no node there, or the\n"
    "node refused), 2 a bad MOS_* setting or command line, 99 a fatal error ($door.err says why).\n"
    "See acdoor(1) and acdoor-settings(5).\n";
constexpr std::string_view version_text = "acdoor " ACDOOR_VERSION "\n";
}  // namespace

int main(int argc, char** argv) {
    if (pc::answer_help_or_version(argc, argv, usage_text, version_text)) return 0;
    pc::answer_node_command(argc, argv);  // --attach, --nodes: they end the process
    return pc::run_program(argc, argv, acdoor_main);
}
