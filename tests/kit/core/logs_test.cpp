// The caller log (entries of 62 characters and CR LF over an end-of-file mark, the record lock
// other nodes hold), log_line, the printer copy and its escape rules, the debug log; and fifty
// nodes appending to one caller log at once.
#include "kit/core/logs.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "endings_fixture.h"
#include "kit/core/door_files.h"
#include "pc/wait.h"

namespace {

using core_test::local_console;
using endings_test::entry;

class LogsTest : public endings_test::EndingsTest {
  protected:
    void SetUp() override {
        EndingsTest::SetUp();
        setenv("MOS_LPT1", (dir / "printer.out").c_str(), 1);
        savestr(pcboard_setup.printer_port, "1");
    }
    void TearDown() override {
        unsetenv("MOS_LPT1");
        EndingsTest::TearDown();
    }
    std::string printed() { return file_bytes("printer.out"); }
};

TEST_F(LogsTest, EntriesAreCutOrPaddedTo62AndAppendedOverTheEndMark) {
    const std::string seventy(70, 'x');
    const std::string long_text = std::string(100, 'a') + std::string(40, 'b');
    struct Case {
        std::string before;  // the log as it was
        std::string text;
        std::string after;
    } cases[] = {
        {"", "ten chars.", entry("ten chars.")},
        {"", seventy, std::string(62, 'x') + "\r\n"},
        {"", "", std::string(62, ' ') + "\r\n"},
        {"", long_text, std::string(62, 'a') + "\r\n"},
        {entry("old"), "new", entry("old") + entry("new")},
        {entry("old") + "\x1a", "new", entry("old") + entry("new")},  // the Ctrl-Z is written over
    };
    for (const Case& c : cases) {
        put_file("CALLER", c.before);
        caller_log_write(c.text);
        std::string log = caller_log();
        EXPECT_EQ(log, c.after) << c.text;
        EXPECT_EQ(log.size() % 64, 0u) << c.text;
    }
    EXPECT_EQ(printed(), "");  // the printer flag is off
    EXPECT_EQ(caller_got(), "");
}

TEST_F(LogsTest, AMissingLogIsMadeAndNoLogSetUpWritesNothing) {
    auto names = [&] {
        std::set<std::string> all;
        for (const auto& e : std::filesystem::directory_iterator(dir)) all.insert(e.path().filename());
        return all;
    };
    std::set<std::string> before = names();
    caller_log_write("first");
    EXPECT_EQ(caller_log(), entry("first"));
    before.insert("CALLER");
    EXPECT_EQ(names(), before) << "nothing of its making is left beside the log";

    std::filesystem::remove(dir / "CALLER");
    savestr(pcboard_setup.caller_log_path, "");
    caller_log_write("nowhere");
    EXPECT_FALSE(file_there("CALLER"));
    EXPECT_EQ(local_console, "");
}

TEST_F(LogsTest, LogLineShowsInWhiteWhenAsked) {
    log_line("Minutes Used: 12", false);
    EXPECT_EQ(caller_got(), "");
    log_line("Carrier Lost ...", true);
    EXPECT_EQ(caller_got(), "Carrier Lost ...\r\n");  // graphics off: no colour sequence
    graphics_mode = true;
    log_line("Time Limit Exceeded!", true);
    EXPECT_EQ(caller_got(), "Carrier Lost ...\r\n\x1b[1;37mTime Limit Exceeded!\r\n");
    // Six spaces of indent: at most 56 characters of the text reach the log.
    log_line(std::string(60, 'z'), false);
    EXPECT_EQ(caller_log(), entry("      Minutes Used: 12") + entry("      Carrier Lost ...") +
                                entry("      Time Limit Exceeded!") + "      " +
                                std::string(56, 'z') + "\r\n");
}

TEST_F(LogsTest, ThePrinterFlagPrintsEachEntryFirst) {
    set_sys_flag(printer_flag_offset, true);
    caller_log_write("Thanks for calling");
    log_line("Minutes Used: 5", false);
    EXPECT_EQ(printed(), "    Thanks for calling\r\n          Minutes Used: 5\r\n");
    EXPECT_EQ(caller_log(), entry("Thanks for calling") + entry("      Minutes Used: 5"));

    // No printer attached: the log entry is still written.
    unsetenv("MOS_LPT1");
    caller_log_write("still logged");
    EXPECT_EQ(caller_log(),
              entry("Thanks for calling") + entry("      Minutes Used: 5") + entry("still logged"));
    EXPECT_EQ(local_console, "");
}

// Held entries reach the log together at the release, in their order, over the end mark, and
// more than the hold keeps (8) go out in order as well; the printer copy does not wait.
TEST_F(LogsTest, HeldEntriesGoInTogetherAtTheRelease) {
    caller_log_write("before");
    set_sys_flag(printer_flag_offset, true);
    hold_caller_log();
    std::string expected;
    for (int i = 0; i < 10; ++i) {
        std::string text = "held " + std::to_string(i);
        caller_log_write(text);
        expected += entry(text);
        if (i == 0) {
            EXPECT_EQ(caller_log(), entry("before")) << "not in the log before the release";
            EXPECT_EQ(printed(), "    held 0\r\n");
        }
    }
    release_caller_log();
    EXPECT_EQ(caller_log(), entry("before") + expected);
    caller_log_write("after");
    EXPECT_EQ(caller_log(), entry("before") + expected + entry("after"));
}

TEST_F(LogsTest, PrinterWriteDropsEscapeSequences) {
    const std::string esc = "\x1b";
    struct Case {
        std::string text;
        std::string printed;
    } cases[] = {
        {esc + "[1;37mHello", "Hello"},
        {esc + "[1;37m" + esc + "[40mX", "X"},
        {"ab" + esc + "[", "ab"},
        {"ab" + esc, "ab"},
        {esc + "[2J" + esc + "[1;1fTop", "Top"},
        {esc + "cd", "d"},                     // ESC and one other character
        {esc + esc + "[1mX", "X"},             // every ESC begins a sequence of its own
        {esc + "[1;3" + esc + "[0mY", "Y"},    // even inside another one
        {esc + "[1;37m\xC4\xC4", "\xC4\xC4"},  // a line-drawing character after the sequence
        {std::string(130, 'p'), std::string(128, 'p')},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(dir / "printer.out");
        printer_write(c.text);
        EXPECT_EQ(printed(), c.printed) << c.text;
    }
}

TEST_F(LogsTest, TheDebugLogOpensAppendsAndCloses) {
    make_door_file_names();
    ASSERT_EQ(debug_log_name.view(), "DEBUG.OUT");
    put_file("DEBUG.OUT", "before\r\n\x1a");
    open_debug_log();
    EXPECT_TRUE(debug_log);
    debug_log_write("caller output");
    close_debug_log();
    EXPECT_FALSE(debug_log);
    close_debug_log();  // closed already: nothing happens
    EXPECT_EQ(file_bytes("DEBUG.OUT"), "before\r\ncaller output");

    std::filesystem::remove(dir / "DEBUG.OUT");
    pc::test::dos_fail(0x3C, 5);  // the missing file cannot be made
    open_debug_log();
    EXPECT_FALSE(debug_log);
    debug_log_write("lost");
    EXPECT_FALSE(file_there("DEBUG.OUT"));
}

// Another node holds the whole log: the entry waits for it, and is given up (with the DOS
// layer's report) only when the lock stays.
int held_lock_fd = -1;
int slices_until_release = 0;
void release_after_some_slices() {
    if (held_lock_fd >= 0 && --slices_until_release == 0) {
        ::close(held_lock_fd);
        held_lock_fd = -1;
    }
}
void hold_whole_file(const std::filesystem::path& path) {
    held_lock_fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(held_lock_fd, 0);
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(held_lock_fd, F_OFD_SETLK, &fl), 0);
}

TEST_F(LogsTest, AnotherNodesLockIsWaitedFor) {
    pc::add_before_wait_hook(release_after_some_slices);
    put_file("CALLER", entry("theirs"));
    hold_whole_file(dir / "CALLER");
    slices_until_release = 20;
    caller_log_write("mine");
    EXPECT_EQ(held_lock_fd, -1);
    EXPECT_EQ(caller_log(), entry("theirs") + entry("mine"));
    EXPECT_EQ(local_console, "");

    hold_whole_file(dir / "CALLER");
    slices_until_release = 100000;
    caller_log_write("given up");
    EXPECT_EQ(caller_log(), entry("theirs") + entry("mine"));
    EXPECT_EQ(local_console, " DOS error [33] on file [C:\\CALLER] \r\n");
    ::close(held_lock_fd);
    held_lock_fd = -1;
}

// Fifty nodes, each appending 200 entries to one caller log, all at once, on the host's clock.
// Every entry must be there once, whole, in a file of 64-byte entries.
TEST(CallerLogLoad, FiftyNodesAppendAtOnce) {
    constexpr int nodes = 50, entries_each = 200;
    std::string pattern = (std::filesystem::temp_directory_path() / "acdoor-logload-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    std::filesystem::path dir = pattern;
    struct Removed {  // the scratch directory goes however the test ends
        std::filesystem::path dir;
        ~Removed() {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        }
    } removed{dir};
    ASSERT_EQ(chdir(pattern.c_str()), 0);
    setenv("MOS_DRIVE_C", pattern.c_str(), 1);
    setenv("MOS_CONSOLE", "none", 1);
    pc::machine_start();
    pc::set_default_output(core_test::capture);
    savestr(pcboard_setup.caller_log_path, "C:\\CALLER");

    long long took = machine_test::run_nodes_at_once(nodes, [&](int node) {
        for (int n = 1; n <= entries_each; ++n)
            caller_log_write("NODE " + std::to_string(node) + " ENTRY " + std::to_string(n) + " " +
                             std::string(size_t(node % 40), '.'));
        if (local_console.empty()) return 0;
        std::fprintf(stderr, "node %d: %s\n", node, local_console.c_str());  // what it reported
        return 1;
    });
    ASSERT_GE(took, 0);
    std::printf("%d entries from %d processes in %lld ms\n", nodes * entries_each, nodes,
                took);

    std::ifstream in(dir / "CALLER", std::ios::binary);
    std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(log.size(), size_t(nodes * entries_each) * 64);
    std::set<std::string> seen;
    for (size_t at = 0; at < log.size(); at += 64) {
        std::string one = log.substr(at, 64);
        ASSERT_EQ(one.substr(62), "\r\n") << at;
        ASSERT_EQ(one.find_first_of("\r\n"), 62u) << at;
        seen.insert(one);
    }
    for (int node = 1; node <= nodes; ++node)
        for (int n = 1; n <= entries_each; ++n)
            ASSERT_EQ(
                seen.count(entry("NODE " + std::to_string(node) + " ENTRY " + std::to_string(n) +
                                 " " + std::string(size_t(node % 40), '.'))),
                1u)
                << node << " " << n;
    pc::set_default_output(nullptr);
    pc::machine_stop();
}

}  // namespace
