// Code page 437, the PC's character set: the Unicode character each of the 256 glyphs shows, and
// the way back. Only the terminal renderer, the screen dump and key input translate; everything
// else in the machine and the kit keeps characters as CP437 bytes.
#pragma once
#include <cstddef>
#include <cstdint>

namespace pc {

// The Unicode code point that CP437 byte `ch` is drawn as. Byte 0 (a blank cell) is a space.
char32_t cp437_unicode(uint8_t ch);

// The CP437 byte for a code point, or -1 when the code page has no such glyph. Plain ASCII maps to
// itself; the control codes 0..31 map to themselves, not to their glyphs.
int cp437_from_unicode(char32_t code_point);

// Appends the UTF-8 form of CP437 byte `ch` to `out` (1 to 3 bytes) and returns how many it wrote.
size_t cp437_utf8(uint8_t ch, char* out);

}  // namespace pc
