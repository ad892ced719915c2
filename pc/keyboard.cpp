// BIOS keyboard: the 16-key buffer, int 16h functions 0 and 1, and the terminal key decoder.
//
// Sections: scan-code tables | decoder | BIOS buffer and int 16h | test face
//
// The decoder gives what int 16h function 0 gives on a PC: a printable key is its character and
// the scan code of the key that makes it on a US keyboard; Ctrl-letters are codes 1..26 with the
// letter's scan code; extended keys (F1-F10, their Shift/Ctrl/Alt forms, Alt-letters and -digits,
// the grey cursor block) are character 0 with their scan code. F11/F12 and keys the old BIOS
// call cannot report are dropped, as function 0 drops them.
#include "pc/keyboard.h"

#include "pc/bios.h"
#include "pc/cp437.h"
#include "pc/cpu.h"
#include "pc/wait.h"

namespace pc {

namespace {

// ---- scan-code tables ---------------------------------------------------------------------------

// Scan codes of the letters a..z (the same for Shift, Ctrl and Alt).
constexpr uint8_t letter_scan[26] = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,  // a..m
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,  // n..z
};
static_assert(sizeof(letter_scan) == 26, "one scan code per letter");

constexpr uint8_t scan_escape = 0x01, scan_backspace = 0x0E, scan_tab = 0x0F, scan_enter = 0x1C;
constexpr uint8_t scan_up = 0x48, scan_down = 0x50, scan_left = 0x4B, scan_right = 0x4D;
constexpr uint8_t scan_home = 0x47, scan_end = 0x4F, scan_page_up = 0x49, scan_page_down = 0x51;
constexpr uint8_t scan_insert = 0x52, scan_delete = 0x53;
constexpr uint8_t scan_f1 = 0x3B, scan_shift_f1 = 0x54, scan_ctrl_f1 = 0x5E, scan_alt_f1 = 0x68;

// Scan code of each ASCII byte as a key of a US keyboard makes it.
constexpr auto ascii_scan_table() {
    struct Table { uint8_t scan[128] = {}; } t;
    for (int i = 0; i < 26; ++i) {
        t.scan['a' + i] = t.scan['A' + i] = t.scan[1 + i] = letter_scan[i];  // Ctrl-letters too
    }
    const char* digits = "1234567890";  // scan codes 0x02..0x0B
    for (int i = 0; i < 10; ++i) t.scan[uint8_t(digits[i])] = uint8_t(0x02 + i);
    const char* shifted = "!@#$%^&*()";
    for (int i = 0; i < 10; ++i) t.scan[uint8_t(shifted[i])] = uint8_t(0x02 + i);
    struct Pair { char ch; uint8_t scan; };
    constexpr Pair rest[] = {
        {' ', 0x39}, {'-', 0x0C}, {'_', 0x0C}, {'=', 0x0D}, {'+', 0x0D}, {'[', 0x1A}, {'{', 0x1A},
        {']', 0x1B}, {'}', 0x1B}, {';', 0x27}, {':', 0x27}, {'\'', 0x28}, {'"', 0x28}, {'`', 0x29},
        {'~', 0x29}, {'\\', 0x2B}, {'|', 0x2B}, {',', 0x33}, {'<', 0x33}, {'.', 0x34}, {'>', 0x34},
        {'/', 0x35}, {'?', 0x35},
    };
    for (const Pair& p : rest) t.scan[uint8_t(p.ch)] = p.scan;
    t.scan[0] = 0x03;  // Ctrl-2 (Ctrl-@) gives 0, scan 3
    t.scan[8] = scan_backspace;
    t.scan[9] = scan_tab;
    t.scan[13] = scan_enter;
    t.scan[27] = scan_escape;
    t.scan[28] = 0x2B;  // Ctrl-backslash
    t.scan[29] = 0x1B;  // Ctrl-]
    t.scan[30] = 0x07;  // Ctrl-6
    t.scan[31] = 0x0C;  // Ctrl-minus
    return t;
}
constexpr auto ascii_scan = ascii_scan_table();

// ---- decoder ------------------------------------------------------------------------------------

void emit(KeyDecoder& d, uint8_t character, uint8_t scan) {
    if (d.out_count < sizeof(d.out) / sizeof(d.out[0])) d.out[d.out_count++] = {character, scan};
}

void emit_ascii(KeyDecoder& d, uint8_t byte) {
    if (byte == 127) byte = 8;  // what terminals send for the Backspace key
    if (byte == 0) {
        emit(d, 0, ascii_scan.scan[0]);
        return;
    }
    emit(d, byte, ascii_scan.scan[byte]);
}

// Alt with a letter, digit, minus or equals; false for keys that have no Alt code at function 0.
bool emit_alt(KeyDecoder& d, uint8_t c) {
    if (c >= 'A' && c <= 'Z') c = uint8_t(c - 'A' + 'a');
    if (c >= 'a' && c <= 'z') emit(d, 0, letter_scan[c - 'a']);
    else if (c >= '1' && c <= '9') emit(d, 0, uint8_t(0x78 + (c - '1')));
    else if (c == '0') emit(d, 0, 0x81);
    else if (c == '-') emit(d, 0, 0x82);
    else if (c == '=') emit(d, 0, 0x83);
    else return false;
    return true;
}

// xterm's modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl).
enum Modifier { plain, shift, alt, ctrl };
Modifier modifier_of(int parameter) {
    int bits = parameter >= 2 ? parameter - 1 : 0;
    if (bits & 4) return ctrl;
    if (bits & 2) return alt;
    if (bits & 1) return shift;
    return plain;
}

void emit_function_key(KeyDecoder& d, int number, Modifier m) {  // number 1..10
    const uint8_t base[] = {scan_f1, scan_shift_f1, scan_alt_f1, scan_ctrl_f1};
    emit(d, 0, uint8_t(base[m] + number - 1));
}

// The grey cursor block; Ctrl gives its own codes where function 0 has them.
void emit_cursor_key(KeyDecoder& d, uint8_t scan, Modifier m) {
    if (m == ctrl) {
        switch (scan) {
            case scan_left: scan = 0x73; break;
            case scan_right: scan = 0x74; break;
            case scan_home: scan = 0x77; break;
            case scan_end: scan = 0x75; break;
            case scan_page_up: scan = 0x84; break;
            case scan_page_down: scan = 0x76; break;
            default: break;
        }
    }
    emit(d, 0, scan);
}

bool cursor_final(uint8_t final, uint8_t& scan) {
    switch (final) {
        case 'A': scan = scan_up; return true;
        case 'B': scan = scan_down; return true;
        case 'C': scan = scan_right; return true;
        case 'D': scan = scan_left; return true;
        case 'H': scan = scan_home; return true;
        case 'F': scan = scan_end; return true;
        default: return false;
    }
}

// ESC [ params final: params are bytes held[2 .. count-2].
void finish_csi(KeyDecoder& d) {
    uint8_t final = d.held[d.held_count - 1];
    int params[2] = {0, 0};
    int index = 0;
    for (int i = 2; i < d.held_count - 1; ++i) {
        uint8_t b = d.held[i];
        if (b >= '0' && b <= '9') {
            if (index < 2 && params[index] < 1000) params[index] = params[index] * 10 + (b - '0');
        } else if (b == ';') {
            ++index;
        } else {
            return;  // private or intermediate bytes: no key of ours
        }
    }
    Modifier m = modifier_of(params[1]);
    uint8_t scan = 0;
    if (cursor_final(final, scan)) return emit_cursor_key(d, scan, m);
    if (final >= 'P' && final <= 'S') return emit_function_key(d, final - 'P' + 1, m);
    if (final == 'Z') return emit(d, 0, scan_tab);  // Shift-Tab
    if (final != '~') return;
    switch (params[0]) {
        case 1: case 7: return emit_cursor_key(d, scan_home, m);
        case 2: return emit_cursor_key(d, scan_insert, m);
        case 3: return emit_cursor_key(d, scan_delete, m);
        case 4: case 8: return emit_cursor_key(d, scan_end, m);
        case 5: return emit_cursor_key(d, scan_page_up, m);
        case 6: return emit_cursor_key(d, scan_page_down, m);
        default: break;
    }
    if (params[0] >= 11 && params[0] <= 15) return emit_function_key(d, params[0] - 10, m);
    if (params[0] >= 17 && params[0] <= 21) return emit_function_key(d, params[0] - 11, m);
}

// ESC O [modifier digit] final.
void finish_ss3(KeyDecoder& d) {
    uint8_t final = d.held[d.held_count - 1];
    Modifier m = d.held_count == 4 ? modifier_of(d.held[2] - '0') : plain;
    uint8_t scan = 0;
    if (cursor_final(final, scan)) return emit_cursor_key(d, scan, m);
    if (final >= 'P' && final <= 'S') return emit_function_key(d, final - 'P' + 1, m);
    if (final == 'M') emit(d, 13, scan_enter);  // keypad Enter
}

// A high byte that is not (or did not become) UTF-8: the meta form of Alt.
void emit_meta(KeyDecoder& d, uint8_t byte) { emit_alt(d, uint8_t(byte & 0x7F)); }

bool utf8_lead(uint8_t b) { return b >= 0xC2 && b <= 0xF4; }
bool utf8_continuation(uint8_t b) { return b >= 0x80 && b <= 0xBF; }
int utf8_length(uint8_t lead) { return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2; }

void finish_utf8(KeyDecoder& d) {
    uint8_t lead = d.held[0];
    int n = d.held_count;
    char32_t cp = lead & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
    for (int i = 1; i < n; ++i) cp = (cp << 6) | (d.held[i] & 0x3F);
    int ch = cp437_from_unicode(cp);
    if (ch > 0) emit(d, uint8_t(ch), 0);  // typed as with Alt and the keypad: no scan code
}

void clear_held(KeyDecoder& d) { d.held_count = 0; }

// The held bytes did not make a key: drop them and take `byte` as the start of a new one.
void restart_with(KeyDecoder& d, uint8_t byte) {
    clear_held(d);
    key_decoder_feed(d, byte);
}

void continue_escape(KeyDecoder& d) {
    uint8_t n = d.held_count;
    uint8_t b1 = d.held[1];
    uint8_t last = d.held[n - 1];
    if (b1 == '[') {
        if (n == 2) return;
        if (d.held[2] == '[') {  // the Linux console's F1..F5: ESC [ [ A..E
            if (n == 3) return;
            if (last >= 'A' && last <= 'E') emit_function_key(d, last - 'A' + 1, plain);
            return clear_held(d);
        }
        if (last >= 0x20 && last <= 0x3F) return;  // parameter or intermediate byte
        if (last >= 0x40 && last <= 0x7E) {
            finish_csi(d);
            return clear_held(d);
        }
        return restart_with(d, last);  // a broken sequence: the stray byte starts afresh
    }
    if (b1 == 'O') {
        if (n == 2) return;
        if (n == 3 && last >= '1' && last <= '9') return;
        if (last >= 0x40 && last <= 0x7E) {
            finish_ss3(d);
            return clear_held(d);
        }
        return restart_with(d, last);
    }
    // ESC and one more key: Alt with it, or a lone Esc followed by that key.
    clear_held(d);
    if (emit_alt(d, b1)) return;
    emit(d, 27, scan_escape);
    key_decoder_feed(d, b1);
}

}  // namespace

void key_decoder_feed(KeyDecoder& d, uint8_t byte) {
    if (d.discarding) {
        if (byte >= 0x20 && byte <= 0x3F) return;
        d.discarding = false;
        if (byte >= 0x40 && byte <= 0x7E) return;
    }
    if (d.held_count == 0) {
        if (byte == 27 || utf8_lead(byte)) {
            d.held[0] = byte;
            d.held_count = 1;
        } else if (byte >= 0x80) {
            emit_meta(d, byte);
        } else {
            emit_ascii(d, byte);
        }
        return;
    }
    if (d.held_count == sizeof(d.held)) {  // longer than any key: eat the rest of the sequence
        clear_held(d);
        d.discarding = true;
        key_decoder_feed(d, byte);
        return;
    }
    d.held[d.held_count++] = byte;
    if (d.held[0] == 27) return continue_escape(d);
    // UTF-8 in progress
    if (!utf8_continuation(byte)) {
        uint8_t lead = d.held[0];
        clear_held(d);
        emit_meta(d, lead);
        key_decoder_feed(d, byte);
        return;
    }
    if (d.held_count < utf8_length(d.held[0])) return;
    finish_utf8(d);
    clear_held(d);
}

void key_decoder_timeout(KeyDecoder& d) {
    if (d.held_count == 0) return;
    if (d.held[0] == 27) {
        if (d.held_count == 1) emit(d, 27, scan_escape);
        else if (d.held_count == 2 && d.held[1] == 'O') emit_alt(d, 'o');
        else if (d.held_count == 2 && d.held[1] == '[') {
            emit(d, 27, scan_escape);
            emit_ascii(d, '[');
        }
    } else if (d.held_count == 1) {
        emit_meta(d, d.held[0]);
    }
    clear_held(d);
}

// ---- BIOS buffer and int 16h --------------------------------------------------------------------

namespace {
BiosKey buffer[keyboard_buffer_keys];  // ring, oldest at buffer_head
int buffer_head = 0;                    // index of the next key int 16h returns
int buffer_count = 0;                   // keys waiting, 0..16

BiosKey script[64];  // test face: keys released one per time slice
int script_count = 0;
int script_next = 0;

BiosKey take_key() {
    BiosKey key = buffer[buffer_head];
    buffer_head = (buffer_head + 1) % keyboard_buffer_keys;
    --buffer_count;
    return key;
}

void release_scripted_key() {
    if (script_next < script_count && keyboard_push(script[script_next])) ++script_next;
}
}  // namespace

bool keyboard_push(BiosKey key) {
    if (buffer_count == keyboard_buffer_keys) return false;
    buffer[(buffer_head + buffer_count) % keyboard_buffer_keys] = key;
    ++buffer_count;
    note_device_input();  // a wait that already looked must not sleep past this key
    return true;
}

bool keyboard_has_key() { return buffer_count > 0; }

void key_decoder_deliver(KeyDecoder& d) {
    for (int i = 0; i < d.out_count; ++i) keyboard_push(d.out[i]);
    d.out_count = 0;
}

void int16(Regs& r) {
    machine_boundary();
    switch (r.ah()) {
        case 0x00: {  // read key: waits, AL character, AH scan code
            while (buffer_count == 0) time_slice();
            BiosKey key = take_key();
            r.ax = uint16_t(key.scan_code << 8 | key.character);
            break;
        }
        case 0x01:  // key waiting: ZF clear and AX the key, which stays in the buffer
            if (buffer_count > 0) {
                const BiosKey& key = buffer[buffer_head];
                r.ax = uint16_t(key.scan_code << 8 | key.character);
                r.zero = false;
            } else {
                r.zero = true;
            }
            break;
        default:
            break;
    }
}

// ---- test face ----------------------------------------------------------------------------------

namespace test {

void keyboard_reset() {
    buffer_head = buffer_count = 0;
    script_count = script_next = 0;
}

void keyboard_script(std::initializer_list<BiosKey> keys) {
    static bool hooked = false;
    if (!hooked) {
        add_before_wait_hook(release_scripted_key);
        hooked = true;
    }
    script_count = script_next = 0;
    for (const BiosKey& key : keys)
        if (script_count < int(sizeof(script) / sizeof(script[0]))) script[script_count++] = key;
}

void keyboard_type_bytes(const char* bytes, size_t length) {
    KeyDecoder decoder;
    for (size_t i = 0; i < length; ++i) {
        key_decoder_feed(decoder, uint8_t(bytes[i]));
        key_decoder_deliver(decoder);
    }
    key_decoder_timeout(decoder);
    key_decoder_deliver(decoder);
}

}  // namespace test

}  // namespace pc
