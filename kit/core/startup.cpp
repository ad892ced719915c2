// The frame of a door run: initialisation from the command line, the remote or local start, and
// the orderly end with the exit summary and the write-backs.
#include "kit/core/startup.h"

#include <algorithm>

#include "formats/counted_string.h"
#include "kit/console/status_line.h"
#include "kit/core/door_files.h"
#include "kit/core/fatal_exit.h"
#include "kit/core/host_start.h"
#include "kit/core/kit_state.h"
#include "kit/core/logs.h"
#include "kit/core/pcboard_dat.h"
#include "kit/core/pcboard_setup.h"
#include "kit/core/pcboard_sys.h"
#include "kit/core/time_limits.h"
#include "kit/core/user_record.h"
#include "kit/io/caller_input.h"
#include "kit/io/caller_output.h"
#include "kit/io/display_files.h"
#include "kit/io/local_console.h"
#include "kit/io/serial_driver.h"
#include "kit/services/heap_strings.h"
#include "kit/services/text_streams.h"
#include "kit/services/text_tools.h"
#include "kit/services/time_tools.h"
#include "pc/dos.h"
#include "pc/node_console.h"
#include "pc/regs.h"
#include "pc/runtime.h"
#include "pc/settings.h"

namespace {

constexpr std::string_view sign_off_text = "Mosaic door kit 3.0 of 06-02-89";
constexpr std::string_view asterisk_row =
    "**************************************************************";  // 62
static_assert(asterisk_row.size() == 62);

// The environment variable as a DOS program sees it, cut to `limit` characters.
template <int N>
counted_string<N> environment_value(std::string_view name) {
    counted_string<20> cut_name(name);
    return counted_string<N>(pc::dos_environment_value(cut_name.view()));
}

// GetDir of the current drive: drive letter, colon, backslash and the directory DOS reports;
// empty when DOS cannot name it (a host directory deeper than its 63 characters).
counted_string<start_dir_limit> current_directory() {
    pc::Regs r;
    r.ax = 0x1900;
    pc::int21(r);
    counted_string<start_dir_limit> dir;
    dir.append(char('A' + r.al()));
    dir.append(":\\");
    char path[65] = {};
    pc::Regs g;
    g.ax = 0x4700;
    g.set_dl(0);
    g.ds_dx = path;
    pc::int21(g);
    if (g.carry) return {};
    dir.append(std::string_view(path, std::find(path, path + 64, '\0') - path));
    return dir;
}

// The door settings file's first line: the serial path and the local echo (remote runs only).
void read_kit_config() {
    start_dir = current_directory();
    use_bios_serial = true;
    local_echo = true;
    if (config_file_name == "NONE") return;
    dos_text config;
    assign_dos_text(config, config_file_name);
    if (!reset_dos_text(config)) cant_open_error(config_file_name);
    counted_string<255> line;
    read_text_line(config, line, 256);
    upcase_text(line);
    if (!local_login && !line.empty()) {
        char first = line[0];
        if (first == 'I' || first == 'H') use_bios_serial = false;
        if (first == 'P') local_echo = false;
    }
    close_dos_text(config);
}

void local_setup() {
    mode_letter = 'K';
    start_dir = current_directory();
    fill_local_pcboard_sys();
    read_pcboard_dat();
    load_user();
    complete_local_pcboard_sys();
}

void exit_summary() {
    bool quick_logoff = !input_buffer.empty() && input_buffer[0] == 'Q';
    update_user_logoff();
    int16_t now = int16_t(minute_of_day());
    int16_t minutes_shown = int16_t(now - login_minute());
    if (now < login_minute()) minutes_shown = int16_t(minutes_shown + 1440);
    line_count = -10000;
    // The caller who did not leave on his own gets the board's log-off screen, as PCBoard shows it
    // at its own log-off; kept on purpose (README, "Decisions kept").
    if (!quick_logoff)
        display_file_styled(heap_text(pcboard_setup.logoff_file), line_style::verbatim_lines);

    // The summary's caller-log entries go into the log together, at the end of the summary.
    hold_caller_log();
    display_newline();
    counted_string<40> used("Minutes Used: ");
    used.append(int_text(minutes_shown));
    log_line(used, true);
    display_newline();

    counted_string<60> thanks("Thanks for calling, ");
    thanks.append(first_name);
    display_green(thanks);
    display_line("!");
    default_colour();

    counted_string<128> entry(date_text());
    entry.append(" (");
    entry.append(time_text());
    entry.append(") ");
    if (pcboard_setup.network) {
        entry.append('(');
        entry.append(heap_text(pcboard_setup.node_number));
        entry.append(')');
    }
    entry.append(' ');
    entry.append(user_name);
    entry.append(mode_letter == 'G' ? " Off Automatically" : " Off Abnormally");
    caller_log_write(entry);
    caller_log_write(asterisk_row);

    bool event = event_due();
    if (event) {
        counted_string<40> ran("Scheduled Event ran at ");
        ran.append(time_text());
        log_line(ran, false);
        caller_log_write(asterisk_row);
    }
    release_caller_log();
    if (event) {
        if (!host_run) move_file(join_path(system_dir, "EVENT.SYS"), join_path(system_dir, "EVENT.BAT"));
        event_ran = true;
    }

    if (pcboard_setup.exit_to_dos_after_call && sysop_flag() == ' ') set_sysop_flag('X');
    exit_phase = -77;
}

}  // namespace

bool env_switch(std::string_view name) {
    counted_string<20> value = environment_value<20>(name);
    upcase_text(value);
    return value == "ON";
}

void install_break_handling() {
    pc::Regs r;
    r.ax = 0x3301;  // break checking: off
    r.set_dl(0);
    pc::int21(r);

    pc::Regs v;
    v.ax = 0x2523;  // Ctrl-Break / Ctrl-C vector
    v.ds_dx = reinterpret_cast<void*>(&ignore_break);
    pc::int21(v);

    previous_exit_proc = pc::exit_proc;
    pc::exit_proc = runtime_error_exit;
}

void kit_core_init() {
    set_initial_pcboard_sys();
    std::fill(std::begin(user_record), std::end(user_record), uint8_t(0));
    pcboard_setup = pcboard_setup_record{};
    connect_text.clear();
    user_name.clear();
    first_name.clear();
    input_buffer.clear();
    typeahead.clear();
    start_dir.clear();
    line_count = 0;
    exit_phase = -99;

    init_time_charging();

    config_file_name = pc::param_str(1);
    system_dir = pc::param_str(2);
    if (system_dir.size() == 3) system_dir = system_dir.view().substr(0, 2);

    std::string_view third = pc::param_str(3);
    if (!third.empty()) {
        mode_letter = third[0];
        no_more_prompts = third.size() == 2 && third[1] == 'G';
    }

    savestr(pcboard_setup.caller_log_path, "");
    make_pcboard_sys_paths();
    comspec_path = environment_value<comspec_limit>("COMSPEC");
}

void kit_io_init() {
    empty_ring(receive_ring);
    empty_ring(transmit_ring);
    debug_log = false;
}

void kit_start() {
    program_name = "Mosaic";
    install_break_handling();

    if (pc::param_count() < 2) {
        pc::write_output("\r\n");
        pc::write_output("Usage:   PROGRAM CONFIG_FILE SYSTEM_DIR [LOCAL]\r\n");
        pc::write_output("Example: mosaic mosaic.cnf c:\\pcb2 LOCAL\r\n");
        fatal_error(" Invalid command parameters");
    }
    local_mode = pc::param_str(pc::param_count()) == "LOCAL";

    if (!local_mode && read_host_drop_file()) {
        read_kit_config();
        wire_host_line();
    } else if (!local_mode) {
        read_pcboard_sys();
        read_pcboard_dat();
        read_kit_config();
        load_user();
    } else {
        local_setup();
    }

    attribute_bright();
    open_port();
    check_carrier();
    status_line_init();
    pc::node_status_caller(user_name.view());
    pc::node_console_offer(heap_text(pcboard_setup.node_number));

    make_door_file_names();

    debug_log = env_switch("MOSDEBUG");
    if (debug_log) open_debug_log();

    input_buffer.clear();
    command_word.clear();

    if (debug_log) {
        counted_string<80> line(date_text());
        line.append(' ');
        line.append(time_text());
        line.append(" (");
        line.append(connect_text);
        line.append(") ");
        line.append(user_name);
        debug_log_write(line);
        debug_log_write("\r\n");
    }

    check_event_limit();
}

void kit_stop(bool show_sign_off) {
    if (show_sign_off) {
        display_text(colour_normal());
        display_newline();
        display_line(sign_off_text);
        display_white("");
        display_newline();
    }

    bool logged_off = !local_mode && call_ended_abnormally;
    if (logged_off)
        exit_summary();
    else if (!local_mode && show_sign_off)
        display_line("Returning to system.  Please wait...");

    // The files are written one right after the other, the caller log (in the summary) first and
    // PCBOARD.SYS last, before the hang-up and its waits: a node killed now leaves either a caller
    // still in PCBOARD.SYS or one logged off in all three, apart from a moment of file calls.
    // A host's USERS file is not PCBoard's: the time is charged, the record stays in memory.
    if (host_run)
        charge_time();
    else
        save_user();

    if (local_mode)
        status_line_remove();
    else if (foreign_drop_file)
        ;  // the drop file and its PCBOARD.SYS image are the host's business, not written
    else if (logged_off)
        write_pcboard_sys_logoff();
    else {
        give_back_host_time_fields();  // a host's own PCBOARD.SYS: its time fields as it wrote them
        write_pcboard_sys();
    }

    if (logged_off) {
        hang_up();
        if (event_ran || pcboard_setup.offhook_after_call) go_off_hook();
    }

    close_port();
    close_debug_log();
    pc::halt(0);
}
