// Number texts, digit values, BASIC doubles and the text operations of the kit.
//
// Sections: numbers / BASIC doubles / texts / fixed fields / input filter.
#include "kit/services/text_tools.h"

#include <cstring>

#include "kit/core/pcboard_setup.h"

// --- Numbers ------------------------------------------------------------------------------------

counted_string<8> long_text(int32_t value) {
    char digits[12];
    int n = 0;
    // Work on the magnitude in 64 bits so that -2147483648 has one.
    int64_t magnitude = value < 0 ? -int64_t(value) : int64_t(value);
    do {
        digits[n++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0);
    char text[12];
    int length = 0;
    if (value < 0) text[length++] = '-';
    while (n > 0) text[length++] = digits[--n];
    return counted_string<8>(std::string_view(text, size_t(length)));  // keeps the first 8
}

counted_string<8> int_text(int16_t value) { return long_text(value); }

counted_string<4> hex_word_text(uint16_t value) {
    constexpr char hex[] = "0123456789ABCDEF";
    char text[4];
    for (int i = 0; i < 4; ++i) text[i] = hex[(value >> (12 - 4 * i)) & 0xF];
    return counted_string<4>(std::string_view(text, 4));
}

counted_string<2> two_digits(uint32_t n) {
    char text[2] = {char('0' + (n / 10) % 10), char('0' + n % 10)};
    return counted_string<2>(std::string_view(text, 2));
}

int32_t digits_value(std::string_view text) {
    if (text.size() > 128) text = text.substr(0, 128);
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') continue;
        value = value * 10 + (c - '0');
        if (value > INT32_MAX) return 0;  // does not fit in 31 bits
    }
    return int32_t(value);
}

int16_t digits_int(std::string_view text) { return int16_t(uint16_t(digits_value(text) & 0xFFFF)); }

uint16_t digits_word(std::string_view text) { return uint16_t(digits_value(text) & 0xFFFF); }

bool bits_test(uint16_t a, uint16_t b) { return (a & b & 0xFF) != 0; }

// --- BASIC doubles ------------------------------------------------------------------------------

// Microsoft Binary Format, 8 bytes: b7 the exponent biased by 129 (0 means the value 0), bit 7
// of b6 the sign, then a 55-bit fraction in b6..b0 under an implied leading 1. Kilobyte counts
// need no more than the top 39 bits, so b1 and b0 are left out.
int32_t mbf_double_to_long(const uint8_t b[8]) {
    if (b[7] == 0) return 0;
    bool negative = (b[6] & 0x80) != 0;
    // 1.f as a 40-bit integer: the implied 1 at bit 39, then bits 6..0 of b6 and b5..b2.
    uint64_t mantissa = (uint64_t(0x80 | (b[6] & 0x7F)) << 32) | (uint64_t(b[5]) << 24) |
                        (uint64_t(b[4]) << 16) | (uint64_t(b[3]) << 8) | uint64_t(b[2]);
    // value = mantissa * 2^(b7 - 129 - 39)
    int shift = int(b[7]) - 168;
    uint64_t magnitude;
    if (shift >= 0) {
        if (shift > 24) {  // 2^39 << 25 is past 2^63: far outside 32 bits anyway
            magnitude = UINT64_MAX;
        } else {
            magnitude = mantissa << shift;
        }
    } else {
        magnitude = -shift >= 40 ? 0 : mantissa >> -shift;  // truncation toward zero
    }
    if (negative) return magnitude >= 0x80000000ull ? INT32_MIN : -int32_t(magnitude);
    return magnitude > 0x7FFFFFFFull ? INT32_MAX : int32_t(magnitude);
}

// --- Texts --------------------------------------------------------------------------------------

void upcase_chars(char* text, int length) {
    for (int i = 0; i < length; ++i) {
        if (text[i] >= 'a' && text[i] <= 'z') text[i] = char(text[i] - 'a' + 'A');
    }
}

int trimmed_right_length(const char* text, int length) {
    while (length > 0 && uint8_t(text[length - 1]) <= 32) --length;
    return length;
}

int trim_left_chars(char* text, int length) {
    int drop = 0;
    while (drop < length && uint8_t(text[drop]) <= 32) ++drop;
    if (drop > 0) std::memmove(text, text + drop, size_t(length - drop));
    return length - drop;
}

counted_string<80> pad_text(std::string_view text, int width) {
    if (width > 80) width = 80;
    if (width < 0) width = 0;
    // The text, then spaces: at least one, and up to the width; the whole cut to the width.
    counted_string<80> padded(text);
    size_t length = padded.length;
    if (length < size_t(width)) std::memset(padded.text + length, ' ', size_t(width) - length);
    padded.length = uint8_t(width);
    return padded;
}

counted_string<255> replace_all(std::string_view text, std::string_view find,
                                std::string_view replacement) {
    if (find.size() > 64) find = find.substr(0, 64);
    if (replacement.size() > 64) replacement = replacement.substr(0, 64);
    counted_string<255> result(text);
    if (find.empty()) return result;  // an empty text is found nowhere
    // A replacement that holds the searched text would be found again forever: ten rounds.
    for (int round = 0; round < 10; ++round) {
        std::string_view current = result.view();
        size_t at = current.find(find);
        if (at == std::string_view::npos) break;
        counted_string<255> next(current.substr(0, at));
        next.append(replacement);
        next.append(current.substr(at + find.size()));
        result = next;
    }
    return result;
}

counted_string<50> join_path(std::string_view dir, std::string_view name) {
    counted_string<50> d(dir), n(name);
    counted_string<50> path(d);
    if (d.empty() || d.text[d.length - 1] != '\\') path.append('\\');
    path.append(n.view());
    return path;
}

counted_string<50> concat3(std::string_view a, std::string_view b, std::string_view c) {
    counted_string<50> ca(a), cb(b), cc(c);
    counted_string<50> joined(ca);
    joined.append(cb.view());
    joined.append(cc.view());
    return joined;
}

// --- Fixed fields -------------------------------------------------------------------------------

void store_fixed(uint8_t* field, std::string_view text, int width) {
    if (width <= 0) return;
    if (text.size() > 128) text = text.substr(0, 128);
    std::memset(field, ' ', size_t(width));
    size_t n = text.size() < size_t(width) ? text.size() : size_t(width);
    if (n) std::memcpy(field, text.data(), n);
}

// --- Input filter -------------------------------------------------------------------------------

namespace {

// Codes typed input may not hold: control codes other than backspace, tab, CR, ESC, 28, 29 and
// 31; the accented letters and the pound/yen signs of 128..168; the Greek and mathematical signs
// of 224..246; and 251..254. Box-drawing characters (169..223) pass.
constexpr bool dropped_range(int c) {
    return (c <= 7) || (c >= 10 && c <= 12) || (c >= 14 && c <= 26) || c == 30 ||
           (c >= 128 && c <= 168) || (c >= 224 && c <= 246) || (c >= 251 && c <= 254);
}

struct filter_table {
    bool dropped[256];
};

constexpr filter_table make_filter_table() {
    filter_table t{};
    for (int c = 0; c < 256; ++c) t.dropped[c] = dropped_range(c);
    return t;
}

constexpr filter_table input_filter = make_filter_table();
static_assert(sizeof(input_filter.dropped) == 256);
static_assert(input_filter.dropped[130] && !input_filter.dropped[196] && !input_filter.dropped[255]);

}  // namespace

void filter_input_char(char& ch) {
    if (pcboard_setup.allow_all_chars) return;
    if (input_filter.dropped[uint8_t(ch)]) ch = 0;
}
