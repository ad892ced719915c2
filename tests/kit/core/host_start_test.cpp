// Start-up from a BBS host's drop file: the call's values taken from DOOR.SYS and a PCBOARD.SYS
// named by its path, the host's files left as they were (only a named PCBOARD.SYS goes back), the
// caller log where ACDOOR_CALLER_LOG says, DOOR32.SYS's handle wired as COM1, and the drop files
// the door refuses with nothing written.
#include "kit/core/host_start.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "drop_file_texts.h"
#include "kit/core/kit_state.h"
#include "kit/core/pcboard_setup.h"
#include "kit/core/pcboard_sys.h"
#include "kit/core/startup.h"
#include "kit/core/time_limits.h"
#include "kit/core/user_record.h"
#include "kit/io/caller_output.h"
#include "kit/io/serial_driver.h"
#include "kit/services/heap_strings.h"
#include "pc/clock.h"
#include "pc/cpu.h"
#include "pc/serial_test_face.h"
#include "pc/serial_wiring.h"
#include "pc/uart.h"

namespace {

using core_test::halt_code_of;
using core_test::local_console;
using core_test::sys_image;

using drop_texts::lines_of;

// The default text is kept in one place because the first test both hands it to the door and
// compares the host's file with it byte for byte afterwards.
const std::string door_sys_text = drop_texts::door_sys();

// The fixture runs the door's start-up in the test process. A test puts a drop file under NODE1,
// calls start() with its DOS path, looks at the globals that kit_start filled in, then calls
// stop() and looks at the files. A refusal calls init() and kit_start directly instead, because
// start() insists that start-up succeeds.
class HostStartTest : public core_test::MachineTest {
  protected:
    // These are members rather than locals of init() so that the command line's storage is still
    // there when kit_start and kit_stop run later in the test.
    std::vector<std::string> words;
    std::vector<char*> argv;

    void SetUp() override {
        MachineTest::SetUp();
        // A value in the shell that runs the tests must not leak into them, so the variables are
        // cleared or overwritten here rather than taken as found.
        unsetenv("MOSDEBUG");
        setenv("MOS_COM1", "none", 1);  // the test's caller stays on COM1's loopback line
        setenv("ACDOOR_CALLER_LOG", "C:\\HOST.LOG", 1);
        pc::test::serial_loopback(0);
        pc::enable_interrupts();
        std::filesystem::create_directory(dir / "NODE1");
        // DOOR.CNF is the first argument of every start, and it therefore appears in each exact
        // list of files the tests expect.
        put_file("DOOR.CNF", "x first line\r\n");
    }
    // The environment belongs to the whole process, so it would carry over into other tests.
    // Clearing MOS_COM1 again is harmless where a test has already unset it.
    void TearDown() override {
        unsetenv("MOS_COM1");
        unsetenv("ACDOOR_CALLER_LOG");
        MachineTest::TearDown();
    }

    // Several tests start the door more than once in one process, so the globals that a previous
    // run changed are set back before the kit's own initialisation. local_login starts as true,
    // the opposite of what a remote caller's drop file must give, so a start that failed to set it
    // would show.
    void init(std::vector<std::string> arguments) {
        core_test::set_door_command_line(words, argv, std::move(arguments));
        mode_letter = '-';
        local_mode = false;
        local_login = true;
        host_run = false;
        foreign_drop_file = false;
        call_ended_abnormally = false;
        // The exit chain outlives a run as well. It is emptied before the kit is initialised so
        // that nothing from the previous case is still linked into it.
        pc::exit_proc = nullptr;
        kit_core_init();
        kit_io_init();
    }
    // A code of -1 means that kit_start returned without halting, whereas a refusal halts with 1.
    // ASSERT_EQ leaves this helper only, so the calling test still goes on after a failed start;
    // the console and "$door.err" are printed to show why it failed.
    void start(const std::string& drop_path) {
        init({"DOOR.CNF", drop_path});
        int code = halt_code_of([] { kit_start(); });
        ASSERT_EQ(code, -1) << local_console << file_bytes("$door.err");
    }
    // Ends the run the way a door does on its own and gives the halt code, which is 0 for an
    // orderly end.
    int stop() {
        return halt_code_of([] { kit_stop(false); });
    }
    // Every file under the scratch directory, by its path there.
    std::set<std::string> files() {
        // Directories are left out, so an empty NODE1 does not count as a file. The tests compare
        // the whole set, which also catches a file nobody thought to look for.
        std::set<std::string> names;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
            if (e.is_regular_file())
                names.insert(std::filesystem::relative(e.path(), dir).string());
        return names;
    }
};

// The drop file gives 45 minutes at 10:00, which is minute 10 * 60 = 600 of the day. The values
// are checked both in the kit's variables and in the PCBOARD.SYS and user record images, where
// texts are padded with blanks to the field's width.
TEST_F(HostStartTest, DoorSysGivesTheCallAndNothingOfTheHostsIsWritten) {
    put_file("NODE1/DOOR.SYS", door_sys_text);
    start("C:\\NODE1\\DOOR.SYS");
    EXPECT_TRUE(host_run);
    EXPECT_TRUE(foreign_drop_file);
    EXPECT_EQ(user_name.view(), "Mary Smith");
    EXPECT_EQ(first_name.view(), "Mary");
    EXPECT_EQ(connect_text.view(), "38400");
    EXPECT_FALSE(local_login);
    EXPECT_TRUE(graphics_mode);
    EXPECT_EQ(user_security, 50);
    EXPECT_EQ(time_allowed(), 45);
    EXPECT_EQ(login_minute(), 600);
    EXPECT_EQ(sys_text(full_name_field_offset, full_name_field_width), "Mary Smith               ");
    EXPECT_EQ(user_text(city_offset, city_width), "Springfield, IL         ");
    EXPECT_EQ(user_record[page_length_offset], 24);
    EXPECT_EQ(pcboard_setup.keyboard_timeout, 10);
    EXPECT_EQ(heap_text(pcboard_setup.node_number), "3");
    EXPECT_EQ(minutes_left_field(), 45);

    // The caller hangs up after seven minutes: the summary goes to the door's caller log only.
    pc::test::clock_step_ms(7 * 60 * 1000);
    // Setting the flag stands in for a lost call, so that stop() writes the "Off Abnormally"
    // summary. Seven minutes after 10:00 gives the 10:07 and the "Minutes Used: 7" looked for
    // below.
    call_ended_abnormally = true;
    EXPECT_EQ(stop(), 0);
    pc::machine_boundary();
    EXPECT_NE(pc::test::serial_caller_take(0).find("Thanks for calling, Mary!"), std::string::npos);
    std::string log = file_bytes("HOST.LOG");
    EXPECT_NE(log.find("      Minutes Used: 7"), std::string::npos) << log;
    EXPECT_NE(log.find("12-23-26 (10:07) (3) Mary Smith Off Abnormally"), std::string::npos) << log;
    EXPECT_EQ(file_bytes("NODE1/DOOR.SYS"), door_sys_text);
    // The exact set shows that neither a PCBOARD.SYS nor an error file was made along the way.
    EXPECT_EQ(files(), (std::set<std::string>{"DOOR.CNF", "HOST.LOG", "NODE1/DOOR.SYS"}));
}

// In the first case the NUL becomes a blank and the escape sequence goes. "Bartholomew Fitzgerald"
// is 22 characters; with "Montgomery" it would be 33, more than the 25 of the name field, so the
// whole word is dropped instead of being cut in the middle. The NUL texts are built with a length
// or by joining pieces, since a plain literal would end at its first NUL. In the second case two
// blanks stand where the first has the node number.
TEST_F(HostStartTest, TheCallerLogHasTheNameCleanAndCutAtAWord) {
    struct Case {
        const char* file;
        std::string text;
        const char* line;
    } cases[] = {
        {"DOOR.SYS",
         drop_texts::door_sys({{10, std::string("Bartholomew") + '\0' + "Fitzgerald\x1b[5m Montgomery " + std::string(160, 'x')}}),
         ") (3) Bartholomew Fitzgerald Off Abnormally"},
        // WWIV pads its texts with NULs.
        {"pcboard.sys", sys_image({{84, std::string("JOHN\0DOE\0\0\0\0", 12)}}),
         ")  JOHN DOE Off Abnormally"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // The check for stray bytes covers the whole log, so each case begins without the entries
        // of the one before.
        std::filesystem::remove(dir / "HOST.LOG");
        put_file(std::string("NODE1/") + c.file, c.text);
        start(std::string("C:\\NODE1\\") + c.file);
        pc::test::clock_step_ms(7 * 60 * 1000);
        call_ended_abnormally = true;
        EXPECT_EQ(stop(), 0);
        std::string log = file_bytes("HOST.LOG");
        // The length of 2 is needed because the set of characters searched for begins with a NUL.
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
        EXPECT_EQ(log.find_first_of(std::string("\0\x1b", 2)), std::string::npos) << log;
        std::filesystem::remove(dir / "NODE1" / c.file);
    }
}

// PCBOARD.SYS as Synchronet writes it: the caller's log-on minute and time, the level's minutes per
// call as the time allowed, minus this call's and the day's earlier minutes as the adjustment, and
// what is left in the minutes left field.
std::string word(int n) { return std::string{char(n & 0xFF), char((n >> 8) & 0xFF)}; }

// Numbers are little-endian words laid over a record of 128 blanks. For a caller on since 09:55
// with 15 minutes used today, login is 9 * 60 + 55 = 595 and the adjustment is -15, stored as F1
// FF. The left value is passed separately and need not agree with what the other fields add up to.
std::string synchronet_pcboard_sys(int login, const char* login_text, int used_today, int left) {
    return core_test::with_fields(
        std::string(128, ' '),
        {{0, "-1 0 0 0 -1YU3840038400"}, {23, word(7)}, {25, "Mary"}, {40, "SECRET"}, {52, word(login)},
         {54, word(-used_today)}, {56, login_text}, {61, word(60)}, {63, word(1024)}, {65, std::string(11, '\0')},
         {76, word(0) + word(0)}, {84, "Mary Smith"}, {109, word(left)}, {111, std::string("\x01" "00:00 0 0", 10)},
         {121, std::string(4, '\0')}, {125, "1  "}});
}

// pcboard.sys as WWIV writes it: 144 bytes, texts padded with NULs, the password XXX, the caller's
// lifetime minutes where the log-on minute belongs, the seconds left as the time allowed and as the
// minutes left.
std::string wwiv_pcboard_sys(int lifetime_minutes, int seconds_left) {
    // Pads a text to its field with NULs. The text must not be longer than the width, because the
    // difference is unsigned and would wrap to a huge count.
    auto text = [](std::string t, size_t width) { return t.append(width - t.size(), '\0'); };
    // The record is 144 bytes, longer than the 128 of the other images, so the test can also see
    // that the tail survives when the file goes back. The same seconds stand at 61 and at 109.
    return core_test::with_fields(
        std::string(144, '\0'),
        {{0, "-1 0 0 0  0YU"}, {13, text("TCP", 5)}, {18, text("TCP", 5)}, {23, word(3)},
         {25, text("Mary", 15)}, {40, text("XXX", 12)}, {52, word(lifetime_minutes)}, {54, word(0)},
         {56, "10:00"}, {61, word(seconds_left)}, {63, word(1024)}, {80, text("", 4)},
         {84, text("Mary Smith", 25)}, {109, word(seconds_left)}, {111, "\x01"}});
}

// The host's minutes left field wins over arithmetic: 60 allowed, -15 adjusted and 5 on line would
// leave 40, yet the second case expects the 55 the host wrote. With that field blank the 40 is
// used. For WWIV the seconds are divided and rounded down, 1790 / 60 = 29, and the lifetime
// minutes are not taken for a log-on time, even at 95, which could pass for 01:35.
TEST_F(HostStartTest, AHostsPcboardSysGivesTheMinutesTheHostLeft) {
    struct Case {
        const char* host;
        std::string file;
        int now;         // the clock's minute of the day at the start
        int used, left;  // at the start; seven minutes later seven more used and seven fewer left
    } cases[] = {
        {"Synchronet, 45 minutes left of 60", synchronet_pcboard_sys(600, "10:00", 0, 45), 600, 0, 45},
        {"Synchronet, on for 5 minutes, 10 used earlier today", synchronet_pcboard_sys(595, "09:55", 15, 55), 600,
         5, 55},
        {"Synchronet, on since before midnight", synchronet_pcboard_sys(1430, "23:50", 15, 45), 5, 15, 45},
        {"Synchronet, a minutes left field left blank: PCBoard's arithmetic",
         core_test::with_fields(synchronet_pcboard_sys(595, "09:55", 15, 0), {{109, "  "}}), 600, 5, 40},
        {"WWIV, 45 minutes", wwiv_pcboard_sys(4321, 2700), 600, 0, 45},
        {"WWIV, 10 minutes", wwiv_pcboard_sys(4321, 600), 600, 0, 10},
        {"WWIV, a new caller's lifetime minutes below a day's", wwiv_pcboard_sys(95, 1790), 600, 0, 29},
        {"PCBoard", core_test::with_fields(sys_image(), {{54, word(0)}, {76, word(0) + word(0)}, {109, word(60)}}),
         600, 0, 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        std::filesystem::remove_all(dir / "NODE1");
        std::filesystem::create_directory(dir / "NODE1");
        put_file("NODE1/PCBOARD.SYS", c.file);
        // The one case that starts before 10:00 is the call that crosses midnight, so its clock is
        // set to the 24th. Logged on at minute 1430 and now at minute 5, the caller has used 5 +
        // 1440 - 1430 = 15 minutes.
        pc::test::clock_set_stepped(machine_test::at(2026, 12, c.now < 600 ? 24 : 23, c.now / 60, c.now % 60));
        start("C:\\NODE1\\PCBOARD.SYS");
        EXPECT_EQ(minutes_used(), c.used);
        EXPECT_EQ(minutes_left(), c.left);
        pc::test::clock_step_ms(7 * 60 * 1000);
        // What start-up sent is thrown away, so the text taken below comes from show_time_left.
        pc::test::serial_caller_take(0);
        show_time_left(true);
        pc::machine_boundary();
        // For the case with 5 used and 55 left this looks for "(12 used, 48 left)".
        std::string shown = "(" + std::to_string(c.used + 7) + " used, " + std::to_string(c.left - 7) + " left)";
        std::string got;  // the caller's bytes without the colour changes
        std::string sent = pc::test::serial_caller_take(0);
        // At an escape the inner loop runs on to the letter that ends the sequence, and the outer
        // loop's step then passes that letter. A sequence cut off at the end of the text simply
        // ends both loops. The cast to uint8_t is needed because isalpha is undefined for negative
        // values.
        for (size_t i = 0; i < sent.size(); ++i) {
            if (sent[i] != '\x1b') {
                got += sent[i];
                continue;
            }
            while (i < sent.size() && !std::isalpha(uint8_t(sent[i]))) ++i;
        }
        EXPECT_NE(got.find(shown), std::string::npos) << shown << " in " << got;
        // Time remains in all the cases, as little as 3 minutes in the one that began with 10, so
        // the check must not end the call.
        check_time_left();
        EXPECT_FALSE(call_ended_abnormally);
        // Back to the host as it came but for the minutes left.
        EXPECT_EQ(stop(), 0);
        std::string written = file_bytes("NODE1/PCBOARD.SYS");
        // ASSERT rather than EXPECT, because substr(111) below throws if the file came back
        // shorter than that.
        ASSERT_EQ(written.size(), c.file.size());
        EXPECT_EQ(written.substr(0, 109), c.file.substr(0, 109));
        EXPECT_EQ(written.substr(111), c.file.substr(111));
        // The two bytes at 109 are the only ones allowed to differ. They hold minutes even where
        // the host had written seconds: WWIV's 2700 comes back as 45 - 7 = 38, the bytes 26 00.
        // The bytes are made unsigned before they are joined, so that a high bit does not spread.
        EXPECT_EQ(int16_t(uint8_t(written[109]) | uint8_t(written[110]) << 8), c.left - 7);
    }
    // None left: refused like the other drop files.
    put_file("NODE1/PCBOARD.SYS", wwiv_pcboard_sys(4321, 59));
    // 59 seconds round down to 0 minutes, which is refused with code 1. The console is emptied
    // first so that the message found is from this start.
    local_console.clear();
    init({"DOOR.CNF", "C:\\NODE1\\PCBOARD.SYS"});
    EXPECT_EQ(halt_code_of([] { kit_start(); }), 1);
    EXPECT_NE(local_console.find("PCBOARD.SYS: no minutes left"), std::string::npos) << local_console;
}

TEST_F(HostStartTest, WwivsDoor32SysGivesItsSecondsAsMinutes) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    // The test opened this socket itself, so it has to be declared as handed over by a host; a
    // descriptor of the process's own is refused as a caller's line.
    pc::test::take_as_inherited(pair[0]);
    const std::string socket = std::to_string(pair[0]);
    struct Case {
        const char* host;
        std::string file;
        int left;
    } cases[] = {
        // WWIV: comm type 0 on its caller's own telnet socket, line 9 in seconds, bare LF.
        {"WWIV", lines_of({"0", socket, "38400", "WWIV", "3", "Mary Smith", "Merry", "50", "2640", "1", "1"}, "\n"),
         44},
        {"Synchronet's socket", lines_of({"2", socket, "115200", "Synchronet", "3", "Mary Smith", "Merry", "50", "44",
                                          "1", "1"}, "\n"),
         44},
        {"Synchronet's standard I/O", lines_of({"0", "-1", "115200", "Synchronet", "3", "Mary Smith", "Merry", "50",
                                                "44", "1", "1"}, "\n"),
         44},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        put_file("NODE1/DOOR32.SYS", c.file);
        start("C:\\NODE1\\DOOR32.SYS");
        EXPECT_EQ(minutes_left(), c.left);
        EXPECT_EQ(time_allowed(), c.left);
    }
    put_file("NODE1/DOOR32.SYS", lines_of({"0", socket, "38400", "WWIV", "3", "Mary", "M", "50", "59", "1", "1"}));
    init({"DOOR.CNF", "C:\\NODE1\\DOOR32.SYS"});
    EXPECT_EQ(halt_code_of([] { kit_start(); }), 1);
    EXPECT_NE(local_console.find("DOOR32.SYS line 9: no minutes left"), std::string::npos) << local_console;
    ::close(pair[1]);
}

// A PCBOARD.SYS sets host_run but not foreign_drop_file, and that is what separates it from
// DOOR.SYS: it is the host's file that gets written back. The scratch directory holds neither
// PCBOARD.DAT nor USERS, so an attempt that needed one would leave "Can't open" on the console.
TEST_F(HostStartTest, APcboardSysByItsPathNeedsNoPcboardDatNorUsersAndAloneGoesBack) {
    struct Case {
        const char* what;
        bool ended;
    } cases[] = {{"normal return", false}, {"caller logged off", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(dir / "HOST.LOG");
        put_file("NODE1/pcboard.sys", sys_image());
        start("C:\\NODE1\\pcboard.sys");
        EXPECT_TRUE(host_run);
        EXPECT_FALSE(foreign_drop_file);
        EXPECT_EQ(user_name.view(), "JOHN DOE");
        EXPECT_EQ(first_name.view(), "JOHN");
        EXPECT_EQ(connect_text.view(), "2400");
        EXPECT_EQ(local_console.find("Can't open"), std::string::npos) << local_console;
        call_ended_abnormally = c.ended;
        // The image is copied before stop() so that the file can be compared with what the door
        // held in memory at the end of its run.
        std::string image(reinterpret_cast<const char*>(pcboard_sys), pcboard_sys_size);
        EXPECT_EQ(stop(), 0);
        std::string written = file_bytes("NODE1/pcboard.sys");
        if (c.ended) {
            // After a log-off the record keeps its first 9 bytes and the remaining 119 of its 128
            // are blanks.
            EXPECT_EQ(written.substr(9), std::string(119, ' '));
        } else {
            // The host's bytes as they came, but for the door's last minutes left.
            EXPECT_EQ(written.substr(0, minutes_left_field_offset), sys_image().substr(0, minutes_left_field_offset));
            EXPECT_EQ(written.substr(minutes_left_field_offset), image.substr(minutes_left_field_offset));
        }
        std::set<std::string> expected{"DOOR.CNF", "NODE1/pcboard.sys"};
        // A normal return leaves no caller log at all; the summary is written when the caller has
        // gone.
        if (c.ended) expected.insert("HOST.LOG");
        EXPECT_EQ(files(), expected);
    }
}

// The setting "none" from SetUp would keep COM1 on the loopback, so it is removed to let the
// handle from the drop file be used. The door has pair[0] and the test reads as the caller from
// pair[1].
TEST_F(HostStartTest, ADoor32HandleIsWiredAsComOne) {
    unsetenv("MOS_COM1");
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    pc::test::take_as_inherited(pair[0]);  // as if the host had handed it over
    put_file("NODE1/DOOR32.SYS", lines_of({"2", std::to_string(pair[0]), "115200", "Synchronet",
                                           "4", "Mary Smith", "Merry", "50", "45", "1", "2"}));
    start("C:\\NODE1\\DOOR32.SYS");
    EXPECT_EQ(connect_text.view(), "115200");
    EXPECT_EQ(heap_text(pcboard_setup.node_number), "2");
    display_text("hello caller");
    // Output passes through the emulated UART first and has to be pushed out to the socket before
    // the test waits for it.
    pc::uart_flush_lines();
    std::string got;
    pollfd p{pair[1], POLLIN, 0};
    // A stream may deliver the text in pieces, so reading goes on until all of it is there. Five
    // seconds without data, a closed socket or a read error ends the loop, and the comparison then
    // fails instead of hanging.
    while (got.find("hello caller") == std::string::npos && ::poll(&p, 1, 5000) == 1) {
        char buffer[256];
        ssize_t n = ::read(pair[1], buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, size_t(n));
    }
    // Raw by default: the host has taken the telnet commands out already, none are sent.
    EXPECT_EQ(got, "hello caller");
    ::close(pair[1]);
}

// Each case is one reason to refuse, from a missing file to a bad line, and all must end alike:
// code 1, the reason on the console, one new file, HOST.LOG, and the drop file unchanged.
TEST_F(HostStartTest, DropFilesTheDoorCannotRunFromEndWithTheReasonAndNothingWritten) {
    int plain = ::open((dir / "DOOR.CNF").c_str(), O_RDONLY);
    ASSERT_GE(plain, 0);
    // Declared as inherited so that the refusal comes from its being a regular file. The pipe
    // below is left undeclared on purpose: it is open, yet must be reported as not an open
    // descriptor.
    pc::test::take_as_inherited(plain);
    // The machine's own descriptors (its wake-up pipe) are no caller's line either.
    int own[2];
    ASSERT_EQ(::pipe(own), 0);
    struct Case {
        const char* name;
        std::string text;  // "-" for no file
        const char* why;
    } cases[] = {
        {"DOOR32.SYS", "-", "there is no such file"},
        {"door.sys", "", "DOOR.SYS is empty"},
        {"DOOR32.SYS",
         lines_of({"2", "250", "38400", "BBS", "1", "Mary", "M", "50", "45", "1", "1"}),
         "DOOR32.SYS line 2: handle 250 is not an open descriptor"},
        {"DOOR32.SYS",
         lines_of(
             {"2", std::to_string(plain), "38400", "BBS", "1", "Mary", "M", "50", "45", "1", "1"}),
         "is not a socket, pipe or terminal"},
        {"DOOR32.SYS",
         lines_of(
             {"2", std::to_string(own[0]), "38400", "BBS", "1", "Mary", "M", "50", "45", "1", "1"}),
         "is not an open descriptor"},
        {"DOOR32.SYS",
         lines_of({"7", "-1", "38400", "BBS", "1", "Mary", "M", "50", "45", "1", "1"}),
         "DOOR32.SYS line 1: comm type is not 0, 1 or 2"},
        {"DOOR32.SYS", lines_of({"1", "1", "38400", "BBS", "1", "Mary", "M", "50", "45", "1", "1"}),
         "comm type 1 (serial port) needs MOS_COM1"},
        {"DORINFO1.DEF",
         lines_of({"BBS", "JOE", "", "COM1", "2400", "0", "MARY", "", "", "1", "50", "0"}),
         "DORINFO1.DEF line 12: no minutes left"},
        {"DOOR.SYS",
         lines_of({"COM1:", "38400", "8", "1", "38400", "Y", "N", "Y", "Y", "Mary", "", "", "", "",
                   "fifty"}),
         "DOOR.SYS line 15: the security level is not a number"},
        // Standard error is never the caller's line, whatever the door's is.
        {"DOOR32.SYS", lines_of({"2", "2", "38400", "BBS", "1", "Mary", "M", "50", "45", "1", "1"}),
         "DOOR32.SYS line 2: handle 2 is standard error, never a caller's line"},
        {"PCBOARD.SYS", "", "PCBOARD.SYS is empty"},
        {"pcboard.sys", sys_image({{84, " "}}), "PCBOARD.SYS names no logged-on caller"},
        {"PCBOARD.SYS", sys_image({{23, "-1"}}), "PCBOARD.SYS names no logged-on caller"},
    };
    // The serial port case expects the complaint that MOS_COM1 is needed, which requires the
    // variable to be absent rather than "none".
    unsetenv("MOS_COM1");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::filesystem::remove_all(dir / "NODE1");
        std::filesystem::create_directory(dir / "NODE1");
        std::filesystem::remove(dir / "HOST.LOG");
        if (std::string(c.text) != "-") put_file(std::string("NODE1/") + c.name, c.text);
        // Taken after the drop file is in place and before the door runs, so the comparison at the
        // end shows just what the door added.
        std::set<std::string> before = files();
        local_console.clear();
        init({"DOOR.CNF", std::string("C:\\NODE1\\") + c.name});
        uint64_t began = pc::clock_elapsed_ms();
        EXPECT_EQ(halt_code_of([] { kit_start(); }), 1);
        // At once: the host waits for the door before it serves its caller again.
        EXPECT_LT(pc::clock_elapsed_ms() - began, 100u);
        std::string said = std::string("Can't run from C:\\NODE1\\") + c.name + ": ";
        EXPECT_NE(local_console.find(said), std::string::npos) << local_console;
        EXPECT_NE(local_console.find(c.why), std::string::npos) << local_console;
        std::string log = file_bytes("HOST.LOG");
        // Six blanks indent the log entry. Entries are cut at 62 characters, which may leave too
        // little room for the whole reason, so the log is compared up to the path and the reason
        // is looked for on the console.
        EXPECT_EQ(log.substr(0, 6 + said.size()), "      " + said) << log;
        before.insert("HOST.LOG");
        EXPECT_EQ(files(), before);
        if (std::string(c.text) != "-") {
            EXPECT_EQ(file_bytes(std::string("NODE1/") + c.name), c.text);
        }
    }
    for (int fd : {plain, own[0], own[1]}) ::close(fd);
}

}  // namespace
