// The kit's prompts: one visual style, the pause prompts and the "More:" pagination.
#include "kit/io/prompts.h"

#include "kit/core/kit_state.h"
#include "kit/core/time_limits.h"
#include "kit/core/user_record.h"
#include "kit/io/caller_input.h"
#include "kit/io/caller_output.h"
#include "kit/io/line_editor.h"

// Draws questions for the caller and reads the answers through read_input. Plain questions and
// pauses share show_prompt for the drawing, and line_count ties them together: more_prompt takes
// it as the position on the page, as a cancelled listing from 2000 up, and as non-stop when far
// below zero. The F answer at that pause leads to flag_files, which gathers names in this string.
counted_string<255> flagged_files;

namespace {
std::string_view cut80(std::string_view text) { return text.size() > 80 ? text.substr(0, 80) : text; }
}  // namespace

void show_prompt(std::string_view question, std::string_view options) {
    display_yellow(cut80(question));
    display_space();
    display_green(cut80(options));
}

void prompt(std::string_view question, std::string_view options) {
    // The second condition ends the loop once the call is over, when no answer can come any more.
    do {
        show_prompt(question, options);
        read_input(0);
    } while (line_count >= 2000 && !call_ended_abnormally);
}

void prompt_default_none(std::string_view question, std::string_view options) {
    continue_chars = default_continue_chars;
    counted_string<255> with_default(cut80(options));
    with_default.append("(Enter)=none? ");
    prompt(question, with_default);
}

void read_command() {
    continue_chars = default_continue_chars;
    read_input(0);
}

void pause_prompt(std::string_view question, std::string_view options) {
    question = cut80(question);
    options = cut80(options);
    bool was_printing = printer_echo;
    bool was_logging = debug_log;
    printer_echo = false;
    debug_log = false;
    show_prompt(question, options);
    // The lengths are those after the cut, so they match the text shown: "More:" and its options
    // give 5 + 38 + 12 = 55.
    read_input(int16_t(options.size() + question.size() + 12));
    line_count = 1;  // also undoes a " NS" typed at a pause
    printer_echo = was_printing;
    debug_log = was_logging;
}

void press_enter() {
    display_newline();
    pause_prompt("Press (Enter) to continue:", "");
    command_word.clear();
    input_buffer.clear();
}

bool more_prompt() {
    check_time_left();
    if (call_ended_abnormally || line_count >= 2000) return true;
    if (no_more_prompts) return false;
    // The pause reads its answer into these same two variables, so input still waiting there is
    // put back at the end.
    counted_string<255> saved_input(input_buffer);
    counted_string<128> saved_word(command_word);
    bool stop = false;
    int page_length = user_record[page_length_offset];
    if (line_count > page_length && page_length > 10) {
        for (;;) {
            // Set on every round, because flag_files resets continue_chars through
            // prompt_default_none.
            continue_chars = "N";  // hot keys: any letter but N answers at once; N waits for an S
            show_time_left(false);
            pause_prompt("More:", "(Enter) or (Y)es, (N)o, (NS)non-stop? ");
            line_count = 1;
            get_command();
            if (command_word.at(1) == 'N' || call_ended_abnormally) {
                if (command_word.at(2) == 'S') {
                    // Far below any page length, so the test above stays false for the lines that
                    // follow.
                    line_count = -30000;
                } else {
                    stop = true;
                    // Later calls then return true at the top without asking.
                    line_count = 2000;
                }
                break;
            }
            if (command_word.empty() || command_word.at(1) == 'Y') break;
            if (command_word.at(1) == 'F') flag_files();
        }
    }
    input_buffer = saved_input;
    command_word = saved_word;
    return stop;
}

void flag_files() {
    if (input_buffer.empty()) {
        if (!flagged_files.empty()) {
            counted_string<255> shown("Flagged files: ");
            shown.append(flagged_files.view());
            display_line(shown);
        }
        prompt_default_none("Filename(s) to flag:", "(U)nflag, ");
    }
    if (input_buffer.empty()) return;
    if (input_buffer == "U") {
        flagged_files.clear();
    } else {
        // The space goes only between names: A.ZIP, then B.ZIP, gives "A.ZIP B.ZIP".
        if (!flagged_files.empty()) flagged_files.append(' ');
        flagged_files.append(input_buffer.view());
    }
    input_buffer.clear();
}
