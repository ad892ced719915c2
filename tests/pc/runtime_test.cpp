// The run time: the exit chain, halt, run-time errors and faults with their address and report,
// signals, the command line, the heap and the text channels.
#include "pc/runtime.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "pc/clock.h"
#include "pc/screen.h"
#include "pc/wait.h"

namespace {

// Drives the run time in two ways. Within the test process, a halt replacement throws the final
// exit code, so that a test can catch it and go on. Real faults instead run in child processes,
// whose exit status and standard error are matched. Exit procedures leave evidence in globals, on
// the emulated screen or on standard error, and the tests compare it with what the halt delivered.
// The exit chain, error address, screen and heap are shared by the whole process, so tests set
// what they depend on first.
struct Halted {
    int code;
};
// Throwing is what lets a function that must not return leave pc::halt with the process still
// alive.
[[noreturn]] void throw_halted(int code) { throw Halted{code}; }

// The two chained procedures append to it, so the chain test needs it empty at its start;
// report_error_addr overwrites it.
std::string trace;  // the exit procedures' record of what they saw
pc::ExitProc saved_first = nullptr;
pc::ExitProc saved_second = nullptr;

// Puts back the pointer it displaced before doing its work, so the chain continues past it.
void first_exit() {
    pc::exit_proc = saved_first;
    trace += "first(" + std::to_string(pc::exit_code) + ")";
}
void second_exit() {
    pc::exit_proc = saved_second;  // hands on to first_exit
    trace += "second(" + std::to_string(pc::exit_code) + ")";
    // Replaces the 3 given to pc::halt, so first_exit sees 99 and the process would end with 99.
    pc::exit_code = 99;  // as a fatal exit does
}

// Needs throw_halted installed. Returns the code that reached the replacement, which may differ
// from the argument once exit procedures have run.
int halt_and_catch(int code) {
    try {
        pc::halt(code);
    } catch (const Halted& h) {
        return h.code;
    }
}

TEST(Runtime, ExitChainRunsTheLatestProcedureFirst) {
    pc::test::set_halt_replacement(throw_halted);
    saved_first = pc::exit_proc;
    pc::exit_proc = first_exit;
    // Saving before installing builds the links: saved_second is first_exit, and saved_first is
    // whatever was there before the test.
    saved_second = pc::exit_proc;
    pc::exit_proc = second_exit;
    EXPECT_EQ(halt_and_catch(3), 99);  // the code an exit procedure left
    EXPECT_EQ(trace, "second(3)first(99)");
    EXPECT_EQ(pc::exit_proc, nullptr);
    // A plain halt, even with a nonzero code, is no run-time error: it sets no address and prints
    // no report.
    EXPECT_TRUE(pc::error_addr.is_null());
    EXPECT_EQ(pc::screen_picture().find("Runtime error"), std::string::npos);
}

void report_error_addr() {
    trace = "error " + std::to_string(pc::exit_code) + (pc::error_addr.is_null() ? " no address" : " with address");
}

// Gives the error a single call site, so both rounds of the loop must report the same address.
void fail_with_200() { pc::runtime_error(200); }

TEST(Runtime, RuntimeErrorReachesTheChainAndIsReported) {
    pc::test::set_halt_replacement(throw_halted);
    pc::FarPtr seen[2];
    for (pc::FarPtr& address : seen) {  // one spot, twice: the same address both times
        pc::exit_proc = report_error_addr;
        int code = 0;
        try {
            fail_with_200();
        } catch (const Halted& h) {
            code = h.code;
        }
        EXPECT_EQ(code, 200);
        EXPECT_EQ(trace, "error 200 with address");
        address = pc::error_addr;
    }
    EXPECT_EQ(seen[0].segment, seen[1].segment);
    EXPECT_EQ(seen[0].offset, seen[1].offset);
    char expected[40];
    // The report pads both halves to four hex digits: segment 12h and offset 3A4h would read
    // 0012:03A4. That makes 31 characters, well within the buffer.
    std::snprintf(expected, sizeof expected, "Runtime error 200 at %04X:%04X.", seen[0].segment, seen[0].offset);
    EXPECT_THAT(pc::screen_picture(), testing::HasSubstr(expected));
}

void silence_report() { pc::error_addr = {}; }

TEST(Runtime, AnExitProcedureThatClearsTheAddressSilencesTheReport) {
    pc::test::screen_reset();  // no report of an earlier test on it
    pc::test::set_halt_replacement(throw_halted);
    pc::exit_proc = silence_report;
    try {
        pc::runtime_error(216);
    } catch (const Halted& h) {
        // Clearing the address suppresses only the message; the exit code stays 216.
        EXPECT_EQ(h.code, 216);
    }
    EXPECT_EQ(pc::screen_picture().find("Runtime error"), std::string::npos);
}

// --- faults, in a child process each -------------------------------------------------------------

char program_name[] = "acdoor";
char* program_argv[] = {program_name, nullptr};

// Writes to standard error because that is the stream a death test matches.
void exit_proc_reporting_to_stderr() {
    std::fprintf(stderr, "chain saw %d %s\n", pc::exit_code, pc::error_addr.is_null() ? "null" : "address");
}
// Halt replacement for the children. It copies the report off the emulated screen, where the
// parent cannot see it; 31 characters are exactly one report with a three-digit code. _exit then
// ends the child without running atexit handlers or static destructors.
void show_report_then_exit(int code) {
    std::string picture = pc::screen_picture();
    size_t at = picture.find("Runtime error");
    std::fprintf(stderr, "[%s]\n", at == std::string::npos ? "no report" : picture.substr(at, 31).c_str());
    _exit(code);
}
// The replacement and the exit procedure must be in place before run_program, since the body
// faults inside it. With the log set to none, the bracketed copy is the only report on standard
// error.
void run_faulting(void (*body)()) {
    setenv("MOS_CONSOLE", "none", 1);
    setenv("MOS_CONSOLE_LOG", "none", 1);
    pc::test::set_halt_replacement(show_report_then_exit);
    pc::exit_proc = exit_proc_reporting_to_stderr;
    pc::run_program(1, program_argv, body);
}

// The outer volatile makes the pointer be read at run time and the inner one keeps the store, so
// the compiler cannot drop the fault. Address 64 lies in the lowest page, which is normally
// unmapped.
volatile int* volatile wild_pointer = reinterpret_cast<int*>(64);
void segfault() { *wild_pointer = 1; }

// Volatile, so the compiler cannot assume that the recursion never ends.
volatile int depth_guard = 1;
// Each level needs at least 512 bytes, so an 8 MB stack is gone within 16384 calls, long before n
// could overflow. Adding frame[0] after the call keeps it from becoming a tail call.
int recurse(int n) {
    volatile char frame[512];
    frame[0] = char(n);
    return depth_guard ? recurse(n + 1) + frame[0] : 0;
}
void overflow_the_stack() { recurse(0); }

// Raises the signal directly, because an integer division by zero is undefined in C++ and does not
// trap on every processor.
void raise_fpe() { raise(SIGFPE); }

TEST(RuntimeDeathTest, FaultsEndThroughTheExitChain) {
    // The threadsafe style runs the test binary afresh for the child instead of continuing from a
    // bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The pattern also fixes the order: the exit procedure speaks first, with the address already
    // set, and the report is on the screen by the time of the halt.
    EXPECT_EXIT(run_faulting(segfault), testing::ExitedWithCode(216),
                "chain saw 216 address\n\\[Runtime error 216 at [0-9A-F]{4}:[0-9A-F]{4}\\.");
    EXPECT_EXIT(run_faulting(raise_fpe), testing::ExitedWithCode(200), "chain saw 200 address");
}

// Headless, as BBS software starts a door with its standard error in a log: the report is there
// too, as a plain line after what the exit chain said.
void run_faulting_with_default_log() {
    setenv("MOS_CONSOLE", "none", 1);
    // The one difference from run_faulting: with the variable unset, the default log applies.
    unsetenv("MOS_CONSOLE_LOG");
    pc::test::set_halt_replacement(show_report_then_exit);
    pc::exit_proc = exit_proc_reporting_to_stderr;
    pc::run_program(1, program_argv, segfault);
}

TEST(RuntimeDeathTest, AHeadlessConsoleCopiesTheReportToStandardError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(run_faulting_with_default_log(), testing::ExitedWithCode(216),
                "chain saw 216 address\nRuntime error 216 at [0-9A-F]{4}:[0-9A-F]{4}\\.\n\\[Runtime error 216");
}

// A handler cannot run on the exhausted stack, so this passes only if the fault is handled on an
// alternate one.
TEST(RuntimeDeathTest, StackOverflowIsCaught) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(run_faulting(overflow_the_stack), testing::ExitedWithCode(216), "chain saw 216 address");
}

void later_exit() { std::fprintf(stderr, "later ran\n"); }
void faulting_exit() {
    // Links a further procedure before faulting, so the absence of its output shows that the chain
    // was abandoned and not merely empty.
    pc::exit_proc = later_exit;
    std::fprintf(stderr, "faulting exit\n");
    *wild_pointer = 2;
}
void fault_in_chain() {
    pc::exit_proc = faulting_exit;
    segfault();
}

TEST(RuntimeDeathTest, AFaultInsideTheChainEndsAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("MOS_CONSOLE", "none", 1);
            pc::run_program(1, program_argv, fault_in_chain);
        },
        testing::ExitedWithCode(216), testing::AllOf(testing::HasSubstr("faulting exit"), testing::Not(testing::HasSubstr("later ran"))));
}

// --- signals and the command line ----------------------------------------------------------------

TEST(Runtime, SignalsOfTheTerminalAndTheBbs) {
    static char config[] = "CONFIG.DAT";
    static char dir[] = "C:\\PCB";
    static char* argv[] = {program_name, config, dir, nullptr};
    setenv("MOS_CONSOLE", "none", 1);
    pc::test::set_halt_replacement(throw_halted);
    try {
        pc::run_program(3, argv, [] {
            // argc is 3, but the program's own name is not counted; it is parameter 0, and an
            // index past the last gives an empty string.
            EXPECT_EQ(pc::param_count(), 2);
            EXPECT_EQ(pc::param_str(0), "acdoor");
            EXPECT_EQ(pc::param_str(2), "C:\\PCB");
            EXPECT_EQ(pc::param_str(3), "");
            raise(SIGINT);  // ignored, as Ctrl-C is
            raise(SIGPIPE);
            EXPECT_FALSE(pc::hangup_signalled());
            // A hang-up from another thread wakes the sleeping time slice through the self-pipe.
            std::thread bbs([] {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                // The signal goes to the process, so either thread may run the handler; the
                // sleeper cannot count on being interrupted itself.
                kill(getpid(), SIGTERM);
            });
            auto start = std::chrono::steady_clock::now();
            pc::time_slice();
            auto waited = std::chrono::steady_clock::now() - start;
            // Joining before the check guarantees that the signal was sent even if the slice ended
            // early, and a joinable thread must not be destroyed.
            bbs.join();
            EXPECT_TRUE(pc::hangup_signalled());
            // The signal comes after about 5 ms. The bound shows a wake-up only as long as an
            // undisturbed slice lasts longer than 45 ms.
            EXPECT_LT(waited, std::chrono::milliseconds(45));
        });
        // Returning from the body must itself halt, with code 0, so control never gets here.
        FAIL() << "run_program came back without halting";
    } catch (const Halted& h) {
        EXPECT_EQ(h.code, 0);
    }
}

// --- the heap ------------------------------------------------------------------------------------

TEST(Runtime, HeapLargestFreeBlockAfterFragmentation) {
    pc::test::heap_set_size(1024);
    void* a = pc::heap_get(256);
    void* b = pc::heap_get(250);  // rounded to 256
    void* c = pc::heap_get(256);
    // The blocks lie at 0, 256 and 512, leaving the 256 bytes from 768 free.
    EXPECT_EQ(pc::heap_max_avail(), 256u);
    pc::heap_free(a, 256);
    // The free bytes are now 0-255 and 768-1023: 512 in total, but not adjacent, so the largest
    // block stays 256.
    EXPECT_EQ(pc::heap_max_avail(), 256u);
    EXPECT_EQ(pc::heap_avail(), 512u);
    pc::heap_free(c, 256);  // joins the free tail
    EXPECT_EQ(pc::heap_max_avail(), 512u);
    EXPECT_EQ(pc::heap_get(300), c);  // first fit skips the 256 at the bottom
    pc::heap_free(c, 300);
    // Freed with the size that was requested, 250, which must round to 256 again for the
    // neighbours to meet.
    pc::heap_free(b, 250);  // joins both neighbours
    EXPECT_EQ(pc::heap_max_avail(), 1024u);
    EXPECT_EQ(pc::heap_get(1024), a);
}

TEST(Runtime, HeapErrors) {
    struct Case {
        const char* name;
        void (*action)();
        int code;
    };
    // The loop has already taken 16 of the 1024 bytes, so the first case asks for 1009 where 1008
    // are left. In the last, a block of 32 is freed as 64, and its second half is already free.
    const Case cases[] = {
        {"exhausted", [] { pc::heap_get(1024 - 16 + 1); }, 203},
        {"larger than the heap", [] { pc::heap_get(size_t(1) << 40); }, 203},
        {"freed twice", [] { void* p = pc::heap_get(16); pc::heap_free(p, 16); pc::heap_free(p, 16); }, 204},
        {"zero bytes and null", [] { pc::heap_free(pc::heap_get(0), 0); pc::heap_free(nullptr, 8); }, 0},
        {"not from the heap", [] { static char outside[32]; pc::heap_free(outside, 16); }, 204},
        {"overlaps free memory", [] { void* p = pc::heap_get(32); pc::heap_free(p, 64); }, 204},
    };
    pc::test::set_halt_replacement(throw_halted);
    for (const Case& c : cases) {
        pc::test::heap_set_size(1024);
        pc::heap_get(16);
        // An earlier case may have left its address here, which would spoil the null check below.
        pc::error_addr = {};
        // Stays 0 if the action returns without halting, which is what the harmless case expects.
        int code = 0;
        try {
            c.action();
        } catch (const Halted& h) {
            code = h.code;
        }
        EXPECT_EQ(code, c.code) << c.name;
        EXPECT_EQ(pc::error_addr.is_null(), c.code == 0) << c.name;
    }
}

TEST(RuntimeDeathTest, MosHeapSetsTheHeapSize) {
    struct Case {
        const char* value;
        bool valid;
    };
    const Case cases[] = {{"65536", true}, {"1024", true}, {"1023", false}, {"4M", false}, {"-5", false},
                          {"99999999999", false}};
    for (const Case& c : cases) {
        // Set before the child starts, which inherits it or sets it again itself; the heap must
        // therefore read the variable no earlier than its first use there.
        setenv("MOS_HEAP", c.value, 1);
        if (c.valid) {
            // Nothing is allocated yet, so the free total must equal the configured size exactly.
            EXPECT_EXIT(std::exit(pc::heap_avail() == std::strtoul(c.value, nullptr, 10) ? 0 : 1),
                        testing::ExitedWithCode(0), "")
                << c.value;
        } else {
            // A refused value ends the process with code 2 on the first heap call instead of
            // falling back to a default size.
            EXPECT_EXIT(pc::heap_avail(), testing::ExitedWithCode(2), "MOS_HEAP: ") << c.value;
        }
    }
    unsetenv("MOS_HEAP");
}

// --- text channels -------------------------------------------------------------------------------

std::string captured;

TEST(Runtime, DefaultOutputCanBeRebound) {
    pc::test::screen_reset();
    pc::set_default_output([](const char* text, size_t length) { captured.append(text, length); });
    pc::write_output("to the writer");
    EXPECT_EQ(captured, "to the writer");
    // Null restores the default route, which ends on the emulated screen; both writes below
    // continue on the same row.
    pc::set_default_output(nullptr);
    pc::write_output("to DOS");
    pc::write_dos_stdout(" standard output");
    EXPECT_EQ(captured, "to the writer");
    EXPECT_EQ(pc::test::screen_row_text(0), "to DOS standard output");
}

}  // namespace

namespace {

// --help (-h, -?) and --version (-V) answer only as the only argument, exactly spelt; every other
// command line is left to the program, and nothing is written for it.
TEST(Runtime, HelpAndVersionAnswerOnlyAsTheOnlyArgument) {
    struct Case {
        std::vector<std::string> arguments;  // after the program's path
        bool answered;
        std::string printed;
    };
    const Case cases[] = {
        {{"--help"}, true, "usage text\n"},
        {{"--version"}, true, "prog 1.2.3\n"},
        {{}, false, ""},
        {{"-h"}, true, "usage text\n"},
        {{"-?"}, true, "usage text\n"},
        {{"-V"}, true, "prog 1.2.3\n"},
        {{"--HELP"}, false, ""},
        {{"-H"}, false, ""},
        {{"-v"}, false, ""},
        {{"-help"}, false, ""},
        {{"-h", "LOCAL"}, false, ""},
        {{"--versions"}, false, ""},
        {{"--help", "LOCAL"}, false, ""},
        {{"acdoor.cfg", "--version"}, false, ""},
        {{"--version", "--help"}, false, ""},
        {{""}, false, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> storage = {"/usr/bin/prog"};
        storage.insert(storage.end(), c.arguments.begin(), c.arguments.end());
        std::vector<char*> argv;
        // The pointers refer into the strings of storage, which must not grow or change from here
        // on.
        for (std::string& a : storage) argv.push_back(a.data());
        argv.push_back(nullptr);
        testing::internal::CaptureStdout();
        // The count leaves out the closing null, as main's argc does.
        bool answered = pc::answer_help_or_version(int(storage.size()), argv.data(), "usage text\n", "prog 1.2.3\n");
        std::string printed = testing::internal::GetCapturedStdout();
        std::string shown = storage.size() > 1 ? storage[1] : "(none)";
        EXPECT_EQ(answered, c.answered) << shown << " of " << storage.size() - 1;
        EXPECT_EQ(printed, c.printed) << shown << " of " << storage.size() - 1;
    }
}

}  // namespace
