// The local console on the host terminal: the renderer and the keys.
//
// Sections: state | the frame | keys | start, stop, exec
//
// The renderer (pc/page_view.cpp) keeps a copy of what the terminal shows and sends only cells
// that differ, all gathered into one write. A terminal of 24 rows shows rows 1-24 of the page: the
// whole of the caller's window and the first status row; the second needs a 25th row. A resize
// redraws the whole terminal.
#include "pc/tty_console.h"

#include <csignal>
#include <cstdio>
#include <string>

#include "pc/clock.h"
#include "pc/host/host_clock.h"
#include "pc/host/host_stdout.h"
#include "pc/host/host_tty.h"
#include "pc/keyboard.h"
#include "pc/page_view.h"
#include "pc/screen.h"
#include "pc/wait.h"

namespace pc {

namespace {

// ---- state --------------------------------------------------------------------------------------

constexpr uint64_t frame_interval_ms = 50;

struct TtyState {
    volatile sig_atomic_t active = 0;  // started and not stopped: tty_stop has work to do
    bool poll_added = false;           // read_keys is a device poll (once per process)
    bool suspended = false;            // a child process has the terminal

    KeyDecoder decoder;
    bool timing_sequence = false;      // the decoder holds a key in progress since held_since_ms
    uint64_t held_since_ms = 0;

    uint64_t last_draw_ms = 0;         // host monotonic ms of the last frame
    uint32_t writes_since_clock_check = 0;  // tty_draw_if_due calls, counted to read the clock rarely
    PageView view;                          // what the terminal shows
    std::string frame;                 // the bytes of the frame being built
};

TtyState tty;

uint64_t now_ms() { return host::coarse_monotonic_ms(); }

void write_all(const std::string& bytes) {
    if (!bytes.empty()) host::write_stdout(bytes.data(), bytes.size());
}

// ---- the frame ----------------------------------------------------------------------------------

// The page's renderer is pc/page_view.cpp; a terminal too small for the page gets its notice,
// which says how to end the run (Ctrl-C is a key here).

std::string how_to_leave() {
    return "Ctrl-C is a key here:\r\nto end the run, run kill " +
           std::to_string(host::process_id()) + " in another terminal.";
}

void draw_frame() {
    tty.last_draw_ms = now_ms();
    if (tty.suspended) return;
    int rows = 0, columns = 0;
    bool known = host::terminal_size(rows, columns);
    tty.frame.clear();
    page_view_frame(tty.view, known, rows, columns, how_to_leave(), tty.frame);
    write_all(tty.frame);
}

// ---- keys ---------------------------------------------------------------------------------------

void settle_sequence_timeout() {
    if (!key_decoder_waiting(tty.decoder)) {
        tty.timing_sequence = false;
        return;
    }
    uint64_t now = now_ms();
    if (!tty.timing_sequence) {
        tty.timing_sequence = true;
        tty.held_since_ms = now;
    }
    uint64_t waited = now - tty.held_since_ms;
    if (waited >= key_sequence_timeout_ms) {
        key_decoder_timeout(tty.decoder);
        key_decoder_deliver(tty.decoder);
        tty.timing_sequence = false;
        return;
    }
    // The time-out is host time; a virtual clock running FACTOR times faster wakes that much later
    // in its own milliseconds.
    double machine_ms = double(key_sequence_timeout_ms - waited) * clock_speed_factor();
    request_wake_within_ms(uint32_t(machine_ms) + 1);
}

// Takes what the terminal has typed.
void read_keys() {
    if (!host::terminal_keys_readable()) return;
    uint8_t bytes[256];
    for (;;) {
        size_t n = host::terminal_read(bytes, sizeof bytes);
        if (n == 0) break;
        for (size_t i = 0; i < n; ++i) key_decoder_feed(tty.decoder, bytes[i]);
        key_decoder_deliver(tty.decoder);
        if (n < sizeof bytes) break;
    }
    settle_sequence_timeout();
}

}  // namespace

// ---- start, stop, exec --------------------------------------------------------------------------

bool tty_start() {
    if (!host::terminal_open(read_keys)) return false;
    tty.active = 1;
    tty.suspended = false;
    page_view_forget(tty.view);
    tty.frame.reserve(16384);
    if (!tty.poll_added) {
        tty.poll_added = true;
        add_device_poll(read_keys);
    }
    return true;
}

void tty_stop() {
    if (!tty.active) return;
    tty.active = 0;
    static const char restore[] = "\x1b[0m\x1b[?25h\x1b[25;1H\r\n";
    host::terminal_close(restore, sizeof restore - 1);
}

void tty_hand_over() {
    if (!tty.active) return;
    host::terminal_hand_over();
    tty.active = 0;
}

void tty_before_wait() {
    if (!tty.active) return;
    if (tty.timing_sequence) settle_sequence_timeout();
    draw_frame();
}

// Called for every character written: the clock is read only every 64th call, which at the
// writers' speed is still far inside the 50 ms.
void tty_draw_if_due() {
    if (!tty.active || (++tty.writes_since_clock_check & 63) != 0) return;
    if (now_ms() - tty.last_draw_ms >= frame_interval_ms) draw_frame();
}

void tty_bell() {
    if (tty.view.bells_pending < 3) ++tty.view.bells_pending;
}

void tty_suspend() {
    if (!tty.active || tty.suspended) return;
    draw_frame();
    tty.suspended = true;
    // The child gets the terminal below the page's cursor, with what is above it left standing:
    // whatever the program wrote last (the shell's "Type EXIT to return to ...") stays in view
    // while the child runs. Under the small-terminal notice there is nothing worth keeping.
    std::string handover = "\x1b[0m";
    if (tty.view.notice_rows != 0) {
        handover += "\x1b[2J\x1b[H";
    } else {
        append_cursor_move(handover, screen.cursor_row, screen.cursor_column);
        handover += "\x1b[J";
    }
    handover += "\x1b[?25h";
    write_all(handover);
    host::terminal_suspend();
}

void tty_resume() {
    if (!tty.active || !tty.suspended) return;
    tty.suspended = false;
    host::terminal_resume();
    page_view_forget(tty.view);
    draw_frame();
}

}  // namespace pc
