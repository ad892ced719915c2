// The table of terminal types by their telnet name (TERMINAL-TYPE's answer, or an RLogin
// client's terminal field): which are served as Unicode terminals and which as BBS terminals.
// It stands alone, so that a program beside the machine (the door server) decides as the door does.
#include "pc/terminal_types.h"

namespace pc {

namespace {

// Terminal types by their telnet name, compared without regard to case. A name that is not here,
// or no answer at all, is served as a BBS terminal: the kit's bytes unchanged.
struct TerminalFamily {
    std::string_view name;
    bool prefix;   // the name starts so ("xterm" matches "xterm-256color")
    bool unicode;  // UTF-8 and the output fixes
};
constexpr TerminalFamily terminal_families[] = {
    {"syncterm", true, false},   // SyncTERM: CP437 and ANSI.SYS's rules
    {"netrunner", true, false},  // NetRunner: the same
    {"ansi", false, false},      // the generic BBS answer (Windows telnet, many BBS clients)
    {"ansi-bbs", false, false},  // terminfo's name for a BBS terminal
    {"pcansi", true, false},     // terminfo's PC console with ANSI.SYS
    {"ansi.sys", true, false},   // the DOS driver itself
    {"xterm", true, true},       // xterm and everything that calls itself xterm-*
    {"screen", true, true},      // GNU screen, and tmux with its default TERM
    {"tmux", true, true},        // tmux
    {"linux", true, true},       // the Linux console
    {"rxvt", true, true},        // rxvt, urxvt (rxvt-unicode)
    {"vt1", true, true},         // vt100, vt102: today from a UTF-8 terminal emulator
    {"vt2", true, true},         // vt220
    {"vt3", true, true},         // vt320
    {"putty", true, true},       // PuTTY
    {"konsole", true, true},     // KDE's terminal
    {"gnome", true, true},       // GNOME's terminals
    {"alacritty", true, true},   // Alacritty
    {"foot", true, true},        // foot
    {"wezterm", true, true},     // WezTerm
    {"st-", true, true},         // st's st-256color
};

bool same_letters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? char(a[i] + 32) : a[i];
        if (x != b[i]) return false;
    }
    return true;
}

}  // namespace

bool unicode_terminal(std::string_view name) {
    for (const TerminalFamily& f : terminal_families) {
        bool match = f.prefix ? name.size() >= f.name.size() && same_letters(name.substr(0, f.name.size()), f.name)
                              : same_letters(name, f.name);
        if (match) return f.unicode;
    }
    return false;
}

}  // namespace pc
