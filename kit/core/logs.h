// The kit's written records as the output path needs them: the caller-log entry with its shown
// line, the printer copy, and the debug log file that receives a copy of all caller output.
// Opening and closing the debug log belongs to start-up, shutdown and the sysop's key.
#pragma once
#include <string_view>

#include "kit/services/text_streams.h"

// The debug log, open for appending while debug_log is true.
extern dos_text debug_log_file;

// When `show`: the text in white on both screens and a line end. Then the caller-log entry of six
// spaces and the text (so at most 56 characters of the text reach the log).
void log_line(std::string_view text, bool show);
// One caller-log entry: the text (first 128 characters) cut or padded to 62 characters and CR LF,
// appended to the caller log; printed first (four spaces, the text, CR LF) when PCBOARD.SYS's
// printer flag is on. No caller log configured, or one that cannot be opened: nothing is written.
void caller_log_write(std::string_view text);
// The first 128 characters on the printer ("LPT" and the PCBOARD.DAT printer port), escape
// sequences dropped, one byte per DOS write. A printer that cannot be opened gets nothing.
void printer_write(std::string_view text);
// A copy of caller output, without a line end, on the debug log.
void debug_log_write(std::string_view text);
