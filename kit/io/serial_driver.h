// The serial port driver: the caller's modem on COM1 or COM2, reached either through the BIOS serial
// services (one call per character, the default) or through the kit's own interrupt-driven 8250
// driver with a transmit ring. Both paths share the receive ring and the operations below.
//
// Sections: port table / driver state / rings / public operations / internal operations.
#pragma once
#include <cstdint>
#include <string_view>

#include "pc/cpu.h"

// --- Port table ---------------------------------------------------------------------------------

struct serial_port_entry {
    int16_t number;   // -1 no port / local login, 0 COM1, 1 COM2
    uint16_t base;    // UART base address
    uint16_t vector;  // interrupt vector of its IRQ
    uint16_t mask;    // its bit in the 8259 mask register
};

constexpr serial_port_entry serial_port_table[] = {
    /* -1 */ {-1, 0x3F8, 12, 0x10},  // no port configured, or local login: COM1's entry
    /*  0 */ {0, 0x3F8, 12, 0x10},   // COM1, IRQ 4
    /*  1 */ {1, 0x2F8, 11, 0x08},   // COM2, IRQ 3
};
static_assert(sizeof serial_port_table / sizeof serial_port_table[0] == 3);

// --- Driver state -------------------------------------------------------------------------------

extern int16_t port_number;     // select_port; also the port number the BIOS services get
extern uint16_t port_base;      // UART base; 0xFFFF until a port with a table entry is selected
extern uint16_t irq_vector;     // from the port table
extern uint16_t irq_mask;       // from the port table
extern pc::InterruptHandler saved_vector;  // vector before install_driver; null when not installed
extern uint8_t saved_line_control;      // install_driver, given back by remove_driver
extern uint8_t saved_modem_control;
extern uint8_t saved_interrupt_enable;
extern uint8_t saved_pic_mask;
extern uint8_t xoff_char;       // 19 from send_text; 0xFF while get_key waits (Ctrl-S is a key then)
extern bool xoff_received;      // output held until the caller's next byte (serial_interrupt sets it)
extern bool transmit_busy;      // guard of the transmit step
extern bool use_bios_serial;    // true: BIOS path. Door settings may clear it; close_port sets it

// --- Rings --------------------------------------------------------------------------------------

constexpr uint16_t serial_ring_size = 3000;
constexpr uint16_t transmit_high_water = 2700;  // send_text throttles first when more are queued
constexpr uint16_t transmit_low_water = 2400;   // throttle_output waits down to this

// Positions 1..3000; bytes are stored at head and taken at tail; 3000 advances to 1.
// Empty: head = tail = 1, count = 0. The interrupt moves receive head and transmit tail.
struct serial_ring {
    uint16_t head = 1;
    uint16_t tail = 1;
    uint16_t count = 0;
    uint8_t data[serial_ring_size + 1] = {};  // data[1..3000]; data[0] is never used
};

extern serial_ring receive_ring;
extern serial_ring transmit_ring;

void empty_ring(serial_ring& ring);  // with interrupts disabled around it

// --- Public operations --------------------------------------------------------------------------

// Before open_port and after close_port, send_text and carrier_present reach the line PCBOARD.DAT
// names (COM1 before it is read) through the BIOS services, so that a fatal exit at start-up still
// reaches the caller; nothing is sent to a line without carrier, and no caller byte is read.
void open_port();
void close_port();
bool port_opened();                     // open_port has run and close_port has not
void send_text(std::string_view text);  // at most 255 characters are sent
bool caller_byte_waiting();
uint8_t read_caller_byte();             // 0xE3 when carrier is gone
bool carrier_present();
void flush_output();
void throttle_output();
void cancel_output();
void drop_dtr();
void raise_dtr();
void hang_up();
void go_off_hook();

// A line whose output makes no progress for the machine's stall limit (pc::serial_stall_limit_ms:
// the caller does not read, sends no XON, or holds CTS low) has lost its caller: line_stalled is
// set, what is queued is dropped, and from then on the line reads as carrier loss.
extern bool line_stalled;
// The line is gone for certain: it stalled, the host hung the node up (SIGHUP, SIGTERM), or the
// caller closed it for good, as a network caller does (pc::serial_line_closed_for_good). The waits
// meant for a modem (the carrier confirmation, the drain before hang-up) are skipped then.
bool line_known_gone();
// Waits `ms` for the modem or the caller (the carrier confirmation, a modem's buffer draining, the
// off-hook steps, closing lines on the caller's screen): not at all on a line known gone, and no
// longer once it is found gone during the wait.
void line_wait_ms(int32_t ms);
// Output can reach nobody: the line is known gone, or the call has ended with the carrier lost.
// send_text then drops what it is given (the local screen still shows it).
bool output_unwanted();

// --- Internal operations ------------------------------------------------------------------------

void select_port(int16_t n);
void install_driver(int16_t n);
void remove_driver();
void serial_interrupt();
void service_port();
