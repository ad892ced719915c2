// The bulletin's line splitter. A line that lies wholly inside one piece is handed on in place;
// only a line cut by the end of a piece, or the line that ends a piece (we cannot yet tell whether
// it is the file's last), is copied into the splitter's own 81 bytes.
#include "indexer/bulletin_lines.h"

#include <cstring>

namespace {

// The kept text of a whole line: a CR before the LF belongs to the line end; then 80 at most.
// `length` counts the line's bytes (saturated), `bytes` holds at least min(length, 81) of them.
std::string_view kept_text(const char* bytes, size_t length) {
    if (length <= bulletin_line_capacity + 1 && length > 0 && bytes[length - 1] == '\r') length--;
    if (length > bulletin_line_capacity) length = bulletin_line_capacity;
    return std::string_view(bytes, length);
}

void hold(line_splitter& s, const char* bytes, size_t length) {
    size_t room = sizeof s.held - s.held_length;
    size_t n = length < room ? length : room;
    std::memcpy(s.held + s.held_length, bytes, n);
    s.held_length += n;
    s.line_bytes += length;
    if (s.line_bytes > sizeof s.held) s.line_bytes = sizeof s.held + 1;
}

void start_line(line_splitter& s) {
    s.in_line = true;
    s.held_length = 0;
    s.line_bytes = 0;
    s.passed_over = false;
}

bool hand_on(line_splitter& s, std::string_view line, bool last_line) {
    if (!s.handler(s.context, line, last_line)) s.stopped = true;
    return !s.stopped;
}

}  // namespace

void line_splitter_start(line_splitter& s, line_handler handler, void* context,
                         line_skipper skipper) {
    s = line_splitter();
    s.handler = handler;
    s.skipper = skipper;
    s.context = context;
}

bool line_splitter_feed(line_splitter& s, const char* bytes, size_t length) {
    if (s.stopped) return false;
    if (s.text_ended || length == 0) return true;
    if (bytes[0] == end_of_text) {  // whatever is in hand was the text's last
        s.text_ended = true;
        return true;
    }
    s.any_bytes = true;
    if (s.line_ready) {  // a byte follows the line held back, so it was not the last
        s.line_ready = false;
        if (!hand_on(s, std::string_view(s.held, s.held_length), false)) return false;
    }
    const char* p = bytes;
    const char* end = bytes + length;
    while (p < end) {
        if (!s.in_line && s.skipper != nullptr) {
            size_t skip = s.skipper(s.context, p, size_t(end - p));
            if (skip > 0) {
                p += skip;
                s.passed_over = true;
                if (p == end) return true;
            }
        }
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        // A Ctrl-Z in the line, or right after its LF (then the line is the text's last).
        const char* look_end = lf == nullptr ? end : lf + 2 < end ? lf + 2 : end;
        const char* eot =
            static_cast<const char*>(std::memchr(p, end_of_text, size_t(look_end - p)));
        if (eot != nullptr && (lf == nullptr || eot < lf)) {  // the text ends inside this line
            s.text_ended = true;
            if (eot > p || s.in_line) {
                if (!s.in_line) start_line(s);
                hold(s, p, size_t(eot - p));
            }
            return true;
        }
        if (lf == nullptr) {
            if (!s.in_line) start_line(s);
            hold(s, p, size_t(end - p));
            return true;
        }
        std::string_view line;
        if (s.in_line) {
            hold(s, p, size_t(lf - p));
            s.in_line = false;
            line = kept_text(s.held, s.line_bytes);
        } else {
            line = kept_text(p, size_t(lf - p));
        }
        p = lf + 1;
        s.passed_over = false;
        if (p == end || eot != nullptr) {
            // memmove: the line may already stand in held
            std::memmove(s.held, line.data(), line.size());
            s.held_length = line.size();
            s.line_ready = true;
            if (eot != nullptr) s.text_ended = true;
            return true;
        }
        if (!hand_on(s, line, false)) return false;
    }
    return true;
}

bool line_splitter_finish(line_splitter& s) {
    if (s.stopped) return false;
    if (s.line_ready) {
        s.line_ready = false;
        return hand_on(s, std::string_view(s.held, s.held_length), true);
    }
    if (s.in_line) {  // the text ends without a line end
        s.in_line = false;
        return hand_on(s, kept_text(s.held, s.line_bytes), true);
    }
    if (!s.any_bytes || s.passed_over) return hand_on(s, std::string_view(), true);
    return true;
}
