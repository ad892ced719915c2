// Text streams: a DOS handle, a buffer and its position, as a Pascal run time keeps a text file.
//
// Sections: buffers / opening / writing / closing / the line read.
#include "kit/services/text_streams.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pc/dos.h"

// --- Buffers ------------------------------------------------------------------------------------

namespace {

uint8_t* buffer_of(dos_text& s) { return s.attached ? s.attached : s.own_buffer; }

std::string_view name_of(const dos_text& s) {
    return std::string_view(s.name, strnlen(s.name, 64));
}

// Output transfer: what is buffered goes to the file in one DOS write. A refused write has
// written its report line; the bytes are gone either way, as callers never learn of it.
void write_buffer(dos_text& s) {
    // A DOS write of 0 bytes truncates the file at the handle's position: never ask for one.
    if (s.position > 0 && s.handle != no_handle) dos_write(s.handle, buffer_of(s), s.position);
    s.position = 0;
    s.end = 0;
}

// Input refill for the line read: one DOS read of the buffer size, without a report line; a
// refused read is the end of the file. Returns the bytes delivered.
uint16_t refill_quietly(dos_text& s) {
    s.position = 0;
    s.end = 0;
    if (s.handle == no_handle || s.mode != text_mode::input) return 0;
    pc::Regs r;
    r.ax = 0x3F00;
    r.bx = uint16_t(s.handle);
    r.cx = s.buffer_size;
    r.ds_dx = buffer_of(s);
    pc::int21(r);
    if (r.carry) return 0;
    s.end = r.ax <= s.buffer_size ? r.ax : s.buffer_size;
    return s.end;
}

bool opened(dos_text& s, dos_handle handle, text_mode mode) {
    s.position = 0;
    s.end = 0;
    if (handle == no_handle) {
        s.handle = no_handle;
        s.mode = text_mode::closed;
        return false;
    }
    s.handle = handle;
    s.mode = mode;
    return true;
}

}  // namespace

void assign_dos_text(dos_text& stream, std::string_view name) {
    stream.handle = no_handle;
    stream.mode = text_mode::closed;
    stream.attached = nullptr;
    stream.buffer_size = text_own_buffer_size;
    stream.position = 0;
    stream.end = 0;
    std::memset(stream.name, 0, sizeof stream.name);
    size_t n = name.size() < 64 ? name.size() : 64;
    std::memcpy(stream.name, name.data(), n);
    set_dos_name(name);
}

void attach_dos_text_buffer(dos_text& stream, void* buffer, uint16_t size) {
    if (!buffer || size == 0) return;
    if (stream.mode == text_mode::output) write_buffer(stream);
    stream.attached = static_cast<uint8_t*>(buffer);
    stream.buffer_size = size;
    stream.position = 0;
    stream.end = 0;
}

// --- Opening ------------------------------------------------------------------------------------

bool reset_dos_text(dos_text& stream) {
    return opened(stream, dos_open(name_of(stream), 0), text_mode::input);
}

bool rewrite_dos_text(dos_text& stream) {
    return opened(stream, dos_create(name_of(stream)), text_mode::output);
}

bool append_dos_text(dos_text& stream) {
    std::string_view name = name_of(stream);
    dos_handle handle = dos_open(name, 2);
    if (handle == no_handle) {
        // Only a missing file is created. A file that is there but refused five times (another
        // node holds it, or it is read-only) is left alone: creating it would empty it.
        if (dos_exists(name)) return opened(stream, no_handle, text_mode::output);
        handle = dos_create(name);
    } else {
        dos_seek_eof_mark(handle);
    }
    return opened(stream, handle, text_mode::output);
}

// --- Writing ------------------------------------------------------------------------------------

void write_dos_text(dos_text& stream, std::string_view text) {
    if (stream.mode != text_mode::output) return;
    uint8_t* buffer = buffer_of(stream);
    while (!text.empty()) {
        size_t room = size_t(stream.buffer_size - stream.position);
        size_t n = text.size() < room ? text.size() : room;
        std::memcpy(buffer + stream.position, text.data(), n);
        stream.position = uint16_t(stream.position + n);
        text.remove_prefix(n);
        if (stream.position == stream.buffer_size) write_buffer(stream);
    }
}

void write_dos_text_line_end(dos_text& stream) { write_dos_text(stream, "\r\n"); }

// --- Closing ------------------------------------------------------------------------------------

void close_dos_text(dos_text& stream) {
    if (stream.mode == text_mode::output) write_buffer(stream);
    if (stream.handle != no_handle) dos_close(stream.handle);
    stream.handle = no_handle;
    stream.mode = text_mode::closed;
    stream.position = 0;
    stream.end = 0;
    stream.attached = nullptr;  // the attached block is its owner's to release now
    stream.buffer_size = text_own_buffer_size;
}

// --- The line read ------------------------------------------------------------------------------

namespace {

constexpr uint8_t line_feed = 10, carriage_return = 13, end_of_file_mark = 26;

// The bytes a line read stops at: line feed, carriage return and Ctrl-Z. On SSE2 a mask of them
// over sixteen bytes comes from three compares, instead of a test per byte.
#if defined(__SSE2__)
inline unsigned stop_bytes_of_16(const uint8_t* p) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hits = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(char(line_feed))),
                     _mm_cmpeq_epi8(v, _mm_set1_epi8(char(carriage_return)))),
        _mm_cmpeq_epi8(v, _mm_set1_epi8(char(end_of_file_mark))));
    return unsigned(_mm_movemask_epi8(hits));
}
#endif

inline bool is_stop_byte(uint8_t c) {
    return c == line_feed || c == carriage_return || c == end_of_file_mark;
}

// The number of bytes before the first stop byte among the 32 at p (32 when there is none).
inline unsigned plain_run_of_32(const uint8_t* p) {
#if defined(__SSE2__)
    uint32_t mask = stop_bytes_of_16(p) | (uint32_t(stop_bytes_of_16(p + 16)) << 16);
    return mask ? unsigned(__builtin_ctz(mask)) : 32u;
#else
    unsigned n = 0;
    while (n < 32 && !is_stop_byte(p[n])) ++n;
    return n;
#endif
}

// Copies n bytes (up to 288) with fixed-size moves that the compiler keeps inline: whole groups,
// then one last group that ends exactly at n (overlapping what is already copied).
inline void copy_line_bytes(uint8_t* to, const uint8_t* from, size_t n) {
    if (n >= 16) {
        size_t i = 0;
        for (; i + 16 <= n; i += 16) std::memcpy(to + i, from + i, 16);
        if (i < n) std::memcpy(to + n - 16, from + n - 16, 16);
    } else if (n >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else {
        for (size_t i = 0; i < n; ++i) to[i] = from[i];
    }
}

// The mask of stop bytes among the 64 bytes at p.
#if defined(__SSE2__)
inline uint64_t stop_bytes_of_64(const uint8_t* p) {
    return uint64_t(stop_bytes_of_16(p)) | (uint64_t(stop_bytes_of_16(p + 16)) << 16) |
           (uint64_t(stop_bytes_of_16(p + 32)) << 32) | (uint64_t(stop_bytes_of_16(p + 48)) << 48);
}
#endif

// The common line: shorter than 128 characters, ending in LF or CR LF, with all of its bytes in
// the buffer. A few compares find its end without a per-byte loop, and fixed moves copy it.
// Returns false, consuming nothing, for every other case.
inline bool read_short_line(dos_text& stream, uint8_t* buffer, counted_string<255>& destination,
                            size_t keep) {
#if defined(__SSE2__)
    constexpr unsigned window = 128;
    if (stream.end - stream.position < int(window)) return false;
    const uint8_t* p = buffer + stream.position;
    unsigned n;
    uint64_t mask = stop_bytes_of_64(p);
    if (mask != 0) {
        n = unsigned(__builtin_ctzll(mask));
        if (n > keep) return false;
        std::memcpy(destination.text, p, 64);  // only n characters count
    } else {
        mask = stop_bytes_of_64(p + 64);
        if (mask == 0) return false;
        n = 64 + unsigned(__builtin_ctzll(mask));
        if (n > keep) return false;
        std::memcpy(destination.text, p, window);
    }
    unsigned taken;
    if (p[n] == line_feed) {
        taken = n + 1;
    } else if (p[n] == carriage_return && n + 1 < window && p[n + 1] == line_feed) {
        taken = n + 2;
    } else {
        return false;  // what was copied does not count: the full read starts over
    }
    destination.length = uint8_t(n);
    stream.position = uint16_t(stream.position + taken);
    return true;
#else
    (void)stream, (void)buffer, (void)destination, (void)keep;
    return false;
#endif
}

}  // namespace

// Works on the stream's buffer 32 bytes at a time; a line is gathered in a local buffer with room
// for a whole group past its 255 characters, and handed over in one copy.
void read_text_line(dos_text& stream, counted_string<255>& destination, int limit) {
    if (limit < 1) limit = 1;
    if (limit > 256) limit = 256;
    const size_t keep = size_t(limit - 1);  // characters the line may hold
    if (stream.mode == text_mode::input && read_short_line(stream, buffer_of(stream), destination, keep))
        return;
    alignas(16) uint8_t line[256 + 32];
    size_t stored = 0;
    bool at_mark_or_end = false;
    for (;;) {
        if (stream.position >= stream.end && refill_quietly(stream) == 0) {
            at_mark_or_end = true;  // end of file
            break;
        }
        uint8_t* buffer = buffer_of(stream);
        const uint8_t* p = buffer + stream.position;
        const uint8_t* e = buffer + stream.end;
        bool line_ended = false;
        while (p < e) {
            size_t n;
            bool at_stop;
            if (e - p >= 32) {
                n = plain_run_of_32(p);
                at_stop = n < 32;
                if (n > keep - stored) n = keep - stored + 1;  // only what can matter
                else std::memcpy(line + stored, p, 32);  // the group, whatever of it counts
            } else {
                n = 0;
                while (p + n < e && !is_stop_byte(p[n])) ++n;
                at_stop = p + n < e;
                if (n > keep - stored) n = keep - stored + 1;
                else copy_line_bytes(line + stored, p, n);
            }
            if (n > keep - stored) {
                // The line is full: the next character is taken and lost, and the line ends.
                copy_line_bytes(line + stored, p, keep - stored);
                p += keep - stored + 1;
                stored = keep;
                line_ended = true;
                break;
            }
            stored += n;
            p += n;
            if (!at_stop) continue;
            uint8_t c = *p++;
            if (c == carriage_return) {  // taken and not kept
                if (p < e && *p == line_feed) {  // the usual CR LF: the line ends here
                    ++p;
                    line_ended = true;
                    break;
                }
                continue;
            }
            line_ended = true;
            if (c == end_of_file_mark) at_mark_or_end = true;
            break;
        }
        stream.position = uint16_t(p - buffer);
        if (line_ended) break;
        // The buffer is used up in mid-line: refill.
    }
    // A line that meets the mark or the end of the file before holding anything is the mark.
    if (at_mark_or_end && stored == 0) {
        destination.text[0] = char(end_of_file_mark);
        destination.length = 1;
        return;
    }
    copy_line_bytes(reinterpret_cast<uint8_t*>(destination.text), line, stored);
    destination.length = uint8_t(stored);
}
