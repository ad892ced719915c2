// Program execution: a script run directly with its arguments, in DOS's current directory,
// the exec hooks around it, its exit code, and programs that cannot start.
#include <vector>

#include "dos_fixture.h"

namespace {

using dos_fixture::DosTest;
using dos_fixture::Result;

// Runs host programs through DOS function 4Bh and checks what the caller gets back: carry and
// error code, or the exit status from 4Dh. The two hooks write their names into this shared list,
// which is cleared before each table case so that order and number of calls can be compared. The
// script under test records its directory and arguments in a file in the current DOS directory,
// which is read at the end.
std::vector<std::string> events;
void before_hook() {
    events.push_back("before");
}
void after_hook() {
    events.push_back("after");
}

// ax is an error code only when carry is set; otherwise status tells how the program ended.
struct ExecCall {
    bool carry;
    uint16_t ax, status;  // status: 4Dh's AX afterwards
};

// Builds the tail as DOS expects it: a count byte, the text, then a carriage return that the count
// leaves out. The count is a single byte, so tails must stay short.
ExecCall exec(const std::string& program, const std::string& tail) {
    std::string counted(1, char(tail.size()));
    counted += tail + "\r";
    pc::ExecParameterBlock block;
    // Taken only after the last append, which may move the string's buffer; counted must also live
    // until int21 returns.
    block.command_tail = reinterpret_cast<const uint8_t*>(counted.data());
    pc::Regs r;
    r.ax = 0x4B00;
    r.ds_dx = const_cast<char*>(program.c_str());
    r.es_bx = &block;
    pc::int21(r);
    ExecCall result{r.carry, r.ax, 0};
    pc::Regs s;
    // This uses up the exit code, so a later 4Dh reads 0.
    s.ax = 0x4D00;
    pc::int21(s);
    result.status = s.ax;
    return result;
}

TEST_F(DosTest, ExecRunsTheProgramWithTheHooksAround) {
    pc::add_exec_hooks(before_hook, after_hook);
    put("WORK/.keep", "");
    // With "signal" the script kills itself before writing anything, so 4Dh gives 0x010F: 1 in the
    // high byte for the abnormal end, 15 for SIGTERM in the low one. Other arguments reach exit 7.
    put("BIN/SHELL.SH",
        "#!/bin/sh\n"
        "case \"$1\" in\n"
        "  signal) kill -TERM $$ ;;\n"
        "esac\n"
        "pwd > ran.txt\n"
        "for a in \"$@\"; do echo \"[$a]\" >> ran.txt; done\n"
        "exit 7\n");
    chmod(host("BIN/SHELL.SH").c_str(), 0755);
    put("BIN/PLAIN.TXT", "not a program");
    // The relative case ..\BIN\SHELL.SH resolves from here.
    ASSERT_FALSE(call(0x3B00, "\\WORK").carry);
    struct Case {
        const char* program;
        const char* tail;
        bool carry;
        uint16_t ax_or_status;  // error when carry, else 4Dh's AX
        // The hooks run once the file is found and may be tried, so PLAIN.TXT has both although it
        // fails to start, while a missing file has none.
        bool hooks;
    } cases[] = {
        {"C:\\BIN\\SHELL.SH", "", false, 7, true},
        {"\\bin\\shell.sh", " one  two;touch PWNED $(id)", false, 7, true},
        {"..\\BIN\\SHELL.SH", "signal", false, 0x0100 | 15, true},
        {"\\BIN\\MISSING.SH", "", true, pc::dos_file_not_found, false},
        {"\\NOWHERE\\SHELL.SH", "", true, pc::dos_path_not_found, false},
        {"\\BIN", "", true, pc::dos_file_not_found, false},
        {"\\BIN\\PLAIN.TXT", "", true, pc::dos_file_not_found, true},  // cannot start
        {"/bin/false", "", false, 1, true},  // a host path outside every drive's directory
    };
    for (const Case& c : cases) {
        events.clear();
        std::filesystem::remove(host("WORK/ran.txt"));
        ExecCall got = exec(c.program, c.tail);
        EXPECT_EQ(got.carry, c.carry) << c.program;
        EXPECT_EQ(c.carry ? got.ax : got.status, c.ax_or_status) << c.program;
        std::vector<std::string> expected;
        if (c.hooks) expected = {"before", "after"};
        EXPECT_EQ(events, expected) << c.program;
    }
    // Run again because the loop removed ran.txt before its later cases. The tail splits at blanks
    // alone, and no shell acts on the semicolon or $(id).
    exec("\\BIN\\SHELL.SH", " one  two;touch PWNED $(id)");
    EXPECT_EQ(get("WORK/ran.txt"), host("WORK") + "\n[one]\n[two;touch]\n[PWNED]\n[$(id)]\n");
    EXPECT_FALSE(std::filesystem::exists(host("WORK/PWNED")));
    // 4Dh hands the code out once.
    pc::Regs s;
    s.ax = 0x4D00;
    pc::int21(s);
    EXPECT_EQ(s.ax, 0);
}

}  // namespace
