// The kit's small text tools: number texts, digit values, BASIC doubles, bit tests, trimming,
// padding, replacing, path joining, fixed fields and the typed-input character filter.
// Texts are counted strings; each operation cuts its arguments and result to the capacities
// it names.
//
// Sections: numbers / texts / fixed fields and input.
#pragma once
#include <cstdint>
#include <string_view>

#include "formats/counted_string.h"

// --- Numbers ------------------------------------------------------------------------------------

counted_string<8> int_text(int16_t value);   // decimal, no padding, '-' when negative
counted_string<8> long_text(int32_t value);  // the same in 32 bits; a longer text keeps 8 characters
counted_string<4> hex_word_text(uint16_t value);  // four upper-case hexadecimal digits
counted_string<2> two_digits(uint32_t n);    // tens digit ((n div 10) mod 10), then units digit

// The decimal value of the digits of `text` (first 128 characters) taken in order, every other
// character ignored; 0 when there is no digit or the value needs more than 31 bits.
int32_t digits_value(std::string_view text);
int16_t digits_int(std::string_view text);    // low 16 bits of digits_value, signed
uint16_t digits_word(std::string_view text);  // low 16 bits of digits_value, unsigned

// An 8-byte Microsoft Binary Format double (as BASIC wrote PCBoard's user records), truncated
// toward zero. Magnitudes beyond the signed 32-bit range give INT32_MAX or INT32_MIN.
int32_t mbf_double_to_long(const uint8_t bytes[8]);

bool bits_test(uint16_t a, uint16_t b);  // the low bytes have a set bit in common

// --- Texts --------------------------------------------------------------------------------------

void upcase_chars(char* text, int length);        // 'a'..'z' to 'A'..'Z', nothing else
int trimmed_right_length(const char* text, int length);  // without trailing codes <= 32
int trim_left_chars(char* text, int length);   // drops leading codes <= 32; the new length

template <int N>
void upcase_text(counted_string<N>& text) {
    upcase_chars(text.text, text.length);
}
template <int N>
void trim_right(counted_string<N>& text) {
    text.length = uint8_t(trimmed_right_length(text.text, text.length));
}
template <int N>
void trim_left(counted_string<N>& text) {
    text.length = uint8_t(trim_left_chars(text.text, text.length));
}

// The text (first 80 characters), at least one space, then spaces up to `width`, cut to exactly
// `width` characters; a width above 80 counts as 80.
counted_string<80> pad_text(std::string_view text, int width);
// Replaces the first occurrence of `find` by `replacement` and searches again from the start of
// the result, at most 10 times. find and replacement: 64 characters; text and result: 255.
counted_string<255> replace_all(std::string_view text, std::string_view find,
                                std::string_view replacement);
// dir, a '\' unless dir already ends with one, and name; 50 characters each and for the result.
counted_string<50> join_path(std::string_view dir, std::string_view name);
counted_string<50> concat3(std::string_view a, std::string_view b, std::string_view c);

// --- Fixed fields and input ---------------------------------------------------------------------

// Fills `width` bytes of a fixed field with spaces, then copies the first min(length, width)
// characters of `text` (first 128 characters) into it.
void store_fixed(uint8_t* field, std::string_view text, int width);

// Turns a character that typed input may not hold into code 0, which the line editor ignores;
// does nothing when PCBOARD.DAT allows all characters.
void filter_input_char(char& ch);
