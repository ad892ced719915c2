// The fatal exit: "$door.err", what the caller, the local console and the caller log get, the
// pause that a key ends, the local login, and a run-time error turned into the same exit through
// the exit chain (with the halt replacement, and in a child process from a real fault).
#include "kit/core/fatal_exit.h"

#include <regex>

#include "endings_fixture.h"
#include "kit/core/door_files.h"
#include "kit/core/logs.h"
#include "kit/io/local_console.h"
#include "pc/screen.h"
#include "pc/wait.h"

namespace {

using core_test::halt_code_of;
using core_test::local_console;
using endings_test::entry;

constexpr const char* heading = "12-23-26 10:00 Postern 3.0 of 06-02-89";

// The local echo of caller output moves the cursor down with lone line feeds on the same channel.
std::string without_echoed_line_feeds(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] != '\n' || (i > 0 && text[i - 1] == '\r')) out += text[i];
    return out;
}

class FatalExitTest : public endings_test::EndingsTest {
  protected:
    void SetUp() override {
        EndingsTest::SetUp();
        console_out.handle = 1;  // the local echo reaches the screen through DOS
        pc::test::screen_reset();
        pc::test::console_set_keyboard(1);  // a sysop at the node's keyboard, unless a test says not
    }
    void TearDown() override {
        pc::test::console_set_keyboard(-1);
        pc::test::set_hangup_signalled(false);
        EndingsTest::TearDown();
    }
    uint64_t machine_ms_of(void (*body)(), int& code) {
        uint64_t before = pc::clock_elapsed_ms();
        code = halt_code_of(body);
        return pc::clock_elapsed_ms() - before;
    }
};

TEST_F(FatalExitTest, AFatalErrorWritesTheRecordTellsEveryoneAndEndsWith99) {
    make_door_file_names();
    open_debug_log();
    ASSERT_TRUE(debug_log);
    int code = 0;
    uint64_t took = machine_ms_of([] { fatal_error("Error reading USER record"); }, code);
    EXPECT_EQ(code, 99);
    EXPECT_GE(took, 15000u);  // the sysop's pause, on the machine's clock
    EXPECT_LT(took, 30000u);

    EXPECT_EQ(file_bytes("$door.err"),
              std::string(heading) + "\r\n Error: Error reading USER record\r\n");
    EXPECT_EQ(caller_got(),
              "\r\nError: Error reading USER record\r\nFatal Error!  Returning to system...\r\n");
    EXPECT_EQ(caller_log(), entry("      Error: Error reading USER record"));
    EXPECT_EQ(
        without_echoed_line_feeds(local_console),
        std::string("\a\a\r\n") + heading + "\r\n\r\n(15 second delay) Press (Enter): \a\a\r\n");
    EXPECT_FALSE(debug_log);
    EXPECT_TRUE(file_there("DEBUG.OUT"));

    // A second exit appends its two lines.
    set_dos_name("C:\\PCB\\PCBOARD.DAT");
    EXPECT_EQ(halt_code_of([] { cant_open_error(); }), 99);
    EXPECT_EQ(file_bytes("$door.err"), std::string(heading) +
                                           "\r\n Error: Error reading USER record\r\n" + heading +
                                           "\r\n Error: Can't open: C:\\PCB\\PCBOARD.DAT\r\n");
}

TEST_F(FatalExitTest, FromTheLocalConsoleTheReturnLineIsNotShown) {
    local_login = true;
    EXPECT_EQ(halt_code_of([] { fatal_exit("Error: local trouble"); }), 99);
    std::string screen = pc::screen_picture();
    EXPECT_NE(screen.find("Error: local trouble"), std::string::npos);
    EXPECT_EQ(screen.find("Fatal Error!"), std::string::npos);
    EXPECT_EQ(caller_got(), "");
}

TEST_F(FatalExitTest, AKeyEndsThePauseAndStaysWaiting) {
    pc::test::keyboard_script({{'\r', 0x1C}});
    int code = 0;
    uint64_t took = machine_ms_of([] { fatal_exit("Error: quick"); }, code);
    EXPECT_EQ(code, 99);
    EXPECT_LT(took, 1000u);
    EXPECT_TRUE(local_key_pressed());
    EXPECT_EQ(read_local_key(), '\r');
}

// The machine's time at which the hang-up signal arrives during the pause (0: none).
uint64_t hang_up_at_ms = 0;
void hang_up_when_due() {
    if (hang_up_at_ms != 0 && pc::clock_elapsed_ms() >= hang_up_at_ms) pc::test::set_hangup_signalled(true);
}

// Nobody at a local keyboard, or a host that has hung the door up (before the pause or during it):
// the record, the lines and the exit code as ever, but no pause.
TEST_F(FatalExitTest, NoPauseWithoutALocalKeyboardOrOnceHungUp) {
    static bool hooked = false;
    if (!hooked) pc::add_before_wait_hook(hang_up_when_due);
    hooked = true;
    struct Case {
        const char* what;
        int keyboard;
        bool hung_up;            // before the fatal exit
        uint64_t hang_up_after;  // machine ms into the fatal exit, 0 never
        uint64_t most_ms;        // the exit ends within this much machine time
    } cases[] = {
        {"no local console", 0, false, 0, 1000},
        {"hung up before", 1, true, 0, 1000},
        {"hung up 3 s into the pause", 1, false, 3000, 4000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        local_console.clear();
        pc::test::console_set_keyboard(c.keyboard);
        pc::test::set_hangup_signalled(c.hung_up);
        hang_up_at_ms = c.hang_up_after == 0 ? 0 : pc::clock_elapsed_ms() + c.hang_up_after;
        int code = 0;
        uint64_t took = machine_ms_of([] { fatal_exit("Error: nobody there"); }, code);
        hang_up_at_ms = 0;
        pc::test::set_hangup_signalled(false);
        EXPECT_EQ(code, 99);
        EXPECT_GE(took, c.hang_up_after);
        EXPECT_LT(took, c.most_ms);
        EXPECT_NE(local_console.find("(15 second delay) Press (Enter): \a\a\r\n"), std::string::npos)
            << local_console;
    }
    std::string log = caller_log();  // a hang-up before the exit also logs the carrier's loss
    int entries = 0;
    for (size_t at = log.find(entry("      Error: nobody there")); at != std::string::npos;
         at = log.find(entry("      Error: nobody there"), at + 1))
        ++entries;
    EXPECT_EQ(entries, 3) << log;
}

// Before the port opens (an error at start-up) the caller on the line is told through the BIOS,
// and a line without carrier has nobody on it: no carrier confirmation is waited for and no
// carrier loss is logged, for there is no call yet to lose.
TEST_F(FatalExitTest, BeforeThePortOpensTheCallerIsToldAndNoCarrierLossIsMadeUp) {
    pc::test::console_set_keyboard(0);
    for (bool carrier : {true, false}) {
        SCOPED_TRACE(carrier ? "a caller on the line" : "no carrier");
        close_port();
        received.clear();
        dos_delete("CALLER");
        pc::test::serial_set_carrier(0, carrier);
        int code = 0;
        uint64_t took = machine_ms_of([] { fatal_error("Can't open: C:\\PCBOARD.SYS"); }, code);
        EXPECT_EQ(code, 99);
        EXPECT_LT(took, 1000u);
        const std::string told =
            "\r\nError: Can't open: C:\\PCBOARD.SYS\r\nFatal Error!  Returning to system...\r\n";
        EXPECT_EQ(caller_got(), carrier ? told : "");
        EXPECT_EQ(caller_log(), entry("      Error: Can't open: C:\\PCBOARD.SYS"));
        EXPECT_FALSE(call_ended_abnormally);
    }
}

TEST_F(FatalExitTest, WithoutTheErrorFileTheExitGoesOn) {
    pc::test::dos_fail(0x3C, 5);  // "$door.err" is missing and cannot be made
    EXPECT_EQ(halt_code_of([] { fatal_exit("Error: no record"); }), 99);
    EXPECT_FALSE(file_there("$door.err"));
    EXPECT_EQ(caller_log(), entry("      Error: no record"));
}

int chained_runs = 0;
void chained_exit() {
    ++chained_runs;
}

void install_hook() {
    pc::exit_proc = chained_exit;
    previous_exit_proc = pc::exit_proc;
    pc::exit_proc = runtime_error_exit;
}

TEST_F(FatalExitTest, ARunTimeErrorBecomesTheFatalExit) {
    chained_runs = 0;
    install_hook();
    EXPECT_EQ(halt_code_of([] { pc::runtime_error(200); }), 99);
    EXPECT_TRUE(pc::error_addr.is_null());
    EXPECT_EQ(chained_runs, 1);  // the chain goes on after the hook
    std::string record = file_bytes("$door.err");
    EXPECT_TRUE(std::regex_match(
        record, std::regex(std::string(heading) +
                           "\r\n Runtime error: 200 PC=[0-9A-F]{4}:[0-9A-F]{4}\r\n")))
        << record;
    EXPECT_EQ(caller_got().find("\r\nRuntime error: 200 PC="), 0u);

    // An orderly end passes through the hook untouched.
    chained_runs = 0;
    install_hook();
    EXPECT_EQ(halt_code_of([] { pc::halt(0); }), 0);
    EXPECT_EQ(chained_runs, 1);
    EXPECT_EQ(file_bytes("$door.err"), record);
}

// A real fault of the program, in a child process: the run time's error address reaches the
// record, and the process ends with 99 instead of the fault's 216. The hook before ours shows
// the record on stderr once the fatal exit has written it, and removes the child's scratch
// directory, which no TearDown of the child's removes.
char program[] = "door";
char* program_argv[] = {program, nullptr};
std::filesystem::path child_scratch_dir;
void show_record() {
    std::ifstream in("$door.err", std::ios::binary);
    std::string record((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::fprintf(stderr, "[%s]", record.c_str());
    std::error_code ignored;
    std::filesystem::remove_all(child_scratch_dir, ignored);
}
void faulting_door() {
    previous_exit_proc = show_record;
    pc::exit_proc = runtime_error_exit;
    volatile int* volatile wild = reinterpret_cast<int*>(64);
    *wild = 1;
}

TEST_F(FatalExitTest, AFaultReachesTheErrorFile) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    pc::test::set_halt_replacement(nullptr);
    child_scratch_dir = dir;  // in the child, the directory its own SetUp made
    EXPECT_EXIT(pc::run_program(1, program_argv, faulting_door), testing::ExitedWithCode(99),
                "\\[[0-9]{2}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2} Postern 3\\.0 of 06-02-89\r\n "
                "Runtime error: 216 PC=[0-9A-F]{4}:[0-9A-F]{4}\r\n\\]");
}

}  // namespace
