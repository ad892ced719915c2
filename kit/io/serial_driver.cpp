// The serial port driver, both paths: BIOS serial services (int 14h) and the interrupt-driven 8250
// driver. The interrupt handler is the only code of the kit that runs asynchronously; the main line
// changes ring state only with interrupts disabled, and waits with them enabled.
//
// Sections: state / rings / register access / port selection / driver install and removal /
// interrupt handler / BIOS poll / output / input / modem lines and the end of the call.
#include "kit/io/serial_driver.h"

#include <string>

#include "kit/core/kit_state.h"
#include "kit/core/pcboard_setup.h"
#include "kit/core/pcboard_sys.h"
#include "kit/io/caller_input.h"
#include "kit/io/caller_output.h"
#include "kit/services/time_tools.h"
#include "pc/bios.h"
#include "pc/runtime.h"
#include "pc/uart_registers.h"

// --- State --------------------------------------------------------------------------------------

int16_t port_number = -1;                  // select_port; -1 until then (no port)
uint16_t port_base = 0xFFFF;               // select_port, for numbers with a table entry
uint16_t irq_vector = 12;                  // select_port
uint16_t irq_mask = 0x10;                  // select_port
pc::InterruptHandler saved_vector = nullptr;  // install_driver; null again after remove_driver
uint8_t saved_line_control = 0;            // install_driver
uint8_t saved_modem_control = 0;           // install_driver
uint8_t saved_interrupt_enable = 0;        // install_driver
uint8_t saved_pic_mask = 0;                // install_driver
uint8_t xoff_char = 19;                    // send_text: 19; get_key: 0xFF while it waits
constexpr uint8_t no_xoff_char = 0xFF;     // xoff_char while get_key waits: no byte is an XOFF
bool xoff_received = false;                // receive step sets it; any next byte clears it
bool transmit_busy = false;                // transmit step's own guard
bool use_bios_serial = true;               // door settings may clear it; close_port sets it
bool line_stalled = false;                 // output made no progress for the stall limit

serial_ring receive_ring;                  // interrupt: head, count; main line: tail, count
serial_ring transmit_ring;                 // main line: head, count; interrupt: tail, count

namespace {

bool port_selected = false;   // select_port has run (close_port clears it again)
bool line_dropped = false;    // output_unwanted found the line gone; select_port clears it
bool commanding_modem = false;  // go_off_hook talks to the modem itself, carrier or not
bool port_in_table = false;   // the selected number has a UART base, vector and mask
int escape_length = 0;        // BIOS path's local escape wipe: characters of the sequence so far

constexpr uint8_t carrier_lost_byte = 0xE3;
constexpr uint16_t pic_command = 0x20, pic_mask_port = 0x21;
constexpr uint8_t end_of_interrupt = 0x20;

}  // namespace

// --- Rings --------------------------------------------------------------------------------------

namespace {

uint16_t advance(uint16_t position) { return position == serial_ring_size ? 1 : uint16_t(position + 1); }

void store_byte(serial_ring& ring, uint8_t byte) {
    if (ring.count >= serial_ring_size) return;  // full: the byte is dropped
    ring.data[ring.head] = byte;
    ring.head = advance(ring.head);
    ++ring.count;
}

uint8_t take_byte(serial_ring& ring) {
    uint8_t byte = ring.data[ring.tail];
    ring.tail = advance(ring.tail);
    --ring.count;
    return byte;
}

}  // namespace

void empty_ring(serial_ring& ring) {
    bool was = pc::save_and_disable_interrupts();
    ring.head = 1;
    ring.tail = 1;
    ring.count = 0;
    pc::restore_interrupts(was);
}

// --- Register access ----------------------------------------------------------------------------

namespace {

// Only a number with a table entry ever reaches the UART's registers.
bool uart_reachable() { return port_in_table && port_base != 0xFFFF; }

// A UART register by its offset from the selected port's base (pc/uart_registers.h).
uint8_t uart_in(uint16_t reg) { return pc::port_in(uint16_t(port_base + reg)); }
void uart_out(uint16_t reg, uint8_t value) { pc::port_out(uint16_t(port_base + reg), value); }

const serial_port_entry* table_entry(int16_t n) {
    for (const auto& entry : serial_port_table)
        if (entry.number == n) return &entry;
    return nullptr;
}

// What a PC BIOS leaves in an IRQ vector nobody has claimed: acknowledge and return.
void default_irq_handler() { pc::port_out(pic_command, end_of_interrupt); }

}  // namespace

// --- Port selection -----------------------------------------------------------------------------

void select_port(int16_t n) {
    port_number = n;
    xoff_received = false;
    line_stalled = line_dropped = false;
    // Numbers without an entry (COM3 and up) keep base, vector and mask as they were and are never
    // given register access: they reach only the BIOS services.
    if (const serial_port_entry* entry = table_entry(n)) {
        port_base = entry->base;
        irq_vector = entry->vector;
        irq_mask = entry->mask;
        port_in_table = true;
    } else {
        port_in_table = false;
    }
    port_selected = true;
    empty_ring(receive_ring);
    empty_ring(transmit_ring);
    raise_dtr();
}

// --- Driver install and removal -----------------------------------------------------------------

void install_driver(int16_t n) {
    select_port(n);
    if (!port_in_table) {
        pc::write_output("COM" + std::to_string(n + 1) +
                         " has no UART address known to the serial driver; "
                         "the BIOS serial services are used for it.\r\n");
        use_bios_serial = true;
        return;
    }

    saved_vector = pc::get_vector(uint8_t(irq_vector));
    if (saved_vector == nullptr) saved_vector = default_irq_handler;
    pc::set_vector(uint8_t(irq_vector), serial_interrupt);

    pc::disable_interrupts();
    saved_line_control = uart_in(pc::uart_lcr);
    saved_modem_control = uart_in(pc::uart_mcr);
    saved_interrupt_enable = uart_in(pc::uart_ier);
    saved_pic_mask = pc::port_in(pic_mask_port);

    uart_out(pc::uart_mcr, uint8_t(uart_in(pc::uart_mcr) | pc::mcr_out2));  // the IRQ reaches the 8259
    uart_out(pc::uart_ier, pc::ier_rx_data | pc::ier_thr_empty);
    pc::port_out(pic_mask_port, uint8_t(pc::port_in(pic_mask_port) & ~irq_mask));

    // Let anything pending at the switch-over be served, then start with an empty receive ring.
    pc::enable_interrupts();
    pc::disable_interrupts();
    receive_ring.head = receive_ring.tail = 1;
    receive_ring.count = 0;
    pc::enable_interrupts();
}

void remove_driver() {
    if (port_base == 0xFFFF || saved_vector == nullptr) return;
    flush_output();

    pc::disable_interrupts();
    pc::set_vector(uint8_t(irq_vector), saved_vector == default_irq_handler ? nullptr : saved_vector);
    uart_out(pc::uart_lcr, saved_line_control);
    uart_out(pc::uart_mcr, saved_modem_control);
    uart_out(pc::uart_ier, saved_interrupt_enable);
    // Only this port's bit comes back; other IRQs masked or unmasked meanwhile stay as they are.
    uint8_t current = pc::port_in(pic_mask_port);
    pc::port_out(pic_mask_port, uint8_t((saved_pic_mask & irq_mask) | (current & ~irq_mask)));
    pc::enable_interrupts();

    saved_vector = nullptr;
}

// --- Interrupt handler --------------------------------------------------------------------------

namespace {

void transmit_step() {
    if (transmit_busy) return;
    transmit_busy = true;
    if ((uart_in(pc::uart_lsr) & pc::lsr_thr_empty) == 0) {
        transmit_busy = false;
        return;
    }
    bool allowed = transmit_ring.count != 0 && !xoff_received &&
                   (pcboard_setup.ignore_cts || (uart_in(pc::uart_msr) & pc::msr_cts) != 0);
    if (allowed) uart_out(pc::uart_thr, take_byte(transmit_ring));
    transmit_busy = false;
}

void receive_step() {
    if ((uart_in(pc::uart_lsr) & pc::lsr_data_ready) == 0) return;
    uint8_t byte = uart_in(pc::uart_rbr);
    if (xoff_received) {
        // Any byte resumes output, not only Ctrl-Q; the byte itself is not input.
        xoff_received = false;
        service_port();
    } else if (byte == xoff_char && xoff_char != no_xoff_char) {
        // While get_key waits, xoff_char is 0xFF, meaning no byte stops output: a caller's 0xFF
        // (a CP437 character, or a telnet IAC IAC) is a key then, not an XOFF that would also
        // swallow the next key as its resume byte.
        xoff_received = true;
    } else if (byte == 11) {  // Ctrl-K: the caller cancels what is queued
        cancel_output();
    } else if (byte == carrier_lost_byte) {
        // 0xE3 is the kit's carrier-lost marker; a caller can never send it.
    } else {
        store_byte(receive_ring, byte);  // dropped when the ring holds 3000 bytes
    }
}

}  // namespace

void serial_interrupt() {
    // Runs with interrupts disabled from entry to exit. One pass serves every pending cause, so a
    // received byte and a transmit-empty condition are handled in one entry.
    uint8_t id = uart_in(pc::uart_iir);
    while ((id & pc::iir_no_interrupt) == 0) {
        if ((id & pc::iir_id_mask) == pc::iir_thr_empty) transmit_step();
        else if ((id & pc::iir_id_mask) == pc::iir_rx_data) receive_step();
        id = uart_in(pc::uart_iir);
    }
    pc::port_out(pic_command, end_of_interrupt);
}

void service_port() {
    bool was = pc::save_and_disable_interrupts();
    if (transmit_ring.count != 0 && !local_login && uart_reachable()) {
        receive_step();
        transmit_step();
    }
    pc::restore_interrupts(was);
}

// --- BIOS poll ----------------------------------------------------------------------------------

namespace {

// Before open_port (a fatal exit at start-up) and after close_port, the caller is still on the
// line PCBOARD.DAT names (COM1 while it has not been read): the BIOS services reach him there,
// so that he reads why the door ends and the carrier check finds him present. The kit's own
// register access waits for open_port, and nothing is read from the caller before it.
bool early_line() { return !port_selected && !local_login; }
int16_t bios_port_number() { return port_selected ? port_number : pcboard_setup.comm_port; }

pc::Regs bios_serial(uint8_t function, uint8_t al = 0) {
    pc::Regs r;
    r.ax = uint16_t(function << 8 | al);
    r.dx = uint16_t(bios_port_number());
    pc::int14(r);
    return r;
}

// Polls only while the receive ring is empty: a byte taken early would wait in the ring all the
// same, and the status calls that find the UART drained meanwhile read as an idle program, which
// the machine answers by giving up the time slice. Left at the UART, every waiting key is found
// by a status call that sees data, so a burst of keys that show nothing (a backspace on an empty
// line, a data byte 0xFF) is taken as fast as it came, not one time slice per few keys.
void bios_poll() {
    if (receive_ring.count > 0) return;
    if ((bios_serial(3).ah() & pc::lsr_data_ready) == 0) return;
    uint8_t byte = bios_serial(2).al();
    // No byte value is special on this path: 0xE3 is queued like any other.
    bool was = pc::save_and_disable_interrupts();
    store_byte(receive_ring, byte);
    pc::restore_interrupts(was);
}

bool driver_carrier() {
    return !line_stalled && uart_reachable() && (uart_in(pc::uart_msr) & pc::msr_dcd) != 0;
}

int32_t ms_since(int32_t start_ms) {
    int32_t elapsed = ms_of_day() - start_ms;
    return elapsed < 0 ? elapsed + 86400000 : elapsed;  // across midnight
}

// What the caller has taken from the line so far, where the line can tell: it moves while a slow
// caller reads, though the line takes no more output from the port for a while (a full send queue
// that empties at the caller's pace). A move is progress as much as a byte that goes.
uint64_t taken_by_caller() { return pc::serial_output_taken(bios_port_number()); }

// A line that took no output for the stall limit has lost its caller; from here on it reads as
// carrier loss, and what is still queued for it is dropped.
void stall_line() {
    line_stalled = true;
    empty_ring(transmit_ring);
}

}  // namespace

bool line_known_gone() {
    return line_stalled || pc::hangup_signalled() ||
           (!local_login && pc::serial_line_closed_for_good(bios_port_number()));
}

void line_wait_ms(int32_t ms) {
    // As delay_ms, looking at the line after every time slice: the hang-up signal and the
    // caller's close each wake the slice.
    int64_t start = ms_of_day();
    int64_t end = start + ms;
    int64_t now = start;
    while (!line_known_gone()) {
        give_up_time_for_ms(ms_until_past(end, int32_t(now)));
        now = ms_of_day();
        if (now > end || now < start) return;
    }
}

bool output_unwanted() {
    if (!port_selected || local_login) return false;
    if (commanding_modem) return line_known_gone();
    // After the kit has ended the call for a lost carrier, nobody is there to read. The finding
    // holds for the rest of the run: the line is not asked again for every line of output.
    if (!line_dropped && (line_known_gone() || (call_ended_abnormally && !carrier_present())))
        line_dropped = true;
    return line_dropped;
}

// --- Output -------------------------------------------------------------------------------------

namespace {

void wipe_escape_locally(uint8_t ch) {
    if (ch == 27) {
        escape_length = 1;
        return;
    }
    if (escape_length == 0) return;
    ++escape_length;
    if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z')) {
        for (int i = 0; i < escape_length; ++i) pc::write_output("\b \b");
        escape_length = 0;
    }
}

// Waits, giving up the time slice, while the transmit ring holds more than `limit` bytes. A ring
// that makes no progress for the stall limit, while the caller takes nothing from the line either,
// has lost its caller (stall_line); one that makes none while carrier is gone is emptied at once:
// nobody will take those bytes, and the node must not hang on them.
void wait_for_transmit_ring(uint16_t limit) {
    if (transmit_ring.count <= limit) return;  // the usual case at a line end: no clock read
    uint16_t last_count = transmit_ring.count;
    int32_t last_progress_ms = ms_of_day();
    bool taken_known = false;  // the line is asked only once the ring has stood still
    uint64_t last_taken = 0;
    while (transmit_ring.count > limit) {
        service_port();
        give_up_time();
        if (transmit_ring.count < last_count) {
            last_count = transmit_ring.count;
            last_progress_ms = ms_of_day();
            continue;
        }
        if (!driver_carrier() || line_known_gone()) {
            empty_ring(transmit_ring);
            return;
        }
        uint64_t taken = taken_by_caller();
        if (taken_known && taken != last_taken) last_progress_ms = ms_of_day();
        taken_known = true;
        last_taken = taken;
        if (ms_since(last_progress_ms) >= int32_t(pc::serial_stall_limit_ms())) {
            stall_line();
            return;
        }
    }
}

// BIOS function 1 gives up on a byte after its own wait for clear-to-send (a second; a full
// socket reads as CTS low). The byte is offered again until it goes, the line is gone, or neither
// the byte went nor the caller took anything from the line for the stall limit, counted from the
// start of the first offer's wait: a slow caller loses nothing, a stalled one ends the call at the
// limit. Meanwhile CTS is watched through the status call, a time slice at a time, and the byte
// offered again once it is high, so that the limit is seen when it comes. Returns false when the
// byte could not go because nobody is there to take it.
constexpr int32_t bios_send_wait_ms = 1000;

bool bios_send_byte(uint8_t ch) {
    if ((bios_serial(1, ch).ah() & pc::int14_timed_out) == 0) return true;
    int32_t start_ms = ms_of_day() - bios_send_wait_ms;
    uint64_t taken = taken_by_caller();
    for (;;) {
        uint8_t modem_status = bios_serial(3).al();
        if (line_known_gone() || (modem_status & pc::msr_dcd) == 0) return false;
        if (uint64_t now_taken = taken_by_caller(); now_taken != taken) {
            taken = now_taken;
            start_ms = ms_of_day();
        }
        if (ms_since(start_ms) >= int32_t(pc::serial_stall_limit_ms())) {
            stall_line();
            return false;
        }
        if ((modem_status & pc::msr_cts) == 0) {
            give_up_time();
            continue;
        }
        if ((bios_serial(1, ch).ah() & pc::int14_timed_out) == 0) return true;
    }
}

}  // namespace

void send_text(std::string_view text) {
    xoff_char = 19;
    if (text.size() > 255) text = text.substr(0, 255);
    // Before open_port in a local login there is nobody to send to; on a line with no carrier
    // nobody is listening either, and the BIOS would wait out its time-out on every character.
    if (!port_selected && (!early_line() || (bios_serial(3).al() & pc::msr_dcd) == 0)) return;
    // Once the line is known to be gone, output is dropped here rather than paced out to nobody.
    bool unwanted = output_unwanted();
    if (use_bios_serial || !port_selected) {
        for (char c : text) {
            if (!unwanted) unwanted = !bios_send_byte(uint8_t(c));  // the rest goes nowhere either
            if (!local_echo) wipe_escape_locally(uint8_t(c));
        }
        return;
    }
    if (unwanted) {
        empty_ring(transmit_ring);
        return;
    }
    if (transmit_ring.count > transmit_high_water) throttle_output();
    if (line_stalled) return;
    // Each byte goes in with interrupts off, and they are on again between two bytes: the
    // handler may take bytes out, or empty the ring for a Ctrl-K, at any byte's boundary. The
    // high-water test leaves room for the whole text; bytes past a full ring would be dropped.
    for (char c : text) {
        bool was = pc::save_and_disable_interrupts();
        store_byte(transmit_ring, uint8_t(c));
        pc::restore_interrupts(was);
    }
    service_port();
}

void flush_output() {
    if (use_bios_serial) return;
    pc::enable_interrupts();
    wait_for_transmit_ring(0);
}

void throttle_output() { wait_for_transmit_ring(transmit_low_water); }

void cancel_output() {
    bool was = pc::save_and_disable_interrupts();
    transmit_ring.head = 1;
    transmit_ring.tail = 1;
    transmit_ring.count = 0;
    line_count = 2000;
    typeahead = "\r";
    pc::restore_interrupts(was);
}

// --- Input --------------------------------------------------------------------------------------

bool caller_byte_waiting() {
    if (!port_selected) return false;
    // A line known to be gone is not polled: each BIOS status poll that finds nothing counts
    // towards giving up the time slice, and would pace the rest of a listing out to nobody.
    if (line_dropped || line_known_gone()) return receive_ring.count > 0;
    if (use_bios_serial)
        bios_poll();
    else
        service_port();
    return receive_ring.count > 0;
}

uint8_t read_caller_byte() {
    if (!port_selected) return carrier_lost_byte;
    if (use_bios_serial) {
        // Polled without giving up the time slice, as the BIOS path always has.
        while (receive_ring.count == 0) {
            bios_poll();
            if (receive_ring.count > 0 || line_dropped || line_known_gone() ||
                (bios_serial(3).al() & pc::msr_dcd) == 0)
                break;
        }
        if (receive_ring.count == 0) return carrier_lost_byte;
        bool was = pc::save_and_disable_interrupts();
        uint8_t byte = take_byte(receive_ring);
        pc::restore_interrupts(was);
        return byte;  // bit 7 passes unchanged on this path
    }
    for (;;) {
        if (caller_byte_waiting()) {
            bool was = pc::save_and_disable_interrupts();
            uint8_t byte = take_byte(receive_ring);
            pc::restore_interrupts(was);
            return seven_bit_link ? uint8_t(byte & 0x7F) : byte;
        }
        give_up_time();
        if (!driver_carrier()) {
            bool was = pc::save_and_disable_interrupts();
            xoff_received = false;
            pc::restore_interrupts(was);
            service_port();
            return carrier_lost_byte;
        }
    }
}

bool carrier_present() {
    if (line_dropped || line_known_gone()) return false;
    if (early_line()) return (bios_serial(3).al() & pc::msr_dcd) != 0;
    if (!port_selected) return false;
    if (use_bios_serial) {
        bios_poll();
        return (bios_serial(3).al() & pc::msr_dcd) != 0;
    }
    return driver_carrier();
}

// --- Modem lines and the end of the call --------------------------------------------------------

void drop_dtr() {
    if (local_login || !uart_reachable()) return;
    uart_out(pc::uart_mcr, uint8_t(uart_in(pc::uart_mcr) & ~pc::mcr_dtr));
}

void raise_dtr() {
    if (local_login || !uart_reachable()) return;
    uart_out(pc::uart_mcr, uint8_t(uart_in(pc::uart_mcr) | pc::mcr_dtr | pc::mcr_rts));
}

void open_port() {
    if (local_login) pcboard_setup.comm_port = -1;
    if (use_bios_serial)
        select_port(pcboard_setup.comm_port);
    else
        install_driver(pcboard_setup.comm_port);
}

void close_port() {
    if (!use_bios_serial) remove_driver();
    use_bios_serial = true;
    port_selected = false;
}

bool port_opened() {
    return port_selected;
}

void hang_up() {
    flush_output();
    // A modem whose DTE speed differs from the connect speed buffers; give it time to drain. A
    // line the host has hung up, one that stalled or one the caller closed has nothing left to
    // drain.
    if (connect_speed() != dte_speed()) line_wait_ms(5000);
    drop_dtr();
}

namespace {
// The off-hook steps' pauses are for a modem; a line known gone has none to wait for.
void modem_pause(int32_t ms) { line_wait_ms(ms); }
}  // namespace

void go_off_hook() {
    if (local_login) return;
    display_newline();
    pc::write_dos_stdout("Going Off-Hook ...");
    display_newline();
    pcboard_setup.ignore_cts = true;
    commanding_modem = true;  // the command is for the modem: no carrier is needed for it
    drop_dtr();
    modem_pause(800);
    raise_dtr();
    modem_pause(200);
    send_text("\r");
    flush_output();
    modem_pause(100);
    counted_string<255> command(heap_text(pcboard_setup.offhook_command));
    command.append('\r');
    send_text(command.view());
    flush_output();
    modem_pause(500);
    drop_dtr();
    commanding_modem = false;
}
