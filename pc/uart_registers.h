// The 8250 UART's register map, as its data sheet gives it: the registers by their offset from
// the chip's base port, and the bits of each by name. The chip (pc/uart.cpp), the BIOS serial
// services (pc/bios_serial.cpp) and the kit's interrupt driver all name bits from here.
#pragma once
#include <cstdint>

namespace pc {

// --- Registers, by offset from the base (COM1 0x3F8, COM2 0x2F8) ---------------------------------

constexpr uint16_t uart_rbr = 0;  // receiver buffer (read, DLAB clear)
constexpr uint16_t uart_thr = 0;  // transmitter holding register (write, DLAB clear)
constexpr uint16_t uart_dll = 0;  // divisor latch, low byte (DLAB set)
constexpr uint16_t uart_ier = 1;  // interrupt enable (DLAB clear)
constexpr uint16_t uart_dlm = 1;  // divisor latch, high byte (DLAB set)
constexpr uint16_t uart_iir = 2;  // interrupt identification (read only)
constexpr uint16_t uart_lcr = 3;  // line control
constexpr uint16_t uart_mcr = 4;  // modem control
constexpr uint16_t uart_lsr = 5;  // line status
constexpr uint16_t uart_msr = 6;  // modem status
constexpr uint16_t uart_scr = 7;  // scratch
constexpr uint16_t uart_register_count = 8;

// --- IER ----------------------------------------------------------------------------------------

constexpr uint8_t ier_rx_data = 0x01;       // received data available
constexpr uint8_t ier_thr_empty = 0x02;     // transmitter holding register empty
constexpr uint8_t ier_line_status = 0x04;   // receiver line status
constexpr uint8_t ier_modem_status = 0x08;  // modem status
constexpr uint8_t ier_bits = 0x0F;          // bits 4-7 do not exist

// --- IIR: bit 0 clear while an interrupt is pending, bits 1-2 name the highest one ---------------

constexpr uint8_t iir_no_interrupt = 0x01;
constexpr uint8_t iir_id_mask = 0x06;
constexpr uint8_t iir_line_status = 0x06;   // priority 1 (highest)
constexpr uint8_t iir_rx_data = 0x04;       // priority 2
constexpr uint8_t iir_thr_empty = 0x02;     // priority 3
constexpr uint8_t iir_modem_status = 0x00;  // priority 4

// --- LCR ----------------------------------------------------------------------------------------

constexpr uint8_t lcr_word_8_bits = 0x03;  // bits 0-1: word length 5 + n; bits 2-6: stop bits, parity, break
constexpr uint8_t lcr_dlab = 0x80;         // divisor latch access: offsets 0 and 1 are DLL and DLM

// --- MCR ----------------------------------------------------------------------------------------

constexpr uint8_t mcr_dtr = 0x01;
constexpr uint8_t mcr_rts = 0x02;
constexpr uint8_t mcr_out1 = 0x04;
constexpr uint8_t mcr_out2 = 0x08;  // on the PC's cards: INTR reaches the 8259 only while set
constexpr uint8_t mcr_loop = 0x10;
constexpr uint8_t mcr_bits = 0x1F;  // bits 5-7 do not exist

// --- LSR ----------------------------------------------------------------------------------------

constexpr uint8_t lsr_data_ready = 0x01;
constexpr uint8_t lsr_overrun = 0x02;
constexpr uint8_t lsr_parity_error = 0x04;
constexpr uint8_t lsr_framing_error = 0x08;
constexpr uint8_t lsr_break = 0x10;
constexpr uint8_t lsr_thr_empty = 0x20;  // THRE: THR can take a byte
constexpr uint8_t lsr_tx_empty = 0x40;   // TEMT: THR and the transmitter shift register both empty
constexpr uint8_t lsr_errors = lsr_overrun | lsr_parity_error | lsr_framing_error | lsr_break;

// --- MSR ----------------------------------------------------------------------------------------

constexpr uint8_t msr_delta_cts = 0x01;
constexpr uint8_t msr_delta_dsr = 0x02;
constexpr uint8_t msr_trailing_ri = 0x04;
constexpr uint8_t msr_delta_dcd = 0x08;
constexpr uint8_t msr_cts = 0x10;
constexpr uint8_t msr_dsr = 0x20;
constexpr uint8_t msr_ri = 0x40;
constexpr uint8_t msr_dcd = 0x80;

}  // namespace pc
