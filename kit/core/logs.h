// The kit's written records: the caller log that PCBoard shares with every node (entries of 62
// characters and CR LF), the printer copy of its lines and of caller output, and the debug log
// that receives a copy of all caller output while it is open.
//
// Sections: caller log / printer / debug log.
#pragma once
#include <cstdint>
#include <string_view>

#include "kit/services/text_streams.h"

// --- Caller log ---------------------------------------------------------------------------------

// When `show`: the text in white to the caller (and the local echo) and a line end. Then the
// caller-log entry of six spaces and the text (so at most 56 characters of the text reach the log).
void log_line(std::string_view text, bool show);
// One caller-log entry: the text (first 128 characters) cut or padded to 62 characters and CR LF,
// appended over the log's end-of-file mark; printed first (four spaces, the text, CR LF) when
// PCBOARD.SYS's printer flag is on. No caller log configured, or one that cannot be opened:
// nothing is written. Nodes sharing the log take turns: the entry is written under a record lock
// on the whole file, waited for about ten seconds at most (then the entry is dropped and reported).
void caller_log_write(std::string_view text);
// Between these two, caller_log_write gathers its entries (the printer copy still goes at once);
// release_caller_log appends them in one write under one lock, so that a node killed meanwhile
// leaves none of them rather than some. The log-off summary's entries go in this way.
void hold_caller_log();
void release_caller_log();

// How long caller_log_write waits for another node's lock on the caller log: this many tries,
// one clock tick apart.
constexpr int caller_log_lock_tries = 200;
constexpr int32_t caller_log_lock_retry_ms = 55;

// --- Printer ------------------------------------------------------------------------------------

// The first 128 characters on the printer ("LPT" and the PCBOARD.DAT printer port), escape
// sequences dropped, one byte per DOS write. A printer that cannot be opened gets nothing.
void printer_write(std::string_view text);

// --- Debug log ----------------------------------------------------------------------------------

// The debug log (file debug_log_name in the current directory), open for appending while
// debug_log is true.
extern dos_text debug_log_file;

// Opens debug_log_name for appending; debug_log := whether that worked.
void open_debug_log();
// Closes the debug log when it is open and clears debug_log.
void close_debug_log();
// A copy of caller output, without a line end, on the debug log.
void debug_log_write(std::string_view text);
