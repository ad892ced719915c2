// The caller's terminal: the table of terminal types, the coder of a line's bytes both ways, and
// the machine's hooks for the host's lines.
//
// A BBS terminal (ANSI.SYS's family) gets the kit's CP437 bytes as they are. A Unicode terminal
// (xterm's family) gets each CP437 glyph as UTF-8, the low codes the kit sends for their picture
// included, the cursor homed after every clear of the whole screen (ANSI.SYS homes it, xterm does
// not), and its attributes reset when the call ends.
//
// The table of terminal types is pc/terminal_types.cpp.
//
// Sections: the coder / the hooks.
#include "pc/caller_terminal.h"

#include <cstring>

#include "pc/clock.h"
#include "pc/cp437.h"
#include "pc/runtime.h"
#include "pc/wait.h"

namespace pc {

namespace {

// --- The coder ----------------------------------------------------------------------------------

struct Coder {
    bool unicode = false;         // UTF-8 both ways, and the output fixes
    // The output fixes: ESC [ sequences followed, to find the clear of the whole screen.
    uint8_t escape_phase = 0;     // 0 text, 1 after ESC, 2 inside ESC [
    uint8_t csi_length = 0;
    char csi[8] = {};             // parameters of the ESC [ sequence in progress
    bool reset_sent = false;      // the end-of-call attribute reset has gone out
    uint32_t utf8_code = 0;       // UTF-8 character in progress from the caller
    int utf8_left = 0;            // continuation bytes still expected
};

Coder& coder_of(void* user) { return *static_cast<Coder*>(user); }

// Codes below 32 that ANSI.SYS shows as their glyph; BEL, BS, TAB, LF, FF, CR and ESC act.
bool low_glyph(uint8_t byte) {
    return byte >= 1 && byte < 32 && byte != 7 && byte != 8 && byte != 9 && byte != 10 && byte != 12 &&
           byte != 13 && byte != 27;
}

// Follows ESC [ sequences; true when `byte` ends ESC [ 2 J, the clear of the whole screen.
bool ends_whole_clear(Coder& c, uint8_t byte) {
    switch (c.escape_phase) {
        case 0:
            if (byte == 27) c.escape_phase = 1;
            return false;
        case 1:
            c.escape_phase = byte == '[' ? 2 : byte == 27 ? 1 : 0;
            c.csi_length = 0;
            return false;
        default:
            if (byte >= 0x20 && byte <= 0x3F) {
                if (c.csi_length < sizeof c.csi) c.csi[c.csi_length++] = char(byte);
                return false;
            }
            if (byte == 27) {
                c.escape_phase = 1;
                return false;
            }
            if (byte < 0x20) return false;  // a control inside a sequence acts and the sequence goes on
            c.escape_phase = 0;
            return byte == 'J' && c.csi_length == 1 && c.csi[0] == '2';
    }
}

size_t encode(void* user, uint8_t byte, uint8_t* out) {
    Coder& c = coder_of(user);
    if (!c.unicode) {
        out[0] = byte;
        return 1;
    }
    bool clear = ends_whole_clear(c, byte);
    // UTF-8 never holds a 0xFF byte, so there is nothing for telnet to double.
    if (byte >= 0x80 || byte == 0x7F || (low_glyph(byte) && c.escape_phase == 0))
        return cp437_utf8(byte, reinterpret_cast<char*>(out));
    out[0] = byte;
    if (!clear) return 1;
    std::memcpy(out + 1, "\x1b[H", 3);
    return 4;
}

bool plain(void* user) { return !coder_of(user).unicode; }

size_t finish(void* user, uint8_t* out) {
    Coder& c = coder_of(user);
    if (!c.unicode || c.reset_sent) return 0;
    c.reset_sent = true;
    std::memcpy(out, "\x1b[0m", 4);
    return 4;
}

int decode(void* user, uint8_t b) {
    Coder& c = coder_of(user);
    if (!c.unicode) return b;
    if (c.utf8_left > 0 && (b & 0xC0) == 0x80) {
        c.utf8_code = (c.utf8_code << 6) | (b & 0x3F);
        if (--c.utf8_left > 0) return -1;
        int ch = cp437_from_unicode(c.utf8_code);
        return ch < 0 ? '?' : ch;
    }
    c.utf8_left = 0;  // a broken sequence ends where a new character starts
    if (b < 0x80) return b;
    if ((b & 0xE0) == 0xC0) {
        c.utf8_code = b & 0x1F, c.utf8_left = 1;
    } else if ((b & 0xF0) == 0xE0) {
        c.utf8_code = b & 0x0F, c.utf8_left = 2;
    } else if ((b & 0xF8) == 0xF0) {
        c.utf8_code = b & 0x07, c.utf8_left = 3;
    } else {
        return '?';
    }
    return -1;
}

void terminal_named(void* user, std::string_view name) { coder_of(user).unicode = unicode_terminal(name); }

void release(void* user) { delete static_cast<Coder*>(user); }

// --- The hooks ----------------------------------------------------------------------------------

void wake_within_tick() { request_wake_within_ms(tick_ms); }

void notice(const std::string& text, bool now) {
    write_output(text);
    if (now) run_before_wait_hooks();  // the screen is drawn when the program waits
}

// What the program does before it waits: the screen drawn, a resize answered.
void waiting() { run_before_wait_hooks(); }

constexpr host::LineHooks machine_hooks = {make_terminal_coder, wake_within_tick, notice, waiting};

}  // namespace

host::TerminalCoder make_terminal_coder(bool unicode) {
    auto* c = new Coder;
    c->unicode = unicode;
    return {c, encode, plain, finish, decode, terminal_named, release};
}

bool open_host_line(const std::string& value, int index, SerialLine& line, std::string& error) {
    return host::open_line(value, index, machine_hooks, line, error);
}

}  // namespace pc
