// The sysop's keys over the loopback caller: each key's action on the PCBOARD.SYS flags and the
// kit's state, the status pages, the stored texts, chat (who typed, wrapping, how it ends), the
// shell through DOS exec, the input file feeding get_key, and the node status list.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kit/core/door_files.h"
#include "kit/core/logs.h"
#include "kit/core/pcboard_setup.h"
#include "kit/io/caller_fixture.h"
#include "kit/services/heap_strings.h"
#include "pc/dos.h"
#include "pc/runtime.h"

namespace {

using caller_test::CallerTest;
using caller_test::count_of;

// The caller's bytes without ANSI sequences.
std::string plain(const std::string& bytes) {
    // Only sequences that begin with ESC [ are taken out. An ESC followed by something else stays
    // in the text, so a test that compares the result still notices an ESC echoed to the caller.
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
            // Two bytes are the introducer, then the loop runs to the final byte, one from '@' to
            // '~'. In ESC [1;37myo it stops on 'm', and the ++i of the for loop steps over that
            // byte, so "yo" is next. A sequence cut off by the end of the text takes the rest with
            // it.
            i += 2;
            while (i < bytes.size() && !(bytes[i] >= '@' && bytes[i] <= '~')) ++i;
            continue;
        }
        out.push_back(bytes[i]);
    }
    return out;
}

// Returns the two characters as they stand in the record, not their meaning, so a comparison also
// notices a flag that is written back in another form.
std::string flag_text(int offset) {
    return std::string(sys_text(offset, 2));
}

// The variables cleared here live outside the fixture, so a value from an earlier test would still
// be there. Tests that need a macro or a node file set it themselves. TearDown also runs after a
// failed ASSERT, which is why it closes an input file or debug log that a test left open, before
// the base class takes its own set-up down.
class SysopKeysTest : public CallerTest {
  protected:
    void SetUp() override {
        CallerTest::SetUp();
        input_file_active = false;
        pcboard_setup.node_status_path = nullptr;
        for (auto& m : pcboard_setup.sysop_macros) m = nullptr;
    }
    void TearDown() override {
        if (input_file_active) input_file_close();
        if (debug_log) close_debug_log();
        CallerTest::TearDown();
    }
    // The sysop presses an extended key while get_key waits.
    static void press(uint8_t scan) { pc::keyboard_push({0, scan}); }
};

TEST(SysopToggles, FlagsAndTheSysopFlag) {
    // Only "-1" counts as on. Every other text in the table, blanks and "00" included, counts as
    // off and becomes "-1".
    struct Case {
        const char* before;
        const char* after;
    } flags[] = {{"-1", " 0"}, {" 0", "-1"}, {"  ", "-1"}, {"00", "-1"}};
    for (const Case& c : flags) {
        // The flag is two bare bytes with no terminating zero, hence the explicit length of 2
        // where it is turned into a string below.
        uint8_t f[2] = {uint8_t(c.before[0]), uint8_t(c.before[1])};
        toggle_flag(f);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(f), 2), c.after) << c.before;
    }
    // The flag holds one letter at a time: a key whose letter already stands there clears it to a
    // blank, and another letter replaces it without passing through the blank.
    struct SysopCase {
        char before, letter, after;
    } sysop[] = {
        {' ', 'N', 'N'}, {'N', 'N', ' '}, {'X', 'N', 'N'}, {'N', 'X', 'X'}, {'X', 'X', ' '}};
    for (const SysopCase& c : sysop) {
        uint8_t f = uint8_t(c.before);
        toggle_sysop_flag(f, c.letter);
        EXPECT_EQ(char(f), c.after) << c.before << c.letter;
    }
}

TEST_F(SysopKeysTest, FlagKeysSwitchTheirPcboardSysFlag) {
    struct Case {
        uint8_t scan;
        int offset;
    } cases[] = {{scan_f3, printer_flag_offset},
                 {scan_f4, page_bell_flag_offset},
                 {scan_f7, caller_alarm_flag_offset},
                 {scan_f9, display_flag_offset}};
    for (const Case& c : cases) {
        // Starting from a written "off" matters for the second check. A flag left blank would go
        // to "-1" and then to " 0", which is off again but not the same text.
        set_sys_flag(c.offset, false);
        std::string before = flag_text(c.offset);
        sysop_key(c.scan);
        EXPECT_NE(flag_text(c.offset), before) << int(c.scan);
        sysop_key(c.scan);
        EXPECT_EQ(flag_text(c.offset), before) << int(c.scan) << ": twice gives it back";
    }
    // Traced from X: Alt-N replaces it with N, Alt-N again clears it to a blank, Alt-X sets X and
    // Alt-N replaces that with N, which gives "N XN".
    set_sysop_flag('X');
    const uint8_t keys[] = {scan_alt_n, scan_alt_n, scan_alt_x, scan_alt_n};
    std::string seen;
    for (uint8_t k : keys) {
        sysop_key(k);
        seen.push_back(sysop_flag());
    }
    EXPECT_EQ(seen, "N XN");
    EXPECT_EQ(caller_got(), "") << "the caller sees none of it";
}

TEST_F(SysopKeysTest, DisplayOffBlanksTheLocalScreenAtEveryRedraw) {
    // Row 5 gets text first, so that the empty row after F9 shows that something was really wiped.
    local_gotoxy(1, 5);
    local_screen_write("caller text", 11);
    sysop_key(scan_f9);
    EXPECT_FALSE(sys_flag(display_flag_offset));
    EXPECT_EQ(row(5), "");
    EXPECT_EQ(row(24), "");
    sysop_key(scan_f9);
    EXPECT_TRUE(sys_flag(display_flag_offset));
    EXPECT_NE(row(24), "") << "the status rows are back";
}

// Switched on again (F9, or chat forcing it on), the display shows the screen as it was when it
// went off, its colours and cursor included, with the status rows drawn below it.
TEST_F(SysopKeysTest, DisplayBackOnShowsTheScreenAsItWas) {
    for (bool by_chat : {false, true}) {
        SCOPED_TRACE(by_chat ? "chat" : "F9");
        local_clear_screen();
        // The text is written in 0x1E and the attribute then set to 0x07, so a redraw in the
        // current colour instead of the saved one would fail the attribute check.
        text_attribute = 0x1E;
        local_gotoxy(3, 5);
        local_screen_write("caller text", 11);
        text_attribute = 0x07;
        local_gotoxy(20, 9);
        sysop_key(scan_f9);
        // Without this stop the later checks would also pass for a display that had never gone
        // blank.
        ASSERT_EQ(row(5), "");
        if (by_chat) {
            // The ESC is queued before chat starts, so chat ends at once and sysop_chat returns
            // without any timed event.
            sysop_types("\x1b");
            sysop_chat();
        } else {
            sysop_key(scan_f9);
        }
        EXPECT_TRUE(sys_flag(display_flag_offset));
        EXPECT_EQ(row(5), "  caller text");
        // screen_attribute counts from zero, while local_gotoxy and row count from one: column 3
        // of row 5 is (4, 2) here.
        EXPECT_EQ(pc::test::screen_attribute(4, 2), 0x1E);
        EXPECT_NE(row(24), "") << "the status rows are back";
        // Chat writes its own lines from the cursor on, so the old cursor position can only be
        // expected after F9.
        if (!by_chat) {
            EXPECT_EQ(local_wherex(), 20);
            EXPECT_EQ(local_wherey(), 9);
        }
    }
}

// The credits add up from one case to the next: 5, 10, then back through 5 and 0 to -5. The order
// of the table is therefore part of the test, and credit may go below zero.
TEST_F(SysopKeysTest, ArrowsGiveAndTakeFiveMinutes) {
    struct Case {
        uint8_t scan;
        int credit;
    } cases[] = {{scan_up, 5}, {scan_up, 10}, {scan_down, 5}, {scan_down, 0}, {scan_down, -5}};
    for (const Case& c : cases) {
        sysop_key(c.scan);
        EXPECT_EQ(credit_minutes(), c.credit) << int(c.scan);
    }
    // The call starts with 60 minutes, and the credit of -5 left by the loop makes 55.
    EXPECT_EQ(minutes_left(), 55);
}

TEST_F(SysopKeysTest, DownArrowsToNoTimeEndTheCall) {
    // Twelve presses of five minutes take away the whole 60 that the call starts with.
    for (int i = 0; i < 12; ++i) sysop_key(scan_down);
    EXPECT_LE(minutes_left(), 0);
    // The limit is acted on in check_time_left, so the test calls it directly instead of waiting
    // for an input loop to get there.
    check_time_left();
    EXPECT_TRUE(call_ended_abnormally);
    EXPECT_EQ(count_of(plain(caller_got()), "Time Limit Exceeded!"), 1);
}

TEST_F(SysopKeysTest, F8DisconnectsTheCaller) {
    sysop_key(scan_f8);
    EXPECT_TRUE(call_ended_abnormally);
    EXPECT_EQ(plain(caller_got()), "\r\nAutomatic Disconnect Completed!\r\n");
    // Once the call has ended get_key returns the marker and does not wait for a key, which is how
    // loops that read keys learn that the caller is gone.
    EXPECT_EQ(get_key(), carrier_lost_marker);
}

TEST_F(SysopKeysTest, StatusPagesFollowTheKey) {
    struct Case {
        uint8_t scan;
        uint8_t page;
    } cases[] = {{scan_home, help_page}, {scan_page_up, areas_page}, {scan_page_down, details_page},
                 {0x3B, normal_page},    {scan_alt_p, normal_page},  {scan_home, help_page},
                 {scan_f3, normal_page}};
    for (const Case& c : cases) {
        sysop_key(c.scan);
        // The rows drawn by the key are copied before status_line draws the expected page over
        // them. Comparing the two drawings keeps the wording of the pages out of this test.
        std::string drawn = row(24) + "|" + row(25);
        status_line(c.page);
        EXPECT_EQ(drawn, row(24) + "|" + row(25)) << int(c.scan);
    }
    status_line(help_page);
    std::string help = row(24) + row(25);
    status_line(normal_page);
    EXPECT_NE(help, row(24) + row(25)) << "the pages differ, so the table above tells them apart";
}

TEST_F(SysopKeysTest, ShiftFunctionKeysTypeTheStoredTexts) {
    // Slot 0 belongs to Shift-F1 and slot 9 to Shift-F10. The 200 characters in slot 9 are more
    // than the type-ahead takes: 128 arrive, and the CR that normally follows a stored text is
    // lost with the rest.
    savestr(pcboard_setup.sysop_macros[0], "HELLO");
    savestr(pcboard_setup.sysop_macros[9], std::string(200, 'z'));
    struct Case {
        uint8_t scan;
        std::string typed;
    } cases[] = {{scan_shift_f1, "HELLO\r"},
                 {scan_shift_f10, std::string(128, 'z')},
                 {0x55, "\r"}};  // Shift-F2: nothing stored
    for (const Case& c : cases) {
        // Text is already waiting here, to show that a stored text replaces the type-ahead and is
        // not added to it. A key with no stored text still leaves its CR.
        typeahead = "queued";
        sysop_key(c.scan);
        EXPECT_EQ(std::string(typeahead.view()), c.typed) << int(c.scan);
    }
    // With the type-ahead empty the pressed key is the only input. The first get_key uses it up
    // and returns no_key_marker, since the key itself is not text for the caller's program; the
    // stored text comes with the next call.
    typeahead.clear();
    press(scan_shift_f1);
    EXPECT_EQ(get_key(), no_key_marker);
    EXPECT_EQ(get_key(), 'H') << "get_key takes the text next";
}

TEST_F(SysopKeysTest, PrinterAndDebugLogToggles) {
    sysop_key(scan_alt_p);
    EXPECT_TRUE(printer_echo);
    sysop_key(scan_alt_p);
    EXPECT_FALSE(printer_echo);

    // Alt-F opens the file under this name, so it has to be set before the key is pressed.
    debug_log_name = "DEBUG.OUT";
    sysop_key(scan_alt_f);
    ASSERT_TRUE(debug_log);
    display_text("copied");
    sysop_key(scan_alt_f);
    EXPECT_FALSE(debug_log);
    display_text("not copied");
    // Only the text shown between the two presses is in the file, which is read after the second
    // press has closed it.
    EXPECT_EQ(file_bytes("DEBUG.OUT"), "copied");
}

TEST_F(SysopKeysTest, AltBShowsStackAndHeapLocallyOnly) {
    local_gotoxy(1, 3);
    sysop_key(scan_alt_b);
    // The numbers depend on the machine, so only the form is checked: digits and slashes, with at
    // least one slash, and nothing else on the row.
    std::string shown = row(3);
    ASSERT_NE(shown.find('/'), std::string::npos) << shown;
    EXPECT_EQ(shown.find_first_not_of("0123456789/"), std::string::npos) << shown;
    EXPECT_EQ(caller_got(), "");
}

// --- Chat ---------------------------------------------------------------------------------------

TEST_F(SysopKeysTest, ChatShowsWhoTypedAndOnlyTheSysopsEscapeEndsIt) {
    // Chat shows the contents of this file between its heading and the first typed character.
    put_file("MOSCHAT", "Chat banner\r\n");
    set_sys_flag(display_flag_offset, false);
    // The caller's ESC comes 1.8 seconds before the sysop types. If it ended chat, "ok" would be
    // missing from the text checked below.
    at_ms(200, [] { caller_types("yo\x1b"); });
    at_ms(2000, [] { sysop_types("ok\x1b"); });
    sysop_key(scan_f10);
    EXPECT_FALSE(chat_active);
    EXPECT_TRUE(sys_flag(display_flag_offset)) << "the sysop sees the caller";
    EXPECT_EQ(std::string(typeahead.view()), "\r") << "force_enter after chat";
    std::string got = caller_got();
    // last_colour gets a value that is no colour before each call, so the sequences fetched here
    // do not depend on the colour chat ended with or on the call before.
    last_colour = "none";
    std::string white = std::string(colour_white().view());
    last_colour = "none";
    std::string green = std::string(colour_green().view());
    last_colour = "none";
    std::string normal = std::string(colour_normal().view());
    EXPECT_NE(got.find(white + "yo"), std::string::npos) << got;
    EXPECT_NE(got.find(green + "ok"), std::string::npos) << got;
    // A change of typist changes only the colour, not the line, hence "yook". Neither ESC is
    // echoed: one sent as it was typed would be left in by plain unless a '[' followed it.
    EXPECT_EQ(plain(got),
              "\r\n\r\nSysop CHAT active at 10:00\r\nChat banner\r\nyook\r\nSysop CHAT ended at "
              "10:00\r\n");
    EXPECT_EQ(got.substr(got.size() - normal.size()), normal);
    EXPECT_EQ(charge_mode, '7');
}

TEST_F(SysopKeysTest, ChatWrapsAndEditsLines) {
    // Wrapping depends on where the blank falls. After 67 letters the blank is the 68th character
    // and the next word starts a new line; after 66 letters it is the 67th and the line goes on.
    std::string word_wrap = std::string(67, 'x') + " y";
    // A line holds 78 characters: an unbroken run of 80 is cut after 78, and a blank that arrives
    // when the line is full is dropped, not carried over. Backspace and DEL both rub out with "\b
    // \b", while LF and Ctrl-Z do nothing. The last literal is split in two because \x1ad would be
    // read as one hexadecimal escape.
    struct Case {
        std::string typed;
        std::string shown;
    } cases[] = {
        {std::string(80, 'a'), std::string(78, 'a') + "\r\naa"},
        {word_wrap, std::string(67, 'x') + " \r\ny"},
        {std::string(66, 'x') + " y", std::string(66, 'x') + " y"},
        {std::string(78, 'b') + " c", std::string(78, 'b') + "\r\nc"},
        {"ab\bc\x7f\n\x1a"
         "d",
         "ab\b \bc\b \bd"},
    };
    for (const Case& c : cases) {
        forget_received();
        // Starts the count afresh for each case, so that lines shown by earlier cases do not add
        // up to a page stop in the middle of this one.
        line_count = 1;
        // The leading CR makes an empty line after the heading, so the text under test begins in
        // column one behind a mark that can be searched for. The closing ESC ends chat.
        typeahead = "\r" + c.typed + "\x1b";  // queued keys count as the sysop's
        sysop_chat();
        std::string got = plain(caller_got());
        size_t from = got.find("10:00\r\n\r\n");
        ASSERT_NE(from, std::string::npos) << got;
        // The mark "10:00\r\n\r\n" is nine characters long: five for the time and four for the two
        // line ends.
        got = got.substr(from + 9);
        EXPECT_EQ(got.substr(0, got.find("\r\nSysop CHAT ended")), c.shown) << c.typed;
    }
}

TEST_F(SysopKeysTest, ChatEndsWithTheCallAndNeverNests) {
    // Nobody types ESC in this test, so sysop_chat can only return because it notices the end of
    // the call. The events fire by their time, not in the order they are set: F10 at 100 ms, the
    // end at 300 ms.
    at_ms(300, [] { call_ended_abnormally = true; });
    at_ms(100, [] { press(scan_f10); });  // F10 inside chat: no second chat
    sysop_chat();
    EXPECT_FALSE(chat_active);
    std::string got = plain(caller_got());
    EXPECT_EQ(count_of(got, "Sysop CHAT active"), 1);
    EXPECT_EQ(count_of(got, "Sysop CHAT ended"), 1);
}

// --- The shell ----------------------------------------------------------------------------------

std::string current_dir() {
    // DOS function 47h gives the path without the drive and the leading backslash, so the root
    // directory reads as an empty string. The buffer is zeroed, so it is a terminated string from
    // the start.
    char path[65] = {};
    pc::Regs r;
    r.ax = 0x4700;
    r.ds_dx = path;
    pc::int21(r);
    return path;
}

void change_dir(const char* name) {
    pc::Regs r;
    r.ax = 0x3B00;
    r.ds_dx = const_cast<char*>(name);
    pc::int21(r);
    // DOS reports failure in the carry flag. An ASSERT needs a function that returns void, and it
    // leaves only this helper: the test that called it goes on.
    ASSERT_FALSE(r.carry);
}

TEST_F(SysopKeysTest, ShellRunsComspecWithNoArgumentsAndComesBack) {
    std::filesystem::create_directory(dir / "WORK");
    std::string script = (dir / "shell.sh").string();
    // The stream is a temporary, closed at the end of this statement, so the script is complete
    // and no longer open for writing when it is run. The script writes its argument count and
    // arguments, so "0:" means that none were passed. The path of RAN is absolute because the
    // current directory is about to change.
    std::ofstream(script) << "#!/bin/sh\necho \"$#:$*\" > \"" << (dir / "RAN").string() << "\"\n";
    chmod(script.c_str(), 0755);
    comspec_path = script;
    start_dir = "C:\\";
    program_name = "Mosaic";
    // Leaves the machine in a directory other than start_dir, so that the return to the root can
    // be seen.
    change_dir("WORK");
    line_count = 5;
    sysop_key(scan_f5);
    EXPECT_EQ(file_bytes("RAN"), "0:\n") << "an empty command line";
    EXPECT_EQ(current_dir(), "") << "back in start_dir";
    EXPECT_EQ(std::string(typeahead.view()), "\r");
    EXPECT_EQ(line_count, 2000);
    EXPECT_EQ(plain(caller_got()),
              "\r\n\r\nSysop exited to DOS at 10:00\r\n\r\n\r\nSysop back from DOS at 10:00\r\n");
}

// Deep host paths: a start directory as long as DOS can name (66 characters with the drive) and a
// COMSPEC far beyond 64 characters. The shell starts, and the door is back in its directory.
TEST_F(SysopKeysTest, ShellTakesLongNamesWhole) {
    const std::string deep = "DOOR_DIRECTORY_OF_A_NODE\\ON_A_HOST_WITH_DEEP_PATHS\\AND_ONE_MORE";
    // With "C:\" in front the 63 characters make the 66 that the test is about, so a change to the
    // names has to keep this length.
    ASSERT_EQ(deep.size(), 63u);
    std::filesystem::path host_deep = dir;
    for (const char* part : {"DOOR_DIRECTORY_OF_A_NODE", "ON_A_HOST_WITH_DEEP_PATHS", "AND_ONE_MORE"})
        host_deep /= part;
    std::filesystem::create_directories(host_deep);
    std::filesystem::path shell_dir = dir / "a_directory_with_a_long_name_for_the_sysops_shell";
    std::filesystem::create_directory(shell_dir);
    std::string script = (shell_dir / "and_a_shell_script_with_a_long_name_too.sh").string();
    ASSERT_GT(script.size(), 100u);
    std::ofstream(script) << "#!/bin/sh\necho ran > \"" << (dir / "RAN").string() << "\"\n";
    chmod(script.c_str(), 0755);
    comspec_path = script;
    // Read back at once, so a name cut short on being stored is told apart from one cut short on
    // the way to DOS.
    EXPECT_EQ(comspec_path.view(), script);
    const std::string door_dir = "C:\\" + deep;
    start_dir = door_dir;
    EXPECT_EQ(start_dir.view(), door_dir);
    change_dir(door_dir.c_str());
    // With the replacement a run-time error throws instead of ending the test process.
    // halt_code_of then gives -1 when nothing halted, which is the result wanted here.
    pc::test::set_halt_replacement(machine_test::throw_halt);
    EXPECT_EQ(machine_test::halt_code_of([] { sysop_key(scan_f5); }), -1);
    pc::test::set_halt_replacement(nullptr);
    EXPECT_EQ(file_bytes("RAN"), "ran\n");
    EXPECT_EQ(current_dir(), deep);
    EXPECT_EQ(count_of(plain(caller_got()), "Sysop back from DOS at 10:00"), 1);
    EXPECT_EQ(row(1).find("could not be started"), std::string::npos) << row(1);
}

TEST_F(SysopKeysTest, ShellThatCannotStartReturnsAtOnceAndSaysSo) {
    struct Case {
        const char* comspec;
        const char* notice;
    } cases[] = {
        {"C:\\NO\\SUCH.COM", "The shell could not be started: C:\\NO\\SUCH.COM"},
        {"", "The shell could not be started: COMSPEC is not set"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.comspec);
        comspec_path = c.comspec;
        // The way back is valid, so the failed start is the only thing that goes wrong in these
        // cases.
        start_dir = "C:\\";
        forget_received();
        sysop_shell();
        EXPECT_EQ(count_of(plain(caller_got()), "Sysop back from DOS at 10:00"), 1);
        EXPECT_EQ(row(1), c.notice) << "on the local screen";
        EXPECT_EQ(caller_got().find("could not"), std::string::npos) << "and there only";
    }
}

TEST_F(SysopKeysTest, ShellThatCannotReturnIsARunTimeError) {
    pc::test::set_halt_replacement(machine_test::throw_halt);
    comspec_path = "C:\\NO\\SUCH.COM";
    // The shell cannot start here either, but the test above shows that this alone returns
    // normally. The missing start_dir is what must halt, so any code but -1 will do.
    start_dir = "C:\\GONE";
    EXPECT_NE(machine_test::halt_code_of([] { sysop_shell(); }), -1);
    pc::test::set_halt_replacement(nullptr);
}

// --- Input from a file --------------------------------------------------------------------------

TEST_F(SysopKeysTest, InputFileFeedsGetKeyUntilStopped) {
    put_file("KEYS.TXT", "ab\r\ncd");
    // The answer is queued first because Alt-I asks for the name and reads it before it returns.
    // The name is in lower case although the file is KEYS.TXT.
    sysop_types("keys.txt\r");
    sysop_key(scan_alt_i);
    ASSERT_TRUE(input_file_active);
    EXPECT_TRUE(input_buffer.empty());
    std::string got;
    // Three keys stop short of the LF and of "cd". When 'z' is read at the end, it shows that
    // stopping drops the unread rest of the file.
    for (int i = 0; i < 3; ++i) got.push_back(char(get_key()));
    EXPECT_EQ(got, "ab\r");
    EXPECT_FALSE(key_from_caller);
    sysop_key(scan_alt_i);
    EXPECT_FALSE(input_file_active) << "a second Alt-I stops it at once";
    caller_types("z");
    EXPECT_EQ(get_key(), 'z');
}

TEST_F(SysopKeysTest, InputFileThatNeverStarts) {
    const char* answers[] = {"\r", "missing.txt\r"};
    for (const char* a : answers) {
        sysop_types(a);
        sysop_key(scan_alt_i);
        EXPECT_FALSE(input_file_active) << a;
    }
    // The file exists, so a refusal can only come from who typed the name: keys from the caller
    // must not choose a file on the sysop's disk.
    put_file("USERS", "secret");
    caller_types("users\r");
    sysop_key(scan_alt_i);
    EXPECT_FALSE(input_file_active) << "a name the caller typed";
    EXPECT_TRUE(input_buffer.empty());
}

// --- The node status list -----------------------------------------------------------------------

std::string node_record(char status, const char* node, const char* name, const char* location) {
    // The record starts as blanks and the fields are laid over it: status at 0, node at 2, name at
    // 4, location at 29. The node must have two characters, since a shorter one would shrink the
    // record and shift the fields behind it. A name has 25 places before it runs into the
    // location.
    std::string r(node_record_size, ' ');
    r[0] = status;
    r.replace(2, 2, std::string(node).substr(0, 2));
    r.replace(4, std::string(name).size(), name);
    r.replace(29, std::string(location).size(), location);
    return r;
}

TEST_F(SysopKeysTest, NodeStatusListsTheNodesFile) {
    // Status U is left out of the list. A location that is empty or begins with a blank gets no
    // brackets, as for A and MARY. The 20 bytes at the end are less than a record and are ignored.
    put_file("NODES", node_record('A', "1 ", "JOHN DOE", "TOWN, ST") +
                          node_record('T', "2 ", "A", "") + node_record('U', " 3", "HIDDEN", "X") +
                          node_record('Q', "12", "MARY", " LEADING BLANK") +
                          node_record(' ', "4 ", "", "") + std::string(20, 'Z'));
    savestr(pcboard_setup.node_status_path, "C:\\NODES");
    sysop_key(scan_alt_m);
    EXPECT_EQ(plain(caller_got()),
              "\r\nNode          Status                     Caller\r\n"
              "----   ---------------------   -------------------------\r\n"
              " 1     Available for Chat      JOHN DOE (TOWN, ST)\r\n"
              " 2     Transferring a File     A\r\n"
              " 12    Chatting                MARY\r\n"
              " 4     No Caller this Node     \r\n");
    EXPECT_EQ(std::string(typeahead.view()), "\r") << "force_enter after the list";
}

TEST_F(SysopKeysTest, NodeStatusStopsAtMoreAndIsSilentWithoutItsFile) {
    savestr(pcboard_setup.node_status_path, "C:\\NONE");
    node_status();
    EXPECT_EQ(caller_got(), "");

    std::string nodes;
    // Thirty records, nodes 10 to 39, are more than one page; each number has the two digits
    // node_record needs.
    for (int i = 10; i < 40; ++i) nodes += node_record('A', std::to_string(i).c_str(), "N", "");
    put_file("NODES", nodes);
    savestr(pcboard_setup.node_status_path, "C:\\NODES");
    line_count = 1;
    // The N arrives while the list is waiting at its More: prompt and stops it there. Node 20 is
    // on the first page and node 39 is not, which is what the last two checks rely on.
    at_ms(100, [] { caller_types("N"); });
    node_status();
    std::string got = plain(caller_got());
    EXPECT_EQ(count_of(got, "More:"), 1);
    EXPECT_EQ(got.find(" 39 "), std::string::npos) << "records after the stop are not shown";
    EXPECT_NE(got.find(" 20 "), std::string::npos) << got;
}

}  // namespace
