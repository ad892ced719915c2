// Number texts, digit values, BASIC doubles, text operations, fixed fields, the input filter.
#include "kit/services/text_tools.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "kit/core/pcboard_setup.h"

namespace {

// Checks small conversion and text routines by tables of input and expected result, without the
// machine fixture. Results that are counted strings are turned into std::string first, so that a
// comparison covers both length and content. The tables lean on borders: cut lengths, 16-bit and
// 32-bit overflow, and the edges of character ranges. The filter test alone depends on shared
// state, a flag in the global setup record that it sets before each pass.
template <int N>
std::string s(const counted_string<N>& c) {
    return std::string(c.view());
}

// The call is held as a function, so routines with different arguments, and those that change a
// buffer in place, fit one table.
struct TextCase {
    const char* what;
    std::function<std::string()> run;
    std::string expected;
};

TEST(TextTools, TextOperationsAndNumberTexts) {
    const std::string a70(70, 'a');
    const std::string x60(60, 'x');
    // Several results show a fixed limit. Padding to 200 stops at width 80, so "abc" gets 77
    // spaces. Replacing "a" by "aa" would never end; it stops after 10 rounds, each adding one
    // character, which gives 11. A long is cut to 8 characters with the sign counted, so the
    // smallest one loses its last three digits.
    const TextCase cases[] = {
        {"join without backslash", [] { return s(join_path("C:\\PCB", "USERS")); }, "C:\\PCB\\USERS"},
        {"join with backslash", [] { return s(join_path("C:\\PCB\\", "USERS")); }, "C:\\PCB\\USERS"},
        {"join empty dir", [] { return s(join_path("", "USERS")); }, "\\USERS"},
        {"join cut to 50", [&] { return s(join_path(x60, "N")); }, std::string(50, 'x')},
        {"concat3", [] { return s(concat3("A", "BC", "D")); }, "ABCD"},
        {"concat3 cut to 50", [&] { return s(concat3(x60, "B", "C")); }, std::string(50, 'x')},
        {"pad 3 to 5", [] { return s(pad_text("abc", 5)); }, "abc  "},
        {"pad 70 to 62", [&] { return s(pad_text(a70, 62)); }, std::string(62, 'a')},
        {"pad exact width", [] { return s(pad_text("abc", 3)); }, "abc"},
        {"pad width over 80", [] { return s(pad_text("abc", 200)); }, "abc" + std::string(77, ' ')},
        {"replace twice", [] { return s(replace_all("a-b-c", "-", "+")); }, "a+b+c"},
        {"replace containing find stops at 10",
         [] { return s(replace_all("a", "a", "aa")); }, std::string(11, 'a')},
        {"replace empty find", [] { return s(replace_all("abc", "", "x")); }, "abc"},
        {"replace missing", [] { return s(replace_all("abc", "z", "x")); }, "abc"},
        {"hex 1A2B", [] { return s(hex_word_text(0x1A2B)); }, "1A2B"},
        {"hex 10", [] { return s(hex_word_text(10)); }, "000A"},
        {"int min", [] { return s(int_text(-32768)); }, "-32768"},
        {"int zero", [] { return s(int_text(0)); }, "0"},
        {"long 8 digits", [] { return s(long_text(12345678)); }, "12345678"},
        {"long cut to 8", [] { return s(long_text(123456789)); }, "12345678"},
        {"long min cut", [] { return s(long_text(INT32_MIN)); }, "-2147483"},
        {"two digits of 124", [] { return s(two_digits(124)); }, "24"},
        {"two digits of 5", [] { return s(two_digits(5)); }, "05"},
        {"upcase", [] {
             // The literal is split so that A1 is not taken into the hex escape. Only a to z
             // change: the brace, which follows z in ASCII, and the byte 0x82 stay.
             counted_string<16> t("abz{\x82" "A1");
             upcase_text(t);
             return s(t);
         }, "ABZ{\x82" "A1"},
        {"trim right", [] {
             // The length is given because a plain literal would end at the first zero byte. Eight
             // takes in the written zero and the literal's own terminator, and both are trimmed.
             counted_string<16> t(std::string_view(" ab \t\x01\0", 8));
             trim_right(t);
             return s(t);
         }, " ab"},
        {"trim left", [] {
             counted_string<16> t("\x01 \tab ");
             trim_left(t);
             return s(t);
         }, "ab "},
        {"store fixed pads", [] {
             // The field is longer than the width of 6, so the two # left at the end show that
             // nothing is written past it.
             uint8_t field[8] = {'#', '#', '#', '#', '#', '#', '#', '#'};
             store_fixed(field, "AB", 6);
             return std::string(reinterpret_cast<char*>(field), 8);
         }, "AB    ##"},
        {"store fixed cuts", [] {
             uint8_t field[4] = {};
             store_fixed(field, "ABCDEFG", 4);
             return std::string(reinterpret_cast<char*>(field), 4);
         }, "ABCD"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.run(), c.expected) << c.what;
}

// Digits are gathered from the whole text and all else is skipped, the minus sign included, so
// "1a2b3" is 123. A value above 2147483647 gives 0. The 16-bit forms keep the low word: 70000 -
// 65536 = 4464, and 40000 reads as 40000 - 65536 = -25536 when signed.
TEST(TextTools, DigitValues) {
    struct Case {
        const char* text;
        int32_t value;
        int16_t as_int;
        uint16_t as_word;
    } cases[] = {
        {"-12", 12, 12, 12},
        {"2400 baud", 2400, 2400, 2400},
        {"no digits", 0, 0, 0},
        {"", 0, 0, 0},
        {"1a2b3", 123, 123, 123},
        {"2147483647", 2147483647, -1, 0xFFFF},
        {"2147483648", 0, 0, 0},
        {"40000", 40000, -25536, 40000},
        {"70000", 70000, 4464, 4464},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(digits_value(c.text), c.value) << c.text;
        EXPECT_EQ(digits_int(c.text), c.as_int) << c.text;
        EXPECT_EQ(digits_word(c.text), c.as_word) << c.text;
    }
    // Only the first 128 characters count.
    EXPECT_EQ(digits_value(std::string(128, ' ') + "7"), 0);
    // The 7 is character 128 and still counts; the 8 after it does not.
    EXPECT_EQ(digits_value(std::string(127, ' ') + "78"), 7);
}

// The last byte is the exponent, offset by 128, and 0 there means zero whatever the rest holds.
// The top bit of the byte before it is the sign and hides a leading one of the mantissa. For
// 100000, 0x43 becomes 0xC3, and 0xC350 is 50000; as a fraction of 65536 times 2^(0x91 - 0x80) =
// 2^17 that is 50000 * 2 = 100000. Fractions are cut toward zero, and values out of range stop at
// the nearest 32-bit limit.
TEST(TextTools, MbfDoubles) {
    struct Case {
        const char* what;
        uint8_t bytes[8];
        int32_t value;
    } cases[] = {
        {"zero exponent", {1, 2, 3, 4, 5, 6, 0xFF, 0}, 0},
        {"1.0", {0, 0, 0, 0, 0, 0, 0x00, 0x81}, 1},
        {"-1.0", {0, 0, 0, 0, 0, 0, 0x80, 0x81}, -1},
        {"2.5 truncated", {0, 0, 0, 0, 0, 0, 0x20, 0x82}, 2},
        {"-2.5 toward zero", {0, 0, 0, 0, 0, 0, 0xA0, 0x82}, -2},
        {"0.5", {0, 0, 0, 0, 0, 0, 0x00, 0x80}, 0},
        {"100000", {0, 0, 0, 0, 0, 0x50, 0x43, 0x91}, 100000},
        {"b1 and b0 ignored", {0xFF, 0xFF, 0, 0, 0, 0x50, 0x43, 0x91}, 100000},
        {"2^31 saturates", {0, 0, 0, 0, 0, 0, 0x00, 0xA0}, INT32_MAX},
        {"-2^31 fits", {0, 0, 0, 0, 0, 0, 0x80, 0xA0}, INT32_MIN},
        {"huge negative", {0, 0, 0, 0, 0, 0, 0x80, 0xFF}, INT32_MIN},
        {"tiny", {0, 0, 0, 0, 0, 0, 0x7F, 0x01}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(mbf_double_to_long(c.bytes), c.value) << c.what;
}

TEST(TextTools, BitsTestUsesLowBytesOnly) {
    EXPECT_TRUE(bits_test(3, 2));
    // Bit 8 is set in both values, but the low bytes are 1 and 0 and share nothing.
    EXPECT_FALSE(bits_test(0x101, 0x100));
    EXPECT_FALSE(bits_test(0x0F, 0xF0));
}

TEST(TextTools, InputFilter) {
    struct Case {
        int code;
        bool kept;
    } cases[] = {
        {0, false},  {7, false},   {8, true},    {9, true},    {10, false},  {12, false},
        {13, true},  {14, false},  {26, false},  {27, true},   {29, true},   {30, false},
        {31, true},  {32, true},   {127, true},  {128, false}, {130, false}, {168, false},
        {169, true}, {196, true},  {223, true},  {224, false}, {246, false}, {247, true},
        {250, true}, {251, false}, {254, false}, {255, true},
    };
    for (bool allow_all : {false, true}) {
        // With the flag set, every code must pass unchanged, including those refused in the first
        // pass.
        pcboard_setup.allow_all_chars = allow_all;
        for (const auto& c : cases) {
            char ch = char(c.code);
            filter_input_char(ch);
            bool kept = allow_all || c.kept;
            // A refused character becomes 0. Both sides are compared as bytes because char may be
            // signed, which would make codes above 127 negative.
            EXPECT_EQ(uint8_t(ch), kept ? uint8_t(c.code) : 0) << c.code << " allow_all " << allow_all;
        }
    }
}

}  // namespace
