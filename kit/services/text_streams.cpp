// Text streams: a DOS handle, a buffer and its position, as a Pascal run time keeps a text file.
//
// Sections: buffers / opening / writing / closing / the line read.
#include "kit/services/text_streams.h"

#include <cstring>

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

// Works on the buffer a run at a time: memchr finds the line feed, a Ctrl-Z before it, and the
// carriage returns in between, so the bytes of a line are looked at by no per-character call.
void read_text_line(dos_text& stream, counted_string<255>& destination, int limit) {
    if (limit < 1) limit = 1;
    if (limit > 256) limit = 256;
    const size_t keep = size_t(limit - 1);  // characters the line may hold
    size_t stored = 0;
    bool hit_eof_or_mark = false;
    for (;;) {
        if (stream.position >= stream.end && refill_quietly(stream) == 0) {
            hit_eof_or_mark = true;  // end of file
            break;
        }
        uint8_t* buffer = buffer_of(stream);
        const uint8_t* p = buffer + stream.position;
        const uint8_t* e = buffer + stream.end;
        auto* lf = static_cast<const uint8_t*>(std::memchr(p, 10, size_t(e - p)));
        const uint8_t* stop = lf ? lf : e;
        auto* mark = static_cast<const uint8_t*>(std::memchr(p, 26, size_t(stop - p)));
        if (mark) stop = mark;
        // [p, stop) holds ordinary characters and carriage returns only.
        bool dropped_one = false;
        while (p < stop) {
            auto* cr = static_cast<const uint8_t*>(std::memchr(p, 13, size_t(stop - p)));
            const uint8_t* run_end = cr ? cr : stop;
            size_t n = size_t(run_end - p);
            size_t room = keep - stored;
            if (n > room) {
                // The line is full: the next character is taken and lost, and the line ends.
                std::memcpy(destination.text + stored, p, room);
                stored += room;
                p += room + 1;
                dropped_one = true;
                break;
            }
            std::memcpy(destination.text + stored, p, n);
            stored += n;
            p = run_end;
            if (cr) ++p;  // a carriage return is taken and not kept
        }
        if (dropped_one) {
            stream.position = uint16_t(p - buffer);
            break;
        }
        if (mark) {
            stream.position = uint16_t(mark + 1 - buffer);
            hit_eof_or_mark = true;
            break;
        }
        if (lf) {
            stream.position = uint16_t(lf + 1 - buffer);
            break;
        }
        stream.position = stream.end;  // the buffer is used up in mid-line: refill
    }
    destination.length = uint8_t(stored);
    // A line that meets the mark or the end of the file before holding anything is the mark.
    if (hit_eof_or_mark && stored == 0) {
        destination.text[0] = char(26);
        destination.length = 1;
    }
}
