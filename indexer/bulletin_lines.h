// Splits the bulletin's bytes into lines, whatever size the pieces come in: LF or CR LF ends a
// line, a line keeps its first 80 characters and the rest of it is passed over. The bulletin is a
// DOS text file: its first Ctrl-Z (code 26) ends it, and no byte after it is looked at.
// Each line is handed on with a flag that says whether it is the last one of the text (no byte
// follows it), so the splitter holds back at most one line of 80 characters: memory stays the
// same for any input.
//
// A reader that knows which lines can make no difference to it may give the splitter a skipper:
// at the start of a line the skipper looks at the bytes ahead and says how many bytes of whole
// lines to pass over without handing them on. That is where the time of a long bulletin goes:
// the skipper looks at many bytes at once, the splitter at one line at a time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

constexpr size_t bulletin_line_capacity = 80;
constexpr char end_of_text = 26;  // Ctrl-Z

// Takes one line; false stops the splitter (every later byte is ignored).
using line_handler = bool (*)(void* context, std::string_view line, bool last_line);

// Called at the start of a line with the bytes from there to the end of the piece. Answers how
// many bytes to pass over: 0, or the bytes of whole lines (the last of them ending in LF), none of
// them holding a Ctrl-Z, each a line the handler would take without any effect. When the last of
// them is the text's last line, an empty last line is handed on for it: that too must have no
// effect but the end.
using line_skipper = size_t (*)(void* context, const char* bytes, size_t length);

struct line_splitter {
    line_handler handler = nullptr;
    line_skipper skipper = nullptr;
    void* context = nullptr;
    char held[bulletin_line_capacity + 1] = {};  // the line in hand; one more byte to see a CR
    size_t held_length = 0;                      // bytes in held
    size_t line_bytes = 0;     // bytes of the unfinished line so far (saturates above the capacity)
    bool in_line = false;      // an unfinished line has begun in an earlier piece
    bool line_ready = false;   // held is a whole line, handed on once we know whether more follows
    bool any_bytes = false;    // a byte has been seen: an empty file is still one empty line
    bool passed_over = false;  // the line before now was passed over by the skipper
    bool stopped = false;      // the handler said stop
    bool text_ended = false;   // a Ctrl-Z has been met: later bytes are not part of the text
};

void line_splitter_start(line_splitter& splitter, line_handler handler, void* context,
                         line_skipper skipper = nullptr);
// The next piece of the file. Returns false once the handler has stopped the splitter.
bool line_splitter_feed(line_splitter& splitter, const char* bytes, size_t length);
// The end of the file: hands on the last line. Returns false when the handler stopped. When the
// text's last line was passed over, an empty line stands in for it.
bool line_splitter_finish(line_splitter& splitter);
// True once a Ctrl-Z has ended the text: a reader need not feed any more.
inline bool line_splitter_text_ended(const line_splitter& splitter) {
    return splitter.text_ended;
}
