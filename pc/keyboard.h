// BIOS keyboard (int 16h functions 0 and 1) over a 16-key buffer of character and scan code, and
// the decoder that turns a terminal's key sequences into those pairs as a PC BIOS gives them
// (function 0's view: extended keys come with character 0, grey keys included).
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace pc {

struct BiosKey {
    uint8_t character = 0;  // AL: 0 for an extended key
    uint8_t scan_code = 0;  // AH
    bool operator==(const BiosKey&) const = default;
};

constexpr int keyboard_buffer_keys = 16;

// Puts a key into the BIOS buffer; false (the key is lost, as when the PC beeps) when it is full.
bool keyboard_push(BiosKey key);
bool keyboard_has_key();

// Terminal bytes in, BIOS keys out. A sequence or a UTF-8 character that has not ended yet is held
// until more bytes come or key_decoder_timeout says none will (a lone Esc, a meta byte).
struct KeyDecoder {
    uint8_t held[16] = {};      // bytes of the key in progress
    uint8_t held_count = 0;     // 0 when nothing is in progress
    bool discarding = false;    // inside an over-long escape sequence: eat up to its final byte
    BiosKey out[32] = {};       // keys decoded and not yet taken
    uint8_t out_count = 0;
};

void key_decoder_feed(KeyDecoder& decoder, uint8_t byte);
void key_decoder_timeout(KeyDecoder& decoder);
inline bool key_decoder_waiting(const KeyDecoder& decoder) { return decoder.held_count > 0; }
// Moves the decoded keys into the BIOS buffer.
void key_decoder_deliver(KeyDecoder& decoder);

// How long a lone Esc waits for the rest of a sequence.
constexpr uint32_t key_sequence_timeout_ms = 40;

namespace test {
void keyboard_reset();
// Scripted keys: released into the BIOS buffer one per time slice, in order, so that a program
// waiting in int 16h function 0 gets them as if the sysop typed while it waited.
void keyboard_script(std::initializer_list<BiosKey> keys);
// Terminal bytes decoded as the tty console decodes them, then put straight into the buffer.
void keyboard_type_bytes(const char* bytes, size_t length);
}  // namespace test

}  // namespace pc
