// The PCBOARD.DAT reader: the line table, the typed conversions, the '#' rules, the version
// warning, the caller-log path on a network, and files that are cut short or hold odd lines.
#include "kit/core/pcboard_dat.h"
#include "kit/io/caller_output.h"

#include "core_fixture.h"
#include "kit/core/pcboard_setup.h"
#include "kit/services/heap_string.h"

namespace {

using core_test::dat_text;
using core_test::halt_code_of;
using core_test::local_console;

// Feeds made-up PCBOARD.DAT texts to the reader and checks the global settings and the warnings it
// leaves behind. Tests about the file itself go through read_file, which puts the text on disk and
// runs read_pcboard_dat; the tables of small conversions hand their text straight to
// parse_pcboard_dat. Both routes fill the same globals, so a later case overwrites the settings of
// an earlier one. The local console text piles up instead, and the loops that compare it clear it
// before each case.
class PcboardDatTest : public core_test::MachineTest {
protected:
    void read_file(const std::string& text) {
        put_file("PCB/PCBOARD.DAT", text);
        int code = halt_code_of([] { read_pcboard_dat(); });
        // A code of -1 means the reader came back without halting; a missing file gives 99. The
        // ASSERT leaves only this helper, so the calling test goes on to its own checks after a
        // failure here.
        ASSERT_EQ(code, -1) << local_console;
    }
};

// `line` inserted as physical line `n` of `text` (the line that was there moves down).
std::string insert_line(const std::string& text, int n, const std::string& line) {
    // For n = 3 the loop runs twice and leaves pos just after the second line feed; for n = 1 it
    // does not run and the line goes in front. The text must hold at least n - 1 line ends, since
    // a failed find gives npos and the + 1 wraps it to 0.
    size_t pos = 0;
    for (int i = 1; i < n; ++i) pos = text.find('\n', pos) + 1;
    return text.substr(0, pos) + line + "\r\n" + text.substr(pos);
}

std::string heap(heap_string s) { return std::string(heap_text(s)); }

TEST_F(PcboardDatTest, EveryLineFeedsItsSetting) {
    // Every line not named here holds "-1": a flag read one line off would come out true.
    std::map<int, std::string> lines = {
        {1, "*** PCBoard Version 14.5 ***"}, {2, "THE SYSOP"}, {5, " 0"}, {29, "C:\\PCB\\USERS"},
        {30, "C:\\PCB\\CALLER"}, {41, "C:\\PCB\\NODES"}, {47, "C:\\PCB\\LOGOFF"}, {52, "COM3"},
        {56, "ATH1M0"}, {57, " 0"}, {61, " 0"}, {71, " 0"}, {78, " 0"}, {81, " 0"}, {89, "7"},
        {90, " 0"}, {91, "3"}, {96, ".ARJX"}, {109, "40"}, {110, "33"}, {111, "0"}, {112, " 0"},
        {113, "04:30:00"}, {114, "5"}, {116, " 0"}, {119, "2"}, {120, "9"}};
    for (int m = 1; m <= 10; ++m) lines[96 + m] = "MACRO " + std::to_string(m);
    // emplace leaves a key that is there already, so this only fills the gaps and has to come
    // after the named lines.
    for (int n = 1; n <= 150; ++n) lines.emplace(n, "-1");
    read_file(dat_text(lines));

    const pcboard_setup_record& s = pcboard_setup;
    EXPECT_EQ(heap(s.sysop_name), "THE SYSOP");
    EXPECT_FALSE(s.local_graphics);
    EXPECT_EQ(heap(s.users_path), "C:\\PCB\\USERS");
    EXPECT_EQ(heap(s.caller_log_path), "C:\\PCB\\CALLER");
    EXPECT_EQ(heap(s.node_status_path), "C:\\PCB\\NODES");
    EXPECT_EQ(heap(s.logoff_file), "C:\\PCB\\LOGOFF");
    EXPECT_EQ(s.comm_port, 2);
    EXPECT_EQ(heap(s.offhook_command), "ATH1M0");
    EXPECT_FALSE(s.ignore_cts);
    EXPECT_FALSE(s.offhook_after_call);
    EXPECT_FALSE(s.allow_all_chars);
    EXPECT_FALSE(s.exit_to_dos_after_call);
    EXPECT_FALSE(s.subscription_mode);
    EXPECT_EQ(s.keyboard_timeout, 7);
    EXPECT_FALSE(s.network);
    EXPECT_EQ(heap(s.node_number), "3");
    // Short fields are cut, not refused: .ARJX keeps four characters here, and 04:30:00 keeps
    // seven in event_time below.
    EXPECT_EQ(s.archive_extension, ".ARJ");
    for (int m = 1; m <= 10; ++m) EXPECT_EQ(heap(s.sysop_macros[m - 1]), "MACRO " + std::to_string(m));
    EXPECT_EQ(s.default_colour, "0;33");
    EXPECT_FALSE(s.event_active);
    EXPECT_EQ(s.event_time, "04:30:0");
    EXPECT_EQ(s.event_margin, 5);
    EXPECT_FALSE(s.event_no_cut);
    EXPECT_EQ(heap(s.printer_port), "2");
    EXPECT_EQ(local_console, "");
    // The 8704-byte buffer came from DOS memory: 544 paragraphs.
    EXPECT_EQ(pc::test::dos_memory_last_request_paragraphs(), 544);
}

TEST_F(PcboardDatTest, FlagsAndNumbers) {
    // A flag is true when the line's first character is '-' or a capital Y, whatever follows it. A
    // leading space makes " -1" false, and "1", "T" and "y" are false too.
    struct Case {
        const char* flag_line;  // line 5
        bool flag;
        const char* number_line;  // line 89
        int16_t number;
    };
    // Numbers may have leading spaces, a sign and a $ for hexadecimal; a trailing space or a stray
    // letter makes the whole value 0. The result wraps to 16 bits: 70000 - 65536 = 4464. Only nine
    // characters count, so 1234567890 reads as 123456789, whose low 16 bits are 52501, or -13035
    // signed.
    const Case cases[] = {
        {"-1", true, "30", 30},         {" 0", false, " 30", 30},        {"Y", true, "30 ", 0},
        {"y", false, "", 0},            {"", false, "+7", 7},            {"N", false, "-5", -5},
        {"-", true, "$1F", 31},         {"Yes", true, "$ff", 255},       {" -1", false, "-$10", -16},
        {"1", false, "70000", 4464},    {"0", false, "123456789", -13035}, {"x", false, "1234567890", -13035},
        {"T", false, "$", 0},           {"-0", true, "-", 0},            {"Y ", true, "1x", 0},
        {"-\x01", true, "  +$7FFF", 32767},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("flag [") + c.flag_line + "] number [" + c.number_line + "]");
        parse_pcboard_dat(dat_text({{5, c.flag_line}, {89, c.number_line}}));
        EXPECT_EQ(pcboard_setup.local_graphics, c.flag);
        EXPECT_EQ(pcboard_setup.keyboard_timeout, c.number);
    }
}

TEST_F(PcboardDatTest, CommPortFromLine52) {
    // The port is stored counting from 0, so COM1 gives 0. A line without a port number gives -1.
    const std::pair<const char*, int16_t> cases[] = {
        {"COM1", 0}, {"COM2", 1}, {"COM4", 3}, {"NONE", -1}, {"COM", -1}, {"", -1}};
    for (const auto& [line, port] : cases) {
        SCOPED_TRACE(line);
        parse_pcboard_dat(dat_text({{52, line}}));
        EXPECT_EQ(pcboard_setup.comm_port, port);
    }
}

TEST_F(PcboardDatTest, CommentLines) {
    const std::string base = dat_text({{2, "SYSOP"}, {5, "-1"}, {29, "C:\\PCB\\USERS"}, {52, "COM2"}});
    struct Case {
        const char* what;
        std::string text;
        const char* sysop;
        int16_t port;
    };
    const Case cases[] = {
        // Where a line is passed over, a '#' line goes with it and the next line is the one passed.
        {"before a passed line", insert_line(base, 3, "# modem"), "SYSOP", 1},
        {"before line 52", insert_line(base, 52, "#NONE"), "SYSOP", 1},
        {"before line 1", insert_line(base, 1, "# PCBOARD.DAT of node 1"), "SYSOP", 1},
        // Where a value stands, the '#' line is the value.
        {"a value", dat_text({{2, "#1 SYSOP"}, {5, "-1"}, {29, "C:\\PCB\\USERS"}, {52, "COM2"}}), "#1 SYSOP", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        local_console.clear();
        parse_pcboard_dat(c.text);
        EXPECT_EQ(heap(pcboard_setup.sysop_name), c.sysop);
        EXPECT_TRUE(pcboard_setup.local_graphics);
        EXPECT_EQ(heap(pcboard_setup.users_path), "C:\\PCB\\USERS");
        EXPECT_EQ(pcboard_setup.comm_port, c.port);
        EXPECT_EQ(local_console, "");
    }
}

TEST_F(PcboardDatTest, DefaultColourJoinsLines111And110) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"37", "1", "1;37"}, {"1234567", "ab", "ab;12345"}, {"", "", ";"}};
    for (const auto& [line110, line111, colour] : cases) {
        parse_pcboard_dat(dat_text({{110, line110}, {111, line111}}));
        EXPECT_EQ(pcboard_setup.default_colour, colour);
        EXPECT_EQ(colour_table[0], colour);  // the caller's colour 0
    }
}

TEST_F(PcboardDatTest, OtherVersionWarnsAndReadsOn) {
    read_file(dat_text({{1, "*** PCBoard Version 12.1 ***"}, {29, "C:\\PCB\\USERS"}}));
    EXPECT_EQ(local_console, "Warning: DOOR not tested with this version of PCBoard!\r\n");
    EXPECT_EQ(heap(pcboard_setup.users_path), "C:\\PCB\\USERS");

    local_console.clear();
    read_file(dat_text({{1, "*** PCBoard Version"}, {29, "C:\\USERS"}}));  // too short for 21, 22
    EXPECT_EQ(local_console, "Warning: DOOR not tested with this version of PCBoard!\r\n");
    EXPECT_EQ(heap(pcboard_setup.users_path), "C:\\USERS");
}

TEST_F(PcboardDatTest, CallerLogCarriesTheNodeNumberOnANetwork) {
    for (bool network : {true, false}) {
        read_file(dat_text({{30, "C:\\PCB\\CALLER"}, {90, network ? "-1" : " 0"}, {91, "3"}}));
        EXPECT_EQ(heap(pcboard_setup.caller_log_path), network ? "C:\\PCB\\CALLER3" : "C:\\PCB\\CALLER");
    }
}

TEST_F(PcboardDatTest, SevenBitLinkFromTheGraphicsCode) {
    for (char code : {'7', 'Y', 'N'}) {
        // This byte belongs to the PCBOARD.SYS image, not to PCBOARD.DAT. The parse looks at it to
        // set seven_bit_link, so it must be in place before the call.
        pcboard_sys[graphics_code_offset] = uint8_t(code);
        parse_pcboard_dat(dat_text({}));
        EXPECT_EQ(seven_bit_link, code == '7');
    }
}

TEST_F(PcboardDatTest, FileCutShort) {
    // Cut after line 40, and cut in the middle of line 30 (no line end).
    const std::string full = dat_text({{29, "C:\\PCB\\USERS"}, {30, "C:\\PCB\\CALLER"}, {57, "-1"}, {89, "5"}});
    const std::string cut_in_line = full.substr(0, full.find("CALLER") + 3);
    struct Case {
        std::string text;
        const char* caller_log;
        const char* warning;
    };
    const Case cases[] = {
        {dat_text({{29, "C:\\PCB\\USERS"}, {30, "C:\\PCB\\CALLER"}}, 40), "C:\\PCB\\CALLER",
         "Warning: PCBOARD.DAT ends after 40 lines; the settings after them are empty!\r\n"},
        {cut_in_line, "C:\\PCB\\CAL",
         "Warning: PCBOARD.DAT ends after 30 lines; the settings after them are empty!\r\n"},
    };
    for (const Case& c : cases) {
        local_console.clear();
        read_file(c.text);
        EXPECT_EQ(heap(pcboard_setup.users_path), "C:\\PCB\\USERS");
        EXPECT_EQ(heap(pcboard_setup.caller_log_path), c.caller_log);
        // What the file lacks reads as the end-of-file mark: flags false, numbers 0, texts the mark.
        EXPECT_FALSE(pcboard_setup.ignore_cts);
        EXPECT_EQ(pcboard_setup.keyboard_timeout, 0);
        EXPECT_EQ(heap(pcboard_setup.printer_port), "\x1a");
        EXPECT_EQ(pcboard_setup.archive_extension, "\x1a");
        EXPECT_EQ(local_console, c.warning);
    }
    local_console.clear();
    // With no lines at all the version check fails too, so both warnings come, the version one
    // first.
    read_file("");
    EXPECT_EQ(local_console,
              "Warning: DOOR not tested with this version of PCBoard!\r\n"
              "Warning: PCBOARD.DAT ends after 0 lines; the settings after them are empty!\r\n");
}

TEST_F(PcboardDatTest, OverlongAndBinaryLinesKeepTheLinesInStep) {
    struct Case {
        std::string line2;
        const char* warning;
    };
    // 255 characters pass without a warning and 256 do not. The binary line needs its explicit
    // length of 6, because a plain literal would stop at the NUL. A tab does not count as a
    // control character.
    const Case cases[] = {
        {std::string(300, 'S'), "Warning: PCBOARD.DAT line 2 is longer than 255 characters; the rest of it is ignored!\r\n"},
        {std::string(256, 'S'), "Warning: PCBOARD.DAT line 2 is longer than 255 characters; the rest of it is ignored!\r\n"},
        {std::string(600, 'S') + "\r", "Warning: PCBOARD.DAT line 2 is longer than 255 characters; the rest of it is ignored!\r\n"},
        {std::string(255, 'S'), ""},
        {std::string("SY\0S\x01\xff", 6), "Warning: PCBOARD.DAT line 2 holds control characters!\r\n"},
        {"SYS\tOP", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line2.size());
        local_console.clear();
        read_file(dat_text({{2, c.line2}, {5, "-1"}, {29, "C:\\PCB\\USERS"}, {150, "END"}}));
        EXPECT_EQ(heap(pcboard_setup.sysop_name), c.line2.substr(0, 254));
        EXPECT_TRUE(pcboard_setup.local_graphics);
        EXPECT_EQ(heap(pcboard_setup.users_path), "C:\\PCB\\USERS");
        EXPECT_EQ(local_console, c.warning);
    }
}

TEST_F(PcboardDatTest, MissingFileIsFatal) {
    // The test writes no PCBOARD.DAT, so the open fails and the reader halts with 99.
    EXPECT_EQ(halt_code_of([] { read_pcboard_dat(); }), 99);
    EXPECT_EQ(fatal_message(), "Error: Can't open: C:\\PCB\\PCBOARD.DAT");
}

}  // namespace
