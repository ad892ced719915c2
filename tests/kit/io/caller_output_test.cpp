// Caller output on the test face: the colour cache, the split near the bottom of the local screen
// (seen through the keyboard look of each piece and a local Ctrl-K), the local echo's rules, line
// ends and line erasing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "caller_fixture.h"

namespace {

using caller_test::CallerTest;
using caller_test::count_of;

using Selector = counted_string<20> (*)();

struct ColourCase {
    const char* name;
    bool graphics;
    std::vector<Selector> asked;
    std::string sent;
};

TEST_F(CallerTest, ColourCacheSendsOnlyChanges) {
    const std::vector<ColourCase> cases = {
        {"red, green, red: three", true, {colour_red, colour_green, colour_red},
         "\x1b[1;31m\x1b[1;32m\x1b[1;31m"},
        {"the same twice: once", true, {colour_cyan, colour_cyan}, "\x1b[1;36m"},
        {"without graphics: nothing", false, {colour_red, colour_green, colour_white}, ""},
        {"default 0 then normal 0: once", true, {colour_normal, colour_normal}, "\x1b[0m"},
    };
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(c.name);
        graphics_mode = c.graphics;
        last_colour = "none";
        forget_received();
        for (Selector s : c.asked) display_text(s());
        EXPECT_EQ(caller_got(), c.sent);
    }
}

TEST_F(CallerTest, DefaultColourFollowsTheBoardsSetting) {
    struct Case {
        const char* setting;
        std::string sent;
    } cases[] = {
        {"0", "\x1b[0m"},                  // default and normal build the same sequence
        {"1;37", "\x1b[1;37m\x1b[0m"},     // a configured default differs from the reset
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        pcboard_setup.default_colour = c.setting;
        set_default_colour_entry();
        last_colour = "none";
        forget_received();
        default_colour();
        display_text(colour_normal());
        EXPECT_EQ(caller_got(), c.sent);
    }
}

TEST_F(CallerTest, CursorAndClearAreSentWithoutGraphics) {
    graphics_mode = false;
    default_colour();
    display_red("r");
    position_cursor(10, 5);
    clear_screen();
    position_cursor(0, 255);
    EXPECT_EQ(caller_got(), "r\x1b[5;10f\x1b[2J\x1b[255;0f");
}

// Keys the sysop typed, taken one per look: the outer call, the first piece and the character
// that lands in column 80. The second Ctrl-K empties the transmit queue just before that
// character, so what the caller gets is exactly what followed the first piece.
TEST_F(CallerTest, LongTextNearTheBottomIsSplitAtColumn80) {
    std::string text;
    for (int i = 0; i < 30; ++i) text += char('A' + i % 26);
    struct Case {
        const char* name;
        int row;
        std::string received;
        bool z_left;  // the fourth key is still in the BIOS buffer
    } cases[] = {
        {"row 22: 20, then the 21st alone, then 9", 22, text.substr(20), true},
        {"row 20: no split, one look", 20, text, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pc::test::keyboard_reset();
        typeahead.clear();
        forget_received();
        local_gotoxy(60, c.row);
        pc::test::serial_set_cts(0, false);  // the queue holds what is sent
        pc::keyboard_push({'a', 0x1E});
        pc::keyboard_push({11, 0x25});
        pc::keyboard_push({11, 0x25});
        pc::keyboard_push({'z', 0x2C});
        display_text(text);
        pc::test::serial_set_cts(0, true);
        flush_output();
        if (c.row == 22) {
            EXPECT_EQ(caller_got(), c.received);
            EXPECT_EQ(line_count, 2000);
            EXPECT_EQ(typeahead.view(), "\r");
            EXPECT_EQ(read_local_key(), 'z');
            EXPECT_EQ(row(22).substr(59), text.substr(0, 21));
            EXPECT_EQ(row(23), text.substr(21));
        } else {
            EXPECT_EQ(caller_got(), c.received);
            EXPECT_EQ(typeahead.view(), "a");
            EXPECT_EQ(read_local_key(), 11);
        }
    }
}

TEST_F(CallerTest, OneCharacterIsNeverSplit) {
    local_gotoxy(80, 24);
    display_char('x');
    EXPECT_EQ(caller_got(), "x");
}

struct EchoCase {
    const char* name;
    std::string text;
    bool display_flag, alarm, echo;
    std::string row5;  // local row 5 afterwards
    int cursor_row;
    int bells;
};

TEST_F(CallerTest, LocalEchoFollowsItsRules) {
    const std::vector<EchoCase> cases = {
        {"a leading line feed echoes only itself", "\nabc", true, true, true, "", 6, 0},
        {"plain text", "abc", true, true, true, "abc", 5, 0},
        {"bell with the alarm on", "\aabc", true, true, true, "abc", 5, 1},
        {"bell with the alarm off: silent locally", "\aabc", true, false, true, "abc", 5, 0},
        {"display flag off: nothing locally", "abc", false, true, true, "", 5, 0},
        {"PCBoard echoes: nothing locally", "abc", true, true, false, "", 5, 0},
    };
    for (const EchoCase& c : cases) {
        SCOPED_TRACE(c.name);
        pc::test::screen_reset();
        local_gotoxy(1, 5);
        set_sys_flag(display_flag_offset, c.display_flag);
        set_sys_flag(caller_alarm_flag_offset, c.alarm);
        local_echo = c.echo;
        forget_received();
        uint32_t bells = pc::ansi_console_bells();
        display_text(c.text);
        EXPECT_EQ(caller_got(), c.text) << "the caller always gets the whole text";
        EXPECT_EQ(row(5), c.row5);
        EXPECT_EQ(local_wherey(), c.cursor_row);
        EXPECT_EQ(int(pc::ansi_console_bells() - bells), c.bells);
    }
}

TEST_F(CallerTest, LocalLoginSendsNothingToThePort) {
    local_login = true;
    local_gotoxy(1, 3);
    display_line("hello");
    EXPECT_EQ(caller_got(), "");
    EXPECT_EQ(row(3), "hello");
}

TEST_F(CallerTest, StatusRowsStayWhileTextGoesOnAboveThem) {
    status_line_shown = true;
    set_window_bottom(23);
    pc::screen_put(23, 0, 'S', 0x70);  // row 24 holds the status
    local_gotoxy(5, 24);
    display_text("x");
    EXPECT_EQ(pc::screen.cells[23][0].character, 'S');
    EXPECT_EQ(row(23), "    x");
    status_line_shown = false;
}

TEST_F(CallerTest, LocalKeysDuringOutput) {
    pc::keyboard_push({0, 0x3B});  // F1: the sysop's handler takes both halves
    display_text("a");
    EXPECT_FALSE(local_key_pressed());
    pc::keyboard_push({0xE3, 0});  // the reserved marker is discarded
    display_text("b");
    pc::keyboard_push({'q', 0x10});
    display_spaces(0);             // only the look
    EXPECT_EQ(typeahead.view(), "q");
    EXPECT_EQ(caller_got(), "ab");
}

TEST_F(CallerTest, FullTypeaheadLeavesKeysInTheBiosBufferInTypedOrder) {
    typeahead = std::string(128, 't');
    pc::keyboard_push({'1', 0x02});
    pc::keyboard_push({'2', 0x03});
    display_text("a");
    EXPECT_TRUE(local_key_pressed()) << "the key waits for room";
    EXPECT_EQ(get_key(), 't');
    display_text("b");
    EXPECT_EQ(typeahead[127], '1');
    display_text("c");
    EXPECT_EQ(typeahead.size(), 128);
    EXPECT_EQ(read_local_key(), '2');

    pc::keyboard_push({11, 0x25});  // a Ctrl-K still cancels at once
    display_text("d");
    EXPECT_EQ(typeahead.view(), "\r");
}

TEST_F(CallerTest, LineEndsCountThrottleAndClear) {
    line_count = 5;
    display_newline();
    EXPECT_EQ(line_count, 6);
    struct Case {
        bool graphics;
        int count;
        std::string sent;
    } cases[] = {
        {false, 4, "\r    \r"},
        {true, 4, "\r\x1b[K\x1b[0m"},
    };
    for (const Case& c : cases) {
        graphics_mode = c.graphics;
        last_colour = "none";
        forget_received();
        clear_to_eol(c.count);
        EXPECT_EQ(caller_got(), c.sent);
    }
    forget_received();
    bell();
    display_space();
    display_magenta("m");
    EXPECT_EQ(caller_got(), "\a \x1b[1;35mm");
}

}  // namespace
