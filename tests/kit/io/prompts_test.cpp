// The prompts on the test face: the prompt style, the "More:" answers and the page-length rule,
// the flag prompt, press_enter, the pause that wipes itself, and a Ctrl-K that makes a prompt ask
// again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "caller_fixture.h"
#include "kit/io/line_editor.h"
#include "kit/io/prompts.h"

namespace {

using caller_test::CallerTest;
using caller_test::count_of;

// Queues a caller's answers, runs a prompt and checks the text sent, the answer and the globals it
// leaves behind. line_count links the tests: it decides whether more_prompt asks at all, and the
// answer sets it to 1, 2000 or -30000. more_prompt keeps the pending command in input_buffer and
// command_word, whereas press_enter empties both. Answers are queued before the prompt is called,
// except where at_ms delivers keys during the wait.
const char more_question[] = "\x1b[1;33mMore: \x1b[1;32m(Enter) or (Y)es, (N)o, (NS)non-stop? ";

struct MoreCase {
    const char* name;
    std::string typed;
    bool stop;
    int16_t count_after;
    int asked;
    const char* flagged;
};

// An answer that does not settle the pause brings the question back: "f foo.zip" flags the file,
// then "y" goes on, which makes two questions.
TEST_F(CallerTest, MoreAnswers) {
    const std::vector<MoreCase> cases = {
        {"Enter goes on", "\r", false, 1, 1, ""},
        {"Y goes on", "y\r", false, 1, 1, ""},
        {"YES goes on", "yes\r", false, 1, 1, ""},
        {"N stops", "n\r", true, 2000, 1, ""},
        {"NO stops", "no\r", true, 2000, 1, ""},
        {"NS runs non-stop", "ns\r", false, -30000, 1, ""},
        {"NSX runs non-stop", "nsx\r", false, -30000, 1, ""},
        {"F FOO.ZIP flags and asks again", "f foo.zip\ry\r", false, 1, 2, "FOO.ZIP"},
        {"X asks again", "x\r\r", false, 1, 2, ""},
    };
    for (const MoreCase& c : cases) {
        SCOPED_TRACE(c.name);
        flagged_files.clear();
        last_colour = "none";
        // The pause can interrupt a command that is still being worked on, so these two must come
        // out unchanged although an answer was read.
        input_buffer = "KEEP ME";
        command_word = "KEPT";
        // The count at which a page length of 23 first asks; PageLengthRule tests both sides of
        // it.
        line_count = 24;
        forget_received();
        caller_types(c.typed);
        EXPECT_EQ(more_prompt(), c.stop);
        EXPECT_EQ(line_count, c.count_after);
        EXPECT_EQ(count_of(caller_got(), "More: "), c.asked);
        EXPECT_EQ(flagged_files.view(), c.flagged);
        EXPECT_EQ(input_buffer.view(), "KEEP ME");
        EXPECT_EQ(command_word.view(), "KEPT");
        // "N" as a continue character lets a hot-key caller go on from N to NS instead of having
        // the line end at the first letter.
        EXPECT_EQ(continue_chars.view(), "N");
    }
}

TEST_F(CallerTest, MorePromptShowsTimeLeftAndIsWipedAfterTheAnswer) {
    line_count = 24;
    caller_types("y\r");
    forget_received();
    more_prompt();
    // The time display already ends in the question's colour, so the 7 bytes of the leading
    // "\x1b[1;33m" are skipped. Carriage return and "\x1b[K" then wipe the line.
    EXPECT_EQ(caller_got(), std::string("\x1b[1;33m(\x1b[1;31m60 left\x1b[1;33m) ") + (more_question + 7) +
                                "\x1b[0my\r\x1b[K");
}

// The first N leaves line_count at 2000, which makes the next pause stop at once. No second answer
// is queued, because none may be needed.
TEST_F(CallerTest, AfterNEveryPauseStopsUntilALineInput) {
    line_count = 24;
    caller_types("n\r");
    EXPECT_TRUE(more_prompt());
    forget_received();
    EXPECT_TRUE(more_prompt());
    EXPECT_EQ(caller_got(), "") << "not asked again";
}

// With a page length of 23, count 23 passes and 24 asks. A length of 10 or less, or a negative
// count, never asks.
TEST_F(CallerTest, PageLengthRule) {
    struct Case {
        int page_length;
        int16_t count;
        bool no_more;
        bool asked;
    } cases[] = {
        {23, 23, false, false},  // 22 line ends after the last pause
        {23, 24, false, true},   // the 23rd
        {10, 500, false, false}, // 10 or less: never paused
        {23, -29000, false, false},
        {23, 24, true, false},   // no "More:" prompts for this run
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.page_length << " " << c.count << " " << c.no_more);
        user_record[page_length_offset] = uint8_t(c.page_length);
        no_more_prompts = c.no_more;
        line_count = c.count;
        // Enter is queued for every row so that a question can be answered; rows that do not ask
        // leave it unread, and it is drained at the end.
        caller_types("\r");
        forget_received();
        // Both outcomes return false here, so only the number of questions sent tells a pause from
        // none.
        EXPECT_FALSE(more_prompt());
        EXPECT_EQ(count_of(caller_got(), "More: "), c.asked ? 1 : 0);
        while (caller_byte_waiting()) read_caller_byte();
    }
    // Suppressing the prompts must not hide a cancel: at 2000 the result is still true. The flag
    // is global and is put back afterwards.
    no_more_prompts = true;
    line_count = 2000;
    EXPECT_TRUE(more_prompt()) << "a cancel still stops without asking";
    no_more_prompts = false;
}

// No key is queued, so the prompt has to return without asking or waiting once the call has ended.
TEST_F(CallerTest, AnEndedCallStopsAtMore) {
    line_count = 24;
    call_ended_abnormally = true;
    EXPECT_TRUE(more_prompt());
    EXPECT_EQ(caller_got(), "");
}

// New names are added after a space, Enter keeps the list and "u" empties it. The current list is
// shown only when it holds something.
TEST_F(CallerTest, FlagPrompt) {
    struct Case {
        const char* before;
        std::string typed;
        const char* after;
        bool listed;
    } cases[] = {
        {"", "a.zip b.zip\r", "A.ZIP B.ZIP", false},
        {"A.ZIP", "c.zip\r", "A.ZIP C.ZIP", true},
        {"A.ZIP", "\r", "A.ZIP", true},
        {"A.ZIP", "u\r", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        flagged_files = c.before;
        input_buffer.clear();
        caller_types(c.typed);
        forget_received();
        flag_files();
        EXPECT_EQ(flagged_files.view(), c.after);
        EXPECT_EQ(input_buffer.view(), "");
        EXPECT_EQ(count_of(caller_got(), "Flagged files: "), c.listed ? 1 : 0);
        EXPECT_EQ(count_of(received, "Filename(s) to flag: \x1b[1;32m(U)nflag, (Enter)=none? "), 1);
    }
}

TEST_F(CallerTest, PressEnterEmptiesTheAnswer) {
    input_buffer = "OLD";
    command_word = "OLD";
    // Both flags are switched on to show that press_enter leaves them on; they are global, so the
    // test turns them off at the end.
    printer_echo = true;
    debug_log = true;
    caller_types("abc def\r");
    forget_received();
    press_enter();
    // Whatever was typed is thrown away, so "abc def" cannot be taken for the next command.
    EXPECT_EQ(input_buffer.view(), "");
    EXPECT_EQ(command_word.view(), "");
    EXPECT_EQ(line_count, 1);
    EXPECT_TRUE(printer_echo);
    EXPECT_TRUE(debug_log);
    // The answer's length counts in the wipe: 26 + 0 + 12 + 7 spaces without graphics.
    graphics_mode = false;
    caller_types("abcdefg\r");
    forget_received();
    press_enter();
    // The visible line is 34 characters, 27 of prompt and 7 of answer; the 45 spaces cover it with
    // some to spare.
    EXPECT_EQ(caller_got(), "\r\nPress (Enter) to continue: abcdefg\r" + std::string(45, ' ') + "\r");
    printer_echo = false;
    debug_log = false;
}

TEST_F(CallerTest, PromptStyleAndDefaults) {
    caller_types("x\r");
    forget_received();
    prompt_default_none("Name?", "(Q)uit, ");
    // The question is bright yellow and the choices bright green, and the colour is reset before
    // the answer is echoed.
    EXPECT_EQ(caller_got(), "\x1b[1;33mName? \x1b[1;32m(Q)uit, (Enter)=none? \x1b[0mx\r\n");
    EXPECT_EQ(input_buffer.view(), "X");
    EXPECT_EQ(continue_chars, default_continue_chars);
    // A leftover "N" shows that read_command restores the default continue characters for whatever
    // reads next.
    continue_chars = "N";
    caller_types("s\r");
    read_command();
    EXPECT_EQ(continue_chars, default_continue_chars);
    EXPECT_EQ(input_buffer.view(), "S");
}

// The order of the two times matters: the Ctrl-K at 300 ms has to arrive while the prompt is
// waiting, and the answer only after the question has been repeated.
TEST_F(CallerTest, CtrlKWhilePromptWaitsAsksAgain) {
    at_ms(300, [] { caller_types("\x0b"); });  // the caller's Ctrl-K, taken by the interrupt
    at_ms(600, [] { caller_types("yes\r"); });
    forget_received();
    prompt("Go on?", "(Y/N)");
    EXPECT_EQ(count_of(caller_got(), "Go on? "), 2);
    EXPECT_EQ(input_buffer.view(), "YES");
}

// Here the Ctrl-K is already in before the prompt is called, so the question appears once and the
// cancel does not count as an empty answer.
TEST_F(CallerTest, CtrlKBeforeThePromptWaitsForARealAnswer) {
    caller_types("\x0b" "yes\r");
    forget_received();
    prompt("Go on?", "(Y/N)");
    EXPECT_EQ(count_of(caller_got(), "Go on? "), 1);
    EXPECT_EQ(input_buffer.view(), "YES");
}

}  // namespace
