// The line editor on the test face: hot-key mode, TAB, ESC and backspace, the full-line and
// rejected-key signals, the cancel before a line, the marker line, the non-stop suffix of
// read_input, next_word and get_command.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "caller_fixture.h"
#include "kit/io/line_editor.h"

namespace {

using caller_test::CallerTest;
using caller_test::count_of;

// Plays a caller's keystrokes into the input routines and compares the finished line, the bytes
// still unread and what was sent back. The usual path is to set the shared settings, queue keys
// with caller_types, call input_line or read_input, and then look at the line and at caller_got.
// Keys are queued before the call because the read waits for them, and forget_received limits the
// comparison to output sent after it. The next_word and get_command tests need no caller and work
// directly on text and the global command buffers.
struct HotKeyCase {
    const char* name;
    bool hot_bit;
    const char* continue_with;
    std::string typed;
    std::string line;
    std::string left;  // bytes the caller typed that are still waiting
};

// With "N" as the continue character, "nsq" runs like this: n keeps the line open, s ends it
// without Enter, and q stays unread for the next read.
TEST_F(CallerTest, HotKeyMode) {
    const std::vector<HotKeyCase> cases = {
        {"a letter not continuing ends the line at once", true, "N", "yz\r", "y", "z\r"},
        {"N continues, S ends", true, "N", "nsq", "ns", "q"},
        {"digits continue; two quiet seconds end the line", true, "N", "12", "12", ""},
        {"';' turns hot keys off for the rest of the line", true, "N", "3;xy\rq", "3;xy", "q"},
        {"without the bit no hot keys", false, "N", "y\rq", "y", "q"},
        {"default continue characters: no hot keys", true, nullptr, "y\rq", "y", "q"},
    };
    for (const HotKeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Bit value 4 in this byte of the user record switches hot keys on; the bit alone is not
        // enough, as the last row shows.
        user_record[input_mode_flags_offset] = c.hot_bit ? 4 : 0;
        // A null entry stands for default_continue_chars, which keeps ordinary line input even
        // with the bit set.
        continue_chars = c.continue_with ? counted_string<80>(c.continue_with) : default_continue_chars;
        caller_types(c.typed);
        counted_string<255> line;
        input_line(line, 80);
        EXPECT_EQ(std::string(line.view()), c.line);
        std::string left;
        while (caller_byte_waiting()) left.push_back(char(read_caller_byte()));
        // Reading the leftovers proves the line took no byte too many, and leaves nothing behind
        // for the next row.
        EXPECT_EQ(left, c.left);
    }
}

TEST_F(CallerTest, HotKeyWaitShowsAndWipesTheBlock) {
    user_record[input_mode_flags_offset] = 4;
    continue_chars = "N";
    caller_types("y");
    counted_string<255> line;
    forget_received();
    input_line(line, 80);
    // While waiting, the caller sees the block 0xB0; backspace, space, backspace removes it before
    // the typed key is echoed.
    EXPECT_EQ(caller_got(), "\x1b[0m\xB0\b \b" "y");
}

// No key is ever typed, so the one-minute limit is used up by the hot-key waits alone.
TEST_F(CallerTest, HotKeyBudgetRunsOutAsAKeyboardTimeOut) {
    pcboard_setup.keyboard_timeout = 1;
    user_record[input_mode_flags_offset] = 4;
    continue_chars = "N";
    counted_string<255> line;
    input_line(line, 80);
    // A time-out hands back the same one-byte marker line as a call that has already ended.
    EXPECT_EQ(line.view(), "\xE3");
    EXPECT_TRUE(call_ended_abnormally);
    EXPECT_GE(now_ms() / 1000, 60u);  // thirty 2-second waits, each a tick over
    EXPECT_LE(now_ms() / 1000, 63u);
    // The last half minute of the budget rings: 14 passes below 30 seconds, the last expires.
    EXPECT_EQ(count_of(caller_got(), "\a"), 14);
    EXPECT_NE(received.find("Keyboard Time Expired!"), std::string::npos);
}

// A row with an empty signal makes no claim about the output, while a signal with a count of 0
// must be absent.
struct EditCase {
    const char* name;
    int max;
    std::string typed;
    std::string line;
    std::string signal;  // must appear in what the caller received
    int signals;
};

// TAB pads to the next multiple of 8 but not past max: length 5 gains 3 spaces, and "ab" with a
// maximum of 4 gains only 2.
TEST_F(CallerTest, EditingKeys) {
    // Erases one character on the caller's screen: step back, overwrite with a space, step back
    // again.
    const std::string wipe = "\b \b";
    const std::vector<EditCase> cases = {
        {"TAB on an empty line adds 8 spaces", 80, "\t\r", "        ", "", 0},
        {"TAB at length 5 adds 3", 80, "abcde\tx\r", "abcde   x", "", 0},
        {"TAB on a full line only signals", 3, "abc\t\r", "abc", "\a\x18\b \b", 1},
        {"TAB stops at the maximum", 4, "ab\t\r", "ab  ", "", 0},
        {"ESC wipes the whole line", 80, "abcd\x1b\r", "", wipe + wipe + wipe + wipe, 1},
        {"ESC on an empty line sends nothing", 80, "\x1b" "a\r", "a", wipe, 0},
        {"backspace and delete", 80, "abc\b\x7f" "d\r", "ad", wipe, 2},
        {"backspace on an empty line", 80, "\bq\r", "q", wipe, 0},
        {"a full line refuses more", 2, "abc\r", "ab", "\a\x18\b \b", 1},
        {"other control codes show three arrows", 80, "a\x01" "b\r", "ab",
         "\x18\x18\x18\b\b\b   \b\b\b", 1},
        {"line feed and filtered codes are dropped", 80, "a\n\x80\xA9\r", "a\xA9", "", 0},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Signals are counted per row, so output from the row before must not be included.
        forget_received();
        caller_types(c.typed);
        counted_string<255> line;
        input_line(line, c.max);
        EXPECT_EQ(std::string(line.view()), c.line);
        if (!c.signal.empty()) {
            EXPECT_EQ(count_of(caller_got(), c.signal), c.signals);
        }
    }
}

// The line break is sent before the key, so "k" lands on a fresh row; the closing Enter is not
// echoed by input_line.
TEST_F(CallerTest, AKeyAtColumn80StartsANewLocalLine) {
    local_gotoxy(80, 4);
    caller_types("k\r");
    counted_string<255> line;
    forget_received();
    input_line(line, 80);
    EXPECT_EQ(caller_got(), "\x1b[0m\r\nk");
}

// If the carriage return left by the cancel were taken as input, the line would come back empty
// and "yes" would remain for a later read.
TEST_F(CallerTest, ACancelJustBeforeTheLineDropsItsCarriageReturn) {
    cancel_output();  // as a Ctrl-K during the prompt's output leaves it
    caller_types("yes\r");
    counted_string<255> line;
    input_line(line, 80);
    EXPECT_EQ(line.view(), "yes");
    EXPECT_EQ(line_count, 1);
}

TEST_F(CallerTest, AnEndedCallReadsAsTheMarkerLine) {
    call_ended_abnormally = true;
    // The old content shows that the marker replaces the line and is not appended to it; no keys
    // are queued, so the call must return without waiting.
    counted_string<255> line("old");
    input_line(line, 80);
    EXPECT_EQ(line.view(), "\xE3");
}

// Two lines are read with the same 3 minutes left. The second stays silent because
// warned_minutes_left already holds 3.
TEST_F(CallerTest, FewMinutesLeftWarnOnceAtTheEndOfALine) {
    set_time_allowed(3);
    for (int i = 0; i < 2; ++i) {
        caller_types("a\r");
        counted_string<255> line;
        input_line(line, 80);
    }
    EXPECT_EQ(count_of(caller_got(), "Warning: Automatic disconnect in ("), 1);
    // The digit sits behind a colour sequence, which is why the count above searches only up to
    // the opening bracket.
    EXPECT_NE(received.find("\x1b[1;32m3\x1b[1;31m) minutes!\r\n\a"), std::string::npos);
    EXPECT_EQ(warned_minutes_left, 3);
}

// The suffix counts only at the end and after another word: "list ns" loses it, while "ns" alone
// and "a ns b" are kept whole.
TEST_F(CallerTest, ReadInputUpperCasesAndTakesTheNonStopSuffix) {
    struct Case {
        std::string typed;
        std::string buffer;
        int16_t count;
    } cases[] = {
        {"list ns\r", "LIST", -30000},
        {"x;ns\r", "X", -30000},
        {"ns\r", "NS", 2},
        {"a ns b\r", "A NS B", 2},
        {"\xA9z\r", "\xA9Z", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        caller_types(c.typed);
        read_input(0);
        EXPECT_EQ(std::string(input_buffer.view()), c.buffer);
        // The rows expecting 2 follow rows that left -30000, so they also show that a plain read
        // ends non-stop mode.
        EXPECT_EQ(line_count, c.count);
    }
}

TEST_F(CallerTest, ReadInputWithACountWipesThePromptLine) {
    graphics_mode = false;
    caller_types("ab\r");
    forget_received();
    read_input(5);
    // The wipe covers the 5 columns passed in plus the 2 typed characters, hence 7 spaces between
    // carriage returns when graphics are off.
    EXPECT_EQ(caller_got(), "ab\r" + std::string(7, ' ') + "\r");
}

// Each call removes the word and its separator from the text itself: "  12,AB;C" gives "12" and
// leaves "AB;C". An exhausted text gives empty words.
TEST(NextWord, CutsWordsAtBlanksSemicolonsAndCommas) {
    counted_string<255> text("  12,AB;C");
    EXPECT_EQ(next_word(text).view(), "12");
    EXPECT_EQ(text.view(), "AB;C");
    EXPECT_EQ(next_word(text).view(), "AB");
    EXPECT_EQ(next_word(text).view(), "C");
    EXPECT_EQ(text.view(), "");
    EXPECT_EQ(next_word(text).view(), "");
    text = std::string(200, 'w');
    // A word is limited to 128 characters, however long the unbroken run is.
    EXPECT_EQ(next_word(text).size(), 128);
}

// The value joins the digits found anywhere in the word, so "A1B2" gives 12. "LIST" must give 0
// even though the row before left 12.
TEST(GetCommand, TakesTheFirstWordAndTheValueOfItsDigits) {
    struct Case {
        const char* line;
        const char* word;
        int16_t value;
        const char* rest;
    } cases[] = {
        {"A1B2 X", "A1B2", 12, "X"},
        {"LIST", "LIST", 0, ""},
        {" 415;N", "415", 415, "N"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        input_buffer = c.line;
        get_command();
        EXPECT_EQ(command_word.view(), c.word);
        EXPECT_EQ(command_value, c.value);
        EXPECT_EQ(input_buffer.view(), c.rest);
    }
}

}  // namespace
