// The kit's questions in one style (question in yellow, a space, the answers in green, the answer
// typed on the same line) and the standard ones: the command read, the pause that wipes itself,
// "Press (Enter) to continue:", the "More:" pause with its non-stop answer, a question with
// "(Enter)=none? " as default, and the flagged-files prompt. Every answer lands in input_buffer.
#pragma once
#include <string_view>

#include "formats/counted_string.h"

// The file names the caller flagged during this run, separated by single spaces; emptied only by
// the answer U at the flag prompt.
extern counted_string<255> flagged_files;

// Question and option texts are cut to 80 characters.
void show_prompt(std::string_view question, std::string_view options);
// show_prompt and read_input(0), again while line_count says output was cancelled (a Ctrl-K
// while it waited) and the call goes on.
void prompt(std::string_view question, std::string_view options);
// prompt with "(Enter)=none? " after the options, continue_chars reset to its default.
void prompt_default_none(std::string_view question, std::string_view options);
// The command line after a menu's own prompt: continue_chars reset, read_input(0).
void read_command();
// A prompt that wipes itself after the answer, neither printed nor logged; line_count := 1.
void pause_prompt(std::string_view question, std::string_view options);
// A line end, "Press (Enter) to continue:", then input_buffer and command_word emptied.
void press_enter();
// The pagination pause, asked after each line shown: true means stop the listing. Pauses when
// line_count has passed page_length (above 10); the answer N stops this and every following
// pause until a line input, NS goes on without pauses, F flags files and asks again.
bool more_prompt();
// The flagged-files prompt (the answer F at "More:"; what follows the F is taken as the names).
void flag_files();
