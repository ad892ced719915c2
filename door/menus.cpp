/*
 * Draws the door's menus and acts on the caller's answers. Each menu is a loop that prints its
 * choices and asks one question; the answer arrives in the shared command_word, which the branches
 * then compare with capital letters. The main menu hands over to the area search, the help screen
 * or the area code menu, and carries on when they return. Both loops also stop once
 * call_ended_abnormally is set.
 */
#include "door/menus.h"

#include <string_view>

#include "door/area_search.h"
#include "door/banner.h"
#include "door/door_settings.h"
#include "kit/core/kit_state.h"
#include "kit/io/caller_input.h"
#include "kit/io/caller_output.h"
#include "kit/io/display_files.h"
#include "kit/io/line_editor.h"
#include "kit/io/prompts.h"
#include "pc/node_console.h"

namespace {
constexpr std::string_view indent = "                    ";  // twenty spaces before every "Enter "

// indent "Enter " KEY TEXT: the key in its own colour between white texts.
// The selectors are called in the order the line is sent, so that their cache matches the caller.
void choice_line(counted_string<20> (*key_colour)(), std::string_view key, std::string_view text) {
    counted_string<255> line = colour_white();
    line += indent;
    line += "Enter ";
    line += key_colour().view();
    line += key;
    line += colour_white().view();
    line += text;
    display_line(line);
}

void ask(const counted_string<20>& colour, std::string_view question) {
    counted_string<255> text = colour;
    text += question;
    display_text(text);
    read_command();
    get_command();
}

// The closing press_enter holds the end of the file on screen, because both menus clear it on
// their next round.
void show_display_file(std::string_view name) {
    pc::node_status_where(std::string("display file ") + std::string(name));
    clear_screen();
    display_file(name);
    press_enter();
}
}  // namespace

// The first round is drawn below whatever is already on screen; later rounds start from the screen
// show_banner clears. An unknown answer matches no branch and just redraws the menu.
void main_menu() {
    for (;;) {
        counted_string<255> title = colour_cyan();
        title += indent;
        title += "Select one of the following";
        display_line(title);
        display_newline();
        choice_line(colour_red, "D", " to display Area Codes");
        choice_line(colour_red, "H", " to display the help file");
        choice_line(colour_red, "I", " to select International Boards");
        choice_line(colour_red, "S", " to select Area Code");
        display_newline();
        choice_line(colour_red, "Q", " to return to the Board");
        pc::node_status_where("main menu");
        ask(colour_yellow(), "                    Enter your choice ");

        // Tested before the branches run: area_code_display_menu returns with "Q" still in
        // command_word, which must not end this loop too.
        if (command_word == "Q") break;
        if (command_word == "D") {
            area_code_display_menu();
        } else if (command_word == "H") {
            show_help();
        } else if (command_word == "S") {
            search_area();
            // An "I" typed during the area search starts the international listing at once, with
            // command_word already set for it. This happens once; any other answer left there is
            // dropped.
            if (command_word == "I") search_area();
        } else if (command_word == "I") {
            search_area();
        }
        if (call_ended_abnormally) break;
        show_banner();
    }
}

void area_code_display_menu() {
    for (;;) {
        clear_screen();
        show_banner();
        display_newline();
        display_newline();
        display_line(centre_text("Area Code Display", screen_text_width));
        choice_line(colour_green, "A", " for alpha listing");
        choice_line(colour_green, "N", " for numeric listing");
        display_newline();
        choice_line(colour_red, "Q", " to return to main menu");
        pc::node_status_where("area code display menu");
        ask(colour_cyan(), "                    Enter your Choice ");

        if (command_word == "A") {
            show_display_file("acdata.a");
        } else if (command_word == "N") {
            show_display_file("acdata.n");
        } else if (command_word == "Q") {
            break;
        }
        // main_menu tests the same flag after this returns, so both loops unwind.
        if (call_ended_abnormally) break;
    }
}

void show_help() { show_display_file("tr09hel.p"); }
