// Little-endian words and space-padded texts inside the kit's byte images of PCBoard's files
// (PCBOARD.SYS, the USERS record). The images are plain byte arrays: fields are read and written
// in place at their offsets, so every byte the kit does not interpret stays as it came.
#pragma once
#include <cstdint>
#include <string_view>

inline uint16_t load_le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

inline void store_le16(uint8_t* p, uint16_t value) {
    p[0] = uint8_t(value & 0xFF);
    p[1] = uint8_t(value >> 8);
}

// The `width` bytes at p as characters, padding included.
inline std::string_view field_chars(const uint8_t* p, int width) {
    return std::string_view(reinterpret_cast<const char*>(p), size_t(width));
}
