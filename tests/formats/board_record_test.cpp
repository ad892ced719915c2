/*
 * Checks the byte layout of the two records the board list and its index are made of, in both
 * directions. A record is encoded into a raw buffer, compared with bytes built by hand, then
 * decoded and compared with the values it started from. Separate cases cover bytes left over from
 * a longer text and length bytes too large for their field.
 */
#include "formats/board_record.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Takes the length explicitly, so zero bytes are compared too and do not end the string.
std::string bytes_of(const uint8_t* p, size_t n) {
    return std::string(reinterpret_cast<const char*>(p), n);
}

// A text field as it must stand in the file: length byte, the text, zeros up to the capacity.
std::string field(std::string_view text, size_t capacity) {
    // field("b", 79) is the byte 1, the letter b and 78 zeros, 80 bytes in all. The text must not
    // be longer than the capacity, or the subtraction below wraps around.
    std::string out(1, char(text.size()));
    out += text;
    out.append(capacity - text.size(), '\0');
    return out;
}

}  // namespace

TEST(BoardRecord, EncodesEveryByteAndDecodesBack) {
    struct Case {
        const char* code;
        std::string line1, line2;
    };
    const Case cases[] = {
        {"212", "(212) 555-1212  Big Apple BBS", "      9600 HST  Sysop: J. Doe"},
        {"", "", ""},
        {"000", std::string(79, 'x'), std::string("\x00\xb0\xdb\xff\x1a\r", 6)},  // CP437, NUL
    };
    for (const Case& c : cases) {
        board_record record;
        record.area_code = c.code;
        record.line1 = c.line1;
        record.line2 = c.line2;
        uint8_t out[board_record_size];
        // Filled with a byte other than zero, so padding the encoder failed to write would show up
        // in the comparison.
        std::memset(out, 0xEE, sizeof out);
        encode_board_record(record, out);
        EXPECT_EQ(bytes_of(out, sizeof out),
                  field(c.code, 3) + field(c.line1, 79) + field(c.line2, 79))
            << c.line1;
        board_record back = decode_board_record(out);
        EXPECT_EQ(back.area_code.view(), c.code);
        EXPECT_EQ(back.line1.view(), c.line1);
        EXPECT_EQ(back.line2.view(), c.line2);
    }
}

TEST(BoardRecord, EncoderZeroesStaleBytesAfterAShorterText) {
    board_record record;
    record.line1 = std::string(79, 'a');
    record.line1 = "b";  // the counted string still holds the old a's behind its length
    uint8_t out[board_record_size];
    encode_board_record(record, out);
    // Skips the 4 bytes of the area code (length and 3 characters) and compares the whole of
    // line1, length byte included.
    EXPECT_EQ(bytes_of(out + 4, 80), field("b", 79));
}

TEST(AreaIndexEntry, FirstRecordIsLittleEndianSigned) {
    struct Case {
        const char* code;
        int16_t first_record;
        std::string bytes;
    };
    // 0x1234 is stored as 34 12, and -1 as ff ff. Each length byte is a literal of its own,
    // because a hex escape would swallow the digits after it; the explicit 6 keeps the zero bytes
    // in the string.
    const Case cases[] = {
        {"801", 1,
         std::string("\x03"
                     "801"
                     "\x01\x00",
                     6)},
        {"000", 0x1234,
         std::string("\x03"
                     "000"
                     "\x34\x12",
                     6)},
        {"9", 32767,
         std::string("\x01"
                     "9\0\0"
                     "\xff\x7f",
                     6)},
        {"", -1,
         std::string("\x00\0\0\0"
                     "\xff\xff",
                     6)},
    };
    for (const Case& c : cases) {
        area_index_entry entry;
        entry.area_code = c.code;
        entry.first_record = c.first_record;
        uint8_t out[area_index_entry_size];
        encode_area_index_entry(entry, out);
        EXPECT_EQ(bytes_of(out, sizeof out), c.bytes) << c.first_record;
        area_index_entry back = decode_area_index_entry(out);
        EXPECT_EQ(back.area_code.view(), c.code);
        EXPECT_EQ(back.first_record, c.first_record);
    }
}

// A length byte from a damaged file is cut to the capacity of its field, so the decoder never
// reads into the next one: 200 in front of a 3 character code gives "zzz".
TEST(BoardRecord, DamagedLengthBytesStayInsideTheirFields) {
    uint8_t in[board_record_size];
    std::memset(in, 'z', sizeof in);
    in[0] = 200;   // code length beyond 3
    in[4] = 80;    // line1 length beyond 79
    in[84] = 255;  // line2 length beyond 79
    board_record record = decode_board_record(in);
    EXPECT_EQ(record.area_code.view(), "zzz");
    EXPECT_EQ(record.line1.size(), 79);
    EXPECT_EQ(record.line2.size(), 79);

    uint8_t entry_bytes[area_index_entry_size] = {9, 'a', 'b', 'c', 2, 0};
    area_index_entry entry = decode_area_index_entry(entry_bytes);
    EXPECT_EQ(entry.area_code.view(), "abc");
    EXPECT_EQ(entry.first_record, 2);
}
