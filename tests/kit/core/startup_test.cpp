// The frame of a door run: the command line, the environment switch, the break handling, the
// remote and local starts with the door settings' first line, and the ends of a call (normal,
// carrier lost, across midnight, the event, a local run), all on PCBoard files in C:\PCB.
#include "kit/core/startup.h"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "kit/console/status_line.h"
#include "kit/core/fatal_exit.h"
#include "kit/core/kit_state.h"
#include "kit/core/logs.h"
#include "kit/core/pcboard_setup.h"
#include "kit/core/pcboard_sys.h"
#include "kit/core/user_record.h"
#include "kit/io/caller_input.h"
#include "kit/io/caller_output.h"
#include "kit/io/serial_driver.h"
#include "pc/clock.h"
#include "pc/cpu.h"
#include "pc/dos.h"
#include "pc/keyboard.h"
#include "pc/serial_test_face.h"
#include "pc/wait.h"

namespace {

using core_test::dat_text;
using core_test::halt_code_of;
using core_test::local_console;
using core_test::sys_image;
using core_test::user_image;

// As wide as the 62 columns entry() pads to, so entry(stars) is a full line of asterisks with no
// blanks behind it.
const std::string stars(62, '*');

// One caller log line as the tests expect it on disk: the text filled with blanks to exactly 62
// characters, then CR LF, 64 bytes in all. "      Minutes Used: 7" has 21 characters and so gets
// 41 blanks. Longer text is cut at 62, not wrapped.
std::string entry(std::string text) {
    text.resize(62, ' ');
    return text + "\r\n";
}

// A test changes dat_lines or files first, then calls init() or start(), steps the clock or sets
// call_ended_abnormally, and finally calls stop() and reads the files and the caller's side of the
// line. Tests that loop over several starts without stop() call close_port() themselves.
class StartupTest : public core_test::MachineTest {
  protected:
    // Members rather than locals of init(), so the storage given to set_door_command_line still
    // exists when kit_start and kit_stop run later.
    std::vector<std::string> words;
    std::vector<char*> argv;
    // PCBOARD.DAT by line number, counted from 1: the USERS file, the caller log and the port. A
    // change here reaches the disk only with the next write_dat().
    std::map<int, std::string> dat_lines{{29, "C:\\PCB\\USERS"}, {30, "C:\\CALLER"}, {52, "COM1"}};
    // Everything taken from the caller's side of the line since the last clear(). Tests clear it
    // to look only at what a later step sends.
    std::string received;

    void SetUp() override {
        MachineTest::SetUp();
        // A value inherited from the shell that runs the tests would otherwise open the debug log
        // in each start.
        unsetenv("MOSDEBUG");
        pc::test::serial_loopback(0);
        pc::enable_interrupts();
        pc::test::keyboard_reset();
        // Serves as a system directory of its own, for the command line whose second and last
        // argument is LOCAL.
        std::filesystem::create_directory(dir / "LOCAL");
        put_file("PCB/PCBOARD.SYS", sys_image());
        // Two records of 400 bytes. Record 1 is the one a local run takes: byte 107 gives security
        // 10 and byte 192 conference 3. Record 2 belongs to the remote caller, and its word at
        // 183, low byte first, is 30 (1E 00), the minutes the midnight test adds to.
        put_file(
            "PCB/USERS",
            user_image({{107, "\x0A"}, {192, "\x03"}}) +
                user_image({{87, "261223"}, {107, "\x14"}, {183, std::string("\x1E\x00", 2)}}));
        put_file("DOOR.CNF", "x first line\r\n");
        write_dat();
    }

    // Both directories get the same text, so a start finds the same settings whether the command
    // line names C:\PCB or LOCAL.
    void write_dat() {
        put_file("PCB/PCBOARD.DAT", dat_text(dat_lines));
        put_file("LOCAL/PCBOARD.DAT", dat_text(dat_lines));
    }

    // Program initialisation and kit_start over a fresh process's state, with this command line.
    void init(std::vector<std::string> arguments) {
        // The state below is global and outlives a start, so a loop over several command lines
        // would carry one case's results into the next. The resets have to come before the two
        // init calls: these already take values such as mode_letter from the command line, and a
        // later reset would wipe them out.
        core_test::set_door_command_line(words, argv, std::move(arguments));
        mode_letter = '-';
        no_more_prompts = false;
        local_mode = false;
        local_login = true;
        call_ended_abnormally = false;
        event_ran = false;
        // install_break_handling saves the hook it finds here as the previous one and puts
        // runtime_error_exit first. If that hook were left over from an earlier case, it could
        // become its own predecessor.
        pc::exit_proc = nullptr;
        kit_core_init();
        kit_io_init();
    }
    // For starts that must succeed. A failed ASSERT leaves only this helper, not the test that
    // called it, so the checks after a failed start still run and fail as well; the first failure
    // is the one to read.
    void start(std::vector<std::string> arguments) {
        init(std::move(arguments));
        int code = halt_code_of([] { kit_start(); });
        // -1 stands for a kit_start that came back without halting. Otherwise the local console
        // and the error file are printed to show why it ended.
        ASSERT_EQ(code, -1) << local_console << file_bytes("$door.err");
    }

    // kit_stop ends the program, so the halt is caught here and its code handed back; 0 is the
    // ordinary end, where the fatal exits in these tests give 99.
    int stop(bool show_sign_off) {
        return halt_code_of([&] { kit_stop(show_sign_off); });
    }

    // Appends what has newly arrived and returns all of it, so two calls without a clear() between
    // them both show the earlier text. The result refers to the member itself: clearing received
    // also empties a reference taken before.
    const std::string& caller_got() {
        pc::machine_boundary();
        // Taking removes the bytes from the loopback, which is why they are collected in received
        // and not read afresh each time.
        received += pc::test::serial_caller_take(0);
        return received;
    }
};

// --- Command line -------------------------------------------------------------------------------

TEST_F(StartupTest, InitialisationTakesTheCommandLine) {
    // The third argument's first letter is the mode, and a capital G right behind it sets
    // no_more_prompts. "XG" gives X and true; "XYG" has its G one place too late; in "Gx" the G is
    // itself the mode, so both give false.
    struct Case {
        std::vector<std::string> args;
        const char* config;
        const char* system;
        char mode;
        bool no_more;
        const char* sys_path;
    } cases[] = {
        {{"DOOR.CNF", "C:\\PCB"}, "DOOR.CNF", "C:\\PCB", '-', false, "C:\\PCB\\PCBOARD.SYS"},
        {{"DOOR.CNF", "C:\\PCB", "N"}, "DOOR.CNF", "C:\\PCB", 'N', false, "C:\\PCB\\PCBOARD.SYS"},
        {{"DOOR.CNF", "C:\\PCB", "XG"}, "DOOR.CNF", "C:\\PCB", 'X', true, "C:\\PCB\\PCBOARD.SYS"},
        {{"DOOR.CNF", "C:\\PCB", "XYG"}, "DOOR.CNF", "C:\\PCB", 'X', false, "C:\\PCB\\PCBOARD.SYS"},
        {{"DOOR.CNF", "C:\\PCB", "Gx"}, "DOOR.CNF", "C:\\PCB", 'G', false, "C:\\PCB\\PCBOARD.SYS"},
        {{"DOOR.CNF", "C:\\"}, "DOOR.CNF", "C:", '-', false, "C:\\PCBOARD.SYS"},
        {{"DOOR.CNF", "C:"}, "DOOR.CNF", "C:", '-', false, "C:\\PCBOARD.SYS"},
        {{"DOOR.CNF", "C:\\P\\"}, "DOOR.CNF", "C:\\P\\", '-', false, "C:\\P\\PCBOARD.SYS"},
        {{"DOOR.CNF"}, "DOOR.CNF", "", '-', false, "\\PCBOARD.SYS"},
        {{}, "", "", '-', false, "\\PCBOARD.SYS"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        init(c.args);
        EXPECT_EQ(config_file_name.view(), c.config);
        EXPECT_EQ(system_dir.view(), c.system);
        EXPECT_EQ(mode_letter, c.mode);
        EXPECT_EQ(no_more_prompts, c.no_more);
        EXPECT_EQ(pcboard_sys_path.view(), c.sys_path);
        // The phase before any log-off work. A call that ended is at -77 after kit_stop, while a
        // local run still stands at -99.
        EXPECT_EQ(exit_phase, -99);
        // PCBOARD.DAT has not been read yet, so no log is named, but the pointer must already lead
        // to an empty text and not be null.
        EXPECT_TRUE(heap_text(pcboard_setup.caller_log_path).empty());
        EXPECT_NE(pcboard_setup.caller_log_path, nullptr);
    }
}

TEST_F(StartupTest, TheLastArgumentChoosesALocalRun) {
    // LOCAL counts only in capitals and only as the last argument: "local" is just a mode starting
    // with l. It also wins over a mode letter before it, so N followed by LOCAL gives K. The last
    // case uses the one word twice, as system directory and as the switch.
    struct Case {
        std::vector<std::string> args;
        bool local;
        char mode;
        const char* name;
    } cases[] = {
        {{"DOOR.CNF", "C:\\PCB"}, false, '-', "JOHN DOE"},
        {{"DOOR.CNF", "C:\\PCB", "LOCAL"}, true, 'K', "SYSOP"},
        {{"DOOR.CNF", "C:\\PCB", "N"}, false, 'N', "JOHN DOE"},
        {{"DOOR.CNF", "C:\\PCB", "N", "LOCAL"}, true, 'K', "SYSOP"},
        {{"DOOR.CNF", "C:\\PCB", "local"}, false, 'l', "JOHN DOE"},
        {{"DOOR.CNF", "LOCAL"}, true, 'K', "SYSOP"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        start(c.args);
        EXPECT_EQ(local_mode, c.local);
        EXPECT_EQ(mode_letter, c.mode);
        EXPECT_EQ(user_name.view(), c.name);
        EXPECT_EQ(program_name.view(), "Mosaic");
        // These cases never reach kit_stop, so the port is closed by hand before the next start
        // opens it again.
        close_port();
    }
    // Still the value of the last case, where LOCAL was the second argument as well as the last.
    EXPECT_EQ(system_dir.view(), "LOCAL");
}

TEST_F(StartupTest, ALocalRunTakesLocalValuesRecordOneAndItsConference) {
    dat_lines[5] = "-1";  // graphics in local runs
    write_dat();
    start({"DOOR.CNF", "C:\\PCB", "LOCAL"});
    EXPECT_EQ(connect_text.view(), "Local");
    EXPECT_EQ(first_name.view(), "SYSOP");
    // The name and the 120 minutes are the local run's own values, while security 10 and
    // conference 3 come from bytes 107 and 192 of the first record written in SetUp.
    EXPECT_EQ(user_record_number(), 1);
    EXPECT_EQ(time_allowed(), 120);
    EXPECT_EQ(user_security, 10);
    EXPECT_EQ(conference(), 3);
    EXPECT_TRUE(graphics_mode);
    EXPECT_EQ(start_dir.view(), "C:\\");
}

TEST_F(StartupTest, FewerThanTwoArgumentsShowTheUsageAndEndFatally) {
    // Initialisation goes through with one argument; the count is checked in kit_start, which
    // shows the usage on the local console before it halts.
    init({"DOOR.CNF"});
    EXPECT_EQ(halt_code_of([] { kit_start(); }), 99);
    EXPECT_NE(local_console.find("\r\nUsage:   PROGRAM CONFIG_FILE SYSTEM_DIR [LOCAL]\r\n"
                                 "Example: mosaic mosaic.cnf c:\\pcb2 LOCAL\r\n"),
              std::string::npos);
    EXPECT_EQ(fatal_message(), "Error:  Invalid command parameters");
}

// --- Environment and breaks ---------------------------------------------------------------------

TEST_F(StartupTest, EnvSwitchIsOnOnlyForOnInAnyCase) {
    struct Case {
        const char* value;  // null: unset
        bool on;
    } cases[] = {{"ON", true},   {"on", true},   {"oN", true}, {"ON ", false},
                 {" ON", false}, {"OFF", false}, {"", false},  {nullptr, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        // setenv cannot take a null value, and an unset variable is a different case from one set
        // to an empty text. Both must read as off.
        if (c.value)
            setenv("MOSDEBUG", c.value, 1);
        else
            unsetenv("MOSDEBUG");
        EXPECT_EQ(env_switch("MOSDEBUG"), c.on);
    }
    setenv("ABCDEFGHIJKLMNOPQRST", "On", 1);  // the name is cut to 20 characters
    EXPECT_TRUE(env_switch("ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
}

TEST_F(StartupTest, BreakHandlingSilencesBreaksAndPutsTheRuntimeHookFirst) {
    // A lambda without captures; the unary plus turns it into a plain function pointer, which can
    // be stored as the exit hook and compared afterwards.
    auto earlier = [] {};
    pc::exit_proc = +earlier;
    install_break_handling();
    pc::Regs r;
    // DOS function 33h, subfunction 0, returns the break-checking flag in DL, where 0 means off.
    // Vector 23h, checked below, is the one DOS calls on Ctrl-Break.
    r.ax = 0x3300;
    pc::int21(r);
    EXPECT_EQ(r.dl(), 0);
    EXPECT_EQ(pc::get_vector(0x23), &ignore_break);
    EXPECT_EQ(pc::exit_proc, &runtime_error_exit);
    // The hook found at installation is kept, so it can still be reached once the new one stands
    // in front.
    EXPECT_EQ(previous_exit_proc, +earlier);
}

// --- The door settings' first line and the debug log --------------------------------------------

TEST_F(StartupTest, TheSettingsFirstLineChoosesTheSerialPathAndTheEcho) {
    struct Case {
        const char* config;
        const char* first_line;
        // PCBOARD.SYS then has "Local" at byte 18, where the connect speed would be for a caller
        // on the line.
        bool local_login_sys;
        bool bios;
        bool echo;
    } cases[] = {
        {"DOOR.CNF", "Interrupts", false, false, true},
        {"DOOR.CNF", "h", false, false, true},
        {"DOOR.CNF", "p", false, true, false},
        {"DOOR.CNF", "P", true, true, true},
        {"DOOR.CNF", "I", true, true, true},
        {"DOOR.CNF", "", false, true, true},
        {"NONE", "I", false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.config) + " " + c.first_line);
        put_file("DOOR.CNF", std::string(c.first_line) + "\r\nIgnored\r\n");
        put_file("PCB/PCBOARD.SYS", c.local_login_sys ? sys_image({{18, "Local"}}) : sys_image());
        start({c.config, "C:\\PCB"});
        EXPECT_EQ(use_bios_serial, c.bios);
        EXPECT_EQ(local_echo, c.echo);
        EXPECT_EQ(start_dir.view(), "C:\\");
        close_port();
    }
}

// The directory the shell returns to keeps its whole DOS name, up to the 63 characters GetDir
// gives; one deeper than DOS can name is left empty rather than cut to some other directory.
TEST_F(StartupTest, TheStartDirectoryKeepsItsWholeName) {
    struct Case {
        std::string below;  // the current directory below C:\, DOS form
        bool named;
    } cases[] = {
        {"LOCAL", true},
        {"LOCAL\\A_DIRECTORY_FIFTY_CHARACTERS_DEEP_OR_SO_OR_MORE", true},
        {"LOCAL\\" + std::string(57, 'D'), true},  // 63 characters
        {"LOCAL\\" + std::string(58, 'E'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.below);
        std::string host = c.below;
        // The directory has to be made on the host with forward slashes before DOS can be asked to
        // change to it.
        std::replace(host.begin(), host.end(), '\\', '/');
        std::filesystem::create_directories(dir / host);
        std::string dos = "C:\\" + c.below;
        pc::Regs r;
        // DOS function 3Bh, change directory, with DS:DX pointing at the path. The string has to
        // stay alive for the call.
        r.ax = 0x3B00;
        r.ds_dx = dos.data();
        pc::int21(r);
        ASSERT_FALSE(r.carry);
        start({"C:\\DOOR.CNF", "C:\\PCB"});
        EXPECT_EQ(start_dir.view(), c.named ? dos : "");
        close_port();
    }
}

TEST_F(StartupTest, AMissingSettingsFileEndsWithCantOpen) {
    // A name without a file is fatal, unlike NONE, which stands for having no settings file.
    init({"MISSING.CNF", "C:\\PCB"});
    EXPECT_EQ(halt_code_of([] { kit_start(); }), 99);
    EXPECT_EQ(fatal_message(), "Error: Can't open: MISSING.CNF");
}

// A fatal exit after PCBOARD.SYS and before the port is opened: the caller, still on the line
// PCBOARD.DAT names (COM1 by default), reads the error and the return line, and the caller log
// holds the error alone, with no carrier loss made up for want of an open port.
TEST_F(StartupTest, AFatalExitBeforeThePortOpensReachesTheCaller) {
    struct Case {
        const char* what;
        const char* config;
        int dat_line;  // a PCBOARD.DAT line changed for the case, 0 none
        const char* dat_value;
        bool no_dat;
        const char* message;
    } cases[] = {
        {"settings file missing", "MISSING.CNF", 0, "", false, "Error: Can't open: MISSING.CNF"},
        {"USERS missing", "DOOR.CNF", 29, "C:\\PCB\\NOUSERS", false, "Error: Can't open: C:\\PCB\\NOUSERS"},
        {"USERS without the record", "DOOR.CNF", 29, "C:\\PCB\\ONE", false, "Error: Error reading USER record"},
        {"PCBOARD.DAT missing", "DOOR.CNF", 0, "", true, "Error: Can't open: C:\\PCB\\PCBOARD.DAT"},
    };
    // Holds a single record, while the remote caller's is the second, so the file opens but the
    // read runs past its end.
    put_file("PCB/ONE", user_image());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Put back at the end of the round, so one case's changed line does not reach the next.
        std::map<int, std::string> kept = dat_lines;
        if (c.dat_line) dat_lines[c.dat_line] = c.dat_value;
        // Also brings back the PCBOARD.DAT that a case without one has removed.
        write_dat();
        if (c.no_dat) std::filesystem::remove(dir / "PCB" / "PCBOARD.DAT");
        // The log is compared whole below, so entries of an earlier case must be gone. The exact
        // match is also what shows that no carrier loss was logged.
        std::filesystem::remove(dir / "CALLER");
        // Drains what is still on the line before received is cleared. Clearing alone would leave
        // those bytes to turn up in this case's output.
        caller_got();
        received.clear();
        local_console.clear();

        init({c.config, "C:\\PCB"});
        EXPECT_EQ(halt_code_of([] { kit_start(); }), 99);
        EXPECT_EQ(fatal_message(), c.message);
        const std::string& got = caller_got();
        EXPECT_NE(got.find(c.message), std::string::npos) << got;
        EXPECT_NE(got.find("Fatal Error!  Returning to system..."), std::string::npos) << got;
        EXPECT_EQ(local_console.find("Carrier Lost"), std::string::npos) << local_console;
        // Without PCBOARD.DAT there is no caller log to write to.
        EXPECT_EQ(file_bytes("CALLER"), c.no_dat ? "" : entry(std::string("      ") + c.message));
        dat_lines = kept;
    }
}

// The same when the start fails before PCBOARD.SYS says where the caller is, or PCBOARD.DAT
// names no port: he is told on the port PCBOARD.DAT names, COM1 when it names none.
TEST_F(StartupTest, AFatalExitBeforePcboardSysOrThePortLineReachesTheCaller) {
    enum class Cause { sys_missing, sys_directory, dat_empty, dat_short };
    struct Case {
        const char* what;
        Cause cause;
        const char* message;
        bool logged;  // PCBOARD.DAT names the caller log
    } cases[] = {
        {"PCBOARD.SYS missing", Cause::sys_missing, "Error: Can't open: C:\\PCB\\PCBOARD.SYS",
         true},
        {"PCBOARD.SYS a directory", Cause::sys_directory, "Error: Can't open: C:\\PCB\\PCBOARD.SYS",
         true},
        {"PCBOARD.DAT empty", Cause::dat_empty, "Error: Error reading USER record", false},
        {"PCBOARD.DAT of 28 lines", Cause::dat_short, "Error: Error reading USER record", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An earlier case may have left a directory of this name, which has to go before put_file
        // can write a file there.
        std::filesystem::remove_all(dir / "PCB" / "PCBOARD.SYS");
        put_file("PCB/PCBOARD.SYS", sys_image());
        write_dat();
        std::string dat = dat_text(dat_lines);
        switch (c.cause) {
            case Cause::sys_missing:
                std::filesystem::remove(dir / "PCB" / "PCBOARD.SYS");
                break;
            case Cause::sys_directory:
                std::filesystem::remove(dir / "PCB" / "PCBOARD.SYS");
                std::filesystem::create_directory(dir / "PCB" / "PCBOARD.SYS");
                break;
            // The file opens but names no USERS file, so the start gets past it and fails at the
            // user record; hence that message and not "Can't open".
            case Cause::dat_empty:
                put_file("PCB/PCBOARD.DAT", "");
                break;
            case Cause::dat_short: {
                size_t end = 0;
                for (int line = 0; line < 28; ++line) end = dat.find('\n', end) + 1;
                put_file("PCB/PCBOARD.DAT", dat.substr(0, end));
                break;
            }
        }
        std::filesystem::remove(dir / "CALLER");
        caller_got();
        received.clear();
        local_console.clear();

        init({"DOOR.CNF", "C:\\PCB"});
        EXPECT_EQ(halt_code_of([] { kit_start(); }), 99);
        EXPECT_EQ(fatal_message(), c.message);
        const std::string& got = caller_got();
        EXPECT_NE(got.find(c.message), std::string::npos) << got;
        EXPECT_NE(got.find("Fatal Error!  Returning to system..."), std::string::npos) << got;
        EXPECT_EQ(local_console.find("Carrier Lost"), std::string::npos) << local_console;
        EXPECT_EQ(file_bytes("CALLER"), c.logged ? entry(std::string("      ") + c.message) : "");
    }
    std::filesystem::remove_all(dir / "PCB" / "PCBOARD.SYS");
    put_file("PCB/PCBOARD.SYS", sys_image());
    write_dat();
}

TEST_F(StartupTest, MosdebugOnOpensTheDebugLogWithTheCallerLine) {
    setenv("MOSDEBUG", "on", 1);
    start({"DOOR.CNF", "C:\\PCB"});
    EXPECT_TRUE(debug_log);
    // Closed first, so that the line is in the file when it is read back.
    close_debug_log();
    EXPECT_EQ(file_bytes("DEBUG.OUT"), "12-23-26 10:00 (2400) JOHN DOE\r\n");
}

// --- The end of the run -------------------------------------------------------------------------

TEST_F(StartupTest, ANormalReturnWritesTheFilesBackWithoutSummary) {
    start({"DOOR.CNF", "C:\\PCB"});
    // Takes the start's own output off the line, so that the empty result after stop() speaks for
    // kit_stop alone.
    caller_got();
    received.clear();
    // A copy of the record in memory before the end. The file must match it afterwards, which
    // shows that a normal return writes PCBOARD.SYS back as it stands and does not blank it as a
    // log-off does.
    std::string sys_before(reinterpret_cast<const char*>(pcboard_sys), pcboard_sys_size);
    EXPECT_EQ(stop(false), 0);
    EXPECT_EQ(caller_got(), "");
    EXPECT_FALSE(file_there("CALLER"));
    EXPECT_EQ(file_bytes("PCB/PCBOARD.SYS"), sys_before);
    // Record 2 begins at byte 400, behind the 400 bytes of record 1.
    EXPECT_EQ(file_bytes("PCB/USERS").substr(400, 400),
              std::string(reinterpret_cast<const char*>(user_record), user_record_size));
    // DTR is still up: the caller goes back to the board and must not be cut off.
    EXPECT_TRUE(pc::test::serial_dtr(0));
}

TEST_F(StartupTest, TheSignOffEndsWithReturningToSystem) {
    start({"DOOR.CNF", "C:\\PCB"});
    EXPECT_EQ(stop(true), 0);
    const std::string& got = caller_got();
    EXPECT_NE(got.find("Mosaic door kit 3.0 of 06-02-89\r\n"), std::string::npos);
    EXPECT_NE(got.find("Returning to system.  Please wait...\r\n"), std::string::npos);
}

TEST_F(StartupTest, ACallThatEndedGetsTheSummaryTheLogOffAndTheHangUp) {
    struct Case {
        const char* mode;
        const char* ending;
    } cases[] = {{"-", " Off Abnormally"}, {"G", " Off Automatically"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // The log-off of the case before has blanked this file, and the next start needs a caller
        // in it.
        put_file("PCB/PCBOARD.SYS", sys_image());
        std::filesystem::remove(dir / "CALLER");
        received.clear();
        // The clock starts again at 10:00 and then moves by the step below, which is where the 7
        // minutes and the 10:07 in the log come from.
        machine_test::start_stepped_clock();
        start({"DOOR.CNF", "C:\\PCB", c.mode});
        pc::test::clock_step_ms(7 * 60 * 1000);
        // The loopback keeps counting from case to case, so the hang-up is judged by the change
        // and not by the total.
        int drops = pc::test::serial_dtr_drops(0);
        // This flag alone makes kit_stop treat the call as over; without it the same start would
        // end as a normal return, with no summary and no hang-up.
        call_ended_abnormally = true;
        EXPECT_EQ(stop(false), 0);
        const std::string& got = caller_got();
        EXPECT_NE(got.find("Minutes Used: 7\r\n"), std::string::npos);
        EXPECT_NE(got.find("Thanks for calling, JOHN!\r\n"), std::string::npos);
        EXPECT_EQ(file_bytes("CALLER"),
                  entry("      Minutes Used: 7") +
                      entry(std::string("12-23-26 (10:07)  JOHN DOE") + c.ending) + entry(stars));
        std::string sys = file_bytes("PCB/PCBOARD.SYS");
        // The logged-off record: 9 bytes of switches and then 119 blanks, 128 in all, so nothing
        // of the caller is left in it.
        EXPECT_EQ(sys.substr(0, 9), "-1 0-1 0 ");
        EXPECT_EQ(sys.substr(9), std::string(119, ' '));
        EXPECT_GT(pc::test::serial_dtr_drops(0), drops);
        EXPECT_EQ(exit_phase, -77);
        EXPECT_FALSE(event_ran);
    }
}

// Where the log-off write-back stands when the machine waits: the test's before-wait hook looks.
std::filesystem::path watched_sys;
uint64_t sys_logged_off_at_ms = 0;  // machine time the hook first found PCBOARD.SYS logged off
// Notes only the first wait at which the file is found logged off, and does nothing while no path
// is set, so it can stay installed during other tests.
void watch_sys_hook() {
    if (watched_sys.empty() || sys_logged_off_at_ms != 0) return;
    std::ifstream in(watched_sys, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The full length is checked along with the blanks, so a file caught half written is not taken
    // for the finished one.
    if (bytes.size() == 128 && bytes.substr(9) == std::string(119, ' '))
        sys_logged_off_at_ms = pc::clock_elapsed_ms();
}

// The files are written before the hang-up's wait for the modem (5 s when the speeds differ,
// as the sample image's 2400 and 19200 do), not after it: a node killed during that wait has
// already logged its caller off. A host's hang-up signal skips the wait altogether.
TEST_F(StartupTest, TheFilesAreWrittenBeforeTheHangUpWaits) {
    // Static, so that running the test again in the same process does not add the hook a second
    // time.
    static bool hook_added = false;
    if (!hook_added) pc::add_before_wait_hook(watch_sys_hook);
    hook_added = true;
    for (bool signalled : {false, true}) {
        SCOPED_TRACE(signalled ? "SIGHUP" : "carrier lost");
        put_file("PCB/PCBOARD.SYS", sys_image());
        machine_test::start_stepped_clock();
        start({"DOOR.CNF", "C:\\PCB"});
        // The 5 s wait comes only when the two speeds differ. With equal speeds the timing checks
        // below would prove nothing, so the test stops here.
        ASSERT_NE(connect_speed(), dte_speed());
        // Set only after the start, so the waits during log-on are not looked at.
        watched_sys = dir / "PCB" / "PCBOARD.SYS";
        sys_logged_off_at_ms = 0;
        call_ended_abnormally = true;
        pc::test::set_hangup_signalled(signalled);
        // Taken before stop(), as the point from which the signalled case is measured: DTR must
        // fall within 200 ms of it.
        uint64_t before = pc::clock_elapsed_ms();
        EXPECT_EQ(stop(false), 0);
        pc::test::set_hangup_signalled(false);
        watched_sys.clear();
        EXPECT_EQ(file_bytes("PCB/PCBOARD.SYS").substr(9), std::string(119, ' '));
        uint64_t dtr_off = pc::test::serial_dtr_changed_at_ms(0);
        if (signalled) {
            EXPECT_LT(dtr_off - before, 200u) << "no modem waits after the host's hang-up";
        } else {
            // Has to come before the subtraction: with 0 for a write-back never seen, the
            // difference would be the whole machine time and could pass. The limit of 4900 leaves
            // 100 ms of slack below the 5 s.
            ASSERT_NE(sys_logged_off_at_ms, 0u) << "the machine never waited after the write-back";
            EXPECT_GE(dtr_off - sys_logged_off_at_ms, 4900u) << "the 5 s wait comes after the files";
        }
    }
}

TEST_F(StartupTest, AQuitLineSkipsTheLogOffFile) {
    dat_lines[47] = "C:\\PCB\\BYE";
    write_dat();
    // Both names hold the same text, so the check does not depend on which of the two files is
    // shown.
    put_file("PCB/BYE", "Goodbye text\r\n");
    put_file("PCB/BYEG", "Goodbye text\r\n");
    struct Case {
        const char* last_line;
        bool shown;
    } cases[] = {{"G", true}, {"QUIT", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.last_line);
        put_file("PCB/PCBOARD.SYS", sys_image());
        received.clear();
        start({"DOOR.CNF", "C:\\PCB"});
        // Stands in for the last line the caller typed, which kit_stop looks at: G still gets the
        // log-off file, QUIT does not.
        input_buffer = c.last_line;
        call_ended_abnormally = true;
        EXPECT_EQ(stop(false), 0);
        EXPECT_EQ(caller_got().find("Goodbye text") != std::string::npos, c.shown);
    }
}

TEST_F(StartupTest, ACallAcrossMidnightCountsFromMidnightForTheDay) {
    pc::test::clock_set_stepped(core_test::at(2026, 12, 23, 23, 50));
    // The word at 52 is the log-on minute, low byte first: 96h + 5 * 256 = 150 + 1280 = 1430,
    // which is 23 * 60 + 50 and agrees with the text 23:50 at 56. The word at 78 is 2, the minutes
    // taken off in the sum below.
    put_file("PCB/PCBOARD.SYS", sys_image({{52, std::string("\x96\x05", 2)},
                                           {56, "23:50"},
                                           {78, std::string("\x02\x00", 2)}}));
    // The caller's record already carries the date on which the call ends, so its 30 minutes
    // belong to the new day and are added to, not started again.
    put_file("PCB/USERS",
             user_image() + user_image({{87, "261224"}, {183, std::string("\x1E\x00", 2)}}));
    start({"DOOR.CNF", "C:\\PCB"});
    pc::test::clock_step_ms(20 * 60 * 1000);
    call_ended_abnormally = true;
    EXPECT_EQ(stop(false), 0);
    EXPECT_NE(caller_got().find("Minutes Used: 20\r\n"), std::string::npos);
    std::string record = file_bytes("PCB/USERS").substr(400, 400);
    // The summary counts the whole call, 23:50 to 00:10, as 20 minutes. The day's total takes only
    // the 10 since midnight: 30 + 10 - 2 = 38.
    EXPECT_EQ(uint8_t(record[183]) + 256 * uint8_t(record[184]), 30 + 10 - 2);
    EXPECT_EQ(record.substr(93, 5), "23:50");
}

TEST_F(StartupTest, TheEventDueMovesEventSysAndTakesTheModemOffHook) {
    dat_lines[78] = "-1";  // exit to DOS after the call
    dat_lines[112] = "-1";
    // Due five minutes after the 10:00 log-on; the clock is stepped to 10:06, so the event's time
    // has passed when the call ends.
    dat_lines[113] = "10:05";
    write_dat();
    put_file("PCB/EVENT.SYS", "EVENT\r\n");
    start({"DOOR.CNF", "C:\\PCB"});
    pc::test::clock_step_ms(6 * 60 * 1000);
    int drops = pc::test::serial_dtr_drops(0);
    call_ended_abnormally = true;
    EXPECT_EQ(stop(false), 0);
    EXPECT_TRUE(event_ran);
    // The file is moved, not copied: EVENT.SYS is gone and EVENT.BAT has its text.
    EXPECT_FALSE(file_there("PCB/EVENT.SYS"));
    EXPECT_EQ(file_bytes("PCB/EVENT.BAT"), "EVENT\r\n");
    std::string log = file_bytes("CALLER");
    EXPECT_NE(log.find(entry("      Scheduled Event ran at 10:06") + entry(stars)),
              std::string::npos);
    EXPECT_EQ(pc::test::serial_dtr_drops(0), drops + 3);  // the hang-up, then twice off hook
    EXPECT_EQ(file_bytes("PCB/PCBOARD.SYS")[8], 'X');
}

TEST_F(StartupTest, ALocalRunNeverSummarisesNorWritesPcboardSys) {
    // Removed before the start, which shows that a local run does not need it, and lets the check
    // after stop() show that none is created.
    std::filesystem::remove(dir / "PCB/PCBOARD.SYS");
    start({"DOOR.CNF", "C:\\PCB", "LOCAL"});
    call_ended_abnormally = true;  // the keyboard time-out
    EXPECT_EQ(stop(false), 0);
    EXPECT_FALSE(file_there("PCB/PCBOARD.SYS"));
    EXPECT_FALSE(file_there("CALLER"));
    EXPECT_FALSE(status_line_shown);
    EXPECT_EQ(local_console.find("Minutes Used"), std::string::npos);
    // Even with the call marked as ended, a local run does not enter the log-off phases.
    EXPECT_EQ(exit_phase, -99);
}

}  // namespace
