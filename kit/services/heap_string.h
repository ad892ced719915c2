// The heap string: a block of length + 2 bytes on the program heap holding the length byte, the
// characters and a guard byte that repeats the length. A null reference means no string.
// Made and replaced only by savestr, released by free_heap_text.
#pragma once
#include <cstdint>
#include <string_view>

using heap_string = uint8_t*;  // points at the length byte; null = no string

// The characters of a heap string (empty for null).
inline std::string_view heap_text(const uint8_t* s) {
    return s ? std::string_view(reinterpret_cast<const char*>(s + 1), s[0]) : std::string_view();
}
