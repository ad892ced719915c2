// The door's banner, and the centring every screen title uses.
#pragma once
#include <string_view>

#include "formats/counted_string.h"

constexpr int screen_text_width = 79;

// The text cut to `width` (at most 255), then padded with spaces to exactly `width`: half the
// missing spaces, rounded down, in front, the rest behind.
counted_string<255> centre_text(std::string_view text, int width);

// Clears the screen and shows the credit lines and the door's title.
void show_banner();
