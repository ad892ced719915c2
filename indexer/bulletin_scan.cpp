// The scan, turned around so that lines are pushed into it. A pass of the original loop reads a
// line, skips it when it is a separator, notes the international marker, and takes an entry at
// the line (international part) and then at the current line when it opens with "(ccc)". Taking an
// entry reads the next line as its second line; here that read is the next call of scan_line,
// with the entry held in the state until it arrives.
#include "indexer/bulletin_scan.h"

#include <string.h>  // memrchr

#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr std::string_view international_marker = "*** International Numbers Follow ***";
constexpr size_t marker_length = international_marker.size();
constexpr size_t separator_run = 5;

// For each byte value, the offsets at which the marker holds it (the marker has no character
// more than six times).
struct marker_offsets {
    uint8_t count[256] = {};
    uint8_t offset[256][8] = {};
};
constexpr marker_offsets make_marker_offsets() {
    marker_offsets table;
    for (size_t k = 0; k < marker_length; k++) {
        uint8_t c = uint8_t(international_marker[k]);
        table.offset[c][table.count[c]++] = uint8_t(k);
    }
    return table;
}
constexpr marker_offsets marker_table = make_marker_offsets();
static_assert(marker_length == 36);

}  // namespace

// Every run of five dashes covers one of the positions 4, 9, 14, ...: only those bytes are
// looked at until one is a dash, and then the run around it is measured.
bool is_separator(std::string_view line) {
    const char* p = line.data();
    size_t n = line.size();
    for (size_t at = separator_run - 1; at < n; at += separator_run) {
        if (p[at] != '-') continue;
        size_t run = 1;  // dashes around `at`, counted only as far as a separator needs
        for (size_t i = at; i > 0 && run < separator_run && p[i - 1] == '-'; i--) run++;
        for (size_t i = at + 1; i < n && run < separator_run && p[i] == '-'; i++) run++;
        if (run >= separator_run) return true;
    }
    return false;
}

// The same idea for the 36-character marker: an occurrence covers position 35 or 71, and the
// byte found there says at which offsets of the marker the occurrence may start.
bool holds_international_marker(std::string_view line) {
    const char* p = line.data();
    size_t n = line.size();
    for (size_t at = marker_length - 1; at < n; at += marker_length) {
        uint8_t c = uint8_t(p[at]);
        for (uint8_t i = 0; i < marker_table.count[c]; i++) {
            size_t k = marker_table.offset[c][i];
            if (at < k || at - k + marker_length > n || p[at - k] != '*') continue;
            if (std::memcmp(p + at - k, international_marker.data(), marker_length) == 0)
                return true;
        }
    }
    return false;
}

namespace {

bool opens_entry(std::string_view line) {
    return line.size() >= 5 && line[0] == '(' && line[4] == ')';
}

scan_status stop(scan_state& state, scan_status why) {
    state.status = why;
    state.awaiting_line2 = false;
    return why;
}

bool emit_index_entry(scan_state& state, const counted_string<3>& code, const scan_sink& sink) {
    area_index_entry entry;
    entry.area_code = code;
    entry.first_record = int16_t(state.board_count + 1);
    if (!sink.write_area(sink.context, entry)) return false;
    counted_string<6> echo = code;
    echo += "   ";
    sink.echo_text(sink.context, echo.view());
    state.area_count++;
    state.echo_column++;
    if (state.echo_column > 12) {
        state.echo_column = 0;
        sink.echo_line_end(sink.context);
    }
    state.previous_code = code;
    return true;
}

// Takes an entry at `line`: the opening line. Its record is written when the next line arrives.
void take_entry(scan_state& state, std::string_view line, bool last_line, bool international_pass,
                const scan_sink& sink) {
    if (last_line) return;  // an opening line with nothing after it yields no record
    counted_string<3> code = line.size() > 1 ? line.substr(1, 3) : std::string_view();
    if (!state.other_code_seen && code == "801") return;  // 801 header lines ahead of the list
    // The format numbers records with a signed 16-bit first_record: stop before the board that
    // would not fit, and before its index entry, so both files agree.
    if (state.board_count == board_list_limit) {
        stop(state, scan_status::board_list_full);
        return;
    }
    if (state.international) code = "000";
    if (!(code == "801")) state.other_code_seen = true;
    if (!(code == state.previous_code) && !emit_index_entry(state, code, sink)) {
        stop(state, scan_status::output_failed);
        return;
    }
    state.entry.area_code = code;
    state.entry.line1 = line;  // cut to 79
    state.awaiting_line2 = true;
    state.test_line2_as_opener = international_pass;
}

}  // namespace

void scan_start(scan_state& state) {
    state = scan_state();
}

scan_status scan_line(scan_state& state, std::string_view line, bool last_line,
                      const scan_sink& sink) {
    if (state.status != scan_status::going) return state.status;
    if (state.awaiting_line2) {
        state.awaiting_line2 = false;
        state.entry.line2 = line;
        if (!sink.write_board(sink.context, state.entry))
            return stop(state, scan_status::output_failed);
        state.board_count++;
        // An entry taken in the international part was taken in the middle of a pass: the rest of
        // that pass looks at its second line for an opening "(ccc)".
        if (state.test_line2_as_opener && opens_entry(line)) {
            take_entry(state, line, last_line, false, sink);
        }
    } else if (!is_separator(line)) {
        if (!state.international && holds_international_marker(line)) state.international = true;
        if (state.international) take_entry(state, line, last_line, true, sink);
        if (state.status == scan_status::going && !state.awaiting_line2 && opens_entry(line)) {
            take_entry(state, line, last_line, false, sink);
        }
    }
    if (state.status == scan_status::going && last_line) state.status = scan_status::finished;
    return state.status;
}

// --- passing over quiet lines -----------------------------------------------------------------

namespace {

// What may make a difference, found a block of bytes at a time: "(" with ")" four bytes on (an
// opening line when the "(" starts a line), "*** I" (the start of the marker, taken only when the
// whole marker follows), a Ctrl-Z. Each block is one test when none is there, which is nearly
// always; lines of stars and the like are no hit at all.
//
// `end` is the end of the bytes at hand: a marker cut by it may go on in the next piece, so it
// matters as the line will be handed on whole.
bool may_matter(const char* start, const char* at, const char* end) {
    if (*at == '(') return (at == start || at[-1] == '\n') && at[4] == ')';
    if (*at == '*') {
        if (size_t(end - at) < marker_length) return true;
        return std::memcmp(at, international_marker.data(), marker_length) == 0;
    }
    return true;  // a Ctrl-Z
}

// The bytes at `at` that may start the marker: its first five.
inline bool marker_start(const char* at) {
    return at[0] == '*' && at[1] == '*' && at[2] == '*' && at[3] == ' ' && at[4] == 'I';
}
static_assert(international_marker.substr(0, 5) == "*** I");

// The first byte at or after `at` (below `limit`, and `limit` + 4 <= `end`) that may matter;
// `limit` when none.
const char* scalar_search(const char* start, const char* at, const char* limit, const char* end) {
    for (; at < limit; at++) {
        char c = *at;
        if ((c == '(' && at[4] == ')') || (c == '*' && marker_start(at)) || c == end_of_text) {
            if (may_matter(start, at, end)) return at;
        }
    }
    return limit;
}

#if defined(__x86_64__)

// The bytes at `at` of a block hit: each is looked at on its own.
const char* block_hit(const char* start, const char* at, uint32_t hits, const char* end) {
    while (hits != 0) {
        const char* p = at + __builtin_ctz(hits);
        if (may_matter(start, p, end)) return p;
        hits &= hits - 1;
    }
    return nullptr;
}

__attribute__((target("avx2"))) const char* search_avx2(const char* start, const char* at,
                                                        const char* limit, const char* end) {
    const __m256i open = _mm256_set1_epi8('('), close = _mm256_set1_epi8(')'),
                  star = _mm256_set1_epi8('*'), space = _mm256_set1_epi8(' '),
                  letter = _mm256_set1_epi8('I'), eot = _mm256_set1_epi8(end_of_text);
    for (; at + 32 <= limit; at += 32) {
        __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1));
        __m256i b2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 2));
        __m256i b3 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 3));
        __m256i b4 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 4));
        __m256i opener =
            _mm256_and_si256(_mm256_cmpeq_epi8(b0, open), _mm256_cmpeq_epi8(b4, close));
        __m256i stars = _mm256_and_si256(
            _mm256_and_si256(_mm256_cmpeq_epi8(b0, star), _mm256_cmpeq_epi8(b1, star)),
            _mm256_and_si256(_mm256_cmpeq_epi8(b2, star), _mm256_cmpeq_epi8(b3, space)));
        stars = _mm256_and_si256(stars, _mm256_cmpeq_epi8(b4, letter));
        __m256i any = _mm256_or_si256(_mm256_or_si256(opener, stars), _mm256_cmpeq_epi8(b0, eot));
        uint32_t hits = uint32_t(_mm256_movemask_epi8(any));
        if (hits != 0) {
            if (const char* p = block_hit(start, at, hits, end)) return p;
        }
    }
    return scalar_search(start, at, limit, end);
}

const char* search_sse2(const char* start, const char* at, const char* limit, const char* end) {
    const __m128i open = _mm_set1_epi8('('), close = _mm_set1_epi8(')'), star = _mm_set1_epi8('*'),
                  space = _mm_set1_epi8(' '), letter = _mm_set1_epi8('I'),
                  eot = _mm_set1_epi8(end_of_text);
    for (; at + 16 <= limit; at += 16) {
        __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
        __m128i b2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 2));
        __m128i b3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 3));
        __m128i b4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 4));
        __m128i opener = _mm_and_si128(_mm_cmpeq_epi8(b0, open), _mm_cmpeq_epi8(b4, close));
        __m128i stars =
            _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(b0, star), _mm_cmpeq_epi8(b1, star)),
                          _mm_and_si128(_mm_cmpeq_epi8(b2, star), _mm_cmpeq_epi8(b3, space)));
        stars = _mm_and_si128(stars, _mm_cmpeq_epi8(b4, letter));
        __m128i any = _mm_or_si128(_mm_or_si128(opener, stars), _mm_cmpeq_epi8(b0, eot));
        uint32_t hits = uint32_t(_mm_movemask_epi8(any));
        if (hits != 0) {
            if (const char* p = block_hit(start, at, hits, end)) return p;
        }
    }
    return scalar_search(start, at, limit, end);
}

const char* search(const char* start, const char* at, const char* limit, const char* end) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 ? search_avx2(start, at, limit, end) : search_sse2(start, at, limit, end);
}

#else

const char* search(const char* start, const char* at, const char* limit, const char* end) {
    return scalar_search(start, at, limit, end);
}

#endif

const char* after_last_lf(const char* from, const char* before) {
    const void* lf = memrchr(from, '\n', size_t(before - from));
    return lf == nullptr ? from : static_cast<const char*>(lf) + 1;
}

// In the international part every line matters but a separator: the separators at `bytes`, each
// a whole line without a Ctrl-Z. The line ends are found 64 bytes at a time, and every line
// between them is tested for its dashes; the bytes from a block that holds a Ctrl-Z on are looked
// at one by one.

// Bit i: byte i of the 64 at `at` is a LF; `eot` when a Ctrl-Z is among them.
#if defined(__x86_64__)
uint64_t line_ends_of(const char* at, bool& eot) {
    const __m128i newline = _mm_set1_epi8('\n'), ctrl_z = _mm_set1_epi8(end_of_text);
    uint64_t lf = 0;
    __m128i z = _mm_setzero_si128();
    for (int i = 0; i < 4; i++) {
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * i));
        lf |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(b, newline)))) << (16 * i);
        z = _mm_or_si128(z, _mm_cmpeq_epi8(b, ctrl_z));
    }
    eot = _mm_movemask_epi8(z) != 0;
    return lf;
}
#else
uint64_t line_ends_of(const char* at, bool& eot) {
    uint64_t lf = 0;
    eot = false;
    for (int i = 0; i < 64; i++) {
        lf |= uint64_t(at[i] == '\n') << i;
        eot |= at[i] == end_of_text;
    }
    return lf;
}
#endif

// Most separators begin with their dashes.
bool separator_line(const char* start, const char* lf) {
    if (lf - start >= 5 && std::memcmp(start, "-----", 5) == 0) return true;
    size_t n = size_t(lf - start);  // the kept text is at most 80 bytes; a CR is no dash anyway
    return is_separator(
        std::string_view(start, n < bulletin_line_capacity ? n : bulletin_line_capacity));
}

// The bytes from `at` on, one at a time, up to the Ctrl-Z or the first line that is no separator;
// `line` is where the line that holds `at` begins. The count of `bytes` taken by separators.
size_t separator_lines_left(const char* bytes, const char* line, const char* at, const char* end) {
    for (; at < end; at++) {
        if (*at == end_of_text) break;
        if (*at != '\n') continue;
        if (!separator_line(line, at)) break;
        line = at + 1;
    }
    return size_t(line - bytes);
}

size_t separator_lines_by_line(const char* bytes, size_t length) {
    const char* line = bytes;  // the start of the line being looked at
    const char* at = bytes;
    const char* end = bytes + length;
    for (; at + 64 <= end; at += 64) {
        bool eot = false;
        uint64_t lf = line_ends_of(at, eot);
        if (eot) break;  // the lines before the Ctrl-Z are taken one byte at a time below
        for (; lf != 0; lf &= lf - 1) {
            const char* line_end = at + __builtin_ctzll(lf);
            if (!separator_line(line, line_end)) return size_t(line - bytes);
            line = line_end + 1;
        }
    }
    return separator_lines_left(bytes, line, at, end);
}

#if defined(__x86_64__)

// Bit i: byte i of the 64 at `at` is the byte of `c`.
__attribute__((target("avx2"))) inline uint64_t equal_bytes_avx2(const char* at, __m256i c) {
    __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32));
    return uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(lo, c)))) |
           uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(hi, c)))) << 32;
}

// The same lines with the separators found 64 bytes at a time as well. A bit marks each byte
// that ends five dashes in a row (the block before gives the first four their start); no run of
// dashes reaches over a line end, which is no dash. Adding those bits to the block's bytes that are
// no line end sends a carry from each of them up to the next line end, so that the sum holds the
// bit of every line end whose line has five dashes since the line end before it, and carries out
// of the block when the line the block ends in has. Only the first line that ends in a block can
// be longer than 64 bytes: when it is longer than the 80 bytes that are kept of a line, it is
// tested as before (its 81st byte on is not looked at).
__attribute__((target("avx2"))) size_t separator_lines_avx2(const char* bytes, size_t length) {
    const __m256i newline = _mm256_set1_epi8('\n'), ctrl_z = _mm256_set1_epi8(end_of_text),
                  dash = _mm256_set1_epi8('-');
    const char* line = bytes;  // the start of the line being looked at
    const char* at = bytes;
    const char* end = bytes + length;
    uint64_t dashes_before = 0;  // the dashes of the block before (none before `bytes`)
    bool run_seen = false;       // five dashes stand in the line at `line`, before `at`
    for (; at + 64 <= end; at += 64) {
        if (equal_bytes_avx2(at, ctrl_z) != 0) break;  // taken one byte at a time below
        uint64_t lf = equal_bytes_avx2(at, newline);
        uint64_t d = equal_bytes_avx2(at, dash);
        uint64_t run = d & (d << 1 | dashes_before >> 63) & (d << 2 | dashes_before >> 62) &
                       (d << 3 | dashes_before >> 61) & (d << 4 | dashes_before >> 60);
        dashes_before = d;
        if (lf == 0) {
            run_seen = run_seen || run != 0;
            continue;
        }
        uint64_t sum = 0;
        bool carried = __builtin_add_overflow(~lf, run, &sum);
        carried |= __builtin_add_overflow(sum, uint64_t(run_seen), &sum);
        uint64_t separators = sum & lf;
        const char* first_end = at + __builtin_ctzll(lf);
        if (size_t(first_end - line) > bulletin_line_capacity) {
            uint64_t first = lf & -lf;
            separators = separator_line(line, first_end) ? separators | first : separators & ~first;
        }
        if (separators != lf) {  // the line that ends at the first other line end is no separator
            uint64_t before = (lf & ~separators & -(lf & ~separators)) - 1;  // the bits below it
            uint64_t earlier = lf & before;
            if (earlier != 0) line = at + (64 - __builtin_clzll(earlier));
            return size_t(line - bytes);
        }
        line = at + (64 - __builtin_clzll(lf));
        run_seen = carried;
    }
    return separator_lines_left(bytes, line, at, end);
}

size_t separator_lines(const char* bytes, size_t length) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 ? separator_lines_avx2(bytes, length) : separator_lines_by_line(bytes, length);
}

#else

size_t separator_lines(const char* bytes, size_t length) {
    return separator_lines_by_line(bytes, length);
}

#endif

}  // namespace

size_t scan_quiet_lines(const scan_state& state, const char* bytes, size_t length) {
    if (state.status != scan_status::going || state.awaiting_line2) return 0;
    if (state.international) return separator_lines(bytes, length);
    if (length <= 4) return 0;
    // Every byte below `limit` can be looked at with the four after it; the lines that end below
    // it can be passed over when nothing in them may matter.
    const char* limit = bytes + length - 4;
    const char* found = search(bytes, bytes, limit, bytes + length);
    return size_t(after_last_lf(bytes, found) - bytes);
}

// --- the reader --------------------------------------------------------------------------------

namespace {

bool read_one_line(void* context, std::string_view line, bool last_line) {
    bulletin_reader& reader = *static_cast<bulletin_reader*>(context);
    return scan_line(*reader.state, line, last_line, *reader.sink) == scan_status::going;
}

size_t skip_quiet_lines(void* context, const char* bytes, size_t length) {
    return scan_quiet_lines(*static_cast<bulletin_reader*>(context)->state, bytes, length);
}

}  // namespace

void bulletin_reader_start(bulletin_reader& reader, scan_state& state, const scan_sink& sink) {
    reader.state = &state;
    reader.sink = &sink;
    line_splitter_start(reader.splitter, read_one_line, &reader, skip_quiet_lines);
}

bool bulletin_reader_feed(bulletin_reader& reader, const char* bytes, size_t length) {
    return line_splitter_feed(reader.splitter, bytes, length);
}

scan_status bulletin_reader_finish(bulletin_reader& reader) {
    line_splitter_finish(reader.splitter);
    return reader.state->status;
}

scan_status scan_bulletin_text(scan_state& state, std::string_view bulletin,
                               const scan_sink& sink) {
    bulletin_reader reader;
    bulletin_reader_start(reader, state, sink);
    if (bulletin_reader_feed(reader, bulletin.data(), bulletin.size()))
        return bulletin_reader_finish(reader);
    return state.status;
}
