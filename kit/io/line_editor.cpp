// The line editor, the standard line read and the word splitter.
#include "kit/io/line_editor.h"

#include <string_view>

#include "kit/core/kit_state.h"
#include "kit/core/pcboard_setup.h"
#include "kit/core/time_limits.h"
#include "kit/core/user_record.h"
#include "kit/io/caller_input.h"
#include "kit/io/caller_output.h"
#include "kit/io/local_console.h"
#include "kit/io/serial_driver.h"
#include "kit/services/text_tools.h"
#include "pc/cpu.h"

namespace {

constexpr std::string_view full_line_signal = "\x07\x18\x08\x20\x08";  // bell, arrow glyph, wiped
constexpr std::string_view rejected_key_signal =
    "\x18\x18\x18\x08\x08\x08\x20\x20\x20\x08\x08\x08";  // three arrows shown and wiped
// A backspace only moves the cursor, so the blank does the wiping and the second backspace returns
// to the freed column.
constexpr std::string_view rub_out = "\b \b";

// Only the key is raised to upper case, so a lower-case letter in continue_chars never matches.
// Digits and ';' continue the line whatever continue_chars holds.
bool hot_key_continues(char key) {
    char upper = (key >= 'a' && key <= 'z') ? char(key - 32) : key;
    if ((upper >= '0' && upper <= '9') || upper == ';') return true;
    return continue_chars.view().find(upper) != std::string_view::npos;
}

// Adds a typed key to the line; in hot-key mode a key that does not continue the line becomes
// a carriage return, so the line ends with it in it.
void add_key(counted_string<255>& line, int max, bool hot_key, uint8_t& key) {
    char c = char(key);
    filter_key(c);
    if (c == 0) return;
    if (line.size() >= max) {
        display_text(full_line_signal);
        return;
    }
    // The column is read from the local screen, and the line end is sent before the echo, so a
    // character due in column 80 starts the next row instead.
    if (local_wherex() >= 80) display_newline();
    line.append(c);
    display_char(c);
    // key is the caller's own variable: setting it to 13 ends the loop in input_line, after the
    // character has been stored and echoed.
    if (hot_key && !hot_key_continues(c)) key = 13;
}

int16_t hot_key_budget() {
    // The product is formed in 32 bits because it can pass the 16-bit range: 546 minutes give
    // 32760, which fits, but 547 give 32820 and are capped.
    int32_t minutes = pcboard_setup.keyboard_timeout;
    if (minutes <= 0) return hot_key_budget_limit;
    int32_t seconds = minutes * 60;
    return seconds > hot_key_budget_limit ? hot_key_budget_limit : int16_t(seconds);
}

}  // namespace

void input_line(counted_string<255>& line, int max) {
    if (max > line.capacity) max = line.capacity;
    line.clear();
    default_colour();
    bool hot_key = (user_record[input_mode_flags_offset] & 4) != 0 && !(continue_chars == default_continue_chars);
    // The serial interrupt also sets line_count, so the test for a cancel and the reset to 1 must
    // not be split by it.
    bool was = pc::save_and_disable_interrupts();
    if (line_count > 1000) typeahead.clear();  // the carriage return a cancel left there
    line_count = 1;
    pc::restore_interrupts(was);
    int16_t budget = hot_key_budget();

    uint8_t key;
    do {
        if (hot_key) {
            display_text("\xB0\b");  // a shaded block under the cursor while it waits
            key = wait_key_ms(2000);
            display_text(" \b");
            // A silent wait counts as Enter once something is typed; on an empty line it just
            // leads to another wait.
            if (!line.empty() && key == no_key_marker) key = 13;
            // Each pass costs two seconds of budget, even when a key arrives sooner. With 5
            // minutes (300) the bell starts on pass 136, at 28 left, and pass 150 reaches 0 and
            // ends the input.
            budget = int16_t(budget - 2);
            if (budget <= 0) {
                keyboard_time_expired();
                key = carrier_lost_marker;
            } else if (budget < 30) {
                bell();
            }
        } else {
            key = get_key();
        }

        switch (key) {
            case 13:
            case 10:
            case no_key_marker:
                break;
            case 27:
                while (!line.empty()) {
                    line.length--;
                    display_text(rub_out);
                }
                break;
            case 9:
                // Adds at least one blank, then fills to the next multiple of 8: length 5 grows to
                // 8, length 8 to 16. key is set again each round because add_key may turn it into
                // 13, which stops the filling.
                do {
                    key = ' ';
                    add_key(line, max, hot_key, key);
                } while (key != 13 && line.size() < max && line.size() % 8 != 0);
                break;
            case 8:
            case 127:
                if (!line.empty()) {
                    line.length--;
                    display_text(rub_out);
                }
                break;
            case 11:
                cancel_output();
                break;
            case carrier_lost_marker:
                check_carrier();
                line = "\xE3";
                return;
            default:
                if (key >= 32) {
                    // After a ';' the rest of this line is read through get_key and needs Enter,
                    // so several commands can be typed in one go.
                    if (key == ';') hot_key = false;
                    add_key(line, max, hot_key, key);
                } else {
                    display_text(rejected_key_signal);
                }
                break;
        }
    } while (key != 13 && !call_ended_abnormally);

    int16_t minutes = minutes_left();
    // Remembering the last value limits the warning to once per minute value: lines finished with
    // 4 minutes left warn once, then again at 3.
    if (minutes != warned_minutes_left && mode_letter == '-') {
        warned_minutes_left = minutes;
        if (minutes < 5) {
            display_newline();
            auto_disconnect_warning(minutes);
            bell();
        }
    }
}

void read_input(int16_t n) {
    input_line(input_buffer, 255);
    upcase_text(input_buffer);
    if (n > 0)
        clear_to_eol(uint8_t(input_buffer.size() + n));
    else
        display_newline();
    std::string_view line = input_buffer.view();
    size_t found = line.find(" NS");
    if (found == std::string_view::npos) found = line.find(";NS");
    // The suffix counts only at the very end: "R A NS" has it at 3, and 3 + 3 is the length 6,
    // leaving "R A".
    if (found != std::string_view::npos && found + 3 == line.size()) {
        input_buffer.length = uint8_t(found);
        line_count = -30000;
    }
}

// Repeated calls walk along the line: "R;5" yields "R" and leaves "5". Two separators in a row, as
// in "R;;5", yield an empty word in between.
counted_string<128> next_word(counted_string<255>& text) {
    trim_left(text);
    std::string_view rest = text.view();
    size_t end = 0;
    while (end < rest.size() && uint8_t(rest[end]) > 32 && rest[end] != ';' && rest[end] != ',') ++end;
    counted_string<128> word(rest.substr(0, end));
    size_t cut = end < rest.size() ? end + 1 : end;
    counted_string<255> left(rest.substr(cut));  // a copy: the two overlap
    text = left;
    return word;
}

void get_command() {
    command_word = next_word(input_buffer);
    command_value = digits_int(command_word);
}
