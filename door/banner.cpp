/*
 * Pads texts to a fixed width and draws the title screen from them. The colour sequence is put in
 * front after centring, so its characters do not count towards the width.
 */
#include "door/banner.h"

#include "kit/io/caller_output.h"

counted_string<255> centre_text(std::string_view text, int width) {
    // A negative width would turn into a huge size_t in the comparison below.
    if (width < 0) width = 0;
    if (width > 255) width = 255;
    if (text.size() > size_t(width)) text = text.substr(0, size_t(width));
    // "Area Code Door for PCBoard" has 26 characters, so at width 79 there are 53 missing: 26 go
    // in front and 27 behind.
    int missing = width - int(text.size());
    counted_string<255> out;
    for (int i = 0; i < missing / 2; ++i) out += ' ';
    out += text;
    for (int i = 0; i < missing - missing / 2; ++i) out += ' ';
    return out;
}

namespace {
void centred_line(const counted_string<20>& colour, std::string_view text) {
    counted_string<255> line = colour;
    line += centre_text(text, screen_text_width).view();
    display_line(line);
}
}  // namespace

void show_banner() {
    clear_screen();
    centred_line(colour_green(), "Area Code Door for PCBoard");
    centred_line(colour_white(), "TR09-14");
    centred_line(colour_yellow(), "Bulletin boards near and far, by telephone area code");
    display_newline();
    centred_line(colour_green(), "Rebuilt for Linux on a small emulated PC");
    display_newline();
    centred_line(colour_red(), "PCBoard Bulletin Board List");
    display_newline();
}
